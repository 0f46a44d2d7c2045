// A process that ends while a thread still reads its X connection: the connections are shut as
// the process exits, and the thread that meets its shut connection ends the process there with
// the status it was ending with, so that a failure stays a failure.

#include "platform/runtime/KyrEventLoop.h"
#include "platform/window/KyrWindowSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

namespace {

TEST(KyrWindowSystemExit, AReaderOfAShutConnectionKeepsTheExitStatus) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int status : {0, 3}) {
    SCOPED_TRACE(status);
    EXPECT_EXIT(
        {
          Display *display = XOpenDisplay(nullptr);
          if (!display)
            _exit(100);
          KyrWindowSystem_rememberConnection(display);
          std::thread([display] {
            for (;;) {
              XPending(display);
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          }).detach();
          // Runs after the window system's own action has shut the connections: the exit
          // waits here for the reader to end the process (20 s at most).
          KyrEventLoop_addExitAction([] { std::this_thread::sleep_for(std::chrono::seconds(20)); });
          exit(status);
        },
        ::testing::ExitedWithCode(status), "");
  }
}

}  // namespace
