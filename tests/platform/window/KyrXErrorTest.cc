// The process's X error handler on the private X server: traps catch the errors of their own
// display on their own thread while they stand, on many threads at once, and every other
// error is still logged afterwards.

#include "platform/window/KyrXError.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWatchdog.h"

#include <X11/Xlib.h>

namespace {

const char *const logged = "An X request failed and was left undone";

// A request that fails at once: no atom has this number.
void failRequest(Display *display) {
  char *name = XGetAtomName(display, Atom(0x1ffffff0));
  if (name)
    XFree(name);
}

class KyrXErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through ctest (fixture \"display\")";
  }
  void TearDown() override {
    for (Display *display : displays_)
      XCloseDisplay(display);
  }
  Display *open() {
    Display *display = XOpenDisplay(nullptr);
    if (display)
      displays_.push_back(display);
    return display;
  }
  std::vector<Display *> displays_;
};

TEST_F(KyrXErrorTest, ATrapCatchesItsOwnDisplaysErrorsWhileItStands) {
  Display *trapped = open(), *other = open();
  ASSERT_TRUE(trapped && other);
  KyrTestLogCapture log;
  {
    KyrXErrorTrap outer(trapped);
    {
      KyrXErrorTrap inner(trapped);
      failRequest(trapped);
      EXPECT_EQ(inner.errorCount(), 1);
    }
    failRequest(trapped);
    failRequest(other);
    EXPECT_EQ(outer.errorCount(), 1) << "the inner trap's error is the inner trap's";
    EXPECT_EQ(log.count(logged), 1u) << "another display's error is no trap's: " << log.all();
  }
  failRequest(trapped);
  EXPECT_EQ(log.count(logged), 2u) << "an error after the trap is logged: " << log.all();
}

// Two threads trap errors on their own connections many times at once: each trap catches its
// own error and nothing leaks to the log meanwhile; afterwards the handler is the process's
// again, and an error outside a trap is logged.
TEST_F(KyrXErrorTest, TrapsOnTwoThreadsAtOnceLeaveTheHandlerAsItWas) {
  KyrTestWatchdog watchdog("two threads trapping X errors", 120);
  constexpr int traps = 20000;
  Display *first = open(), *second = open();
  ASSERT_TRUE(first && second);
  KyrTestLogCapture log;
  auto trapMany = [](Display *display, int *missed) {
    for (int i = 0; i < traps; ++i) {
      KyrXErrorTrap trap(display);
      failRequest(display);
      *missed += trap.errorCount() != 1;
    }
  };
  int missedFirst = 0, missedSecond = 0;
  std::thread one(trapMany, first, &missedFirst), two(trapMany, second, &missedSecond);
  one.join();
  two.join();
  EXPECT_EQ(missedFirst, 0);
  EXPECT_EQ(missedSecond, 0);
  EXPECT_EQ(log.count(logged), 0u) << log.all();
  failRequest(first);
  EXPECT_EQ(log.count(logged), 1u) << "the error after the traps went unreported";
}

}  // namespace
