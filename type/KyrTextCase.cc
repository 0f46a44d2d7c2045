// Text case styles: keys, labels and the menu order.

#include "type/KyrTextCase.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrTextCase.h"

#include <iterator>

// Maps the four text case values to JSON keys and labels through one constant table object, to
// which the conversion, summary and list functions below delegate, so they share no mutable state.
const char *KyrTextCase__moduleDetails =
    "{\"title\":\"Text Case\",\"description\":\"Describes text casing styles.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrTextCase\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrTextCase_Lower, "lower", "Lowercase all"},
    {KyrTextCase_Upper, "upper", "Uppercase all"},
    {KyrTextCase_Word, "word", "Uppercase first letter of each word"},
    {KyrTextCase_Sentence, "sentence", "Uppercase first letter of each sentence"},
};

// These numbers match both the enum values and the row positions in members, so reordering or
// inserting rows must keep all three in step.
const int32_t menu[] = {0, 1, 2, 3};

// The counts follow the arrays, but the Sentence key and label are repeated by hand and must
// change together with their row in members.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrTextCase_Sentence, "sentence", "Uppercase first letter of each sentence",
    menu, std::size(menu)};

}  // namespace

KyrTextCase KyrTextCase_makeFromJson(json_object *js) { return static_cast<KyrTextCase>(enumeration.makeFromJson(js)); }

json_object *KyrTextCase_getJson(KyrTextCase value) { return enumeration.getJson(value); }

char *KyrTextCase_getSummary(KyrTextCase value) { return enumeration.getSummary(value); }

char *KyrTextCase_getString(KyrTextCase value) { return enumeration.getString(value); }

KyrList_KyrTextCase KyrTextCase_getAllowedValues(void) {
  // The list's own create and append functions are passed in, so the shared template can build
  // this typed list.
  return enumeration.makeAllowedValues<KyrTextCase>(KyrListCreate_KyrTextCase, KyrListAppendValue_KyrTextCase);
}

void KyrTextCase_retain(KyrTextCase) {}

void KyrTextCase_release(KyrTextCase) {}
