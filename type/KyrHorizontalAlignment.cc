// Horizontal alignment: keys, labels and the menu order.

#include "type/KyrHorizontalAlignment.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrHorizontalAlignment.h"

#include <iterator>

// Describes the three alignments in one constant table and passes the JSON, text and list
// functions on to the shared enumeration code with it. Comparing needs no table and works on the
// numbers directly. Nothing here changes after initialisation.
const char *KyrHorizontalAlignment__moduleDetails =
    "{\"title\":\"Horizontal Alignment\",\"description\":\"Horizontal alignment.\","
    "\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrHorizontalAlignment\"]}";

namespace {

// The keys are what JSON stores, so changing one breaks reading of data already written; the
// labels are for display.
const KyrEnumerationMember members[] = {
    {KyrHorizontalAlignment_Left, "left", "Left"},
    {KyrHorizontalAlignment_Center, "center", "Center"},
    {KyrHorizontalAlignment_Right, "right", "Right"},
};

// Each number is both a position in members and the enumerator's value, because the two coincide
// here.
const int32_t menu[] = {0, 1, 2};

// The left entry is spelled out again, so it has to be edited together with the first row of
// members.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrHorizontalAlignment_Left, "left", "Left",
    menu, std::size(menu)};

}  // namespace

KyrHorizontalAlignment KyrHorizontalAlignment_makeFromJson(json_object *js) { return static_cast<KyrHorizontalAlignment>(enumeration.makeFromJson(js)); }

json_object *KyrHorizontalAlignment_getJson(KyrHorizontalAlignment value) { return enumeration.getJson(value); }

char *KyrHorizontalAlignment_getSummary(KyrHorizontalAlignment value) { return enumeration.getSummary(value); }

char *KyrHorizontalAlignment_getString(KyrHorizontalAlignment value) { return enumeration.getString(value); }

KyrList_KyrHorizontalAlignment KyrHorizontalAlignment_getAllowedValues(void) {
  // The list's own create and append functions are passed in so that the shared template can fill
  // a typed list.
  return enumeration.makeAllowedValues<KyrHorizontalAlignment>(KyrListCreate_KyrHorizontalAlignment, KyrListAppendValue_KyrHorizontalAlignment);
}

bool KyrHorizontalAlignment_areEqual(KyrHorizontalAlignment value1, KyrHorizontalAlignment value2) { return value1 == value2; }

// Compared unsigned, a stray -1 becomes 4294967295 and sorts after Right, not before Left.
bool KyrHorizontalAlignment_isLessThan(KyrHorizontalAlignment a, KyrHorizontalAlignment b) { return (uint32_t)a < (uint32_t)b; }

void KyrHorizontalAlignment_retain(KyrHorizontalAlignment) {}

void KyrHorizontalAlignment_release(KyrHorizontalAlignment) {}
