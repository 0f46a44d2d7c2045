// What playback does at the end: keys, labels and the menu order.

#include "type/KyrLoopType.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrLoopType.h"

#include <iterator>

// Describes three end-of-playback choices in constant tables and passes each conversion to one
// shared enumeration object, so keys and labels have a single source.
const char *KyrLoopType__moduleDetails =
    "{\"title\":\"Loop Type\",\"description\":\"Loop Enum.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrLoopType\"]}";

namespace {

// Each row ties a value to its JSON key and label, so a changed key changes which JSON can be
// read.
const KyrEnumerationMember members[] = {
    {KyrLoopType_Loop, "loop", "Loop"},
    {KyrLoopType_Mirror, "mirror", "Mirror"},
    {KyrLoopType_None, "none", "None"},
};

const int32_t menu[] = {0, 1, 2};

// Refers to the tables above, which last as long as the program; std::size keeps the counts right
// when a row is added.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrLoopType_Loop, "", "",
    menu, std::size(menu)};

}  // namespace

KyrLoopType KyrLoopType_makeFromJson(json_object *js) { return static_cast<KyrLoopType>(enumeration.makeFromJson(js)); }

json_object *KyrLoopType_getJson(KyrLoopType value) { return enumeration.getJson(value); }

char *KyrLoopType_getSummary(KyrLoopType value) { return enumeration.getSummary(value); }

char *KyrLoopType_getString(KyrLoopType value) { return enumeration.getString(value); }

KyrList_KyrLoopType KyrLoopType_getAllowedValues(void) {
  // The typed create and append functions let the shared template build this list type.
  return enumeration.makeAllowedValues<KyrLoopType>(KyrListCreate_KyrLoopType, KyrListAppendValue_KyrLoopType);
}

void KyrLoopType_retain(KyrLoopType) {}

void KyrLoopType_release(KyrLoopType) {}
