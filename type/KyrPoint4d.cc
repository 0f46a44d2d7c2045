// The 4D point: JSON forms, summary, comparisons and list operations.

#include "type/KyrPoint4d.h"

#include "type/KyrJsonText.h"
#include "type/KyrPointComponents.h"
#include "type/list/KyrList_KyrPoint4d.h"

#include <cmath>

namespace {

// Gives KyrPoint4d its JSON, comparison, list and random functions, nearly all by passing the call
// on to the KyrPointComponents template. Traits supplies that template with the member pointers,
// the JSON keys and the list access, and its loops then run over the components by index. The
// summary is formatted directly from the four members. Nothing is kept between calls.
struct Traits {
  // The order here sets the order of comparison in isLessThan and of the random draws; the number
  // of entries becomes the template's n.
  static constexpr float KyrPoint4d::*members[] = {&KyrPoint4d::x, &KyrPoint4d::y, &KyrPoint4d::z,
                                                   &KyrPoint4d::w};
  // Entry i names members[i], so the three arrays must keep the same order and length.
  static constexpr const char *keys[] = {"x", "y", "z", "w"};
  static constexpr const char *upperKeys[] = {"X", "Y", "Z", "W"};
  static uint64_t getCount(KyrList_KyrPoint4d list) { return KyrListGetCount_KyrPoint4d(list); }
  // The template's loops pass indexes from 1 up to the count.
  static KyrPoint4d getValue(KyrList_KyrPoint4d list, uint64_t index) {
    return KyrListGetValue_KyrPoint4d(list, index);
  }
  static KyrPoint4d min(KyrPoint4d a, KyrPoint4d b) { return KyrPoint4d_min(a, b); }
  static KyrPoint4d max(KyrPoint4d a, KyrPoint4d b) { return KyrPoint4d_max(a, b); }
};

using Components = KyrPointComponents<KyrPoint4d, Traits>;

}  // namespace

const char *KyrPoint4d__moduleDetails =
    "{\"title\":\"4D Point\",\"description\":\"A floating-point 4-dimensional Cartesian "
    "spatial location.\",\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrPoint4d\",\"KyrReal\",\"KyrText\"]}";

KyrPoint4d KyrPoint4d_makeFromJson(json_object *js) { return Components::makeFromJson(js, true); }

json_object *KyrPoint4d_getJson(KyrPoint4d value) { return Components::getJson(value, true); }

char *KyrPoint4d_getSummary(KyrPoint4d value) {
  return KyrText_format("%g, %g, %g, %g", double(value.x), double(value.y), double(value.z),
                        double(value.w));
}

char *KyrPoint4d_getString(KyrPoint4d value) { return KyrJsonText_take(KyrPoint4d_getJson(value)); }

// Tolerant, while isLessThan is exact: x values 1 and 1.000005 can make two points equal and still
// ordered.
bool KyrPoint4d_areEqual(KyrPoint4d a, KyrPoint4d b) { return Components::areEqualAsReals(a, b); }

bool KyrPoint4d_isLessThan(KyrPoint4d a, KyrPoint4d b) { return Components::isLessThan(a, b); }

bool KyrPoint4d_areEqualListWithinTolerance(KyrList_KyrPoint4d list, KyrPoint4d tolerance) {
  return Components::areEqualListWithinTolerance(list, tolerance);
}

bool KyrPoint4d_isWithinRange(KyrPoint4d point, KyrPoint4d minimum, KyrPoint4d maximum) {
  return Components::isWithinRange(point, minimum, maximum);
}

// Picks a whole point, unlike KyrPoint4d_min: from (1, 9, 0, 0) and (2, 0, 0, 0) this gives (1, 9,
// 0, 0), the other (1, 0, 0, 0).
KyrPoint4d KyrPoint4d_minList(KyrList_KyrPoint4d list, uint64_t *outputPosition) {
  return Components::extremum(list, outputPosition, false);
}

KyrPoint4d KyrPoint4d_maxList(KyrList_KyrPoint4d list, uint64_t *outputPosition) {
  return Components::extremum(list, outputPosition, true);
}

KyrPoint4d KyrPoint4d_average(KyrList_KyrPoint4d list) { return Components::average(list); }

KyrPoint4d KyrPoint4d_random(KyrPoint4d minimum, KyrPoint4d maximum) {
  return Components::random(minimum, maximum);
}

KyrPoint4d KyrPoint4d_randomWithState(unsigned short state[3], KyrPoint4d minimum,
                                      KyrPoint4d maximum) {
  return Components::randomWithState(state, minimum, maximum);
}
