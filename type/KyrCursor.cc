// A mouse cursor: keys, labels and the menu order.

#include "type/KyrCursor.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrCursor.h"

#include <iterator>

// Holds seven cursors in a constant table and forwards reading, writing, labelling and listing to
// the shared enumeration code. What this type adds is a test for a real cursor, which works
// together with the fallback: JSON that matches no key becomes None and so counts as not
// populated.
const char *KyrCursor__moduleDetails =
    "{\"title\":\"Cursor\",\"description\":\"A mouse cursor.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrCursor\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrCursor_None, "none", "No cursor"},
    {KyrCursor_Pointer, "pointer", "Pointer"},
    {KyrCursor_Crosshair, "crosshair", "Crosshair"},
    {KyrCursor_HandOpen, "hand-open", "Hand (open)"},
    {KyrCursor_HandClosed, "hand-closed", "Hand (closed)"},
    {KyrCursor_IBeam, "i-beam", "I-beam"},
    {KyrCursor_Circle, "circle", "Circle"},
};

// Entries are cursor numbers, not positions in members; a new cursor has to be added here too or
// it will not be offered.
const int32_t menu[] = {0, 1, 2, 3, 4, 5, 6};

// The fallback applies both ways: "hand" matches no key and reads as 0, and the number 9 writes
// "none".
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrCursor_None, "none", "No cursor",
    menu, std::size(menu)};

}  // namespace

KyrCursor KyrCursor_makeFromJson(json_object *js) { return static_cast<KyrCursor>(enumeration.makeFromJson(js)); }

json_object *KyrCursor_getJson(KyrCursor value) { return enumeration.getJson(value); }

char *KyrCursor_getSummary(KyrCursor value) { return enumeration.getSummary(value); }

char *KyrCursor_getString(KyrCursor value) { return enumeration.getString(value); }

KyrList_KyrCursor KyrCursor_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrCursor>(KyrListCreate_KyrCursor, KyrListAppendValue_KyrCursor);
}

void KyrCursor_retain(KyrCursor) {}

void KyrCursor_release(KyrCursor) {}

bool KyrCursor_isPopulated(KyrCursor cursor) { return cursor != KyrCursor_None; }
