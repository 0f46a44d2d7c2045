#pragma once
// KyrRange: a real interval whose bounds may be absent. A minimum of minus infinity means no
// lower bound, a maximum of plus infinity no upper bound. A plain value.
//
// JSON: {"minimum": 0, "maximum": 1}; an absent bound is left out ({} is unbounded).

struct json_object;

typedef struct KyrRange {
  double minimum;
  double maximum;
} KyrRange;

extern const char *KyrRange__moduleDetails;

KyrRange KyrRange_makeFromJson(struct json_object *js);
struct json_object *KyrRange_getJson(KyrRange range);
/// "0 to 1", "0 to ∞", "-∞ to 1" or "-∞ to ∞".
char *KyrRange_getSummary(KyrRange range);
char *KyrRange_getString(KyrRange range);
inline void KyrRange_retain(KyrRange) {}
inline void KyrRange_release(KyrRange) {}
bool KyrRange_areEqual(KyrRange a, KyrRange b);
/// By minimum, then by maximum.
bool KyrRange_isLessThan(KyrRange a, KyrRange b);

// Operations. fmin and fmax ignore a NaN operand.

inline KyrRange KyrRange_make(double minimum, double maximum) { return KyrRange{minimum, maximum}; }
/// Whether the minimum lies above the maximum.
bool KyrRange_isInverted(KyrRange range);
/// The range with its bounds swapped when it is inverted.
KyrRange KyrRange_getOrderedRange(KyrRange range);
/// The value within the ordered bounds; an infinite bound leaves that side open, and NaN
/// gives the lower bound.
double KyrRange_clamp(KyrRange range, double value);
/// The value carried linearly from one range onto the other (both taken ordered), clamped to
/// the first. Unchanged when either range is open on a side; a first range of one point gives
/// the second's lower bound.
double KyrRange_scale(KyrRange from, KyrRange to, double value);
