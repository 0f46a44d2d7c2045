// Console windows on the private two-monitor X server: made, fed and closed through the plain
// functions from another thread, shown on the screen (read back from the root window), typed
// into with XTest keys, and cleared through the Edit menu's shortcut.

#include "library/KyrWindow.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/KyrTestWatchdog.h"
#include "tests/library/window/KyrTypedTextRecorder.h"
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace {

using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::runOffMainThread;
using kyrtest::screenPixel;

using namespace kyrtest::typed;

const Rgb white{255, 255, 255};

class KyrWindowTextDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    KyrApp_windowFadeSeconds = 0.05;
    runOffMainThread([&] {
      handle_ = KyrWindowText_make();
      KyrRetain(handle_);
    });
    window_ = static_cast<KyrWindowTextInternal *>(handle_);
    ASSERT_NE(window_->platformWindow(), nullptr);
    xWindow_ = KyrPlatformWindow_getXWindow(window_->platformWindow());
    ASSERT_TRUE(pumpUntil([&] { return kyrtest::isMapped(xWindow_); }));
  }
  void TearDown() override {
    if (!handle_)
      return;
    runOffMainThread([&] { KyrWindowText_close(handle_); });
    // The fade-out ends in the close. The test's reference keeps the X window until then: the
    // last release destroys it, and asking X about a destroyed window ends the process.
    EXPECT_TRUE(pumpUntil([&] { return !kyrtest::isMapped(xWindow_); }));
    KyrRelease(handle_);
  }
  // Whether any pixel of the first text line's left part is dark (text drawn there), right of
  // where the insertion point stands at the start of a line.
  bool firstLineHasInk() {
    int line = int(window_->lineHeight());
    for (int y = 1; y < line; y += 2)
      for (int x = 8; x < 40; ++x) {
        Rgb c = screenPixel(x, y);
        if (c.r < 128 && c.g < 128 && c.b < 128)
          return true;
      }
    return false;
  }
  void key(const char *keys) {
    std::string command = std::string("xdotool ") + keys;
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  KyrWindowText handle_ = nullptr;
  KyrWindowTextInternal *window_ = nullptr;
  unsigned long xWindow_ = 0;
};

TEST_F(KyrWindowTextDisplayTest, ShowsAppendedTextAndTakesTypingAtTheEnd) {
  KyrTestWatchdog watchdog("the console window test", 60);
  EXPECT_EQ(kyrtest::windowGeometry(xWindow_), (kyrtest::Geometry{0, 0, 400, 600}));
  // Empty, with its scroller showing.
  ASSERT_TRUE(pumpUntil([&] { return window_->framesDrawn() > 0; }));
  EXPECT_TRUE(pumpUntil([&] { return screenPixel(393, 300).near(Rgb{242, 242, 242}, 2); }))
      << ::testing::PrintToString(screenPixel(393, 300));
  EXPECT_FALSE(firstLineHasInk());

  runOffMainThread([&] {
    KyrWindowText_appendLine(handle_, "abc");
    KyrWindowText_enableTriggers(handle_, typedLine, typedWord, typedCharacter);
  });
  EXPECT_TRUE(pumpUntil([&] { return window_->textUtf8() == "abc\n" && firstLineHasInk(); }));

  // Typed where the text ends: h, i, space, Return.
  key("type --delay 30 'hi '");
  key("key Return");
  ASSERT_TRUE(pumpUntil([&] { return !lines.empty(); })) << window_->textUtf8();
  EXPECT_EQ(characters, (std::vector<std::string>{"h", "i", " ", "\n"}));
  EXPECT_EQ(words, (std::vector<std::string>{"hi"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"hi "}));
  EXPECT_EQ(window_->textUtf8(), "abc\nhi \n");

  // Backspace changes nothing: the z typed after it lands after the line break.
  key("key BackSpace");
  key("type z");
  ASSERT_TRUE(pumpUntil([&] { return window_->textUtf8().back() == 'z'; }));
  EXPECT_EQ(window_->textUtf8(), "abc\nhi \nz");

  // Ctrl+A selects all and Ctrl+C copies it to the clipboard.
  key("key ctrl+a");
  key("key ctrl+c");
  EXPECT_TRUE(pumpUntil([&] {
    char *copied = SDL_GetClipboardText();
    bool same = copied && std::string(copied) == "abc\nhi \nz";
    SDL_free(copied);
    return same;
  }));

  // Ctrl+K (Clear) empties the window on the screen too.
  key("key ctrl+k");
  EXPECT_TRUE(pumpUntil([&] { return window_->text().empty() && !firstLineHasInk(); }));
  EXPECT_TRUE(screenPixel(30, 5).near(white, 2));
}

TEST_F(KyrWindowTextDisplayTest, ClearingFromAnotherThreadWaitsForTheMainThread) {
  KyrTestWatchdog watchdog("clearing a console window", 30);
  runOffMainThread([&] {
    for (int i = 0; i < 50; ++i)
      KyrWindowText_appendLine(handle_, ("line " + std::to_string(i)).c_str());
    // Queued after the lines: they are all gone when it returns.
    KyrWindowText_clear(handle_);
    KyrWindowText_appendLine(handle_, "after");
  });
  EXPECT_TRUE(pumpUntil([&] { return window_->textUtf8() == "after\n"; })) << window_->textUtf8();
}

}  // namespace
