// The 3D point: JSON forms, summary, comparisons and list operations.

#include "type/KyrPoint3d.h"

#include "type/KyrJsonText.h"
#include "type/KyrPointComponents.h"
#include "type/list/KyrList_KyrPoint3d.h"

#include <cmath>

namespace {

// Gives the 3D point its JSON forms, ordering and list operations by filling in the
// KyrPointComponents template. Traits supplies the member pointers, the key names, the list access
// and the component-wise min and max, with x, y and z at the same index in each array. Unlike the
// 2D point, equality comes from the template as well, and just the summary is spelled out here.
struct Traits {
  static constexpr float KyrPoint3d::*members[] = {&KyrPoint3d::x, &KyrPoint3d::y, &KyrPoint3d::z};
  static constexpr const char *keys[] = {"x", "y", "z"};
  static constexpr const char *upperKeys[] = {"X", "Y", "Z"};
  static uint64_t getCount(KyrList_KyrPoint3d list) { return KyrListGetCount_KyrPoint3d(list); }
  static KyrPoint3d getValue(KyrList_KyrPoint3d list, uint64_t index) {
    return KyrListGetValue_KyrPoint3d(list, index);
  }
  static KyrPoint3d min(KyrPoint3d a, KyrPoint3d b) { return KyrPoint3d_min(a, b); }
  static KyrPoint3d max(KyrPoint3d a, KyrPoint3d b) { return KyrPoint3d_max(a, b); }
};

using Components = KyrPointComponents<KyrPoint3d, Traits>;

}  // namespace

const char *KyrPoint3d__moduleDetails =
    "{\"title\":\"3D Point\",\"description\":\"A floating-point 3-dimensional Cartesian "
    "spatial location.\",\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrPoint3d\",\"KyrBoolean\",\"KyrReal\",\"KyrText\"]}";

// False selects plain JSON numbers, where the 2D point passes true to have its components written
// as reals; getJson must pass the same flag.
KyrPoint3d KyrPoint3d_makeFromJson(json_object *js) { return Components::makeFromJson(js, false); }

json_object *KyrPoint3d_getJson(KyrPoint3d value) { return Components::getJson(value, false); }

char *KyrPoint3d_getSummary(KyrPoint3d value) {
  return KyrText_format("%g, %g, %g", double(value.x), double(value.y), double(value.z));
}

char *KyrPoint3d_getString(KyrPoint3d value) { return KyrJsonText_take(KyrPoint3d_getJson(value)); }

// Not the 2D rule: two points with the same infinite x and equal y and z are equal here, while
// KyrPoint2d_areEqual subtracts the infinities, gets NaN and says no.
bool KyrPoint3d_areEqual(KyrPoint3d a, KyrPoint3d b) { return Components::areEqualAsReals(a, b); }

bool KyrPoint3d_isLessThan(KyrPoint3d a, KyrPoint3d b) { return Components::isLessThan(a, b); }

bool KyrPoint3d_areEqualListWithinTolerance(KyrList_KyrPoint3d list, KyrPoint3d tolerance) {
  // Each axis has its own limit: for (0, 0, 0) and (1, 5, 0) a tolerance of (1, 4, 0) fails,
  // because y spreads by 5.
  return Components::areEqualListWithinTolerance(list, tolerance);
}

bool KyrPoint3d_isWithinRange(KyrPoint3d point, KyrPoint3d minimum, KyrPoint3d maximum) {
  // Both bounds are included, and a minimum above the maximum on one axis rejects every point.
  return Components::isWithinRange(point, minimum, maximum);
}

KyrPoint3d KyrPoint3d_minList(KyrList_KyrPoint3d list, uint64_t *outputPosition) {
  return Components::extremum(list, outputPosition, false);
}

KyrPoint3d KyrPoint3d_maxList(KyrList_KyrPoint3d list, uint64_t *outputPosition) {
  // True picks the greatest: of (1, 9, 9) and (2, 0, 0) that is (2, 0, 0) at position 2, since x
  // decides before y and z are looked at.
  return Components::extremum(list, outputPosition, true);
}

KyrPoint3d KyrPoint3d_average(KyrList_KyrPoint3d list) { return Components::average(list); }

KyrPoint3d KyrPoint3d_random(KyrPoint3d minimum, KyrPoint3d maximum) {
  // The order of the draws, x first, is part of the result: changing it would give other points
  // for the same random sequence.
  return Components::random(minimum, maximum);
}

KyrPoint3d KyrPoint3d_randomWithState(unsigned short state[3], KyrPoint3d minimum,
                                      KyrPoint3d maximum) {
  return Components::randomWithState(state, minimum, maximum);
}
