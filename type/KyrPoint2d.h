#pragma once
// KyrPoint2d: a single-precision 2D location, vector or size (width, height). A plain value.
//
// JSON: {"x": 1, "y": 2} (components written as reals, so non-finite ones are the texts
// "nan", "inf", "-inf"); also read from the text "1.5, -2", the array [1.5, -2] and the
// upper-case keys "X", "Y" (a lower-case key wins). Missing components are 0.

#include "type/KyrList.h"

#include <cmath>
#include <cstdint>

struct json_object;

typedef struct KyrPoint2d {
  float x;
  float y;
} KyrPoint2d;

extern const char *KyrPoint2d__moduleDetails;

inline KyrPoint2d KyrPoint2d_make(float x, float y) { return KyrPoint2d{x, y}; }

/// Component by component the smaller; a NaN component of `a` gives `b`'s.
inline KyrPoint2d KyrPoint2d_min(KyrPoint2d a, KyrPoint2d b) {
  return KyrPoint2d{std::isnan(a.x) || b.x < a.x ? b.x : a.x,
                    std::isnan(a.y) || b.y < a.y ? b.y : a.y};
}

/// Component by component the larger; a NaN component of `a` gives `b`'s.
inline KyrPoint2d KyrPoint2d_max(KyrPoint2d a, KyrPoint2d b) {
  return KyrPoint2d{std::isnan(a.x) || b.x > a.x ? b.x : a.x,
                    std::isnan(a.y) || b.y > a.y ? b.y : a.y};
}

/// The distance between two points, in single precision.
inline float KyrPoint2d_distance(KyrPoint2d a, KyrPoint2d b) {
  float dx = a.x - b.x, dy = a.y - b.y;
  return sqrtf(dx * dx + dy * dy);
}

KyrPoint2d KyrPoint2d_makeFromJson(struct json_object *js);
struct json_object *KyrPoint2d_getJson(KyrPoint2d value);
char *KyrPoint2d_getSummary(KyrPoint2d value);
char *KyrPoint2d_getString(KyrPoint2d value);
/// Writes the point into two consecutive floats of a CPU array.
inline void KyrPoint2d_setArray(KyrPoint2d point, float *array) {
  array[0] = point.x;
  array[1] = point.y;
}
inline void KyrPoint2d_retain(KyrPoint2d) {}
inline void KyrPoint2d_release(KyrPoint2d) {}

/// Each component's single-precision difference is below 1e-5 (so NaN and infinities are
/// never equal).
bool KyrPoint2d_areEqual(KyrPoint2d a, KyrPoint2d b);
/// Lexicographic over x, y.
bool KyrPoint2d_isLessThan(KyrPoint2d a, KyrPoint2d b);

/// True for lists of fewer than two points; else, for each component, max - min <= tolerance.
bool KyrPoint2d_areEqualListWithinTolerance(KyrList_KyrPoint2d list, KyrPoint2d tolerance);
/// minimum <= point <= maximum in every component (a NaN gives false).
bool KyrPoint2d_isWithinRange(KyrPoint2d point, KyrPoint2d minimum, KyrPoint2d maximum);
/// The least (greatest) point by isLessThan, ties keeping the earlier, and its 1-based
/// position; an empty list gives (0, 0) at position 0.
KyrPoint2d KyrPoint2d_minList(KyrList_KyrPoint2d list, uint64_t *outputPosition);
KyrPoint2d KyrPoint2d_maxList(KyrList_KyrPoint2d list, uint64_t *outputPosition);
/// The mean point; an empty list gives (0, 0).
KyrPoint2d KyrPoint2d_average(KyrList_KyrPoint2d list);
/// Each component drawn uniformly between the two points' components (x first).
KyrPoint2d KyrPoint2d_random(KyrPoint2d minimum, KyrPoint2d maximum);
KyrPoint2d KyrPoint2d_randomWithState(unsigned short state[3], KyrPoint2d minimum,
                                      KyrPoint2d maximum);
