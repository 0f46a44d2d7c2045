#pragma once
// The fixture of the window node classes' display tests: the node's instance is made and its
// trigger started off the main thread, as the graph does; at the end it is stopped and
// finished, and the test waits for its window to close after its fade.

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrRenderedLayers.h"

#include <gtest/gtest.h>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace kyrtest {

/// A window node class's lifecycle, and the trigger its test starts it with.
struct WindowNodeFunctions {
  void *(*init)(void);
  void (*triggerStart)(void **instanceData, void (*updatedWindow)(KyrRenderedLayers));
  void (*triggerStop)(void **instanceData);
  void (*fini)(void **instanceData);
  void (*updatedWindow)(KyrRenderedLayers renderedLayers);
};

class WindowNodeTest : public ::testing::Test {
 protected:
  explicit WindowNodeTest(WindowNodeFunctions node) : node_(node) {}

  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    KyrApp_windowFadeSeconds = 0.05;
    runOffMainThread([&] {
      instance_ = node_.init();
      KyrRetain(instance_);
      node_.triggerStart(&instance_, node_.updatedWindow);
    });
    // The instance record's first field is the window.
    window_ = *static_cast<KyrGraphicsWindow **>(instance_);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    runOffMainThread([&] {
      node_.triggerStop(&instance_);
      node_.fini(&instance_);
    });
    KyrGraphicsWindow *w = window_;
    // Closed after its fade, and gone with the close's own reference.
    EXPECT_TRUE(pumpUntil([&] { return !KyrGraphicsWindow::isLive(w); }));
    KyrRelease(instance_);
  }

  void *instance_ = nullptr;
  KyrGraphicsWindow *window_ = nullptr;

 private:
  WindowNodeFunctions node_;
};

}  // namespace kyrtest
