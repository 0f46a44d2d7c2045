// The modifier-key type: keys, labels, the menu order and the match against event flags.

#include "type/KyrModifierKey.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrModifierKey.h"

#include <iterator>

// Ties the modifier values to their keys, labels and menu order through one constant table object,
// and tests event flags against a value. The conversions all forward to that object, while the
// flag test works from the numeric values alone.
const char *KyrModifierKey__moduleDetails =
    "{\"title\":\"Modifier Key\",\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrModifierKey\",\"Carbon.framework\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrModifierKey_Any, "any", "Any"},
    {KyrModifierKey_Command, "command", "Command"},
    {KyrModifierKey_Option, "option", "Option"},
    {KyrModifierKey_Control, "control", "Control"},
    {KyrModifierKey_Shift, "shift", "Shift"},
    {KyrModifierKey_None, "none", "None"},
};

const int32_t menu[] = {KyrModifierKey_Any,     KyrModifierKey_Command, KyrModifierKey_Option,
                        KyrModifierKey_Control, KyrModifierKey_Shift,   KyrModifierKey_None};

// With Any as the fallback, an unrecognised key leaves events unrestricted instead of blocking
// them.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0, KyrModifierKey_Any, "", "", menu, std::size(menu)};

/// The event-flag bit of a single modifier.
constexpr uint64_t flagOf(KyrModifierKey key) { return uint64_t(key) << 16; }

// Comes to 0x1E0000. A modifier added to the enumeration must join this mask too, or None would
// still match while it is held.
constexpr uint64_t modifierFlags = flagOf(KyrModifierKey_Shift) | flagOf(KyrModifierKey_Control) |
                                   flagOf(KyrModifierKey_Option) | flagOf(KyrModifierKey_Command);

}  // namespace

KyrModifierKey KyrModifierKey_makeFromJson(json_object *js) {
  return static_cast<KyrModifierKey>(enumeration.makeFromJson(js));
}

json_object *KyrModifierKey_getJson(KyrModifierKey value) { return enumeration.getJson(value); }

char *KyrModifierKey_getSummary(KyrModifierKey value) { return enumeration.getSummary(value); }

char *KyrModifierKey_getString(KyrModifierKey value) { return enumeration.getString(value); }

KyrList_KyrModifierKey KyrModifierKey_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrModifierKey>(KyrListCreate_KyrModifierKey,
                                                       KyrListAppendValue_KyrModifierKey);
}

bool KyrModifierKey_doMacEventFlagsMatch(uint64_t flags, KyrModifierKey modifierKey) {
  switch (modifierKey) {
    case KyrModifierKey_None:
      // Caps lock alone (0x10000) shares no bit with the mask, so None still matches.
      return (flags & modifierFlags) == 0;
    case KyrModifierKey_Shift:
    case KyrModifierKey_Control:
    case KyrModifierKey_Option:
    case KyrModifierKey_Command:
      // Shift and command together (0x120000) match Shift as well as Command, since extra
      // modifiers are ignored.
      return (flags & flagOf(modifierKey)) != 0;
    // Needs its own case: flagOf would give 0xFFFF0000, which fails when nothing is held.
    case KyrModifierKey_Any:
      return true;
  }
  // Reached by values that are not enumerators, so a combination such as 6 (shift and control)
  // matches nothing.
  return false;
}

void KyrModifierKey_retain(KyrModifierKey) {}

void KyrModifierKey_release(KyrModifierKey) {}
