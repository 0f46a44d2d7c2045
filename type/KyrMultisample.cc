// Samples per pixel (the keys are JSON strings, not numbers): keys, labels and the menu order.

#include "type/KyrMultisample.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrMultisample.h"

#include <iterator>

// Converts a sample count to and from its JSON key, gives its label, and compares and lists the
// counts. The conversions forward to one constant KyrEnumeration, while the comparisons work on
// the numbers directly.
const char *KyrMultisample__moduleDetails =
    "{\"title\":\"Multisampling\",\"description\":\"Number of samples per pixel.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrMultisample\"]}";

namespace {

// The enum number, key and label differ in form: 4 is written as the text "4" and shown as "4x".
const KyrEnumerationMember members[] = {
    {KyrMultisample_Off, "off", "Off"},
    {KyrMultisample_2, "2", "2x"},
    {KyrMultisample_4, "4", "4x"},
    {KyrMultisample_8, "8", "8x"},
};

// These are enum values, not row indexes: 2 means the "2" row, although the row at index 2 is "4".
const int32_t menu[] = {0, 2, 4, 8};

const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrMultisample_Off, "off", "Off",
    menu, std::size(menu)};

}  // namespace

KyrMultisample KyrMultisample_makeFromJson(json_object *js) { return static_cast<KyrMultisample>(enumeration.makeFromJson(js)); }

json_object *KyrMultisample_getJson(KyrMultisample value) { return enumeration.getJson(value); }

char *KyrMultisample_getSummary(KyrMultisample value) { return enumeration.getSummary(value); }

char *KyrMultisample_getString(KyrMultisample value) { return enumeration.getString(value); }

KyrList_KyrMultisample KyrMultisample_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrMultisample>(KyrListCreate_KyrMultisample, KyrListAppendValue_KyrMultisample);
}

bool KyrMultisample_areEqual(KyrMultisample value1, KyrMultisample value2) { return value1 == value2; }

// The unsigned comparison puts negative numbers last: -1 becomes 4294967295 and sorts after 8.
bool KyrMultisample_isLessThan(KyrMultisample a, KyrMultisample b) { return (uint32_t)a < (uint32_t)b; }

void KyrMultisample_retain(KyrMultisample) {}

void KyrMultisample_release(KyrMultisample) {}
