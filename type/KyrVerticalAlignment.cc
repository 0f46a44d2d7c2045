// Vertical alignment: keys, labels and the menu order.

#include "type/KyrVerticalAlignment.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrVerticalAlignment.h"

#include <iterator>

// Converts vertical alignments to and from JSON keys and labels by handing the work to one
// constant KyrEnumeration. The tables below hold what is specific to this type, so a new alignment
// needs an entry in both members and menu as well as its enumerator.
const char *KyrVerticalAlignment__moduleDetails =
    "{\"title\":\"Vertical Alignment\",\"description\":\"Vertical alignment.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrVerticalAlignment\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrVerticalAlignment_Top, "top", "Top"},
    {KyrVerticalAlignment_Center, "center", "Center"},
    {KyrVerticalAlignment_Bottom, "bottom", "Bottom"},
};

// These numbers match both the enumerators and the row positions in members, giving the order Top,
// Center, Bottom.
const int32_t menu[] = {0, 1, 2};

// The sizes come from the arrays, so they follow when rows are added.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrVerticalAlignment_Top, "top", "Top",
    menu, std::size(menu)};

}  // namespace

KyrVerticalAlignment KyrVerticalAlignment_makeFromJson(json_object *js) { return static_cast<KyrVerticalAlignment>(enumeration.makeFromJson(js)); }

json_object *KyrVerticalAlignment_getJson(KyrVerticalAlignment value) { return enumeration.getJson(value); }

char *KyrVerticalAlignment_getSummary(KyrVerticalAlignment value) { return enumeration.getSummary(value); }

char *KyrVerticalAlignment_getString(KyrVerticalAlignment value) { return enumeration.getString(value); }

KyrList_KyrVerticalAlignment KyrVerticalAlignment_getAllowedValues(void) {
  // The list's own create and append functions are passed in so that the shared template can build
  // this typed list.
  return enumeration.makeAllowedValues<KyrVerticalAlignment>(KyrListCreate_KyrVerticalAlignment, KyrListAppendValue_KyrVerticalAlignment);
}

bool KyrVerticalAlignment_areEqual(KyrVerticalAlignment value1, KyrVerticalAlignment value2) { return value1 == value2; }

// The unsigned comparison puts negative numbers last: -1 compares as 4294967295, after Bottom.
bool KyrVerticalAlignment_isLessThan(KyrVerticalAlignment a, KyrVerticalAlignment b) { return (uint32_t)a < (uint32_t)b; }

void KyrVerticalAlignment_retain(KyrVerticalAlignment) {}

void KyrVerticalAlignment_release(KyrVerticalAlignment) {}
