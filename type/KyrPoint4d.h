#pragma once
// KyrPoint4d: a single-precision 4D vector. A plain value.
//
// JSON: {"x": 1, "y": 2, "z": 3, "w": 4} (components written as reals, so non-finite ones are
// the texts "nan", "inf", "-inf"); also read from the text "1, 2, 3, 4", the array
// [1, 2, 3, 4] and the upper-case keys (a lower-case key wins). Missing components are 0.

#include "type/KyrList.h"

#include <cmath>
#include <cstdint>

struct json_object;

typedef struct KyrPoint4d {
  float x;
  float y;
  float z;
  float w;
} KyrPoint4d;

extern const char *KyrPoint4d__moduleDetails;

inline KyrPoint4d KyrPoint4d_make(float x, float y, float z, float w) {
  return KyrPoint4d{x, y, z, w};
}

/// Component by component the smaller; a NaN component of `a` gives `b`'s.
inline KyrPoint4d KyrPoint4d_min(KyrPoint4d a, KyrPoint4d b) {
  return KyrPoint4d{
      std::isnan(a.x) || b.x < a.x ? b.x : a.x, std::isnan(a.y) || b.y < a.y ? b.y : a.y,
      std::isnan(a.z) || b.z < a.z ? b.z : a.z, std::isnan(a.w) || b.w < a.w ? b.w : a.w};
}

/// Component by component the larger; a NaN component of `a` gives `b`'s.
inline KyrPoint4d KyrPoint4d_max(KyrPoint4d a, KyrPoint4d b) {
  return KyrPoint4d{
      std::isnan(a.x) || b.x > a.x ? b.x : a.x, std::isnan(a.y) || b.y > a.y ? b.y : a.y,
      std::isnan(a.z) || b.z > a.z ? b.z : a.z, std::isnan(a.w) || b.w > a.w ? b.w : a.w};
}

// Vector arithmetic, in single precision.
inline KyrPoint4d KyrPoint4d_multiply(KyrPoint4d a, float factor) {
  return KyrPoint4d{a.x * factor, a.y * factor, a.z * factor, a.w * factor};
}
/// Divided by its length, with no guard for a zero length (callers pass non-zero vectors).
inline KyrPoint4d KyrPoint4d_normalize(KyrPoint4d a) {
  float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
  return KyrPoint4d{a.x / length, a.y / length, a.z / length, a.w / length};
}

KyrPoint4d KyrPoint4d_makeFromJson(struct json_object *js);
struct json_object *KyrPoint4d_getJson(KyrPoint4d value);
char *KyrPoint4d_getSummary(KyrPoint4d value);
char *KyrPoint4d_getString(KyrPoint4d value);
inline void KyrPoint4d_retain(KyrPoint4d) {}
inline void KyrPoint4d_release(KyrPoint4d) {}

/// Every component pair equal as reals (within 1e-5; infinities exactly; NaN never).
bool KyrPoint4d_areEqual(KyrPoint4d a, KyrPoint4d b);
/// Lexicographic over x, y, z, w.
bool KyrPoint4d_isLessThan(KyrPoint4d a, KyrPoint4d b);

/// True for lists of fewer than two points; else, for each component, max - min <= tolerance.
bool KyrPoint4d_areEqualListWithinTolerance(KyrList_KyrPoint4d list, KyrPoint4d tolerance);
/// minimum <= point <= maximum in every component (a NaN gives false).
bool KyrPoint4d_isWithinRange(KyrPoint4d point, KyrPoint4d minimum, KyrPoint4d maximum);
/// The least (greatest) point by isLessThan, ties keeping the earlier, and its 1-based
/// position; an empty list gives (0, 0, 0, 0) at position 0.
KyrPoint4d KyrPoint4d_minList(KyrList_KyrPoint4d list, uint64_t *outputPosition);
KyrPoint4d KyrPoint4d_maxList(KyrList_KyrPoint4d list, uint64_t *outputPosition);
/// The mean point; an empty list gives (0, 0, 0, 0).
KyrPoint4d KyrPoint4d_average(KyrList_KyrPoint4d list);
/// Each component drawn uniformly between the two points' components (x first).
KyrPoint4d KyrPoint4d_random(KyrPoint4d minimum, KyrPoint4d maximum);
KyrPoint4d KyrPoint4d_randomWithState(unsigned short state[3], KyrPoint4d minimum,
                                      KyrPoint4d maximum);
