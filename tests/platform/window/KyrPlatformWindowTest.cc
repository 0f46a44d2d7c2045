// The window layer on the private two-monitor X server: windows are X windows where they
// were put, show what GL draws into their surfaces, are found by their SDL and X ids, and
// hooks see every event first.

#include "platform/window/KyrPlatformWindow.h"

#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/runtime/KyrEventLoop.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/KyrTestLogCapture.h"
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace {

using kyrtest::Geometry;
using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::screenPixel;
using kyrtest::windowGeometry;

struct RecordingDelegate : KyrPlatformWindowDelegate {
  int resizes = 0, moves = 0, exposures = 0;
  int forcedHeight = 0;  ///< when set, every outside resize is held to this height
  void platformWindowWillResize(KyrPlatformWindow, int *, int *height) override {
    if (forcedHeight)
      *height = forcedHeight;
  }
  void platformWindowDidResize(KyrPlatformWindow) override { ++resizes; }
  void platformWindowDidMove(KyrPlatformWindow) override { ++moves; }
  void platformWindowNeedsDisplay(KyrPlatformWindow) override { ++exposures; }
};

class KyrPlatformWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    ASSERT_TRUE(KyrWindowSystem_init());
  }
  void TearDown() override {
    for (KyrPlatformWindow window : windows_)
      KyrPlatformWindow_destroy(window);
  }
  KyrPlatformWindow make(KyrPlatformRect frame, RecordingDelegate *delegate = nullptr) {
    KyrPlatformWindow window = KyrPlatformWindow_create(frame, "test", delegate, this);
    if (window)
      windows_.push_back(window);
    return window;
  }
  static void fill(KyrPlatformWindow window, float r, float g, float b) {
    KyrGlContext_performOnSurface(KyrPlatformWindow_getEglSurface(window), [&](KyrGlContextObj) {
      KyrPlatformRect frame = KyrPlatformWindow_getFrame(window);
      glViewport(0, 0, frame.width, frame.height);
      glClearColor(r, g, b, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      KyrPlatformWindow_swapBuffers(window);
    });
  }
  std::vector<KyrPlatformWindow> windows_;
};

TEST_F(KyrPlatformWindowTest, WindowsAppearWhereTheyArePutOnEitherScreen) {
  struct Case {
    KyrPlatformRect frame;
  } cases[] = {{{200, 100, 800, 600}}, {{1400, 50, 640, 360}}};
  for (const Case &c : cases) {
    KyrPlatformWindow window = make(c.frame);
    ASSERT_NE(window, nullptr);
    KyrPlatformWindow_show(window);
    unsigned long x = KyrPlatformWindow_getXWindow(window);
    Geometry expected{c.frame.x, c.frame.y, c.frame.width, c.frame.height};
    EXPECT_TRUE(pumpUntil([&] { return kyrtest::isMapped(x) && windowGeometry(x) == expected; }))
        << ::testing::PrintToString(windowGeometry(x));
    EXPECT_EQ(KyrPlatformWindow_queryFrame(window), c.frame);
  }
}

TEST_F(KyrPlatformWindowTest, ShowsWhatGlDrawsIntoItsSurface) {
  KyrPlatformWindow window = make({1500, 200, 300, 200});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(KyrPlatformWindow_getEglSurface(window), EGL_NO_SURFACE);
  KyrPlatformWindow_show(window);
  unsigned long x = KyrPlatformWindow_getXWindow(window);
  ASSERT_TRUE(pumpUntil([&] { return kyrtest::isMapped(x); }));
  const Rgb magenta{255, 0, 255}, cyan{0, 255, 255};
  fill(window, 1, 0, 1);
  EXPECT_TRUE(pumpUntil([&] { return screenPixel(1650, 300).near(magenta); }))
      << ::testing::PrintToString(screenPixel(1650, 300));
  fill(window, 0, 1, 1);
  EXPECT_TRUE(pumpUntil([&] { return screenPixel(1501, 201).near(cyan); }));
  // Outside the window the desktop is untouched.
  EXPECT_FALSE(screenPixel(1499, 300).near(cyan));
}

TEST_F(KyrPlatformWindowTest, IsFoundByItsIdsAndKnowsItsOwner) {
  KyrPlatformWindow window = make({10, 10, 50, 50});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(KyrPlatformWindow_fromSdlWindowId(KyrPlatformWindow_getSdlWindowId(window)), window);
  EXPECT_EQ(KyrPlatformWindow_fromXWindow(KyrPlatformWindow_getXWindow(window)), window);
  EXPECT_EQ(KyrPlatformWindow_getOwner(window), this);
  EXPECT_EQ(KyrPlatformWindow_fromXWindow(12345), nullptr);
  EXPECT_EQ(KyrPlatformWindow_fromSdlWindowId(0), nullptr);
}

TEST_F(KyrPlatformWindowTest, TellsItsDelegateOfChangesMadeOutsideAndLetsItAmendThem) {
  RecordingDelegate delegate;
  KyrPlatformWindow window = make({100, 100, 400, 300}, &delegate);
  ASSERT_NE(window, nullptr);
  KyrPlatformWindow_show(window);
  unsigned long x = KyrPlatformWindow_getXWindow(window);
  ASSERT_TRUE(pumpUntil([&] { return kyrtest::isMapped(x); }));

  // Another client resizes the window; the delegate holds the height.
  delegate.forcedHeight = 250;
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XResizeWindow(display, x, 500, 500);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([&] { return windowGeometry(x).width == 500 && windowGeometry(x).height == 250; }))
      << ::testing::PrintToString(windowGeometry(x));
  EXPECT_GE(delegate.resizes, 1);
  EXPECT_EQ(KyrPlatformWindow_getFrame(window).height, 250);

  XMoveWindow(display, x, 300, 120);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([&] { return delegate.moves >= 1; }));
  EXPECT_EQ(KyrPlatformWindow_getFrame(window).x, 300);
  XCloseDisplay(display);

  // Its own changes are told at once, inside the call.
  int before = delegate.resizes;
  KyrPlatformWindow_setFrame(window, {300, 120, 640, 480});
  EXPECT_EQ(delegate.resizes, before + 1);
}

TEST_F(KyrPlatformWindowTest, HooksSeeEventsFirstAndMayConsumeThem) {
  KyrPlatformWindow window = make({50, 50, 100, 100});
  ASSERT_NE(window, nullptr);
  std::vector<uint32_t> seen;
  int sysWm = 0;
  const uint32_t ownType = SDL_RegisterEvents(1);
  KyrWindowEventHookToken first = KyrWindowSystem_addEventHook([&](const SDL_Event &event) {
    seen.push_back(event.type);
    if (event.type == SDL_SYSWMEVENT)
      ++sysWm;
    return event.type == ownType;  // consumed: the second hook never sees it
  });
  int secondSawUser = 0;
  KyrWindowEventHookToken second = KyrWindowSystem_addEventHook([&](const SDL_Event &event) {
    secondSawUser += event.type == ownType;
    return false;
  });
  SDL_Event user;
  SDL_zero(user);
  user.type = ownType;
  SDL_PushEvent(&user);
  KyrPlatformWindow_show(window);
  EXPECT_TRUE(pumpUntil([&] {
    return sysWm > 0 && std::count(seen.begin(), seen.end(), ownType) > 0;
  }));
  EXPECT_EQ(secondSawUser, 0);
  KyrWindowSystem_removeEventHook(first);
  KyrWindowSystem_removeEventHook(second);
  size_t count = seen.size();
  SDL_PushEvent(&user);
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(seen.size(), count);
}

TEST_F(KyrPlatformWindowTest, HooksMayAddAndRemoveHooksWhileAnEventIsShown) {
  // On the first of our events the first hook removes the second and adds a third: that
  // event reaches neither of them; the next one reaches the first and the third.
  const uint32_t ownType = SDL_RegisterEvents(1);
  std::vector<int> seen;  // which hook saw each of our events, in order
  KyrWindowEventHookToken second = 0, third = 0;
  KyrWindowEventHookToken first = KyrWindowSystem_addEventHook([&](const SDL_Event &event) {
    if (event.type != ownType)
      return false;
    seen.push_back(1);
    if (!third) {
      KyrWindowSystem_removeEventHook(second);
      third = KyrWindowSystem_addEventHook([&](const SDL_Event &later) {
        if (later.type == ownType)
          seen.push_back(3);
        return false;
      });
    }
    return false;
  });
  second = KyrWindowSystem_addEventHook([&](const SDL_Event &event) {
    if (event.type == ownType)
      seen.push_back(2);
    return false;
  });
  SDL_Event user;
  SDL_zero(user);
  user.type = ownType;
  SDL_PushEvent(&user);
  SDL_PushEvent(&user);
  EXPECT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 3}));
  KyrWindowSystem_removeEventHook(first);
  KyrWindowSystem_removeEventHook(third);
}

TEST_F(KyrPlatformWindowTest, BlocksQueuedOnTheMainQueueWakeThePump) {
  std::atomic<bool> ran{false};
  std::thread thread([&] { dispatch_async(dispatch_get_main_queue(), [&] { ran = true; }); });
  thread.join();
  // One pump step of up to 10 s returns as soon as the block has come.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3 && !ran; ++i) {
    KyrWindowSystem_pump(10);
    KyrDispatch_drainMainQueue(0);
  }
  EXPECT_TRUE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

// A request on a window that is gone (a drag source that ended mid-drag, a window the window
// manager destroyed) fails on the X server: the program logs it and goes on, on every one of
// its connections.
TEST_F(KyrPlatformWindowTest, AFailedXRequestIsLoggedAndTheProgramGoesOn) {
  KyrTestLogCapture log;
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gone;
  event.xclient.format = 32;
  XSendEvent(display, gone, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(log.count("An X request failed and was left undone: BadWindow"), 1u) << log.all();
}

}  // namespace
