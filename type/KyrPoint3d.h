#pragma once
// KyrPoint3d: a single-precision 3D location or vector. A plain value.
//
// JSON: {"x": 1, "y": 2, "z": 3} with plain JSON numbers; also read from the text "1, 2, 3",
// the array [1, 2, 3] and the upper-case keys "X", "Y", "Z" (a lower-case key wins).
// Missing components are 0.

#include "type/KyrList.h"

#include <cmath>
#include <cstdint>

struct json_object;

typedef struct KyrPoint3d {
  float x;
  float y;
  float z;
} KyrPoint3d;

extern const char *KyrPoint3d__moduleDetails;

inline KyrPoint3d KyrPoint3d_make(float x, float y, float z) { return KyrPoint3d{x, y, z}; }

/// Component by component the smaller; a NaN component of `a` gives `b`'s.
inline KyrPoint3d KyrPoint3d_min(KyrPoint3d a, KyrPoint3d b) {
  return KyrPoint3d{std::isnan(a.x) || b.x < a.x ? b.x : a.x,
                    std::isnan(a.y) || b.y < a.y ? b.y : a.y,
                    std::isnan(a.z) || b.z < a.z ? b.z : a.z};
}

/// Component by component the larger; a NaN component of `a` gives `b`'s.
inline KyrPoint3d KyrPoint3d_max(KyrPoint3d a, KyrPoint3d b) {
  return KyrPoint3d{std::isnan(a.x) || b.x > a.x ? b.x : a.x,
                    std::isnan(a.y) || b.y > a.y ? b.y : a.y,
                    std::isnan(a.z) || b.z > a.z ? b.z : a.z};
}

// Vector arithmetic, in single precision.
inline KyrPoint3d KyrPoint3d_subtract(KyrPoint3d a, KyrPoint3d b) { return KyrPoint3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline KyrPoint3d KyrPoint3d_multiply(KyrPoint3d a, float factor) {
  return KyrPoint3d{a.x * factor, a.y * factor, a.z * factor};
}
inline float KyrPoint3d_dotProduct(KyrPoint3d a, KyrPoint3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline KyrPoint3d KyrPoint3d_crossProduct(KyrPoint3d a, KyrPoint3d b) {
  return KyrPoint3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float KyrPoint3d_magnitude(KyrPoint3d a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
/// Divided by its length, with no guard for a zero length (callers pass non-zero vectors).
inline KyrPoint3d KyrPoint3d_normalize(KyrPoint3d a) {
  float length = KyrPoint3d_magnitude(a);
  return KyrPoint3d{a.x / length, a.y / length, a.z / length};
}
/// Three consecutive floats of a CPU array, and back.
inline KyrPoint3d KyrPoint3d_makeFromArray(const float *array) { return KyrPoint3d{array[0], array[1], array[2]}; }
inline void KyrPoint3d_setArray(KyrPoint3d point, float *array) {
  array[0] = point.x;
  array[1] = point.y;
  array[2] = point.z;
}

KyrPoint3d KyrPoint3d_makeFromJson(struct json_object *js);
struct json_object *KyrPoint3d_getJson(KyrPoint3d value);
char *KyrPoint3d_getSummary(KyrPoint3d value);
char *KyrPoint3d_getString(KyrPoint3d value);
inline void KyrPoint3d_retain(KyrPoint3d) {}
inline void KyrPoint3d_release(KyrPoint3d) {}

/// Every component pair equal as reals (within 1e-5; infinities exactly; NaN never).
bool KyrPoint3d_areEqual(KyrPoint3d a, KyrPoint3d b);
/// Lexicographic over x, y, z.
bool KyrPoint3d_isLessThan(KyrPoint3d a, KyrPoint3d b);

/// True for lists of fewer than two points; else, for each component, max - min <= tolerance.
bool KyrPoint3d_areEqualListWithinTolerance(KyrList_KyrPoint3d list, KyrPoint3d tolerance);
/// minimum <= point <= maximum in every component (a NaN gives false).
bool KyrPoint3d_isWithinRange(KyrPoint3d point, KyrPoint3d minimum, KyrPoint3d maximum);
/// The least (greatest) point by isLessThan, ties keeping the earlier, and its 1-based
/// position; an empty list gives (0, 0, 0) at position 0.
KyrPoint3d KyrPoint3d_minList(KyrList_KyrPoint3d list, uint64_t *outputPosition);
KyrPoint3d KyrPoint3d_maxList(KyrList_KyrPoint3d list, uint64_t *outputPosition);
/// The mean point; an empty list gives (0, 0, 0).
KyrPoint3d KyrPoint3d_average(KyrList_KyrPoint3d list);
/// Each component drawn uniformly between the two points' components (x first).
KyrPoint3d KyrPoint3d_random(KyrPoint3d minimum, KyrPoint3d maximum);
KyrPoint3d KyrPoint3d_randomWithState(unsigned short state[3], KyrPoint3d minimum,
                                      KyrPoint3d maximum);
