#pragma once
// The fixture of the pointer listener tests: two graphics windows for the whole suite, A on
// the primary screen (1280x800 at 0,0) and B on the secondary (1920x1080 at 1280,0), and for
// each test a mouse of its own, A holding the keyboard focus; the mouse stops listening
// after the test.

#include "node/kyr.mouse/KyrMouse.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"

#include <gtest/gtest.h>

namespace kyrtest {

class KyrMouseWindowsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_init());
    windowB = makeGraphicsWindow({1280 + 200, 100, 400, 300});
    windowA = makeGraphicsWindow({100, 100, 400, 300});
  }

  void SetUp() override {
    ASSERT_TRUE(windowA && windowB);
    mouse = KyrMouse_make();
    KyrRetain(mouse);
    KyrPlatformWindow_makeKey(windowA->platformWindow());
  }

  void TearDown() override {
    runOffMainThread([&] { KyrMouse_stopListening(mouse); });
    KyrRelease(mouse);
  }

  inline static KyrGraphicsWindow *windowA = nullptr, *windowB = nullptr;
  KyrMouse mouse = nullptr;
};

}  // namespace kyrtest
