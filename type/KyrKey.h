#pragma once
// KyrKey: one key of the keyboard, as the graph names it. The values 1 to 117 stand for keys
// and follow, within four ranges (layout-dependent main keys 1-47, keypad 48-65, other keys
// 66-112, Japanese keys 113-117), the order of their virtual key codes: the codes that key
// events carry, one per key position whatever the keyboard layout. 0 ("any") names no
// particular key and, as a listener's key, matches every key.
//
// The JSON form is the key's name ("A", "KeypadComma"); anything else reads as "any". A plain
// value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrKey_struct;
typedef struct KyrList_KyrKey_struct *KyrList_KyrKey;

enum KyrKey : int32_t {
  KyrKey_Any = 0,
  KyrKey_A = 1,
  KyrKey_S = 2,
  KyrKey_D = 3,
  KyrKey_F = 4,
  KyrKey_H = 5,
  KyrKey_G = 6,
  KyrKey_Z = 7,
  KyrKey_X = 8,
  KyrKey_C = 9,
  KyrKey_V = 10,
  KyrKey_B = 11,
  KyrKey_Q = 12,
  KyrKey_W = 13,
  KyrKey_E = 14,
  KyrKey_R = 15,
  KyrKey_Y = 16,
  KyrKey_T = 17,
  KyrKey_Digit1 = 18,
  KyrKey_Digit2 = 19,
  KyrKey_Digit3 = 20,
  KyrKey_Digit4 = 21,
  KyrKey_Digit6 = 22,
  KyrKey_Digit5 = 23,
  KyrKey_Equal = 24,
  KyrKey_Digit9 = 25,
  KyrKey_Digit7 = 26,
  KyrKey_Minus = 27,
  KyrKey_Digit8 = 28,
  KyrKey_Digit0 = 29,
  KyrKey_RightBracket = 30,
  KyrKey_O = 31,
  KyrKey_U = 32,
  KyrKey_LeftBracket = 33,
  KyrKey_I = 34,
  KyrKey_P = 35,
  KyrKey_L = 36,
  KyrKey_J = 37,
  KyrKey_Quote = 38,
  KyrKey_K = 39,
  KyrKey_Semicolon = 40,
  KyrKey_Backslash = 41,
  KyrKey_Comma = 42,
  KyrKey_Slash = 43,
  KyrKey_N = 44,
  KyrKey_M = 45,
  KyrKey_Period = 46,
  KyrKey_Grave = 47,
  KyrKey_KeypadDecimal = 48,
  KyrKey_KeypadMultiply = 49,
  KyrKey_KeypadPlus = 50,
  KyrKey_KeypadClear = 51,
  KyrKey_KeypadDivide = 52,
  KyrKey_KeypadEnter = 53,
  KyrKey_KeypadMinus = 54,
  KyrKey_KeypadEquals = 55,
  KyrKey_Keypad0 = 56,
  KyrKey_Keypad1 = 57,
  KyrKey_Keypad2 = 58,
  KyrKey_Keypad3 = 59,
  KyrKey_Keypad4 = 60,
  KyrKey_Keypad5 = 61,
  KyrKey_Keypad6 = 62,
  KyrKey_Keypad7 = 63,
  KyrKey_Keypad8 = 64,
  KyrKey_Keypad9 = 65,
  KyrKey_Return = 66,
  KyrKey_Tab = 67,
  KyrKey_Space = 68,
  KyrKey_Delete = 69,
  KyrKey_Escape = 70,
  KyrKey_Command = 71,
  KyrKey_Shift = 72,
  KyrKey_CapsLock = 73,
  KyrKey_Option = 74,
  KyrKey_Control = 75,
  KyrKey_RightShift = 76,
  KyrKey_RightOption = 77,
  KyrKey_RightControl = 78,
  KyrKey_Function = 79,
  KyrKey_F17 = 80,
  KyrKey_VolumeUp = 81,
  KyrKey_VolumeDown = 82,
  KyrKey_Mute = 83,
  KyrKey_F18 = 84,
  KyrKey_F19 = 85,
  KyrKey_F20 = 86,
  KyrKey_F5 = 87,
  KyrKey_F6 = 88,
  KyrKey_F7 = 89,
  KyrKey_F3 = 90,
  KyrKey_F8 = 91,
  KyrKey_F9 = 92,
  KyrKey_F11 = 93,
  KyrKey_F13 = 94,
  KyrKey_F16 = 95,
  KyrKey_F14 = 96,
  KyrKey_F10 = 97,
  KyrKey_F12 = 98,
  KyrKey_F15 = 99,
  KyrKey_Help = 100,
  KyrKey_Home = 101,
  KyrKey_PageUp = 102,
  KyrKey_ForwardDelete = 103,
  KyrKey_F4 = 104,
  KyrKey_End = 105,
  KyrKey_F2 = 106,
  KyrKey_PageDown = 107,
  KyrKey_F1 = 108,
  KyrKey_LeftArrow = 109,
  KyrKey_RightArrow = 110,
  KyrKey_DownArrow = 111,
  KyrKey_UpArrow = 112,
  KyrKey_Yen = 113,
  KyrKey_Underscore = 114,
  KyrKey_KeypadComma = 115,
  KyrKey_Eisu = 116,
  KyrKey_Kana = 117,
};

extern const char *KyrKey__moduleDetails;

/// The value whose name equals the JSON string exactly (case matters); anything else gives any.
KyrKey KyrKey_makeFromJson(struct json_object *js);
/// The name as a JSON string; the empty string for a value outside 0-117.
struct json_object *KyrKey_getJson(KyrKey value);
/// The compact JSON text: the name in double quotes. Heap text the caller frees.
char *KyrKey_getString(KyrKey value);
/// What the key types on the current layout without modifiers (keypad keys as "Keypad 5"),
/// else its name. Heap text the caller frees.
char *KyrKey_getSummary(KyrKey value);
/// A new list of all 118 values in increasing order, "any" first.
KyrList_KyrKey KyrKey_getAllowedValues(void);
/// The characters (UTF-8, at most 4 UTF-16 code units) that the key at the virtual code types
/// on the current keyboard layout with the event's modifier flags (shift 0x20000, control
/// 0x40000, option 0x80000, command 0x100000, caps lock 0x10000). A dead key types nothing
/// and leaves a non-zero state in `deadKeyState`, which the next call composes with. The empty
/// text when the key types nothing; NULL when no layout can be read. Heap text the caller
/// frees. Any thread.
char *KyrKey_getCharactersForMacVirtualKeyCode(uint16_t keyCode, uint64_t modifierFlags,
                                               uint32_t *deadKeyState);
/// The key at the virtual code; any for a code that no key has.
KyrKey KyrKey_makeFromMacVirtualKeyCode(uint16_t keyCode);
/// True when the key is any, or is the key at the code.
bool KyrKey_doesMacVirtualKeyCodeMatch(uint16_t keyCode, KyrKey key);
void KyrKey_retain(KyrKey value);
void KyrKey_release(KyrKey value);
