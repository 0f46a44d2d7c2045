#pragma once
// Keys injected on the private X server reach the program's listeners in order: a marker key
// tapped after them, once a listener of its own has seen it, tells that all of them have.

#include "node/kyr.keyboard/KyrKeyboard.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrKey.h"

#include <gtest/gtest.h>

#include <atomic>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/platform/window/input/KyrInputTestSupport.h"

namespace kyrtest {

inline std::atomic<int> keyMarkersSeen{0};

/// Taps F12 and pumps until a listener of its own saw it, so that every key injected before
/// has reached its listeners too.
inline void settleKeys() {
  KyrKeyboard marker = KyrKeyboard_make();
  KyrRetain(marker);
  keyMarkersSeen = 0;
  KyrKeyboard_startListeningForButtons(
      marker, [] { ++keyMarkersSeen; }, nullptr, nullptr, KyrKey_F12, KyrModifierKey_Any, false);
  tapKey(KEY_F12);
  EXPECT_TRUE(pumpUntil([] { return keyMarkersSeen == 1; })) << "the marker key was not seen";
  KyrKeyboard_stopListening(marker);
  KyrRelease(marker);
}

}  // namespace kyrtest
