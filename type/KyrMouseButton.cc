// The mouse-button type: keys, labels and the menu order.

#include "type/KyrMouseButton.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrMouseButton.h"

#include <iterator>

// Turns a mouse button into its JSON key and label, and a key back into a button, by forwarding to
// one constant KyrEnumeration. A button stands in two arrays, the rows with key and label and the
// menu, so a new one has to be added to both.
const char *KyrMouseButton__moduleDetails =
    "{\"title\":\"Mouse Button\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrMouseButton\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrMouseButton_Left, "left", "Left"},
    {KyrMouseButton_Middle, "middle", "Middle"},
    {KyrMouseButton_Right, "right", "Right"},
    {KyrMouseButton_Any, "any", "Any"},
};

const int32_t menu[] = {KyrMouseButton_Left, KyrMouseButton_Middle, KyrMouseButton_Right,
                        KyrMouseButton_Any};

// Filled by position, so the entries must keep the order of KyrEnumeration's fields. The counts
// are taken from the arrays and follow when a row is added.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0, KyrMouseButton_Left, "", "", menu, std::size(menu)};

}  // namespace

KyrMouseButton KyrMouseButton_makeFromJson(json_object *js) {
  return static_cast<KyrMouseButton>(enumeration.makeFromJson(js));
}

json_object *KyrMouseButton_getJson(KyrMouseButton value) { return enumeration.getJson(value); }

char *KyrMouseButton_getSummary(KyrMouseButton value) { return enumeration.getSummary(value); }

char *KyrMouseButton_getString(KyrMouseButton value) { return enumeration.getString(value); }

// The template doesn't know the list type, so it is handed that type's create and append
// functions.
KyrList_KyrMouseButton KyrMouseButton_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrMouseButton>(KyrListCreate_KyrMouseButton,
                                                       KyrListAppendValue_KyrMouseButton);
}

void KyrMouseButton_retain(KyrMouseButton) {}

void KyrMouseButton_release(KyrMouseButton) {}
