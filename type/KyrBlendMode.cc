// How a foreground colour combines with the background colour: keys, labels and the menu order.

#include "type/KyrBlendMode.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrBlendMode.h"

#include <iterator>

// Maps blend modes to their JSON keys and labels through constant tables. The tables are bundled
// into one KyrEnumeration object, and the functions for JSON, summary, string and allowed values
// forward to it, so adding or renaming a mode means editing tables, not logic. Their numbers are
// those of the enum in the header and must stay in step with it.
const char *KyrBlendMode__moduleDetails =
    "{\"title\":\"Blend Mode\",\"description\":\"Blend Mode Enum.\",\"keywords\":[\"blend,"
    " mix\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrBlendMode\"]}";

namespace {

// Each row holds the enum value, the key stored in JSON and the label shown to people. Changing a
// label affects display only, while changing a key affects documents already saved with it, unless
// the old key is kept in extraKeys.
const KyrEnumerationMember members[] = {
    {KyrBlendMode_Normal, "normal", "Normal — Alpha"},
    {KyrBlendMode_Multiply, "multiply", "Multiply — b•f"},
    {KyrBlendMode_DarkerComponents, "darker-components", "Darker Components — min(b,f)"},
    {KyrBlendMode_DarkerColor, "darker-color", "Darker Color — min(b,f)"},
    {KyrBlendMode_LinearBurn, "linear-burn", "Linear Burn — b+f-1"},
    {KyrBlendMode_ColorBurn, "color-burn", "Color Burn — 1-(1-b)/f"},
    {KyrBlendMode_Screen, "screen", "Screen — 1-(1-b)•(1-f)"},
    {KyrBlendMode_LighterComponents, "lighter-components", "Lighter Components — max(b,f)"},
    {KyrBlendMode_LighterColor, "lighter-color", "Lighter Color — max(b,f)"},
    {KyrBlendMode_LinearDodge, "linear-dodge", "Linear Dodge (Add) — b+f"},
    {KyrBlendMode_ColorDodge, "color-dodge", "Color Dodge — b/(1-f)"},
    {KyrBlendMode_Overlay, "overlay", "Overlay"},
    {KyrBlendMode_SoftLight, "soft-light", "Soft Light"},
    {KyrBlendMode_HardLight, "hard-light", "Hard Light"},
    {KyrBlendMode_VividLight, "vivid-light", "Vivid Light"},
    {KyrBlendMode_LinearLight, "linear-light", "Linear Light"},
    {KyrBlendMode_PinLight, "pin-light", "Pin Light"},
    {KyrBlendMode_HardMix, "hard-mix", "Hard Mix"},
    {KyrBlendMode_Difference, "difference", "Difference — abs(b-f)"},
    {KyrBlendMode_Exclusion, "exclusion", "Exclusion — b+f-2•b•f"},
    {KyrBlendMode_Subtract, "subtract", "Subtract — b-f"},
    {KyrBlendMode_Divide, "divide", "Divide — b/f"},
    {KyrBlendMode_Hue, "hue", "Hue"},
    {KyrBlendMode_Saturation, "saturation", "Saturation"},
    {KyrBlendMode_Color, "color", "Color"},
    {KyrBlendMode_Luminosity, "luminosity", "Luminosity"},
    {KyrBlendMode_Power, "power", "Power — b^f"},
};

// Older keys, still read.
const KyrEnumerationMember extraKeys[] = {
    {2, "darker-component", nullptr},
    {7, "lighter-component", nullptr},
};

// The order in which the values are offered, by number. It matches the enum order, 0 to 26, with
// one entry for each row of members, so a new mode needs an entry here too.
const int32_t menu[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

// Initialised by position, so the order must follow the fields of KyrEnumeration. The counts come
// from std::size and follow the tables by themselves. The older keys are a separate table:
// "darker-component" stands for 2, whose row in members carries "darker-components".
const KyrEnumeration enumeration = {
    members, std::size(members), extraKeys, std::size(extraKeys),
    KyrBlendMode_Normal, "", "",
    menu, std::size(menu)};

}  // namespace

// The cast does no range check; it only turns the shared reader's number into this enum type.
KyrBlendMode KyrBlendMode_makeFromJson(json_object *js) { return static_cast<KyrBlendMode>(enumeration.makeFromJson(js)); }

json_object *KyrBlendMode_getJson(KyrBlendMode value) { return enumeration.getJson(value); }

char *KyrBlendMode_getSummary(KyrBlendMode value) { return enumeration.getSummary(value); }

char *KyrBlendMode_getString(KyrBlendMode value) { return enumeration.getString(value); }

// Hands over the create and append functions of this list type, so that the shared template can
// build a typed list.
KyrList_KyrBlendMode KyrBlendMode_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrBlendMode>(KyrListCreate_KyrBlendMode, KyrListAppendValue_KyrBlendMode);
}

void KyrBlendMode_retain(KyrBlendMode) {}

void KyrBlendMode_release(KyrBlendMode) {}
