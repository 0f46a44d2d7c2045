#pragma once
// The keyboard layout that key codes are translated with: the X server's current layout
// (its XKB rule names and active group) when a display can be reached, else xkbcommon's
// default names (the XKB_DEFAULT_* variables, else "us"). Keymaps are compiled with
// xkbcommon; dead keys compose through xkbcommon's compose tables. Any thread.

#include <cstdint>
#include <string>

/// What the key at the virtual code types with the event modifier flags, composed with the
/// pending dead key of `*deadKeyState`: see KyrKey_getCharactersForMacVirtualKeyCode. False
/// (and nothing written) when no layout can be read.
bool KyrKeyLayout_translate(uint16_t virtualKeyCode, uint64_t modifierFlags,
                            uint32_t *deadKeyState, std::string *characters);

/// Translates with the named XKB layout and variant from now on ("us", "de"; an empty variant
/// is the layout's default) in place of the current one; a null layout goes back to the
/// current one. False, and no change, when the layout cannot be compiled.
bool KyrKeyLayout_pin(const char *layout, const char *variant);
/// The same with the rules that name the keymap's parts ("evdev", or "base" as X servers
/// without evdev input use).
bool KyrKeyLayout_pinWithRules(const char *rules, const char *layout, const char *variant);
