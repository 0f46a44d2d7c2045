#pragma once
// A modifier key that must be held for an input event to count. Each single-modifier value is
// the bit the window system's event modifier flags use for that modifier, shifted right by 16,
// so a set of held modifiers can be written in the same bits.
// A value of the enumeration family: the JSON form is the key, the summary the label; a value
// outside the table writes the empty key and label. A plain value: retain and release do
// nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrModifierKey_struct;
typedef struct KyrList_KyrModifierKey_struct *KyrList_KyrModifierKey;

enum KyrModifierKey : int32_t {
  KyrModifierKey_None = 0,      ///< "none": none of shift, control, option, command held
  KyrModifierKey_Shift = 2,     ///< "shift": flag bit 17 (0x20000)
  KyrModifierKey_Control = 4,   ///< "control": flag bit 18 (0x40000)
  KyrModifierKey_Option = 8,    ///< "option": flag bit 19 (0x80000)
  KyrModifierKey_Command = 16,  ///< "command": flag bit 20 (0x100000)
  KyrModifierKey_Any = 0xFFFF,  ///< "any": whatever is held
};

extern const char *KyrModifierKey__moduleDetails;

/// "any", "command", "option", "control", "shift" or "none"; anything else (NULL included)
/// gives any.
KyrModifierKey KyrModifierKey_makeFromJson(struct json_object *js);
struct json_object *KyrModifierKey_getJson(KyrModifierKey value);
/// "None", "Shift", "Control", "Option", "Command" or "Any".
char *KyrModifierKey_getSummary(KyrModifierKey value);
char *KyrModifierKey_getString(KyrModifierKey value);
/// A new list in menu order: any, command, option, control, shift, none.
KyrList_KyrModifierKey KyrModifierKey_getAllowedValues(void);
/// Whether an event with these modifier flags counts for the key: none when none of the four
/// modifiers is held (caps lock, the function key and other bits don't count); a single
/// modifier when its bit is set, whatever else is held; any always; other values never.
bool KyrModifierKey_doMacEventFlagsMatch(uint64_t flags, KyrModifierKey modifierKey);
void KyrModifierKey_retain(KyrModifierKey value);
void KyrModifierKey_release(KyrModifierKey value);
