// Horizontal or vertical: keys, labels and the menu order.

#include "type/KyrOrientation.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrOrientation.h"

#include <iterator>

// Converts an orientation to and from its JSON key, gives its label, and compares and lists the
// two values. The conversions share one constant KyrEnumeration; the comparisons use the enum
// numbers alone.
const char *KyrOrientation__moduleDetails =
    "{\"title\":\"Orientation\",\"description\":\"Horizontal or vertical alignment.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrOrientation\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrOrientation_Horizontal, "horizontal", "Horizontal"},
    {KyrOrientation_Vertical, "vertical", "Vertical"},
};

// Enum values in display order; reordering them changes the list of allowed values but not the
// JSON keys.
const int32_t menu[] = {0, 1};

// Horizontal is the fallback in both directions: an unknown key reads as 0, and a number outside
// the rows, such as 5, is written as "horizontal".
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrOrientation_Horizontal, "horizontal", "Horizontal",
    menu, std::size(menu)};

}  // namespace

// The shared table works with plain numbers, so the cast restores the enum type.
KyrOrientation KyrOrientation_makeFromJson(json_object *js) { return static_cast<KyrOrientation>(enumeration.makeFromJson(js)); }

json_object *KyrOrientation_getJson(KyrOrientation value) { return enumeration.getJson(value); }

char *KyrOrientation_getSummary(KyrOrientation value) { return enumeration.getSummary(value); }

char *KyrOrientation_getString(KyrOrientation value) { return enumeration.getString(value); }

KyrList_KyrOrientation KyrOrientation_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrOrientation>(KyrListCreate_KyrOrientation, KyrListAppendValue_KyrOrientation);
}

bool KyrOrientation_areEqual(KyrOrientation value1, KyrOrientation value2) { return value1 == value2; }

// Horizontal (0) sorts before vertical (1); the unsigned casts move negative numbers behind both.
bool KyrOrientation_isLessThan(KyrOrientation a, KyrOrientation b) { return (uint32_t)a < (uint32_t)b; }

void KyrOrientation_retain(KyrOrientation) {}

void KyrOrientation_release(KyrOrientation) {}
