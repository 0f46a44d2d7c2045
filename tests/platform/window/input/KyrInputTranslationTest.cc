// Key events as the listeners see them, from X's key events (no X server): codes by key
// position, modifier keys as flag changes with the flags after the change, repeats of held
// keys; and the file paths of dragged URI lists.

#include "platform/window/KyrDragDestination.h"
#include "platform/window/KyrInputEvent.h"
#include "platform/window/KyrKeyboardCodes.h"

#include <gtest/gtest.h>

#include <X11/X.h>

namespace {

// Checks two translations as plain function calls, with no window, monitor or event queue
// involved. Each test walks a table of cases: one feeds a key's position, direction, X state and
// held keys to the translator and compares the four result fields, the other feeds URI list text
// to the parser and compares its answer and the paths. Cases share no state, so a row can be added
// or moved alone.
constexpr uint64_t shift = KyrInputEvent_shiftFlag, control = KyrInputEvent_controlFlag,
                   option = KyrInputEvent_optionFlag, command = KyrInputEvent_commandFlag,
                   caps = KyrInputEvent_capsLockFlag;

TEST(KyrInputTranslation, keysReportPositionsFlagsAndRepeats) {
  struct Case {
    const char *what;
    uint32_t evdev;
    bool down;
    // The modifiers as they stood before this event, as X reports them: Shift down comes with 0
    // and must yield the shift flag, Shift up comes with ShiftMask and must yield 0.
    unsigned int xState;
    // Keys down before the event, the released key included. With both Shifts listed, releasing
    // the left one must keep the shift flag, which ShiftMask alone could not tell.
    std::initializer_list<uint32_t> held;
    KyrInputEventType type;
    // 0 is a real code (KEY_A), so a key without a position gives 0xFFFF instead.
    uint16_t keyCode;
    uint64_t flags;
    // True only for a press of a key already held; the release of a held key is no repeat.
    bool repeat;
  } cases[] = {
      {"X down", KEY_X, true, 0, {}, KyrInputEvent_KeyDown, 7, 0, false},
      {"X held down again", KEY_X, true, 0, {KEY_X}, KyrInputEvent_KeyDown, 7, 0, true},
      {"X up", KEY_X, false, 0, {KEY_X}, KyrInputEvent_KeyUp, 7, 0, false},
      {"Shift+X", KEY_X, true, ShiftMask, {KEY_LEFTSHIFT}, KyrInputEvent_KeyDown, 7, shift, false},
      {"all four", KEY_Z, true, ShiftMask | ControlMask | Mod1Mask | Mod4Mask, {}, KyrInputEvent_KeyDown, 6,
       shift | control | option | command, false},
      {"caps lock on", KEY_A, true, LockMask, {}, KyrInputEvent_KeyDown, 0, caps, false},
      {"Shift down", KEY_LEFTSHIFT, true, 0, {}, KyrInputEvent_FlagsChanged, 56, shift, false},
      {"Shift up", KEY_LEFTSHIFT, false, ShiftMask, {KEY_LEFTSHIFT}, KyrInputEvent_FlagsChanged, 56, 0, false},
      {"left Shift up, right still held", KEY_LEFTSHIFT, false, ShiftMask, {KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
       KyrInputEvent_FlagsChanged, 56, shift, false},
      {"right Control down", KEY_RIGHTCTRL, true, 0, {}, KyrInputEvent_FlagsChanged, 62, control, false},
      {"Alt down", KEY_LEFTALT, true, 0, {}, KyrInputEvent_FlagsChanged, 58, option, false},
      {"Super down", KEY_LEFTMETA, true, 0, {}, KyrInputEvent_FlagsChanged, 55, command, false},
      {"right Super down", KEY_RIGHTMETA, true, 0, {}, KyrInputEvent_FlagsChanged, 54, command, false},
      {"Caps Lock locks", KEY_CAPSLOCK, true, 0, {}, KyrInputEvent_FlagsChanged, 57, caps, false},
      {"Caps Lock unlocks", KEY_CAPSLOCK, true, LockMask, {}, KyrInputEvent_FlagsChanged, 57, 0, false},
      {"a key without a position", KEY_PRINT, true, 0, {}, KyrInputEvent_KeyDown, 0xFFFF, 0, false},
  };
  for (const Case &c : cases) {
    // Indexed by evdev code and cleared for each case, so codes listed as held must stay below
    // 256.
    bool held[256] = {};
    for (uint32_t evdev : c.held)
      held[evdev] = true;
    KyrKeyTranslation t = KyrInputEvent_translateKey(c.evdev, c.down, c.xState, held);
    EXPECT_EQ(t.type, c.type) << c.what;
    EXPECT_EQ(t.keyCode, c.keyCode) << c.what;
    EXPECT_EQ(t.modifierFlags, c.flags) << c.what;
    EXPECT_EQ(t.isARepeat, c.repeat) << c.what;
  }
}

// An unusable entry is dropped without spoiling the rest: %zz is no valid escape, so that line
// goes while the next still gives its path, with %C3%A9 decoded to two raw bytes.
TEST(KyrDragDestination, uriListsGiveFilePaths) {
  struct Case {
    const char *list;
    bool hasFiles;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.mov\r\nfile:///tmp/c.mp4\r\n", true, {"/tmp/a b.mov", "/tmp/c.mp4"}},
      {"# comment\nfile://localhost/x/y.mov\n", true, {"/x/y.mov"}},
      {"file:/only/one/slash.mov", true, {"/only/one/slash.mov"}},
      {"http://example.com/a.mov\r\n", false, {}},
      {"file://otherhost/a.mov\r\n", false, {}},
      {"file:///bad%2escape%zz.mov\r\nfile:///good%C3%A9.mov\r\n", true, {"/good\xC3\xA9.mov"}},
      {"file:///nul%00.mov\r\n", false, {}},
      {"", false, {}},
  };
  for (const Case &c : cases) {
    // Starts non-empty to show that the parser replaces the contents, even when it returns false
    // and the expected list is empty.
    std::vector<std::string> paths{"left over"};
    EXPECT_EQ(KyrDragDestination_parseUriList(c.list, &paths), c.hasFiles) << c.list;
    EXPECT_EQ(paths, c.paths) << c.list;
  }
}

}  // namespace
