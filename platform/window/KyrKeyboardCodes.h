#pragma once
// Key positions: the evdev scan code of a key, its XKB name (which X servers give their
// keycodes, whatever keycode set they use) and the virtual key code that the key reports,
// which names the key by where it sits on the keyboard, whatever the layout types there.
// One table, read every way.
//
// Keys without a virtual code report KyrKeyboardCodes_none. Keys of the PC keyboard that
// have no counterpart take the code of the key at the same place (Insert is Help, Num Lock
// is the keypad's Clear, Print Screen, Scroll Lock and Pause are F13 to F15).
//
// Header only: the key type reads it as well as the window layer.

#include <linux/input-event-codes.h>

#include <cstdint>
#include <cstring>
#include <iterator>

/// No virtual key code: the key is reported as no key.
constexpr uint16_t KyrKeyboardCodes_none = 0xFFFF;

/// The X keycode of an evdev scan code, and back.
constexpr uint32_t KyrKeyboardCodes_xKeycodeOffset = 8;

struct KyrKeyboardCode {
  uint16_t evdev;
  uint16_t virtualKey;
  /// The key's XKB name (<AC01> without the brackets), which names the position whatever
  /// keycodes an X server uses; NULL when XKB has none.
  const char *xkbName;
};

/// Evdev scan code, virtual key code and XKB name of every key with a position, the first
/// row of each virtual code being the one that code translates back to.
constexpr KyrKeyboardCode KyrKeyboardCodes_table[] = {
    {KEY_A, 0, "AC01"}, {KEY_S, 1, "AC02"}, {KEY_D, 2, "AC03"}, {KEY_F, 3, "AC04"},
    {KEY_H, 4, "AC06"}, {KEY_G, 5, "AC05"}, {KEY_Z, 6, "AB01"}, {KEY_X, 7, "AB02"},
    {KEY_C, 8, "AB03"}, {KEY_V, 9, "AB04"}, {KEY_102ND, 10, "LSGT"}, {KEY_B, 11, "AB05"},
    {KEY_Q, 12, "AD01"}, {KEY_W, 13, "AD02"}, {KEY_E, 14, "AD03"}, {KEY_R, 15, "AD04"},
    {KEY_Y, 16, "AD06"}, {KEY_T, 17, "AD05"}, {KEY_1, 18, "AE01"}, {KEY_2, 19, "AE02"},
    {KEY_3, 20, "AE03"}, {KEY_4, 21, "AE04"}, {KEY_6, 22, "AE06"}, {KEY_5, 23, "AE05"},
    {KEY_EQUAL, 24, "AE12"}, {KEY_9, 25, "AE09"}, {KEY_7, 26, "AE07"}, {KEY_MINUS, 27, "AE11"},
    {KEY_8, 28, "AE08"}, {KEY_0, 29, "AE10"}, {KEY_RIGHTBRACE, 30, "AD12"}, {KEY_O, 31, "AD09"},
    {KEY_U, 32, "AD07"}, {KEY_LEFTBRACE, 33, "AD11"}, {KEY_I, 34, "AD08"}, {KEY_P, 35, "AD10"},
    {KEY_ENTER, 36, "RTRN"}, {KEY_L, 37, "AC09"}, {KEY_J, 38, "AC07"},
    {KEY_APOSTROPHE, 39, "AC11"}, {KEY_K, 40, "AC08"}, {KEY_SEMICOLON, 41, "AC10"},
    {KEY_BACKSLASH, 42, "BKSL"}, {KEY_COMMA, 43, "AB08"}, {KEY_SLASH, 44, "AB10"},
    {KEY_N, 45, "AB06"}, {KEY_M, 46, "AB07"}, {KEY_DOT, 47, "AB09"}, {KEY_TAB, 48, "TAB"},
    {KEY_SPACE, 49, "SPCE"}, {KEY_GRAVE, 50, "TLDE"}, {KEY_BACKSPACE, 51, "BKSP"},
    {KEY_ESC, 53, "ESC"}, {KEY_RIGHTMETA, 54, "RWIN"}, {KEY_LEFTMETA, 55, "LWIN"},
    {KEY_LEFTSHIFT, 56, "LFSH"}, {KEY_CAPSLOCK, 57, "CAPS"}, {KEY_LEFTALT, 58, "LALT"},
    {KEY_LEFTCTRL, 59, "LCTL"}, {KEY_RIGHTSHIFT, 60, "RTSH"}, {KEY_RIGHTALT, 61, "RALT"},
    {KEY_RIGHTCTRL, 62, "RCTL"}, {KEY_FN, 63, nullptr}, {KEY_F17, 64, "FK17"},
    {KEY_KPDOT, 65, "KPDL"}, {KEY_KPASTERISK, 67, "KPMU"}, {KEY_KPPLUS, 69, "KPAD"},
    {KEY_NUMLOCK, 71, "NMLK"}, {KEY_VOLUMEUP, 72, "VOL+"}, {KEY_VOLUMEDOWN, 73, "VOL-"},
    {KEY_MUTE, 74, "MUTE"}, {KEY_KPSLASH, 75, "KPDV"}, {KEY_KPENTER, 76, "KPEN"},
    {KEY_KPMINUS, 78, "KPSU"}, {KEY_F18, 79, "FK18"}, {KEY_F19, 80, "FK19"},
    {KEY_KPEQUAL, 81, "KPEQ"}, {KEY_KP0, 82, "KP0"}, {KEY_KP1, 83, "KP1"}, {KEY_KP2, 84, "KP2"},
    {KEY_KP3, 85, "KP3"}, {KEY_KP4, 86, "KP4"}, {KEY_KP5, 87, "KP5"}, {KEY_KP6, 88, "KP6"},
    {KEY_KP7, 89, "KP7"}, {KEY_F20, 90, "FK20"}, {KEY_KP8, 91, "KP8"}, {KEY_KP9, 92, "KP9"},
    {KEY_YEN, 93, "AE13"}, {KEY_RO, 94, "AB11"}, {KEY_KPJPCOMMA, 95, "JPCM"},
    {KEY_KPCOMMA, 95, "I129"}, {KEY_F5, 96, "FK05"}, {KEY_F6, 97, "FK06"}, {KEY_F7, 98, "FK07"},
    {KEY_F3, 99, "FK03"}, {KEY_F8, 100, "FK08"}, {KEY_F9, 101, "FK09"},
    {KEY_MUHENKAN, 102, "MUHE"}, {KEY_HANJA, 102, "HJCV"}, {KEY_F11, 103, "FK11"},
    {KEY_HENKAN, 104, "HENK"}, {KEY_HANGEUL, 104, "HNGL"}, {KEY_F13, 105, "FK13"},
    {KEY_SYSRQ, 105, "PRSC"}, {KEY_F16, 106, "FK16"}, {KEY_F14, 107, "FK14"},
    {KEY_SCROLLLOCK, 107, "SCLK"}, {KEY_F10, 109, "FK10"}, {KEY_COMPOSE, 110, "COMP"},
    {KEY_COMPOSE, 110, "MENU"}, {KEY_F12, 111, "FK12"}, {KEY_F15, 113, "FK15"},
    {KEY_PAUSE, 113, "PAUS"}, {KEY_INSERT, 114, "INS"}, {KEY_HELP, 114, "HELP"},
    {KEY_HOME, 115, "HOME"}, {KEY_PAGEUP, 116, "PGUP"}, {KEY_DELETE, 117, "DELE"},
    {KEY_F4, 118, "FK04"}, {KEY_END, 119, "END"}, {KEY_F2, 120, "FK02"},
    {KEY_PAGEDOWN, 121, "PGDN"}, {KEY_F1, 122, "FK01"}, {KEY_LEFT, 123, "LEFT"},
    {KEY_RIGHT, 124, "RGHT"}, {KEY_DOWN, 125, "DOWN"}, {KEY_UP, 126, "UP"},
};

/// The virtual key code of an evdev scan code; KyrKeyboardCodes_none for a key without one.
constexpr uint16_t KyrKeyboardCodes_virtualKeyOfEvdev(uint32_t evdev) {
  for (const KyrKeyboardCode &code : KyrKeyboardCodes_table)
    if (code.evdev == evdev)
      return code.virtualKey;
  return KyrKeyboardCodes_none;
}

/// The evdev scan code of a virtual key code (the first key of the table with it); 0 (no
/// key) for a code that no key has.
constexpr uint16_t KyrKeyboardCodes_evdevOfVirtualKey(uint32_t virtualKey) {
  for (const KyrKeyboardCode &code : KyrKeyboardCodes_table)
    if (code.virtualKey == virtualKey)
      return code.evdev;
  return 0;
}

/// The XKB name of an evdev scan code, NULL when it has none.
constexpr const char *KyrKeyboardCodes_xkbNameOfEvdev(uint32_t evdev) {
  for (const KyrKeyboardCode &code : KyrKeyboardCodes_table)
    if (code.evdev == evdev && code.xkbName)
      return code.xkbName;
  return nullptr;
}

/// The evdev scan code of an XKB key name (up to 4 characters, not NUL-terminated when 4
/// long); 0 for a name not in the table.
inline uint16_t KyrKeyboardCodes_evdevOfXkbName(const char *name) {
  for (const KyrKeyboardCode &code : KyrKeyboardCodes_table)
    if (code.xkbName && std::strncmp(code.xkbName, name, 4) == 0)
      return code.evdev;
  return 0;
}

static_assert(std::size(KyrKeyboardCodes_table) > 0);
