// What happens when a value leaves its range: keys, labels and the menu order.

#include "type/KyrWrapMode.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrWrapMode.h"

#include <iterator>

// Ties each wrap mode to its JSON key and its label in constant tables, and hands them to one
// shared enumeration object. The conversion functions below only forward to that object and cast
// between its integers and KyrWrapMode.
const char *KyrWrapMode__moduleDetails =
    "{\"title\":\"Wrap Mode\","
    "\"description\":\"Controls what happens when a value exceeds a given range.\","
    "\"keywords\":[\"loop\",\"overflow\",\"saturate\",\"stay\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrWrapMode\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrWrapMode_Wrap, "wrap", "Wrap"},
    {KyrWrapMode_Saturate, "saturate", "Saturate"},
};

// Puts "Wrap" ahead of "Saturate".
const int32_t menu[] = {0, 1};

// The initialisers are matched by position, so their order must follow the fields of
// KyrEnumeration; std::size keeps both counts in step with the tables.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrWrapMode_Wrap, "", "",
    menu, std::size(menu)};

}  // namespace

KyrWrapMode KyrWrapMode_makeFromJson(json_object *js) { return static_cast<KyrWrapMode>(enumeration.makeFromJson(js)); }

json_object *KyrWrapMode_getJson(KyrWrapMode value) { return enumeration.getJson(value); }

char *KyrWrapMode_getSummary(KyrWrapMode value) { return enumeration.getSummary(value); }

char *KyrWrapMode_getString(KyrWrapMode value) { return enumeration.getString(value); }

KyrList_KyrWrapMode KyrWrapMode_getAllowedValues(void) {
  // The typed create and append functions are passed in so that the generic code can build this
  // type's own list.
  return enumeration.makeAllowedValues<KyrWrapMode>(KyrListCreate_KyrWrapMode, KyrListAppendValue_KyrWrapMode);
}

void KyrWrapMode_retain(KyrWrapMode) {}

void KyrWrapMode_release(KyrWrapMode) {}
