// Key presses and releases as the listeners see them: virtual key codes by key position,
// modifier keys as flags-changed events, repeats of held keys.

#include "platform/window/KyrInputEvent.h"
#include "platform/window/KyrKeyboardCodes.h"

#include <array>
#include <map>
#include <mutex>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

/// A modifier key: its flag, and the evdev code of the same key on the other side.
struct ModifierKey {
  uint32_t evdev;
  uint64_t flag;
  uint32_t otherSide;
};

constexpr ModifierKey modifierKeys[] = {
    {KEY_LEFTSHIFT, KyrInputEvent_shiftFlag, KEY_RIGHTSHIFT},
    {KEY_RIGHTSHIFT, KyrInputEvent_shiftFlag, KEY_LEFTSHIFT},
    {KEY_LEFTCTRL, KyrInputEvent_controlFlag, KEY_RIGHTCTRL},
    {KEY_RIGHTCTRL, KyrInputEvent_controlFlag, KEY_LEFTCTRL},
    {KEY_LEFTALT, KyrInputEvent_optionFlag, KEY_RIGHTALT},
    {KEY_RIGHTALT, KyrInputEvent_optionFlag, KEY_LEFTALT},
    {KEY_LEFTMETA, KyrInputEvent_commandFlag, KEY_RIGHTMETA},
    {KEY_RIGHTMETA, KyrInputEvent_commandFlag, KEY_LEFTMETA},
    {KEY_CAPSLOCK, KyrInputEvent_capsLockFlag, 0},
};

const ModifierKey *modifierKeyOf(uint32_t evdev) {
  for (const ModifierKey &key : modifierKeys)
    if (key.evdev == evdev)
      return &key;
  return nullptr;
}

/// Evdev scan codes of a server's keycodes (0: none).
typedef std::array<uint16_t, 256> KeycodeTable;

const KeycodeTable &keycodeTableOf(Display *display) {
  static std::mutex lock;
  static std::map<Display *, KeycodeTable> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto found = tables.find(display);
  if (found != tables.end())
    return found->second;
  KeycodeTable &table = tables[display];
  for (unsigned int keycode = 0; keycode < 256; ++keycode)
    table[keycode] = keycode >= KyrKeyboardCodes_xKeycodeOffset ? uint16_t(keycode - KyrKeyboardCodes_xKeycodeOffset) : 0;
  XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!keyboard)
    return table;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success &&
      keyboard->names && keyboard->names->keys) {
    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code && keycode < 256; ++keycode) {
      const char *name = keyboard->names->keys[keycode].name;
      uint16_t evdev = KyrKeyboardCodes_evdevOfXkbName(name);
      // A name the table lacks may be an alias of one it has.
      for (int i = 0; !evdev && i < keyboard->names->num_key_aliases; ++i)
        if (strncmp(keyboard->names->key_aliases[i].real, name, XkbKeyNameLength) == 0)
          evdev = KyrKeyboardCodes_evdevOfXkbName(keyboard->names->key_aliases[i].alias);
      if (name[0])
        table[keycode] = evdev;
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return table;
}

}  // namespace

uint32_t KyrInputEvent_evdevOfXKeycode(Display *display, unsigned int keycode) {
  return keycode < 256 ? keycodeTableOf(display)[keycode] : 0;
}

unsigned int KyrInputEvent_xKeycodeOfEvdev(Display *display, uint32_t evdev) {
  const KeycodeTable &table = keycodeTableOf(display);
  for (unsigned int keycode = 0; keycode < 256; ++keycode)
    if (evdev && table[keycode] == evdev)
      return keycode;
  return 0;
}

uint64_t KyrInputEvent_flagsOfXState(unsigned int xState) {
  uint64_t flags = 0;
  if (xState & ShiftMask)
    flags |= KyrInputEvent_shiftFlag;
  if (xState & LockMask)
    flags |= KyrInputEvent_capsLockFlag;
  if (xState & ControlMask)
    flags |= KyrInputEvent_controlFlag;
  if (xState & Mod1Mask)
    flags |= KyrInputEvent_optionFlag;
  if (xState & Mod4Mask)
    flags |= KyrInputEvent_commandFlag;
  return flags;
}

KyrKeyTranslation KyrInputEvent_translateKey(uint32_t evdev, bool down, unsigned int xState,
                                             const bool heldBefore[256]) {
  KyrKeyTranslation translation{};
  translation.keyCode = KyrKeyboardCodes_virtualKeyOfEvdev(evdev);
  translation.modifierFlags = KyrInputEvent_flagsOfXState(xState);
  bool held = evdev < 256 && heldBefore[evdev];
  if (const ModifierKey *modifier = modifierKeyOf(evdev)) {
    // X's state is the one before the event: the flags after it follow from the key.
    translation.type = KyrInputEvent_FlagsChanged;
    if (modifier->flag == KyrInputEvent_capsLockFlag) {
      if (down)
        translation.modifierFlags ^= KyrInputEvent_capsLockFlag;
    } else if (down) {
      translation.modifierFlags |= modifier->flag;
    } else if (!(modifier->otherSide < 256 && heldBefore[modifier->otherSide])) {
      translation.modifierFlags &= ~modifier->flag;
    }
    return translation;
  }
  translation.type = down ? KyrInputEvent_KeyDown : KyrInputEvent_KeyUp;
  translation.isARepeat = down && held;
  return translation;
}
