// Image wrap modes: keys, labels and the menu order.

#include "type/KyrImageWrapMode.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrImageWrapMode.h"

#include <iterator>

// Ties the image wrap modes to their JSON keys, labels and menu order through constant tables,
// which the public functions hand to the shared KyrEnumeration code. Each conversion is a single
// call on the enumeration object, so a new mode needs a value in the header's enum and entries in
// the tables here, while the functions stay as they are.
const char *KyrImageWrapMode__moduleDetails =
    "{\"title\":\"Image Wrap Mode\","
    "\"description\":\"What an image shows beyond its edges.\","
    "\"keywords\":[\"clamp\",\"edge\",\"mirror\",\"repeat\",\"tile\",\"wrap\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrImageWrapMode\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrImageWrapMode_None, "none", "None"},
    {KyrImageWrapMode_ClampEdge, "clamp", "Clamp Edge"},
    {KyrImageWrapMode_Repeat, "repeat", "Repeat"},
    {KyrImageWrapMode_MirroredRepeat, "mirror", "Mirror Repeat"},
};

// These numbers are the enum's own values, which here also equal the row positions in members.
const int32_t menu[] = {0, 1, 2, 3};

// std::size takes both counts from the arrays, so a new entry can't leave a stale length.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrImageWrapMode_None, "", "",
    menu, std::size(menu)};

}  // namespace

KyrImageWrapMode KyrImageWrapMode_makeFromJson(json_object *js) {
  return static_cast<KyrImageWrapMode>(enumeration.makeFromJson(js));
}

json_object *KyrImageWrapMode_getJson(KyrImageWrapMode value) { return enumeration.getJson(value); }

char *KyrImageWrapMode_getSummary(KyrImageWrapMode value) { return enumeration.getSummary(value); }

char *KyrImageWrapMode_getString(KyrImageWrapMode value) { return enumeration.getString(value); }

KyrList_KyrImageWrapMode KyrImageWrapMode_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrImageWrapMode>(KyrListCreate_KyrImageWrapMode,
                                                         KyrListAppendValue_KyrImageWrapMode);
}

void KyrImageWrapMode_retain(KyrImageWrapMode) {}

void KyrImageWrapMode_release(KyrImageWrapMode) {}
