// Keyboard listeners and the key-button node classes on the private X server, with keys
// injected by XTest: presses and releases with the modifier rule of the key handlers, repeats
// of a held key, modifier keys as keys, typing into words and lines, the window filter, and
// the nodes' restarts and stops.

#include "node/kyr.keyboard/KyrKeyboard.h"
#include "node/kyr.keyboard/kyr.keyboard.button.h"
#include "node/kyr.keyboard/kyr.keyboard.button2.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/platform/window/input/KyrInputTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kyrtest::injectKey;
using kyrtest::pumpUntil;
using kyrtest::tapKey;

/// Counters for plain trigger functions.
int pressedA, releasedA, pressedB, releasedB;
void onPressedA(void) { ++pressedA; }
void onReleasedA(void) { ++releasedA; }
void onPressedB(void) { ++pressedB; }
void onReleasedB(void) { ++releasedB; }

/// A heap value standing for a graphics window: what rendered layers and listeners name.
void *makeOwner() {
  void *owner = calloc(1, 16);
  KyrRegisterF(owner, free, __FILE__, __LINE__, __func__, "owner");
  KyrRetain(owner);
  return owner;
}

class KyrKeyboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_init());
    ownerB = makeOwner();
    ownerA = makeOwner();
    windowB = kyrtest::makeFocusedWindow({700, 100, 300, 200}, ownerB);
    windowA = kyrtest::makeFocusedWindow({100, 100, 300, 200}, ownerA);
  }

  void SetUp() override {
    ASSERT_TRUE(windowA && windowB);
    pressedA = releasedA = pressedB = releasedB = 0;
    focus(windowA);
  }

  static void focus(KyrPlatformWindow window) {
    KyrPlatformWindow_makeKey(window);
    unsigned long x = KyrPlatformWindow_getXWindow(window);
    ASSERT_TRUE(pumpUntil([&] { return kyrtest::focusedWindow() == x; }));
  }

  /// Taps a key as a marker and pumps until a listener of its own saw it, so that every key
  /// injected before has been handled too.
  static void settle() {
    KyrKeyboard marker = KyrKeyboard_make();
    KyrRetain(marker);
    static int markers;
    markers = 0;
    KyrKeyboard_startListeningForButtons(
        marker, [] { ++markers; }, nullptr, nullptr, KyrKey_F12, KyrModifierKey_Any, false);
    tapKey(KEY_F12);
    EXPECT_TRUE(pumpUntil([] { return markers == 1; }));
    KyrKeyboard_stopListening(marker);
    KyrRelease(marker);
  }

  static void *ownerA, *ownerB;
  static KyrPlatformWindow windowA, windowB;
};

void *KyrKeyboardTest::ownerA, *KyrKeyboardTest::ownerB;
KyrPlatformWindow KyrKeyboardTest::windowA, KyrKeyboardTest::windowB;

TEST_F(KyrKeyboardTest, keyButtonsFollowTheModifierRule) {
  // The key handlers' pair: X alone steps one way, Shift+X the other.
  KyrKeyboard alone = KyrKeyboard_make(), shifted = KyrKeyboard_make();
  KyrRetain(alone);
  KyrRetain(shifted);
  KyrKeyboard_startListeningForButtons(alone, onPressedA, onReleasedA, nullptr, KyrKey_X,
                                       KyrModifierKey_None, true);
  KyrKeyboard_startListeningForButtons(shifted, onPressedB, onReleasedB, nullptr, KyrKey_X,
                                       KyrModifierKey_Shift, true);
  tapKey(KEY_X);
  settle();
  EXPECT_EQ(pressedA, 1);
  EXPECT_EQ(releasedA, 1);
  EXPECT_EQ(pressedB, 0);

  tapKey(KEY_X, {KEY_LEFTSHIFT});
  settle();
  EXPECT_EQ(pressedA, 1);
  EXPECT_EQ(pressedB, 1);
  EXPECT_EQ(releasedB, 1);

  // "shift" lets other modifiers be held too; "none" takes none of the four.
  tapKey(KEY_X, {KEY_LEFTSHIFT, KEY_LEFTCTRL});
  tapKey(KEY_X, {KEY_LEFTCTRL});
  tapKey(KEY_X, {KEY_LEFTALT});
  tapKey(KEY_X, {KEY_LEFTMETA});
  settle();
  EXPECT_EQ(pressedA, 1);
  EXPECT_EQ(pressedB, 2);

  // Caps Lock does not count as a modifier for "none".
  tapKey(KEY_CAPSLOCK);
  tapKey(KEY_X);
  tapKey(KEY_CAPSLOCK);
  settle();
  EXPECT_EQ(pressedA, 2);

  KyrKeyboard_stopListening(alone);
  KyrKeyboard_stopListening(shifted);
  KyrRelease(alone);
  KyrRelease(shifted);
}

TEST_F(KyrKeyboardTest, heldKeysRepeatOnlyWhenAsked) {
  KyrKeyboard repeating = KyrKeyboard_make(), once = KyrKeyboard_make();
  KyrRetain(repeating);
  KyrRetain(once);
  KyrKeyboard_startListeningForButtons(repeating, onPressedA, onReleasedA, nullptr, KyrKey_P,
                                       KyrModifierKey_None, true);
  KyrKeyboard_startListeningForButtons(once, onPressedB, onReleasedB, nullptr, KyrKey_P,
                                       KyrModifierKey_None, false);
  injectKey(KEY_P, true);
  bool repeated = pumpUntil([] { return pressedA >= 3; });
  int releasedWhileHeld = releasedA + releasedB;
  injectKey(KEY_P, false);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(releasedWhileHeld, 0) << "a release fired while the key was still held";
  ASSERT_TRUE(pumpUntil([] { return releasedA == 1; }));
  EXPECT_EQ(pressedB, 1);
  EXPECT_EQ(releasedB, 1);
  KyrKeyboard_stopListening(repeating);
  KyrKeyboard_stopListening(once);
  KyrRelease(repeating);
  KyrRelease(once);
}

TEST_F(KyrKeyboardTest, modifierKeysAreKeysToo) {
  struct Case {
    KyrModifierKey modifierKey;
    int pressed, released;
  } cases[] = {{KyrModifierKey_Any, 1, 1}, {KyrModifierKey_Shift, 1, 0}, {KyrModifierKey_None, 1, 1}};
  for (const Case &c : cases) {
    pressedA = releasedA = 0;
    KyrKeyboard keyboard = KyrKeyboard_make();
    KyrRetain(keyboard);
    KyrKeyboard_startListeningForButtons(keyboard, onPressedA, onReleasedA, nullptr, KyrKey_Shift,
                                         c.modifierKey, false);
    tapKey(KEY_LEFTSHIFT);
    settle();
    EXPECT_EQ(pressedA, c.pressed) << c.modifierKey;
    EXPECT_EQ(releasedA, c.released) << c.modifierKey;
    KyrKeyboard_stopListening(keyboard);
    KyrRelease(keyboard);
  }
  // The right Super key is not "Command".
  pressedA = 0;
  KyrKeyboard keyboard = KyrKeyboard_make();
  KyrRetain(keyboard);
  KyrKeyboard_startListeningForButtons(keyboard, onPressedA, onReleasedA, nullptr, KyrKey_Command,
                                       KyrModifierKey_Any, false);
  tapKey(KEY_RIGHTMETA);
  settle();
  EXPECT_EQ(pressedA, 0);
  tapKey(KEY_LEFTMETA);
  settle();
  EXPECT_EQ(pressedA, 1);
  KyrKeyboard_stopListening(keyboard);
  KyrRelease(keyboard);
}

TEST_F(KyrKeyboardTest, aListenerForOneWindowIgnoresTheOthers) {
  KyrKeyboard keyboard = KyrKeyboard_make();
  KyrRetain(keyboard);
  KyrKeyboard_startListeningForButtons(keyboard, onPressedA, onReleasedA, ownerA, KyrKey_S,
                                       KyrModifierKey_Any, false);
  tapKey(KEY_S);
  settle();
  EXPECT_EQ(pressedA, 1);
  focus(windowB);
  tapKey(KEY_S);
  settle();
  EXPECT_EQ(pressedA, 1);
  KyrKeyboard_stopListening(keyboard);
  KyrRelease(keyboard);
}

TEST_F(KyrKeyboardTest, typingMakesCharactersWordsAndLines) {
  std::vector<std::string> characters, words, lines;
  KyrKeyboard keyboard = KyrKeyboard_make();
  KyrRetain(keyboard);
  KyrKeyboard_startListeningForTypingWithCallback(
      keyboard, [&](KyrText line) { lines.push_back(line); },
      [&](KyrText word) { words.push_back(word); },
      [&](KyrText character, int32_t) { characters.push_back(character); }, nullptr);
  // a, b, space, Delete, c, Return: the words ab and c, the line abc.
  for (unsigned int key : {KEY_A, KEY_B, KEY_SPACE, KEY_BACKSPACE, KEY_C, KEY_ENTER})
    tapKey(key);
  ASSERT_TRUE(pumpUntil([&] { return lines.size() == 1; }));
  EXPECT_EQ(characters, (std::vector<std::string>{"a", "b", " ", "\b", "c", "\r"}));
  EXPECT_EQ(words, (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"abc"}));
  // Shift types capitals; a second Return reports an empty line.
  tapKey(KEY_H, {KEY_LEFTSHIFT});
  tapKey(KEY_ENTER);
  tapKey(KEY_ENTER);
  ASSERT_TRUE(pumpUntil([&] { return lines.size() == 3; }));
  EXPECT_EQ(lines[1], "H");
  EXPECT_EQ(lines[2], "");
  KyrKeyboard_stopListening(keyboard);
  KyrRelease(keyboard);
}

/// Rendered layers that name a window.
KyrRenderedLayers layersOf(void *window) {
  KyrRenderedLayers layers = KyrRenderedLayers_makeEmpty();
  KyrRetain(layers);
  if (window)
    KyrRenderedLayers_setWindow(layers, window);
  return layers;
}

TEST_F(KyrKeyboardTest, button2FollowsItsInputsAndNeverFiresAfterStop) {
  KyrRenderedLayers noWindow = layersOf(nullptr), inA = layersOf(ownerA), inB = layersOf(ownerB);
  void *node = kyr_keyboard_button2__nodeInstanceInit();
  KyrRetain(node);
  // An update before the start changes nothing: the node is stopped.
  kyr_keyboard_button2__nodeInstanceEvent(&node, noWindow, KyrKey_X, KyrModifierKey_None, 1,
                                          onPressedA, onReleasedA);
  tapKey(KEY_X);
  settle();
  EXPECT_EQ(pressedA, 0);

  kyr_keyboard_button2__nodeInstanceTriggerStart(&node, noWindow, KyrKey_X, KyrModifierKey_None, 1,
                                                 onPressedA, onReleasedA);
  tapKey(KEY_X);
  settle();
  EXPECT_EQ(pressedA, 1);

  // A new key restarts the listener; X no longer counts.
  kyr_keyboard_button2__nodeInstanceEvent(&node, noWindow, KyrKey_Z, KyrModifierKey_None, 1,
                                          onPressedA, onReleasedA);
  tapKey(KEY_X);
  tapKey(KEY_Z);
  settle();
  EXPECT_EQ(pressedA, 2);

  // Limited to window B, then rendered layers without a window keep B.
  kyr_keyboard_button2__nodeInstanceTriggerUpdate(&node, inB, KyrKey_Z, KyrModifierKey_None, 1,
                                                  onPressedA, onReleasedA);
  kyr_keyboard_button2__nodeInstanceEvent(&node, noWindow, KyrKey_Z, KyrModifierKey_None, 1,
                                          onPressedA, onReleasedA);
  tapKey(KEY_Z);
  settle();
  EXPECT_EQ(pressedA, 2);
  focus(windowB);
  tapKey(KEY_Z);
  settle();
  EXPECT_EQ(pressedA, 3);
  kyr_keyboard_button2__nodeInstanceEvent(&node, inA, KyrKey_Z, KyrModifierKey_None, 1, onPressedA,
                                          onReleasedA);
  tapKey(KEY_Z);
  settle();
  EXPECT_EQ(pressedA, 3);

  // Stopped: nothing fires, and later updates do not start it again.
  kyr_keyboard_button2__nodeInstanceTriggerStop(&node);
  kyr_keyboard_button2__nodeInstanceEvent(&node, inB, KyrKey_S, KyrModifierKey_Any, 0, onPressedA,
                                          onReleasedA);
  int firedBefore = pressedA + releasedA;
  tapKey(KEY_Z);
  tapKey(KEY_S);
  focus(windowA);
  tapKey(KEY_Z);
  tapKey(KEY_S);
  settle();
  EXPECT_EQ(pressedA + releasedA, firedBefore);

  kyr_keyboard_button2__nodeInstanceFini(&node);
  KyrRelease(node);
  for (KyrRenderedLayers layers : {noWindow, inA, inB})
    KyrRelease(layers);
}

TEST_F(KyrKeyboardTest, stoppingFromAWorkerThreadEndsTheListening) {
  void *node = kyr_keyboard_button2__nodeInstanceInit();
  KyrRetain(node);
  KyrRenderedLayers noWindow = layersOf(nullptr);
  kyrtest::runOffMainThread([&] {
    kyr_keyboard_button2__nodeInstanceTriggerStart(&node, noWindow, KyrKey_X, KyrModifierKey_Any, 0,
                                                   onPressedA, onReleasedA);
  });
  tapKey(KEY_X);
  settle();
  EXPECT_EQ(pressedA, 1);
  kyrtest::runOffMainThread([&] { kyr_keyboard_button2__nodeInstanceTriggerStop(&node); });
  tapKey(KEY_X);
  settle();
  EXPECT_EQ(pressedA, 1);
  kyr_keyboard_button2__nodeInstanceFini(&node);
  KyrRelease(node);
  KyrRelease(noWindow);
}

TEST_F(KyrKeyboardTest, theOlderButtonRestartsOnEveryEvent) {
  void *node = kyr_keyboard_button__nodeInstanceInit();
  KyrRetain(node);
  kyr_keyboard_button__nodeInstanceTriggerStart(&node, nullptr, KyrKey_X, KyrModifierKey_Shift, 0,
                                                onPressedA, onReleasedA);
  tapKey(KEY_X, {KEY_LEFTSHIFT});
  settle();
  EXPECT_EQ(pressedA, 1);
  kyr_keyboard_button__nodeInstanceEvent(&node, ownerB, KyrKey_X, KyrModifierKey_Shift, 0,
                                         onPressedA, onReleasedA);
  tapKey(KEY_X, {KEY_LEFTSHIFT});
  settle();
  EXPECT_EQ(pressedA, 1);
  // After the stop an event does not start it listening again, in any window.
  kyr_keyboard_button__nodeInstanceTriggerStop(&node);
  kyr_keyboard_button__nodeInstanceEvent(&node, nullptr, KyrKey_X, KyrModifierKey_Shift, 0,
                                         onPressedA, onReleasedA);
  tapKey(KEY_X, {KEY_LEFTSHIFT});
  settle();
  EXPECT_EQ(pressedA, 1);
  kyr_keyboard_button__nodeInstanceFini(&node);
  KyrRelease(node);
}

}  // namespace
