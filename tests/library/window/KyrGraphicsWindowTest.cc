// The graphics window's menus, shortcuts and properties on the private two-monitor X server,
// bare and on a desktop with a window manager and panels, with keys injected by XTest: Ctrl+F
// full screen and back to the same rectangle, Ctrl+Alt+E recording, Zoom and Cycle Through
// Windows, the cursor, minimum size and resizable properties as X sees them, and the level
// property in the stacking order; a recording running when its window closes, its close is
// asked or the program's stop begins is saved and named, and none starts after; Ctrl+AltGr+E
// records. A recording's save has its tests in KyrRecordingSaveTest.cc.

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindow.h"
#include "library/KyrWindowRecorder.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/window/KyrPlatformScreen.h"
#include "type/KyrWindowDescription.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <csignal>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/KyrTestLogCapture.h"
#include "tests/library/window/KyrRecordedMovieSupport.h"
#include "tests/library/window/KyrStandInZenity.h"
#include "tests/library/window/KyrGraphicsWindowFixture.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using kyrtest::Geometry;
using kyrtest::pumpUntil;
using kyrtest::tapKey;
using kyrtest::CountedStops;
using kyrtest::geometryOf;
using kyrtest::moviesIn;
using kyrtest::programName;
using kyrtest::ScopedVariable;

// The item of the window's menus with that title, NULL when none.
std::shared_ptr<KyrMenuItem> menuItem(const std::string &title) {
  std::shared_ptr<KyrMenu> menu = KyrApp_getMainMenu();
  if (menu)
    for (const auto &bar : menu->items)
      if (bar->submenu)
        for (const auto &item : bar->submenu->items)
          if (item->title == title)
            return item;
  return nullptr;
}

void apply(KyrGraphicsWindow *window, const char *json) {
  json_object *js = json_tokener_parse(json);
  KyrWindowDescription description = KyrWindowDescription_makeFromJson(js);
  json_object_put(js);
  KyrWindowDescription_retain(description);
  window->setProperties(KyrWindowDescription_getWindowProperties(description));
  KyrWindowDescription_release(description);
}

unsigned long xWindowOf(KyrGraphicsWindow *window) {
  return KyrPlatformWindow_getXWindow(window->platformWindow());
}

// The child of the root window that holds an X window: the frame a window manager put round
// it, or the window itself without one.
Window topLevelOf(Window window) {
  Display *display = kyrtest::inputDisplay();
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
      return None;
    if (children)
      XFree(children);
    if (parent == root || parent == None)
      return window;
    window = parent;
  }
}

// Whether one window stands above the other in the root window's stacking order (XQueryTree
// lists the root's children bottom first).
bool standsAbove(KyrGraphicsWindow *upper, KyrGraphicsWindow *lower) {
  Display *display = kyrtest::inputDisplay();
  Window up = topLevelOf(xWindowOf(upper)), low = topLevelOf(xWindowOf(lower));
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return false;
  int upIndex = -1, lowIndex = -1;
  for (unsigned int i = 0; i < count; ++i) {
    upIndex = children[i] == up ? int(i) : upIndex;
    lowIndex = children[i] == low ? int(i) : lowIndex;
  }
  if (children)
    XFree(children);
  return upIndex >= 0 && lowIndex >= 0 && upIndex > lowIndex;
}

// The window manager's active window (_NET_ACTIVE_WINDOW), None without one.
Window activeWindow() {
  Display *display = kyrtest::inputDisplay();
  Window active = None;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
    if (count == 1)
      active = *reinterpret_cast<Window *>(data);
    XFree(data);
  }
  return active;
}

// The cursor X shows now: its size and hot spot, and whether any pixel of it is visible.
struct CursorSeen {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  bool visible = false;
  unsigned long serial = 0;
};
CursorSeen cursorNow() {
  CursorSeen seen;
  XFixesCursorImage *image = XFixesGetCursorImage(kyrtest::inputDisplay());
  if (!image)
    return seen;
  seen = {image->width, image->height, image->xhot, image->yhot, false, image->cursor_serial};
  for (int i = 0; i < image->width * image->height; ++i)
    if (image->pixels[i] >> 24)
      seen.visible = true;
  XFree(image);
  return seen;
}

class KyrGraphicsWindowTest : public kyrtest::GraphicsWindowFixture {};

TEST_F(KyrGraphicsWindowTest, ControlFEntersAndLeavesFullScreenAndTheMenuSaysSo) {
  ASSERT_NE(menuItem("Enter Full Screen"), nullptr);
  tapKey(KEY_F, {KEY_LEFTCTRL});
  const Geometry primary{0, 0, 1280, 800};
  EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); }));
  EXPECT_TRUE(pumpUntil([&] { return geometryOf(windowA) == primary; })) << ::testing::PrintToString(geometryOf(windowA));
  EXPECT_NE(menuItem("Exit Full Screen"), nullptr);
  tapKey(KEY_F, {KEY_LEFTCTRL});
  EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }))
      << ::testing::PrintToString(geometryOf(windowA)) << " for " << ::testing::PrintToString(placed_);
  EXPECT_NE(menuItem("Enter Full Screen"), nullptr);
}

// A key keeps the modifiers it was pressed with, however late the window reads it. Here the
// pointer leaves the window and comes back while Ctrl is held (the window then learns the
// keyboard's state, as when a window manager moves focus or a window under the pointer), and
// the window reads it all only once Ctrl is up again: Ctrl+F still goes to full screen.
TEST_F(KyrGraphicsWindowTest, AKeyReadLateKeepsTheModifiersItWasPressedWith) {
  const Geometry frame = geometryOf(windowA);
  const int insideX = frame.x + frame.width / 2, insideY = frame.y + frame.height / 2;
  kyrtest::injectMove(insideX, insideY);
  ASSERT_TRUE(pumpUntil([] { return SDL_GetMouseFocus() == KyrPlatformWindow_getSdlWindow(windowA->platformWindow()); }));
  kyrtest::injectKey(KEY_LEFTCTRL, true);
  kyrtest::injectMove(frame.x + frame.width + 40, insideY);
  kyrtest::injectMove(insideX, insideY);
  kyrtest::injectKey(KEY_F, true);
  kyrtest::injectKey(KEY_F, false);
  kyrtest::injectKey(KEY_LEFTCTRL, false);
  XSync(kyrtest::inputDisplay(), False);
  EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); })) << "Ctrl+F came without its Ctrl";
  windowA->toggleFullScreen();
  EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }))
      << ::testing::PrintToString(geometryOf(windowA)) << " for " << ::testing::PrintToString(placed_);
}

// Ctrl+Alt+E starts a recording and stops it, and the movie is saved: where the file dialog
// answers, or, without zenity, in the working folder under the program's name and the time.
TEST_F(KyrGraphicsWindowTest, ControlAltEStartsAndStopsARecordingThatIsSaved) {
  namespace fs = std::filesystem;
  for (const Asking &c : askings) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "chosen.mov";
    const kyrtest::SaveAsking asking(c.dialog, chosen.string());
    ASSERT_NE(menuItem("Start Recording"), nullptr);
    tapKey(KEY_E, {KEY_LEFTCTRL, KEY_LEFTALT});
    EXPECT_TRUE(pumpUntil([] { return windowA->recorder() != nullptr; }));
    EXPECT_NE(menuItem("Stop Recording…"), nullptr);
    tapKey(KEY_E, {KEY_LEFTCTRL, KEY_LEFTALT});
    EXPECT_TRUE(pumpUntil([] { return windowA->recorder() == nullptr; }));
    EXPECT_NE(menuItem("Start Recording"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return moviesIn(folder_).size() == 1; })) << "no movie in the working folder";
    fs::path saved = moviesIn(folder_).front();
    if (c.dialog)
      EXPECT_EQ(saved, chosen);
    else
      EXPECT_TRUE(saved.filename().string().starts_with(programName() + " ")) << saved;
    fs::remove(saved);
  }
}

// Where right Alt is AltGr (the level-three shift, not Alt), Ctrl+AltGr+E starts a recording
// as Ctrl+Alt+E does: the key keeps the right Alt that SDL gives it.
TEST_F(KyrGraphicsWindowTest, ControlAltGrEStartsARecording) {
  Display *display = kyrtest::inputDisplay();
  const KeyCode altGr = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
  if (!altGr)
    GTEST_SKIP() << "machine lacks: an AltGr key on the X server's keyboard";
  const KeyCode control = KyrInputEvent_xKeycodeOfEvdev(display, KEY_LEFTCTRL);
  const KeyCode e = KyrInputEvent_xKeycodeOfEvdev(display, KEY_E);
  kyrtest::StandInZenity saveDialog((folder_ / "altgr.mov").string());
  for (KeyCode key : {control, altGr, e})
    XTestFakeKeyEvent(display, key, True, CurrentTime);
  for (KeyCode key : {e, altGr, control})
    XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([] { return windowA->recorder() != nullptr; })) << "Ctrl+AltGr+E started no recording";
  if (windowA->recorder()) {
    windowA->toggleRecording();
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(folder_ / "altgr.mov"); }));
  }
  std::filesystem::remove(folder_ / "altgr.mov");
}

// The stop finishes a running recording as it begins, before any window closes, and one line
// names the movie in the working folder; Ctrl+Alt+E after that starts no recording (nothing
// would finish it) and opens no dialog (nothing would wait for its answer).
TEST_F(KyrGraphicsWindowTest, TheStopFinishesARecordingAsItBeginsAndCtrlAltEStartsNoneAfter) {
  namespace fs = std::filesystem;
  RecordingAsAStopComes recording;
  ASSERT_NE(windowA->recorder(), nullptr);
  KyrTestLogCapture log;
  KyrEventLoop_requestTermination();
  ASSERT_TRUE(pumpUntil([&] { return recording.stops.count() == 1; }));
  EXPECT_EQ(windowA->recorder(), nullptr) << "the stop left the recording running";
  std::vector<fs::path> saved = moviesIn(folder_);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].filename().string().starts_with(programName() + " ")) << saved[0];
  EXPECT_EQ(log.count(saved[0].string()), 1u) << log.all();

  tapKey(KEY_E, {KEY_LEFTCTRL, KEY_LEFTALT});
  EXPECT_TRUE(pumpUntil([&] { return log.contains("No recording was started: the program is stopping."); }))
      << log.all();
  EXPECT_EQ(windowA->recorder(), nullptr);
  EXPECT_TRUE(recording.saveDialog.arguments().empty()) << "a dialog was opened";
  EXPECT_EQ(moviesIn(folder_).size(), 1u);
  log.stop();
  fs::remove(saved[0]);
}

// A windowed window's close fades it out first; its recording is finished and named as the
// close is asked, not at the fade's end (a stop ends the process before a fade ends).
TEST_F(KyrGraphicsWindowTest, ARecordingIsNamedWhenItsWindowsCloseIsAskedBeforeTheFade) {
  namespace fs = std::filesystem;
  KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({200, 220, 320, 240});
  ASSERT_NE(window, nullptr);
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  const double fade = KyrApp_windowFadeSeconds;
  KyrApp_windowFadeSeconds = 3;  // long enough to look while it runs
  KyrTestLogCapture log;
  std::atomic<bool> asked{false}, closed{false};
  bool recordingAfterTheAsk = true;
  std::thread asker([&] {
    KyrWindowOpenGl_close(window, [&] { closed = true; });
    recordingAfterTheAsk = window->recorder() != nullptr;
    asked = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return asked.load(); }));
  asker.join();
  KyrApp_windowFadeSeconds = fade;
  EXPECT_FALSE(recordingAfterTheAsk) << "the recording waited for the fade";
  std::vector<fs::path> saved = moviesIn(folder_);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(log.count(saved[0].string()), 1u) << log.all();
  EXPECT_FALSE(closed) << "the fade was over before the test looked";
  // Ctrl+Alt+E during the fade starts nothing.
  window->toggleRecording();
  EXPECT_EQ(window->recorder(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return closed.load(); }));
  log.stop();
  fs::remove(saved[0]);
}

// A recording still running when its window closes (the program's stop closes its windows)
// is finished and moved into the working folder under the program's name and the time, as
// without a dialog, and one log line names it. Recorded on another file system it is not
// copied while the program ends: it stays where it was, and the line names it there.
TEST_F(KyrGraphicsWindowTest, ARecordingRunningWhenItsWindowClosesIsFinishedAndNamed) {
  namespace fs = std::filesystem;
  struct Case {
    const char *what;
    fs::path temporary;
    bool moved;
  } cases[] = {
      {"recorded beside the working folder", folder_ / "tmp", true},
      // Last: skipped where the two share a file system.
      {"recorded on another file system", fs::path("/dev/shm") / folder_.filename(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.temporary);
    struct stat temporary {}, working {};
    ASSERT_EQ(stat(c.temporary.c_str(), &temporary), 0);
    ASSERT_EQ(stat(folder_.c_str(), &working), 0);
    if (!c.moved && temporary.st_dev == working.st_dev) {
      fs::remove_all(c.temporary);
      GTEST_SKIP() << "machine lacks: a file system apart from the working folder's: " << c.temporary << " is on it";
    }
    KyrGraphicsWindow *window = nullptr;
    {
      ScopedVariable recordHere("TMPDIR", c.temporary.c_str());
      window = kyrtest::makeGraphicsWindow({200, 220, 320, 240});
      ASSERT_NE(window, nullptr);
      window->toggleRecording();
    }
    ASSERT_NE(window->recorder(), nullptr);
    ASSERT_EQ(moviesIn(c.temporary).size(), 1u);
    const fs::path recording = moviesIn(c.temporary).front();
    const kyrtest::KeptRecording kept(recording);
    KyrTestLogCapture log;
    window->close();
    log.stop();
    EXPECT_EQ(window->recorder(), nullptr);
    std::vector<fs::path> inWorkingFolder = moviesIn(folder_);
    fs::path saved = c.moved && !inWorkingFolder.empty() ? inWorkingFolder.front() : recording;
    EXPECT_EQ(inWorkingFolder.size(), c.moved ? 1u : 0u);
    EXPECT_EQ(moviesIn(c.temporary).size(), c.moved ? 0u : 1u);
    EXPECT_TRUE(saved.filename().string().starts_with(c.moved ? programName() + " " : recording.filename().string()))
        << saved;
    EXPECT_EQ(log.count(saved.string()), 1u) << log.all();
    kept.expectWholeAt(saved);
    fs::remove(saved);
    fs::remove_all(c.temporary);
  }
}

TEST_F(KyrGraphicsWindowTest, ZoomFillsTheWorkAreaAndGoesBack) {
  std::shared_ptr<KyrMenuItem> zoom = menuItem("Zoom");
  ASSERT_NE(zoom, nullptr);
  KyrPlatformScreen screen;
  ASSERT_TRUE(KyrPlatformScreen_getScreenOfRect({placed_.x, placed_.y, placed_.width, placed_.height}, &screen));
  KyrPlatformRect work = KyrPlatformScreen_getWorkArea(screen);
  // The window with its decoration covers the work area.
  auto fills = [&] {
    Geometry g = geometryOf(windowA);
    KyrPlatformFrameExtents e = KyrPlatformWindow_getFrameExtents(windowA->platformWindow());
    return Geometry{g.x - e.left, g.y - e.top, g.width + e.left + e.right, g.height + e.top + e.bottom} ==
           Geometry{work.x, work.y, work.width, work.height};
  };
  zoom->action();
  EXPECT_TRUE(pumpUntil(fills)) << ::testing::PrintToString(geometryOf(windowA));
  EXPECT_TRUE(pumpUntil([] { return KyrPlatformWindow_isMaximized(windowA->platformWindow()); }));
  zoom->action();
  EXPECT_TRUE(pumpUntil([&] { return geometryOf(windowA) == placed_; })) << ::testing::PrintToString(geometryOf(windowA));
  EXPECT_FALSE(KyrPlatformWindow_isMaximized(windowA->platformWindow()));
}

TEST_F(KyrGraphicsWindowTest, ControlBackquoteCyclesThroughTheProgramsWindows) {
  unsigned long a = KyrPlatformWindow_getXWindow(windowA->platformWindow());
  unsigned long b = KyrPlatformWindow_getXWindow(windowB->platformWindow());
  auto mainWindow = [] { return KyrPlatformWindow_getXWindow(KyrWindowSystem_getMainWindow()); };
  for (unsigned long next : {b, a}) {
    tapKey(KEY_GRAVE, {KEY_LEFTCTRL});
    // The program learns of the new focus from an event that may come after the server moved it.
    EXPECT_TRUE(pumpUntil([&] { return kyrtest::focusedWindow() == next && mainWindow() == next; }))
        << "focused " << kyrtest::focusedWindow() << ", main window " << mainWindow()
        << ", wanted " << next;
  }
}

// The level as the stacking order shows it, against the other window: a window floating
// above it comes in front of it, one in the background goes behind it, and a normal one comes
// in front when it is brought forward. Under a window manager the level also holds when the
// other window is brought forward; without one nothing keeps it against a later raise.
TEST_F(KyrGraphicsWindowTest, LevelPropertiesKeepTheWindowAboveOrBelow) {
  const bool managed = KyrPlatformWindow_hasWindowManager();
  // Brings a window forward as a click on it does. A window manager makes it its active
  // window after it handled the program's requests to raise it: that is waited for too.
  auto bringForward = [&](KyrGraphicsWindow *window) {
    KyrPlatformWindow_makeKey(window->platformWindow());
    unsigned long x = xWindowOf(window);
    return pumpUntil([&] { return kyrtest::focusedWindow() == x && (!managed || activeWindow() == x); });
  };
  auto aAbove = [] { return standsAbove(windowA, windowB); };
  struct Case {
    int level;
    KyrGraphicsWindow **inFront;  // brought forward before the level is set
    int aAboveOnceSet;            // -1: either
    KyrGraphicsWindow **forwardThen;
    bool aAboveThen;
    bool managedOnly;  // the window brought forward then may override the level without a manager
  } cases[] = {
      {2, &windowB, 1, &windowB, true, true},
      {0, &windowA, 0, &windowA, false, true},
      {1, &windowB, -1, &windowA, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(bringForward(*c.inFront));
    ASSERT_TRUE(pumpUntil([&] { return aAbove() == (*c.inFront == windowA); }));
    apply(windowA, ("[{\"level\":" + std::to_string(c.level) + "}]").c_str());
    if (c.aAboveOnceSet >= 0) {
      EXPECT_TRUE(pumpUntil([&] { return aAbove() == bool(c.aAboveOnceSet); }));
    }
    if (c.managedOnly && !managed)
      continue;
    ASSERT_TRUE(bringForward(*c.forwardThen));
    EXPECT_EQ(aAbove(), c.aAboveThen);
  }
}

TEST_F(KyrGraphicsWindowTest, ResizableAndMinimumSizeReachTheSizeHints) {
  Display *display = kyrtest::inputDisplay();
  unsigned long xWindow = KyrPlatformWindow_getXWindow(windowA->platformWindow());
  auto hints = [&] {
    XSizeHints h{};
    long supplied = 0;
    XGetWMNormalHints(display, xWindow, &h, &supplied);
    return h;
  };
  apply(windowA, "[{\"resizable\":false}]");
  XSizeHints fixed = hints();
  EXPECT_TRUE((fixed.flags & PMinSize) && (fixed.flags & PMaxSize));
  EXPECT_EQ(fixed.min_width, fixed.max_width);
  EXPECT_EQ(fixed.min_height, fixed.max_height);
  EXPECT_EQ(windowA->styleMask() & KyrWindowStyle_Resizable, 0u);

  apply(windowA, "[{\"resizable\":true}]");
  XSizeHints free = hints();
  EXPECT_GT(free.max_width, placed_.width);
  EXPECT_EQ(free.min_width, KyrGraphicsWindowMinSize);
  EXPECT_EQ(free.min_height, KyrGraphicsWindowMinSize);
  // Another client asks for less than the smallest size: the window keeps 5 by 5.
  XResizeWindow(display, xWindow, 2, 2);
  XFlush(display);
  EXPECT_TRUE(pumpUntil([&] { return geometryOf(windowA).width == 5 && geometryOf(windowA).height == 5; }))
      << ::testing::PrintToString(geometryOf(windowA));
  KyrPlatformWindow_setFrame(windowA->platformWindow(), {placed_.x, placed_.y, placed_.width, placed_.height});
  EXPECT_TRUE(pumpUntil([&] { return geometryOf(windowA) == placed_; }));
}

// Each cursor shows while the pointer is over the window, also after it left and came back.
TEST_F(KyrGraphicsWindowTest, CursorPropertiesShowOverTheWindow) {
  auto enter = [&] {
    kyrtest::injectMove(placed_.x - 20, placed_.y - 20);
    pumpUntil([] { return false; }, 0.2);
    kyrtest::injectMove(placed_.x + placed_.width / 2, placed_.y + placed_.height / 2);
    pumpUntil([] { return false; }, 0.2);
  };
  apply(windowA, "[{\"cursor\":\"pointer\"}]");
  enter();
  ASSERT_TRUE(pumpUntil([] { return cursorNow().visible; }));
  CursorSeen arrow = cursorNow();
  apply(windowA, "[{\"cursor\":\"none\"}]");
  enter();
  EXPECT_TRUE(pumpUntil([] { return !cursorNow().visible; }));
  apply(windowA, "[{\"cursor\":\"circle\"}]");
  enter();
  EXPECT_TRUE(pumpUntil([] {
    CursorSeen c = cursorNow();
    return c.visible && c.width == 48 && c.height == 48 && c.hotX == 24 && c.hotY == 24;
  }));
  apply(windowA, "[{\"cursor\":\"crosshair\"}]");
  EXPECT_TRUE(pumpUntil([&] {
    CursorSeen c = cursorNow();
    return c.visible && c.width != 48 && c.serial != arrow.serial;
  }));
  EXPECT_EQ(windowA->cursor(), KyrCursor_Crosshair);
}

}  // namespace
