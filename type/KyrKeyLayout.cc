// The keyboard layout of key translation: xkbcommon keymaps named after the X server's XKB
// rules (or xkbcommon's defaults), and its compose tables for dead keys.

#include "type/KyrKeyLayout.h"

#include "common/KyrLog.h"
#include "platform/window/KyrKeyboardCodes.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

/// Event modifier flags, as key events carry them.
constexpr uint64_t capsLockFlag = 0x10000;
constexpr uint64_t shiftFlag = 0x20000;
constexpr uint64_t controlFlag = 0x40000;
constexpr uint64_t optionFlag = 0x80000;
constexpr uint64_t commandFlag = 0x100000;

/// The XKB rule names of a keymap; the empty text is the default of that part.
struct LayoutNames {
  std::string rules, model, layout, variant, options;
  bool operator==(const LayoutNames &) const = default;
};

/// The one layout state of the process, under `lock`.
struct Layout {
  std::mutex lock;
  xkb_context *context = nullptr;
  xkb_compose_table *composeTable = nullptr;
  bool composeTableTried = false;
  xkb_keymap *keymap = nullptr;  ///< compiled from `names`
  LayoutNames names;
  bool pinned = false;  ///< `names` chosen by KyrKeyLayout_pin, not read from the server
  Display *display = nullptr;
  bool displayTried = false;
};

Layout &theLayout() {
  static Layout *layout = new Layout;  // lives for the process: translations may come late
  return *layout;
}

/// The X server's current rule names and active group, read from its root window; false
/// when no display can be reached or it publishes no names.
bool readServerNames(Layout &layout, LayoutNames *names, xkb_layout_index_t *group) {
  if (!layout.displayTried) {
    layout.displayTried = true;
    if (getenv("DISPLAY") && *getenv("DISPLAY"))
      layout.display = XOpenDisplay(nullptr);
  }
  if (!layout.display)
    return false;
  Atom property = XInternAtom(layout.display, "_XKB_RULES_NAMES", True);
  if (property == None)
    return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(layout.display, DefaultRootWindow(layout.display), property, 0, 1024,
                         False, XA_STRING, &type, &format, &count, &after, &data) != Success ||
      !data || format != 8) {
    if (data)
      XFree(data);
    return false;
  }
  // Five texts one after another, each ended by a NUL (the last may lack it).
  std::string parts[5];
  size_t part = 0;
  for (unsigned long i = 0; i < count && part < 5; ++i) {
    if (data[i] == 0)
      ++part;
    else
      parts[part] += char(data[i]);
  }
  XFree(data);
  *names = {parts[0], parts[1], parts[2], parts[3], parts[4]};
  XkbStateRec state{};
  *group = XkbGetState(layout.display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  return true;
}

/// Makes `layout.keymap` the keymap of the names; keeps the old one when they fail.
bool compile(Layout &layout, const LayoutNames &names) {
  if (layout.keymap && names == layout.names)
    return true;
  if (!layout.context) {
    layout.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!layout.context)
      return false;
  }
  xkb_rule_names rules{};
  auto orNull = [](const std::string &text) { return text.empty() ? nullptr : text.c_str(); };
  rules.rules = orNull(names.rules);
  rules.model = orNull(names.model);
  rules.layout = orNull(names.layout);
  rules.variant = orNull(names.variant);
  rules.options = orNull(names.options);
  xkb_keymap *keymap = xkb_keymap_new_from_names(layout.context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    KYR_LOG("Couldn't compile the keyboard layout '%s' (variant '%s')", names.layout.c_str(),
            names.variant.c_str());
    return false;
  }
  xkb_keymap_unref(layout.keymap);
  layout.keymap = keymap;
  layout.names = names;
  return true;
}

/// The compose table of the current locale, else of US English (which holds the dead keys
/// of every Latin layout); NULL when neither can be read.
xkb_compose_table *composeTable(Layout &layout) {
  if (!layout.composeTableTried) {
    layout.composeTableTried = true;
    const char *locale = setlocale(LC_CTYPE, nullptr);
    if (locale && strcmp(locale, "C") && strcmp(locale, "POSIX"))
      layout.composeTable = xkb_compose_table_new_from_locale(layout.context, locale,
                                                              XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!layout.composeTable)
      layout.composeTable = xkb_compose_table_new_from_locale(layout.context, "en_US.UTF-8",
                                                              XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  return layout.composeTable;
}

std::string utf8OfKeysym(xkb_keysym_t keysym) {
  char buffer[16];
  int size = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
  return size > 1 ? std::string(buffer, size_t(size - 1)) : std::string();
}

/// What a sequence of keysyms composes to: the status after the last one and, when composed,
/// the text.
xkb_compose_status compose(xkb_compose_table *table, std::initializer_list<xkb_keysym_t> keysyms,
                           std::string *text) {
  xkb_compose_state *state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  if (!state)
    return XKB_COMPOSE_NOTHING;
  for (xkb_keysym_t keysym : keysyms)
    xkb_compose_state_feed(state, keysym);
  xkb_compose_status status = xkb_compose_state_get_status(state);
  if (status == XKB_COMPOSE_COMPOSED) {
    char buffer[64];
    int size = xkb_compose_state_get_utf8(state, buffer, sizeof buffer);
    *text = size > 0 ? std::string(buffer, size_t(size)) : utf8OfKeysym(xkb_compose_state_get_one_sym(state));
  }
  xkb_compose_state_unref(state);
  return status;
}

/// The text cut after its fourth UTF-16 code unit (a character beyond the basic plane takes
/// two), never inside a character.
std::string firstFourUnits(const std::string &text) {
  size_t units = 0, i = 0;
  while (i < text.size()) {
    unsigned char lead = text[i];
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    size_t needed = length == 4 ? 2 : 1;
    if (units + needed > 4)
      break;
    units += needed;
    i += length;
  }
  return text.substr(0, i);
}

xkb_mod_mask_t maskOf(xkb_keymap *keymap, const char *name) {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
}

}  // namespace

bool KyrKeyLayout_pin(const char *layoutName, const char *variant) {
  return KyrKeyLayout_pinWithRules("evdev", layoutName, variant);
}

bool KyrKeyLayout_pinWithRules(const char *rules, const char *layoutName, const char *variant) {
  Layout &layout = theLayout();
  std::lock_guard<std::mutex> guard(layout.lock);
  if (!layoutName) {
    layout.pinned = false;
    return true;
  }
  LayoutNames names{rules ? rules : "", "pc105", layoutName, variant ? variant : "", ""};
  if (!compile(layout, names))
    return false;
  layout.pinned = true;
  return true;
}

bool KyrKeyLayout_translate(uint16_t virtualKeyCode, uint64_t modifierFlags,
                            uint32_t *deadKeyState, std::string *characters) {
  Layout &layout = theLayout();
  std::lock_guard<std::mutex> guard(layout.lock);
  xkb_layout_index_t group = 0;
  if (!layout.pinned) {
    LayoutNames names;
    if (!readServerNames(layout, &names, &group))
      names = LayoutNames{};  // xkbcommon's defaults
    if (!compile(layout, names))
      return false;
  }
  xkb_keymap *keymap = layout.keymap;
  if (group >= xkb_keymap_num_layouts(keymap))
    group = 0;

  characters->clear();
  uint16_t evdev = KyrKeyboardCodes_evdevOfVirtualKey(virtualKeyCode);
  if (!evdev)
    return true;  // no key at that position: it types nothing
  xkb_state *state = xkb_state_new(keymap);
  if (!state)
    return false;
  xkb_mod_mask_t depressed = 0;
  if (modifierFlags & shiftFlag)
    depressed |= maskOf(keymap, XKB_MOD_NAME_SHIFT);
  if (modifierFlags & controlFlag)
    depressed |= maskOf(keymap, XKB_MOD_NAME_CTRL);
  if (modifierFlags & optionFlag)
    depressed |= maskOf(keymap, XKB_MOD_NAME_ALT);
  if (modifierFlags & commandFlag)
    depressed |= maskOf(keymap, XKB_MOD_NAME_LOGO);
  // The keypad always types its digits, as keyboards without a Num Lock key do.
  xkb_mod_mask_t locked = maskOf(keymap, XKB_MOD_NAME_NUM);
  if (modifierFlags & capsLockFlag)
    locked |= maskOf(keymap, XKB_MOD_NAME_CAPS);
  xkb_state_update_mask(state, depressed, 0, locked, 0, 0, group);

  // The keymap's keycode of the key position: keymaps of the older rules number their keys
  // differently, their names agree.
  xkb_keycode_t keycode = evdev + KyrKeyboardCodes_xKeycodeOffset;
  if (const char *name = KyrKeyboardCodes_xkbNameOfEvdev(evdev)) {
    xkb_keycode_t named = xkb_keymap_key_by_name(keymap, name);
    if (named != XKB_KEYCODE_INVALID)
      keycode = named;
  }
  xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
  char buffer[64];
  int size = xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
  std::string typed = size > 0 ? std::string(buffer, size_t(size)) : std::string();
  xkb_state_unref(state);

  xkb_compose_table *table = composeTable(layout);
  uint32_t pending = deadKeyState ? *deadKeyState : 0;
  std::string composed;
  if (table && keysym != XKB_KEY_NoSymbol && (pending || typed.empty())) {
    xkb_compose_status status =
        pending ? compose(table, {pending, keysym}, &composed) : compose(table, {keysym}, &composed);
    if (status == XKB_COMPOSE_COMPOSING) {
      // A dead key: nothing typed yet; the next key composes with it.
      if (deadKeyState)
        *deadKeyState = keysym;
      return true;
    }
    if (pending) {
      *deadKeyState = 0;
      if (status == XKB_COMPOSE_COMPOSED) {
        typed = composed;
      } else {
        // No composition: the accent on its own, then what the key types.
        std::string accent;
        if (compose(table, {pending, XKB_KEY_space}, &accent) == XKB_COMPOSE_COMPOSED)
          typed = accent + typed;
      }
    }
  }
  *characters = firstFourUnits(typed);
  return true;
}
