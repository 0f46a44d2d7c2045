// The unit a coordinate is given in: keys, labels and the menu order.

#include "type/KyrCoordinateUnit.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrCoordinateUnit.h"

#include <iterator>

// Describes three values in one constant table and answers reading, writing, labelling and listing
// by forwarding to it. JSON text is matched to a member and becomes its number; a number goes back
// out as key or label. Comparison works on the bare numbers, and the functions change no shared
// state, so they can be called in any order.
const char *KyrCoordinateUnit__moduleDetails =
    "{\"title\":\"Coordinate Unit\",\"description\":\"The unit a coordinate uses.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrCoordinateUnit\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrCoordinateUnit_Points, "points", "Points"},
    {KyrCoordinateUnit_Pixels, "pixels", "Pixels"},
    {KyrCoordinateUnit_Kyr, "kyr", "Kyr Coordinates"},
};

const int32_t menu[] = {0, 1, 2};

// JSON that matches no key reads as Points: "pixels" gives 1, but "Pixels" differs in case and
// gives 0.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrCoordinateUnit_Points, "points", "Points",
    menu, std::size(menu)};

}  // namespace

KyrCoordinateUnit KyrCoordinateUnit_makeFromJson(json_object *js) { return static_cast<KyrCoordinateUnit>(enumeration.makeFromJson(js)); }

json_object *KyrCoordinateUnit_getJson(KyrCoordinateUnit value) { return enumeration.getJson(value); }

char *KyrCoordinateUnit_getSummary(KyrCoordinateUnit value) { return enumeration.getSummary(value); }

char *KyrCoordinateUnit_getString(KyrCoordinateUnit value) { return enumeration.getString(value); }

KyrList_KyrCoordinateUnit KyrCoordinateUnit_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrCoordinateUnit>(KyrListCreate_KyrCoordinateUnit, KyrListAppendValue_KyrCoordinateUnit);
}

bool KyrCoordinateUnit_areEqual(KyrCoordinateUnit value1, KyrCoordinateUnit value2) { return value1 == value2; }

// The unsigned cast sorts a negative number after the members: -1 becomes 4294967295, which is
// above 2.
bool KyrCoordinateUnit_isLessThan(KyrCoordinateUnit a, KyrCoordinateUnit b) { return (uint32_t)a < (uint32_t)b; }

void KyrCoordinateUnit_retain(KyrCoordinateUnit) {}

void KyrCoordinateUnit_release(KyrCoordinateUnit) {}
