// The graph's own shift-key instance of V, with the real key-button class, in the whole player
// on the private X server: keys pressed in the control window with and without Shift, Control,
// Option and Command reach it, and the top level hears Increment only for Shift with V,
// Decrement only for the bare V, and neither for V with another modifier or for another key.

#include "library/KyrGraphicsWindow.h"
#include "platform/window/KyrPlatformWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

// Last: they bring in Xlib, whose macros clash with names above.
#include "tests/composition/KyrKeyMarker.h"
#include "tests/composition/run/KyrTopLevelRun.h"

namespace {

// The steps that the shift-key instance of V hands the top level.
class Steps : public KyrTopLevelQuietTelemetry {
 public:
  void outputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    if (strcmp(composition, "Top") != 0)
      return;
    increments += strcmp(port, "KeyShiftNoshift:Increment") == 0;
    decrements += strcmp(port, "KeyShiftNoshift:Decrement") == 0;
  }

  std::atomic<int> increments{0}, decrements{0};
};

TEST(KyrTopLevelKeyShift, ShiftAndTheKeyIncrementTheBareKeyDecrementsOtherModifiersNeither) {
  KyrTestWatchdog watchdog("the player's shift-key instance on the X server", 200);
  kyrtest::prepareRun();
  kyrtest::RunFolder folder;
  ASSERT_TRUE(folder.ready()) << "the working folder with its movie";
  kyrtest::TopLevelRun run;
  auto steps = std::make_shared<Steps>();
  run.start(steps);
  ASSERT_TRUE(run.waitForStartUp());

  // The operator's keys go to the control window.
  auto *control = static_cast<const KyrGraphicsWindow *>(run.windows()[1]);
  ASSERT_NE(control, nullptr) << "no control window";
  KyrPlatformWindow_makeKey(control->platformWindow());
  const unsigned long xWindow = KyrPlatformWindow_getXWindow(control->platformWindow());
  auto focused = [] { return kyrtest::focusedWindow(); };
  ASSERT_TRUE(kyrtest::waitFor("the control window's keyboard focus", [&] { return focused() == xWindow; },
                               [&] { return "X window " + std::to_string(focused()); }));

  const struct {
    const char *keys;
    unsigned int key;
    std::initializer_list<unsigned int> modifiers;
    int increments, decrements;
  } rows[] = {
      {"Shift+V", KEY_V, {KEY_LEFTSHIFT}, 1, 0},
      {"V", KEY_V, {}, 1, 1},
      {"Control+V", KEY_V, {KEY_LEFTCTRL}, 1, 1},
      {"Option+V", KEY_V, {KEY_LEFTALT}, 1, 1},
      {"Command+V", KEY_V, {KEY_LEFTMETA}, 1, 1},
      {"Shift+Control+V", KEY_V, {KEY_LEFTSHIFT, KEY_LEFTCTRL}, 2, 1},
      {"Q", KEY_Q, {}, 2, 1},
  };
  for (const auto &row : rows) {
    kyrtest::tapKey(row.key, row.modifiers);
    kyrtest::settleKeys();
    run.settle();
    EXPECT_EQ(steps->increments, row.increments) << row.keys;
    EXPECT_EQ(steps->decrements, row.decrements) << row.keys;
  }
  run.stop();
}

}  // namespace
