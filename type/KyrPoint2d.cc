// The 2D point: JSON forms, summary, comparisons and list operations.

#include "type/KyrPoint2d.h"

#include "type/KyrJsonText.h"
#include "type/KyrPointComponents.h"
#include "type/list/KyrList_KyrPoint2d.h"

#include <cmath>

namespace {

// Gives the 2D point its JSON forms, ordering and list operations through the KyrPointComponents
// template, which the 3D point uses too. Traits tells the template what it needs to know: member
// pointers, JSON keys, list access and component-wise min and max. The three arrays run in
// parallel, so index 1 is y, "y" and "Y" in turn. The summary and areEqual are written out here
// instead.
struct Traits {
  static constexpr float KyrPoint2d::*members[] = {&KyrPoint2d::x, &KyrPoint2d::y};
  static constexpr const char *keys[] = {"x", "y"};
  static constexpr const char *upperKeys[] = {"X", "Y"};
  static uint64_t getCount(KyrList_KyrPoint2d list) { return KyrListGetCount_KyrPoint2d(list); }
  static KyrPoint2d getValue(KyrList_KyrPoint2d list, uint64_t index) {
    return KyrListGetValue_KyrPoint2d(list, index);
  }
  static KyrPoint2d min(KyrPoint2d a, KyrPoint2d b) { return KyrPoint2d_min(a, b); }
  static KyrPoint2d max(KyrPoint2d a, KyrPoint2d b) { return KyrPoint2d_max(a, b); }
};

using Components = KyrPointComponents<KyrPoint2d, Traits>;

}  // namespace

const char *KyrPoint2d__moduleDetails =
    "{\"title\":\"2D Point\",\"description\":\"A floating-point 2-dimensional Cartesian "
    "spatial location.\",\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrPoint2d\",\"KyrReal\",\"KyrText\"]}";

// The true here and in getJson selects components written as reals, which lets non-finite values
// survive as texts; the two calls must agree.
KyrPoint2d KyrPoint2d_makeFromJson(json_object *js) { return Components::makeFromJson(js, true); }

json_object *KyrPoint2d_getJson(KyrPoint2d value) { return Components::getJson(value, true); }

char *KyrPoint2d_getSummary(KyrPoint2d value) {
  // %g keeps six significant digits, so 1234567 shows as 1.23457e+06; the summary can't restore
  // the exact point.
  return KyrText_format("%g, %g", double(value.x), double(value.y));
}

char *KyrPoint2d_getString(KyrPoint2d value) { return KyrJsonText_take(KyrPoint2d_getJson(value)); }

// The single-precision difference must stay below 1e-5: NaN and infinities never pass.
bool KyrPoint2d_areEqual(KyrPoint2d a, KyrPoint2d b) {
  // The tolerance is absolute: 0 and 0.000008 are equal, but from 128 up neighbouring floats are
  // at least 0.000015 apart, so there just identical coordinates match. Equality also doesn't
  // chain: 0 and 0.000016 each match 0.000008 but not each other.
  float dx = a.x - b.x, dy = a.y - b.y;
  return std::fabs(double(dx)) < 0.00001 && std::fabs(double(dy)) < 0.00001;
}

bool KyrPoint2d_isLessThan(KyrPoint2d a, KyrPoint2d b) { return Components::isLessThan(a, b); }

bool KyrPoint2d_areEqualListWithinTolerance(KyrList_KyrPoint2d list, KyrPoint2d tolerance) {
  return Components::areEqualListWithinTolerance(list, tolerance);
}

bool KyrPoint2d_isWithinRange(KyrPoint2d point, KyrPoint2d minimum, KyrPoint2d maximum) {
  return Components::isWithinRange(point, minimum, maximum);
}

KyrPoint2d KyrPoint2d_minList(KyrList_KyrPoint2d list, uint64_t *outputPosition) {
  // False asks for the least point, true for the greatest. Of (1, 9), (2, 0), (1, 3) the least is
  // (1, 3) at position 3, a point of the list, unlike the (1, 0) that KyrPoint2d_min would build
  // up.
  return Components::extremum(list, outputPosition, false);
}

KyrPoint2d KyrPoint2d_maxList(KyrList_KyrPoint2d list, uint64_t *outputPosition) {
  return Components::extremum(list, outputPosition, true);
}

KyrPoint2d KyrPoint2d_average(KyrList_KyrPoint2d list) { return Components::average(list); }

KyrPoint2d KyrPoint2d_random(KyrPoint2d minimum, KyrPoint2d maximum) {
  return Components::random(minimum, maximum);
}

KyrPoint2d KyrPoint2d_randomWithState(unsigned short state[3], KyrPoint2d minimum,
                                      KyrPoint2d maximum) {
  // An array parameter is a pointer, so the template works on the caller's own three numbers.
  return Components::randomWithState(state, minimum, maximum);
}
