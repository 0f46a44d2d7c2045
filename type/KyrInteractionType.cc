// What a pointer did to a layer: keys, labels and the menu order.

#include "type/KyrInteractionType.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrInteractionType.h"

#include <iterator>

// Gives each interaction type its JSON key, label and place in the menu, all held in constant
// tables. The public functions only cast values and forward to the shared enumeration object,
// which works from those tables. Retain and release are empty because the type is a plain value
// that owns nothing.
const char *KyrInteractionType__moduleDetails =
    "{\"title\":\"Interaction Type\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrInteractionType\"]}";

namespace {

// KyrInteraction_updateAtTime produces each of these types except Canceled. The keys are what
// KyrInteraction's JSON carries under "type", so renaming one changes how stored records are read.
const KyrEnumerationMember members[] = {
    {KyrInteractionType_None, "none", "None"},
    {KyrInteractionType_Move, "move", "Move"},
    {KyrInteractionType_Press, "press", "Press"},
    {KyrInteractionType_Release, "release", "Release"},
    {KyrInteractionType_Click, "click", "Click"},
    {KyrInteractionType_DragStart, "dragStart", "DragStart"},
    {KyrInteractionType_Drag, "drag", "Drag"},
    {KyrInteractionType_DragFinish, "dragFinish", "DragFinish"},
    {KyrInteractionType_Canceled, "canceled", "Canceled"},
};

// Values in menu order; a new type needs an entry here as well as a row in members.
const int32_t menu[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrInteractionType_None, "none", "",
    menu, std::size(menu)};

}  // namespace

KyrInteractionType KyrInteractionType_makeFromJson(json_object *js) { return static_cast<KyrInteractionType>(enumeration.makeFromJson(js)); }

json_object *KyrInteractionType_getJson(KyrInteractionType value) { return enumeration.getJson(value); }

char *KyrInteractionType_getSummary(KyrInteractionType value) { return enumeration.getSummary(value); }

char *KyrInteractionType_getString(KyrInteractionType value) { return enumeration.getString(value); }

KyrList_KyrInteractionType KyrInteractionType_getAllowedValues(void) {
  // The list's create and append functions are passed in so that the shared template can build
  // this particular list type.
  return enumeration.makeAllowedValues<KyrInteractionType>(KyrListCreate_KyrInteractionType, KyrListAppendValue_KyrInteractionType);
}

bool KyrInteractionType_areEqual(KyrInteractionType value1, KyrInteractionType value2) { return value1 == value2; }

void KyrInteractionType_retain(KyrInteractionType) {}

void KyrInteractionType_release(KyrInteractionType) {}
