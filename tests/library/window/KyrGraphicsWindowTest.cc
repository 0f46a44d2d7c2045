// The graphics window's menus, shortcuts and properties on the private two-monitor X server,
// bare and on a desktop with a window manager and panels, with keys injected by XTest: Ctrl+F
// full screen and back to the same rectangle, Ctrl+Alt+E recording, Zoom and Cycle Through
// Windows, the cursor, minimum size and resizable properties as X sees them, and the level
// property in the stacking order; the save dialog is handed the program's name as it is,
// whatever characters it has, and the window goes on while it is open; a recording running
// when its window closes, its close is asked or the program's stop begins is saved and named,
// and none starts after; Ctrl+AltGr+E records; a movie saved across file systems is copied off
// the main thread with the stop held, and a failed copy leaves no part of it; a save that does
// not end holds the stop only for its bound; a save beside a file of its name keeps both; a
// recording that can't be saved is kept and an error dialog says where; no dialog opens once a
// stop stands; a dialog nobody answers holds a stop only for a save's bound, then is closed
// and the recording placed; a placing lands where rename flags and links are refused, and a
// copy is synced before the recording goes; a save given up while it moves, copies or renames
// leaves nothing at its destination, or says where the movie went; a forced end names a
// recording left, also one the stop was renaming.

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
#include "tests/library/window/KyrPlacingCalls.h"
#include "tests/library/window/KyrRecordedMovieSupport.h"
#include "tests/library/window/KyrStandInZenity.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using kyrtest::Geometry;
using kyrtest::pumpUntil;
using kyrtest::tapKey;

Geometry geometryOf(KyrGraphicsWindow *window) {
  return kyrtest::windowGeometry(KyrPlatformWindow_getXWindow(window->platformWindow()));
}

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

// Sets an environment variable for its life, then puts back what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char *name, const char *value) : name_(name) {
    const char *before = getenv(name);
    had_ = before != nullptr;
    before_ = before ? before : "";
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_.c_str(), before_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

 private:
  std::string name_, before_;
  bool had_ = false;
};

// The movies (.mov files) in a folder.
std::vector<std::filesystem::path> moviesIn(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> movies;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mov")
      movies.push_back(entry.path());
  return movies;
}

// The newest movie in a folder; empty when there is none.
std::filesystem::path newestMovieIn(const std::filesystem::path &folder) {
  std::filesystem::path newest;
  for (const std::filesystem::path &movie : moviesIn(folder))
    if (newest.empty() || std::filesystem::last_write_time(movie) > std::filesystem::last_write_time(newest))
      newest = movie;
  return newest;
}

// Holds the first open of a file until the test answers, through fanotify's permission events
// (which need CAP_SYS_ADMIN); later opens go through at once. A hold the test does not answer
// within `letThroughAfter` seconds is let through, so that a test whose main thread is caught in
// the open still ends.
class OpenHold {
 public:
  explicit OpenHold(const std::string &path, int letThroughAfter = 15) : letThroughAfter_(letThroughAfter) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0)
      watcher_ = std::thread([this] { watch(); });
  }
  ~OpenHold() {
    answer(true);
    ending_ = true;
    if (watcher_.joinable())
      watcher_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  OpenHold(const OpenHold &) = delete;
  OpenHold &operator=(const OpenHold &) = delete;

  bool works() const { return fd_ >= 0; }
  /// Whether an open waits for the answer now.
  bool holding() const { return holding_; }
  /// Lets the held open through, or makes it fail (EPERM).
  void answer(bool allow) {
    std::lock_guard<std::mutex> lock(mutex_);
    allow_ = allow;
    answered_ = true;
    changed_.notify_all();
  }

 private:
  void watch() {
    bool first = true;
    while (!ending_) {
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
      for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        bool allow = true;
        if (first) {
          first = false;
          holding_ = true;
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait_for(lock, std::chrono::seconds(letThroughAfter_), [this] { return answered_; });
          allow = !answered_ || allow_;
        }
        fanotify_response response{event->fd, static_cast<uint32_t>(allow ? FAN_ALLOW : FAN_DENY)};
        if (write(fd_, &response, sizeof response) < 0) {
          // The process that waited is gone.
        }
        close(event->fd);
        holding_ = false;
      }
    }
  }

  int fd_ = -1;
  int letThroughAfter_;
  std::thread watcher_;
  std::atomic<bool> holding_{false}, ending_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false, allow_ = true;
};

// The program's name, which the movies saved without a dialog begin with.
std::string programName() {
  char *name = KyrApp_getName();
  std::string text = name ? name : "";
  free(name);
  return text;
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

class KyrGraphicsWindowTest : public ::testing::Test {
 protected:
  /// A folder made in /dev/shm for the test, removed however the test ends: where recordings
  /// are made on a file system apart from the working folder's, so that a save copies them.
  struct FolderApart {
    explicit FolderApart(const std::string &suffix)
        : path(std::filesystem::path("/dev/shm") / (folder_.filename().string() + suffix)) {
      std::filesystem::create_directories(path);
    }
    ~FolderApart() { std::filesystem::remove_all(path); }
    /// Whether it is on another file system than the working folder.
    bool apart() const {
      struct stat apartStatus {}, workingStatus {};
      return stat(path.c_str(), &apartStatus) == 0 && stat(folder_.c_str(), &workingStatus) == 0 &&
             apartStatus.st_dev != workingStatus.st_dev;
    }
    const std::filesystem::path path;
  };

  /// A folder of the test's own beside the working folder, on its file system, removed however
  /// the test ends: where recordings are made that a save renames.
  struct FolderBeside {
    explicit FolderBeside(const std::string &suffix) : path(folder_.string() + suffix) {
      std::filesystem::create_directories(path);
    }
    ~FolderBeside() { std::filesystem::remove_all(path); }
    const std::filesystem::path path;
  };

  /// Window A's recording, started as it is made, with a stop to come: a handler counts the
  /// stops, and a stand-in save dialog would answer asked.mov in the working folder. Its end
  /// forgets the stop and takes the handler back.
  struct RecordingAsAStopComes {
    RecordingAsAStopComes() {
      stops = 0;
      KyrEventLoop_setTerminationHandler([] { ++stops; });
      windowA->toggleRecording();
    }
    ~RecordingAsAStopComes() {
      KyrEventLoop_forgetTermination();
      KyrEventLoop_setTerminationHandler(nullptr);
    }
    RecordingAsAStopComes(const RecordingAsAStopComes &) = delete;
    RecordingAsAStopComes &operator=(const RecordingAsAStopComes &) = delete;

    static inline std::atomic<int> stops{0};
    kyrtest::StandInZenity saveDialog{(folder_ / "asked.mov").string()};
  };

  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    // Recordings are saved in the working folder: a fresh one.
    folder_ = std::filesystem::temp_directory_path() / ("KyrGraphicsWindowTest-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    KyrDispatch_setMainThread();
    ASSERT_TRUE(KyrWindowSystem_init());
    windowB = kyrtest::makeGraphicsWindow({1280 + 300, 200, 480, 360});
    windowA = kyrtest::makeGraphicsWindow({100, 120, 480, 360});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    ASSERT_TRUE(windowA && windowB);
    KyrPlatformWindow_makeKey(windowA->platformWindow());
    ASSERT_TRUE(pumpUntil([] { return kyrtest::focusedWindow() == KyrPlatformWindow_getXWindow(windowA->platformWindow()); }));
    placed_ = geometryOf(windowA);
  }

  static KyrGraphicsWindow *windowA, *windowB;
  static std::filesystem::path folder_;
  Geometry placed_;
};

KyrGraphicsWindow *KyrGraphicsWindowTest::windowA, *KyrGraphicsWindowTest::windowB;
std::filesystem::path KyrGraphicsWindowTest::folder_;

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
  struct Case {
    const char *what;
    bool dialog;
  } cases[] = {{"through the file dialog", true}, {"without zenity", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "chosen.mov";
    std::optional<kyrtest::StandInZenity> saveDialog;
    std::optional<ScopedVariable> noZenity;
    if (c.dialog)
      saveDialog.emplace(chosen.string());
    else
      noZenity.emplace("PATH", "/nonexistent");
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

// The save dialog is waited for off the main thread: while it is open the window takes keys
// (Ctrl+F to full screen and back) and a stop waits; once it answers, the movie is where it
// said and the stop that waited is carried out.
TEST_F(KyrGraphicsWindowTest, TheWindowGoesOnWhileTheSaveDialogIsOpenAndAStopWaitsForIt) {
  static std::atomic<int> stops{0};
  KyrEventLoop_setTerminationHandler([] { ++stops; });
  const std::filesystem::path chosen = folder_ / "held.mov";
  kyrtest::StandInZenity saveDialog(chosen.string(), 30);
  windowA->toggleRecording();
  ASSERT_NE(windowA->recorder(), nullptr);
  windowA->toggleRecording();
  ASSERT_FALSE(saveDialog.answered()) << "stopping the recording waited for the dialog";
  EXPECT_TRUE(pumpUntil([&] { return saveDialog.holding(); }));
  tapKey(KEY_F, {KEY_LEFTCTRL});
  EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); }));
  tapKey(KEY_F, {KEY_LEFTCTRL});
  EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }))
      << ::testing::PrintToString(geometryOf(windowA)) << " for " << ::testing::PrintToString(placed_)
      << (windowA->isFullScreen() ? ", still full screen" : "");

  KyrEventLoop_requestTermination();
  bool queuedAfter = false;
  dispatch_async(dispatch_get_main_queue(), [&] { queuedAfter = true; });
  EXPECT_TRUE(pumpUntil([&] { return queuedAfter; }));
  EXPECT_EQ(stops, 0) << "the stop did not wait for the dialog";
  EXPECT_TRUE(saveDialog.holding());
  EXPECT_TRUE(pumpUntil([&] { return saveDialog.release(); }));
  EXPECT_TRUE(pumpUntil([] { return stops == 1; })) << "the stop that waited was not carried out";
  EXPECT_TRUE(std::filesystem::exists(chosen));
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_forgetTermination();
  KyrEventLoop_setTerminationHandler(nullptr);
  std::filesystem::remove(chosen);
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
  ASSERT_TRUE(pumpUntil([&] { return recording.stops == 1; }));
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

// Once a stop stands, even one that still waits (held here), a recording stopped with Ctrl+Alt+E
// opens no save dialog: nothing would wait for its answer. It is placed as the stop places
// recordings, and one line names it.
TEST_F(KyrGraphicsWindowTest, ARecordingStoppedWhileAStopWaitsOpensNoDialog) {
  namespace fs = std::filesystem;
  RecordingAsAStopComes recording;
  ASSERT_NE(windowA->recorder(), nullptr);
  KyrTestLogCapture log;
  KyrEventLoop_disableTermination();
  KyrEventLoop_requestTermination();
  windowA->toggleRecording();
  EXPECT_EQ(windowA->recorder(), nullptr);
  KyrDispatch_drainMainQueue(0.2);
  EXPECT_EQ(recording.stops, 0) << "the stop did not wait";
  KyrEventLoop_enableTermination();
  EXPECT_TRUE(pumpUntil([&] { return recording.stops == 1; }));
  log.stop();
  EXPECT_TRUE(recording.saveDialog.arguments().empty()) << "a dialog was opened";
  std::vector<fs::path> saved = moviesIn(folder_);
  ASSERT_EQ(saved.size(), 1u) << log.all();
  EXPECT_EQ(log.count("The recording was stopped while the program stops: saved the recording to " +
                      saved[0].string()),
            1u)
      << log.all();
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
    EXPECT_NE(kyrtest::commandOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" +
                                     saved.string() + "'").find("mov"), std::string::npos);
    fs::remove(saved);
    fs::remove_all(c.temporary);
  }
}

// Where the temporary folder is on another file system, the saved movie is copied off the main
// thread: while the copy waits (its open held), the window takes keys (Ctrl+F to full screen
// and back) and a stop waits; once the copy ends the stop is carried out. A copy that fails
// after it has written a part of the movie (the disk full: here the process's file size
// limit, half the movie's size) leaves nothing at the chosen name, not even that part, and
// the lines say where the movie is; no error dialog opens, since a stop stands.
TEST_F(KyrGraphicsWindowTest, AMovieCopiedToAnotherFileSystemIsCopiedOffTheMainThread) {
  namespace fs = std::filesystem;
  const FolderApart apart("-copy");
  const fs::path &temporary = apart.path;
  if (!apart.apart()) {
    GTEST_SKIP() << "machine lacks: a file system apart from the working folder's: " << temporary << " is on it";
  }
  struct Case {
    const char *what;
    bool dialog, copies;
  } cases[] = {{"through the file dialog", true, true},
               {"without zenity", false, true},
               {"a copy that fails", true, false}};
  static std::atomic<int> stops{0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "copied.mov";
    std::optional<kyrtest::StandInZenity> dialogs;
    std::optional<ScopedVariable> noZenity;
    if (c.dialog)
      dialogs.emplace(chosen.string());
    else
      noZenity.emplace("PATH", "/nonexistent");
    {
      ScopedVariable recordHere("TMPDIR", temporary.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    // The hold is in place before the recording stops: without a dialog the copy begins at once.
    ASSERT_EQ(moviesIn(temporary).size(), 1u);
    const fs::path recording = moviesIn(temporary).front();
    OpenHold hold(recording.string());
    if (!hold.works()) {
      windowA->toggleRecording();
      GTEST_SKIP() << "machine lacks: fanotify's permission events";
    }
    KyrTestLogCapture log;
    stops = 0;
    KyrEventLoop_setTerminationHandler([] { ++stops; });
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return hold.holding(); })) << "the copy did not begin";

    tapKey(KEY_F, {KEY_LEFTCTRL});
    EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); }));
    tapKey(KEY_F, {KEY_LEFTCTRL});
    EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }));
    EXPECT_TRUE(hold.holding()) << "the main thread was caught in the copy";
    KyrEventLoop_requestTermination();
    bool queuedAfter = false;
    dispatch_async(dispatch_get_main_queue(), [&] { queuedAfter = true; });
    EXPECT_TRUE(pumpUntil([&] { return queuedAfter; }));
    EXPECT_EQ(stops, 0) << "the stop did not wait for the copy";

    // The copy fails once it has written half the movie.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    sighandler_t signalBefore = signal(SIGXFSZ, SIG_IGN);
    if (!c.copies) {
      struct rlimit full = before;
      full.rlim_cur = static_cast<rlim_t>(fs::file_size(recording) / 2);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    hold.answer(true);
    EXPECT_TRUE(pumpUntil([] { return stops == 1; })) << "the stop that waited was not carried out";
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, signalBefore);
    log.stop();
    std::vector<fs::path> saved = moviesIn(folder_);
    for (const auto &entry : fs::directory_iterator(folder_))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a part-copy was left: " << entry.path();
    if (c.copies) {
      ASSERT_EQ(saved.size(), 1u);
      if (c.dialog) {
        EXPECT_EQ(saved[0], chosen);
      }
      EXPECT_FALSE(fs::exists(recording));
      EXPECT_EQ(log.count("Saved the recording to " + saved[0].string()), 1u) << log.all();
      fs::remove(saved[0]);
    } else {
      EXPECT_TRUE(saved.empty()) << "something was left in the folder";
      EXPECT_FALSE(fs::exists(chosen)) << "a part of the movie was left at the chosen name";
      EXPECT_TRUE(fs::exists(recording)) << "the recording was lost";
      EXPECT_EQ(log.count("Error: Couldn't move the recording to " + chosen.string() + " ("), 1u) << log.all();
      EXPECT_EQ(log.count("it stays at " + recording.string()), 1u) << log.all();
      // A stop stands: no error dialog; the stop's placing, not moved across file systems, says so.
      EXPECT_EQ(log.count("The save failed while the program stops: the recording is at " + recording.string()), 1u)
          << log.all();
      EXPECT_NE(dialogs->arguments().at(0), "--error") << "an error dialog opened while the program stops";
    }
    KyrEventLoop_forgetTermination();
    KyrEventLoop_setTerminationHandler(nullptr);
  }
}

// A save that does not end (its copy caught in a file system that does not answer: here the
// recording's open held) holds a stop only for its bound: then the stop goes on in order, the
// part-copy is removed and one line says where the movie stays, where it was recorded.
TEST_F(KyrGraphicsWindowTest, ASaveThatDoesNotEndHoldsTheStopOnlyForItsBound) {
  namespace fs = std::filesystem;
  const FolderApart apart("-stuck");
  const fs::path &temporary = apart.path;
  if (!apart.apart()) {
    GTEST_SKIP() << "machine lacks: a file system apart from the working folder's: " << temporary << " is on it";
  }
  struct Case {
    const char *what;
    bool dialog;
  } cases[] = {{"through the file dialog", true}, {"without zenity", false}};
  static std::atomic<int> stops{0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "stuck.mov";
    // Where the movie was to go, as far as the test knows it: without a dialog the time names it.
    const std::string savedTo = c.dialog ? chosen.string() : (folder_ / programName()).string() + " ";
    const std::string partBegins = "." + (c.dialog ? chosen.filename().string() + "." : programName() + " ");
    std::optional<kyrtest::StandInZenity> dialogs;
    std::optional<ScopedVariable> noZenity;
    if (c.dialog)
      dialogs.emplace(chosen.string());
    else
      noZenity.emplace("PATH", "/nonexistent");
    // The recordings of the cases before stay where they were recorded.
    const std::vector<fs::path> before = moviesIn(temporary);
    {
      ScopedVariable recordHere("TMPDIR", temporary.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    fs::path recording;
    for (const fs::path &movie : moviesIn(temporary))
      if (std::find(before.begin(), before.end(), movie) == before.end())
        recording = movie;
    if (recording.empty())
      windowA->toggleRecording();
    ASSERT_FALSE(recording.empty());
    // Held far longer than the save's bound: the copy never ends while the test looks.
    OpenHold hold(recording.string(), 120);
    if (!hold.works()) {
      windowA->toggleRecording();
      GTEST_SKIP() << "machine lacks: fanotify's permission events";
    }
    auto partCopies = [&] {
      int found = 0;
      for (const auto &entry : fs::directory_iterator(folder_))
        found += entry.path().filename().string().starts_with(partBegins);
      return found;
    };
    KyrTestLogCapture log;
    stops = 0;
    KyrEventLoop_setTerminationHandler([] { ++stops; });
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return hold.holding(); })) << "the copy did not begin";
    EXPECT_EQ(partCopies(), 1);

    KyrEventLoop_requestTermination();
    EXPECT_TRUE(pumpUntil([] { return stops == 1; }, 60)) << "the stop waited for the save past its bound";
    EXPECT_TRUE(hold.holding()) << "the copy ended: the test shows nothing";
    log.stop();
    EXPECT_EQ(log.count("The stop waits for the save of the recording at " + recording.string() + " to " + savedTo),
              1u)
        << log.all();
    EXPECT_EQ(log.count("the recording stays at " + recording.string()), 1u) << log.all();
    EXPECT_TRUE(pumpUntil([&] { return partCopies() == 0; })) << "the part-copy was left";
    EXPECT_TRUE(fs::exists(recording)) << "the recording was lost";
    EXPECT_TRUE(moviesIn(folder_).empty());
    EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
    KyrEventLoop_forgetTermination();
    KyrEventLoop_setTerminationHandler(nullptr);
    hold.answer(true);
  }
}

// A movie saved where a file of its name is (a recording saved in the same second) gets a
// name of its own beside it, "<name> 2.mov": without a dialog, copied across file systems,
// and placed by the stop.
TEST_F(KyrGraphicsWindowTest, ASaveBesideAFileOfTheSameNameKeepsBoth) {
  namespace fs = std::filesystem;
  const FolderApart beside("-beside");
  const fs::path &across = beside.path;
  ScopedVariable noZenity("PATH", "/nonexistent");
  struct Case {
    const char *what;
    const char *recordIn;  // TMPDIR; NULL: as it is
    bool byTheStop;
  } cases[] = {{"a save without zenity", nullptr, false},
               {"a copy across file systems", across.c_str(), false},
               {"the stop's placing", nullptr, true}};
  static std::atomic<int> stops{0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The names the save may take, one a second, each taken by an earlier recording.
    std::set<fs::path> earlier;
    time_t now = time(nullptr);
    for (time_t second = now - 1; second <= now + 30; ++second) {
      struct tm local;
      localtime_r(&second, &local);
      char stamp[32];
      strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
      fs::path taken = folder_ / (programName() + " " + stamp + ".mov");
      std::ofstream(taken) << "an earlier recording";
      earlier.insert(taken);
    }
    {
      std::optional<ScopedVariable> recordHere;
      if (c.recordIn)
        recordHere.emplace("TMPDIR", c.recordIn);
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    KyrTestLogCapture log;
    if (c.byTheStop) {
      stops = 0;
      KyrEventLoop_setTerminationHandler([] { ++stops; });
      KyrEventLoop_requestTermination();
      EXPECT_TRUE(pumpUntil([] { return stops == 1; }));
      KyrEventLoop_forgetTermination();
      KyrEventLoop_setTerminationHandler(nullptr);
    } else {
      windowA->toggleRecording();
      EXPECT_TRUE(pumpUntil([&] { return log.contains("Saved the recording to "); })) << log.all();
    }
    log.stop();
    std::vector<fs::path> added;
    for (const fs::path &movie : moviesIn(folder_))
      if (!earlier.count(movie))
        added.push_back(movie);
    for (const fs::path &taken : earlier) {
      std::ifstream file(taken);
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "an earlier recording") << taken << " was replaced";
      fs::remove(taken);
    }
    ASSERT_EQ(added.size(), 1u) << log.all();
    EXPECT_TRUE(added[0].filename().string().ends_with(" 2.mov")) << added[0];
    EXPECT_GT(fs::file_size(added[0]), 0u);
    EXPECT_EQ(log.count(added[0].string()), 1u) << log.all();
    fs::remove(added[0]);
  }
}

// A recording that can't be moved where the save dialog says (a folder that isn't there) is
// kept where it was recorded, and an error dialog says so, its text as markup.
TEST_F(KyrGraphicsWindowTest, ARecordingThatCantBeSavedStaysAndAnErrorDialogSaysWhere) {
  namespace fs = std::filesystem;
  const fs::path chosen = folder_ / "missing" / "take <1> & 2.mov";
  kyrtest::StandInZenity dialogs(chosen.string());
  windowA->toggleRecording();
  ASSERT_NE(windowA->recorder(), nullptr);
  windowA->toggleRecording();
  ASSERT_EQ(windowA->recorder(), nullptr);
  // The dialogs run off the main thread: the save dialog, then the error dialog.
  ASSERT_TRUE(pumpUntil([&] {
    std::vector<std::string> last = dialogs.arguments();
    return !last.empty() && last[0] == "--error" && dialogs.answered();
  }));

  const std::vector<std::string> arguments = dialogs.arguments();  // the last dialog's
  ASSERT_EQ(arguments.size(), 3u) << ::testing::PrintToString(arguments);
  EXPECT_EQ(arguments[0], "--error");
  EXPECT_EQ(arguments[1], "--title=Save Movie");
  const std::string said = "--text=The movie couldn't be saved to " + (folder_ / "missing").string() +
                           "/take &lt;1&gt; &amp; 2.mov (No such file or directory). It is kept at ";
  ASSERT_EQ(arguments[2].compare(0, said.size(), said), 0) << arguments[2];
  ASSERT_EQ(arguments[2].back(), '.') << arguments[2];
  const fs::path kept = arguments[2].substr(said.size(), arguments[2].size() - said.size() - 1);
  EXPECT_EQ(kept.extension(), ".mov");
  ASSERT_TRUE(fs::exists(kept)) << "the recording was lost: " << kept;
  EXPECT_GT(fs::file_size(kept), 0u);
  fs::remove(kept);
}

// A dialog nobody answers holds a stop for the save's bound at most: then it is closed (its
// process ended) and the recording is placed as the stop places recordings, into the working
// folder, and one line names it there, whole. The save dialog, and the error dialog of a save
// that failed, both open when the stop is asked for.
TEST_F(KyrGraphicsWindowTest, AStopClosesADialogNobodyAnswersAndPlacesTheRecording) {
  namespace fs = std::filesystem;
  const FolderBeside recordings("-unanswered");
  // Every dialog waits; the first, once let go, answers a folder that isn't there.
  const fs::path chosen = folder_ / "missing" / "failed.mov";
  kyrtest::StandInZenity dialogs(chosen.string(), 60);
  struct Case {
    const char *what;
    const char *said;
    fs::path recording;
    long dialog;
  } cases[] = {{"the error dialog", "The program stopped while the save's error dialog was open: ", {}, 0},
               {"the save dialog", "The program stopped while the save dialog was open: ", {}, 0}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      ScopedVariable recordHere("TMPDIR", recordings.path.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    c.recording = newestMovieIn(recordings.path);
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] {
      std::vector<std::string> last = dialogs.arguments();
      return !last.empty() && last[0] == "--file-selection" && dialogs.holding();
    })) << "no save dialog";
    if (&c == &cases[0]) {
      ASSERT_TRUE(pumpUntil([&] { return dialogs.release(); }));
      ASSERT_TRUE(pumpUntil([&] {
        std::vector<std::string> last = dialogs.arguments();
        return !last.empty() && last[0] == "--error" && dialogs.holding();
      })) << "no error dialog";
    }
    ASSERT_TRUE(pumpUntil([&] { return dialogs.lastRun() > 0 && dialogs.lastRun() != cases[0].dialog; }));
    c.dialog = dialogs.lastRun();
  }
  KyrTestLogCapture log;
  static std::atomic<int> stops{0};
  stops = 0;
  KyrEventLoop_setTerminationHandler([] { ++stops; });
  KyrEventLoop_requestTermination();
  // The stop's grace and the save's bound.
  EXPECT_TRUE(pumpUntil([] { return stops == 1; }, 10)) << "a dialog held the stop past the save's bound";
  log.stop();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(pumpUntil([&] { return !kyrtest::StandInZenity::running(c.dialog); })) << "the dialog was left open";
    const std::string line = c.said + std::string("saved the recording to ");
    ASSERT_EQ(log.count(line), 1u) << log.all();
    std::vector<std::string> lines = log.lines();
    const std::string said = *std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.find(line) != std::string::npos;
    });
    std::string path = said.substr(said.find(line) + line.size());
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
      path.pop_back();
    const fs::path saved = path;
    EXPECT_EQ(saved.parent_path(), folder_);
    EXPECT_TRUE(saved.filename().string().starts_with(programName() + " ")) << saved;
    EXPECT_NE(kyrtest::commandOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" +
                                     saved.string() + "'").find("mov"), std::string::npos);
    EXPECT_FALSE(fs::exists(c.recording)) << "the recording stayed in the temporary folder";
    fs::remove(saved);
  }
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_forgetTermination();
  KyrEventLoop_setTerminationHandler(nullptr);
}

// Where the file system takes no rename flags (RENAME_NOREPLACE fails with EINVAL) and links
// succeed, are refused or the name is taken, a recording still lands, never over an earlier
// file (then "<name> 2.mov"), whole and with its permissions, at the place its line names,
// and no hidden part is left: saved without a dialog, copied across file systems and placed
// by the stop.
TEST_F(KyrGraphicsWindowTest, APlacingWhereRenameFlagsOrLinksAreRefusedLandsBesideEarlierFiles) {
  namespace fs = std::filesystem;
  const FolderApart apartFolder("-share");
  const FolderBeside besideFolder("-share");
  struct Share {
    const char *what;
    int linkError;  // 0: link as it is
    bool nameTaken;
  } shares[] = {{"a link succeeds", 0, false},
                {"a link finds the name taken", 0, true},
                {"links are not offered (ENOSYS)", ENOSYS, true},
                {"links are refused (EPERM)", EPERM, true}};
  struct Way {
    const char *what;
    bool across, byTheStop;
  } ways[] = {{"a save without the dialog", false, false},
              {"a copy across file systems", true, false},
              {"the stop's placing", false, true}};
  static std::atomic<int> stops{0};
  for (const Share &share : shares)
    for (const Way &way : ways) {
      SCOPED_TRACE(std::string(share.what) + ", " + way.what);
      if (way.across && !apartFolder.apart())
        continue;  // the machine has no file system apart from the working folder's
      // The names the save may take, one a second, each taken by an earlier recording.
      std::set<fs::path> earlier;
      if (share.nameTaken) {
        time_t now = time(nullptr);
        for (time_t second = now - 1; second <= now + 30; ++second) {
          struct tm local;
          localtime_r(&second, &local);
          char stamp[32];
          strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
          fs::path taken = folder_ / (programName() + " " + stamp + ".mov");
          std::ofstream(taken) << "an earlier recording";
          earlier.insert(taken);
        }
      }
      const fs::path &recordIn = way.across ? apartFolder.path : besideFolder.path;
      {
        ScopedVariable recordHere("TMPDIR", recordIn.c_str());
        windowA->toggleRecording();
      }
      ASSERT_NE(windowA->recorder(), nullptr);
      const fs::path recording = newestMovieIn(recordIn);
      const fs::perms recorded = fs::status(recording).permissions();
      KyrTestLogCapture log;
      std::optional<ScopedVariable> noZenity;
      noZenity.emplace("PATH", "/nonexistent");
      KyrPlacingCalls_setShare(true, share.linkError);
      KyrPlacingCalls_noteSyncsAndRemovals(true);
      if (way.byTheStop) {
        stops = 0;
        KyrEventLoop_setTerminationHandler([] { ++stops; });
        KyrEventLoop_requestTermination();
        EXPECT_TRUE(pumpUntil([] { return stops == 1; }));
        KyrEventLoop_forgetTermination();
        KyrEventLoop_setTerminationHandler(nullptr);
      } else {
        windowA->toggleRecording();
        EXPECT_TRUE(pumpUntil([&] { return log.contains("Saved the recording to ") || log.contains("Error: "); }))
            << log.all();
      }
      KyrPlacingCalls_setShare(false, 0);
      const std::vector<std::string> calls = KyrPlacingCalls_syncsAndRemovals();
      KyrPlacingCalls_noteSyncsAndRemovals(false);
      noZenity.reset();
      log.stop();
      std::vector<fs::path> added;
      for (const fs::path &movie : moviesIn(folder_))
        if (!earlier.count(movie))
          added.push_back(movie);
      for (const fs::path &taken : earlier) {
        std::ifstream file(taken);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "an earlier recording") << taken << " was replaced";
        fs::remove(taken);
      }
      for (const auto &entry : fs::directory_iterator(folder_))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden part was left: " << entry.path();
      ASSERT_EQ(added.size(), 1u) << log.all();
      EXPECT_EQ(added[0].filename().string().ends_with(" 2.mov"), share.nameTaken) << added[0];
      EXPECT_EQ(log.count(added[0].string()), 1u) << log.all();
      EXPECT_NE(kyrtest::commandOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" +
                                       added[0].string() + "'").find("mov"), std::string::npos)
          << "not whole: " << added[0];
      EXPECT_EQ(fs::status(added[0]).permissions(), recorded) << "its permissions changed: " << added[0];
      EXPECT_FALSE(fs::exists(recording)) << "the recording stayed in the temporary folder";
      if (way.across) {
        // The copy (synced under its hidden name, before its rename), and the folder that names
        // it, are on the disk before the recording goes.
        auto at = [&calls](const std::string &call) {
          return std::find_if(calls.begin(), calls.end(), [&](const std::string &made) {
                   return made.starts_with(call);
                 }) - calls.begin();
        };
        const auto removed = at("remove " + recording.string());
        EXPECT_LT(removed, calls.size()) << ::testing::PrintToString(calls);
        EXPECT_LT(at("sync " + (folder_ / ".").string()), removed) << ::testing::PrintToString(calls);
        EXPECT_LT(std::find(calls.begin(), calls.end(), "sync " + folder_.string()) - calls.begin(), removed)
            << ::testing::PrintToString(calls);
      }
      fs::remove(added[0]);
    }
}

// A save given up by the stop while it copies (the recording's open held) or while it renames
// its copy into place (the rename held): once the stop has run, nothing hidden or partial is
// left where the movie was to go, even where removing the part takes a while, and the one line
// about the recording, that it stays where it was recorded, is still true once the held call
// returns. A move of the recording itself that the stop gave up and that still ends says where
// the movie is then.
TEST_F(KyrGraphicsWindowTest, ASaveGivenUpInAnyPhaseLeavesNothingAtItsDestination) {
  namespace fs = std::filesystem;
  const FolderApart apart("-given-up");
  const FolderBeside beside("-given-up");
  if (!apart.apart()) {
    GTEST_SKIP() << "machine lacks: a file system apart from the working folder's: " << apart.path << " is on it";
  }
  ScopedVariable noZenity("PATH", "/nonexistent");
  const std::string hidden = (folder_ / ".").string();
  auto leftAtTheDestination = [&] {
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(folder_))
      left.push_back(entry.path().filename().string());
    return left;
  };
  // One save of each, all waiting at once, given up by one stop.
  struct Case {
    const char *what;
    bool moving;      // recorded beside the working folder: the save is one rename
    bool renaming;
    bool plainShare;  // no rename flags, no links: the rename goes over an empty file that took the name
    fs::path recording;
  } cases[] = {{"while it moves the recording", true, true, false, {}},
               {"while it copies", false, false, false, {}},
               {"while it renames its copy into place", false, true, false, {}},
               {"while it renames its copy over the name it took", false, true, true, {}}};
  KyrPlacingCalls_holdRenamesOf(hidden);
  KyrPlacingCalls_holdRenamesOf((beside.path / "").string());
  KyrPlacingCalls_slowRemovalsOf(hidden);
  std::optional<OpenHold> openHeld;
  KyrTestLogCapture log;
  int renamesHeld = 0;
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path &recordIn = c.moving ? beside.path : apart.path;
    {
      ScopedVariable recordHere("TMPDIR", recordIn.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    c.recording = newestMovieIn(recordIn);
    if (!c.renaming) {
      openHeld.emplace(c.recording.string(), 120);
      if (!openHeld->works()) {
        windowA->toggleRecording();
        KyrPlacingCalls_release();
        KyrPlacingCalls_slowRemovalsOf("");
        GTEST_SKIP() << "machine lacks: fanotify's permission events";
      }
    }
    // A rename held already waits on, whatever the share says from now on.
    KyrPlacingCalls_setShare(c.plainShare, c.plainShare ? EPERM : 0);
    windowA->toggleRecording();
    renamesHeld += c.renaming;
    ASSERT_TRUE(pumpUntil([&] { return c.renaming ? KyrPlacingCalls_renamesHeld() == renamesHeld : openHeld->holding(); }))
        << "the save did not reach the held call";
  }
  static std::atomic<int> stops{0};
  static std::vector<std::string> atTheStop;
  stops = 0;
  KyrEventLoop_setTerminationHandler([&] {
    atTheStop = leftAtTheDestination();
    ++stops;
  });
  KyrEventLoop_requestTermination();
  EXPECT_TRUE(pumpUntil([] { return stops == 1; }, 30));
  EXPECT_TRUE(atTheStop.empty()) << "left where the movies were to go when the stop ran: "
                                 << ::testing::PrintToString(atTheStop);
  // The held calls return: they change nothing that the lines said.
  KyrPlacingCalls_release();
  openHeld->answer(true);
  EXPECT_TRUE(pumpUntil([&] { return KyrPlacingCalls_renamesHeld() == 0; }));
  EXPECT_TRUE(pumpUntil([&] { return log.contains("has ended after all"); })) << log.all();
  KyrDispatch_drainMainQueue(0.2);
  KyrPlacingCalls_slowRemovalsOf("");
  KyrPlacingCalls_setShare(false, 0);
  log.stop();
  // Only the moved recording, where its last line says.
  const std::vector<fs::path> moved = moviesIn(folder_);
  EXPECT_EQ(leftAtTheDestination().size(), 1u) << ::testing::PrintToString(leftAtTheDestination());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(log.count("The move of the recording that the stop gave up has ended after all: the recording is at " +
                      moved[0].string() + ", no longer at " + cases[0].recording.string()),
            1u)
      << log.all();
  EXPECT_FALSE(fs::exists(cases[0].recording));
  fs::remove(moved[0]);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(log.count("the recording stays at " + c.recording.string() +
                        (c.moving ? " (unless the move it waits for still ends)." : ".")),
              1u)
        << log.all();
    if (c.moving)
      continue;
    EXPECT_TRUE(fs::exists(c.recording)) << "the recording was lost";
    EXPECT_EQ(log.count(c.recording.string()), 2u) << log.all();  // the stop's wait, and where it stays
  }
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrEventLoop_forgetTermination();
  KyrEventLoop_setTerminationHandler(nullptr);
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

// A stop that is cut short after its grace (here the main thread never takes the request, so
// the recording is not finished) names the recording it leaves, where it is, and says what
// the stop waited for.
TEST(KyrRecordingAtAForcedEnd, TheLineNamesTheRecordingLeftBehind) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  namespace fs = std::filesystem;
  // The child runs this test again from its start: it takes the parent's folder.
  const char *given = getenv("HALCYRA_TEST_FORCED_END_FOLDER");
  const fs::path temporary =
      given ? fs::path(given) : fs::temp_directory_path() / ("KyrRecordingAtAForcedEnd-" + std::to_string(getpid()));
  fs::create_directories(temporary);
  setenv("HALCYRA_TEST_FORCED_END_FOLDER", temporary.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TMPDIR", temporary.c_str(), 1);
        KyrDispatch_setMainThread();
        if (!KyrWindowSystem_init())
          _exit(8);
        KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({100, 120, 320, 240});
        window->toggleRecording();
        if (!window->recorder())
          _exit(7);
        KyrEventLoop_setTerminationGrace(0.5);
        KyrEventLoop_requestTermination();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        _exit(9);
      },
      ::testing::ExitedWithCode(0),
      "it waited for the main thread, which had not taken the request.*ending without an orderly stop.*"
      "The program ended while the recording at " + temporary.string() + "/[-0-9A-F]+\\.mov was still being recorded");
  unsetenv("HALCYRA_TEST_FORCED_END_FOLDER");
  fs::remove_all(temporary);
}

// A stop whose placing of a running recording does not end (the working folder on a share
// that died) is cut short after its grace, and its line names the recording and where it was
// being moved.
TEST(KyrRecordingAtAForcedEnd, TheLineNamesTheRecordingTheStopWasMoving) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  const char *stallfs = getenv("HALCYRA_E2E_STALLFS");
  ASSERT_NE(stallfs, nullptr) << "run through ctest (HALCYRA_E2E_STALLFS: the stalling share)";
  if (access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "machine lacks: a FUSE device (/dev/fuse)";
  namespace fs = std::filesystem;
  // The child runs this test again from its start: it takes the parent's share.
  const char *given = getenv("HALCYRA_TEST_DEAD_SHARE");
  const fs::path base =
      given ? fs::path(given) : fs::temp_directory_path() / ("KyrRecordingAtAForcedEndShare-" + std::to_string(getpid()));
  const fs::path share = base / "share", working = share / "working", rules = base / "rules";
  const fs::path temporary = base / "temporary";
  pid_t daemon = 0;
  if (!given) {
    fs::create_directories(base / "source" / "working");
    fs::create_directories(share);
    fs::create_directories(temporary);
    std::ofstream(rules).flush();
    std::string source = (base / "source").string(), rulesPath = rules.string(), mount = share.string();
    // The rename that waits fails after the cap: the forced end's process ends then.
    const char *argv[] = {stallfs, "--cap", "10", source.c_str(), rulesPath.c_str(), mount.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&daemon, stallfs, nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(working) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setenv("HALCYRA_TEST_DEAD_SHARE", base.c_str(), 1);
  }
  // Unmounted and removed however the parent's test ends.
  auto unmount = [&] {
    std::ofstream(rules).flush();
    std::string command = "fusermount3 -u -z '" + share.string() + "' 2>/dev/null";
    if (system(command.c_str()) != 0) {
      // Not mounted: nothing to do.
    }
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
    unsetenv("HALCYRA_TEST_DEAD_SHARE");
    fs::remove_all(base);
  };
  std::unique_ptr<decltype(unmount), void (*)(decltype(unmount) *)> unmountAtEnd(&unmount, [](decltype(unmount) *u) { (*u)(); });
  if (!fs::exists(working))
    GTEST_SKIP() << "machine lacks: a FUSE mount of its own (the stalling share was not mounted)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TMPDIR", temporary.c_str(), 1);
        if (chdir(working.c_str()) != 0)
          _exit(6);
        KyrDispatch_setMainThread();
        if (!KyrWindowSystem_init())
          _exit(8);
        KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({100, 120, 320, 240});
        window->toggleRecording();
        if (!window->recorder())
          _exit(7);
        std::ofstream(rules) << "dead all\n";
        KyrEventLoop_setTerminationGrace(0.5);
        KyrEventLoop_requestTermination();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
          KyrDispatch_drainMainQueue(0.05);
        _exit(9);
      },
      ::testing::ExitedWithCode(0),
      "ending without an orderly stop.*The program ended while the recording at " + temporary.string() +
          "/[-0-9A-F]+\\.mov was being moved to " + working.string() + "/");
}

// The child of the next test, run from a program file of an awkward name: records a window
// and stops, which asks where to save the movie. Disabled: only that test runs it.
TEST(KyrMovieSaveDialog, DISABLED_RecordsAndAsksWhereToSave) {
  ASSERT_NE(getenv("HALCYRA_TEST_SAVE_DIALOG"), nullptr) << "run by TheProgramsNameReachesTheDialogAsOneArgument";
  KyrDispatch_setMainThread();
  ASSERT_TRUE(KyrWindowSystem_init());
  KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({100, 120, 320, 240});
  ASSERT_NE(window, nullptr);
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  window->toggleRecording();
  EXPECT_EQ(window->recorder(), nullptr);
  // Termination is held off until the movie is where the dialog says.
  EXPECT_TRUE(pumpUntil([] { return !KyrEventLoop_isTerminationDisabled(); }));
}

// A program whose name has a quote, a command substitution and blanks: the save dialog gets
// the proposed file name as one argument, nothing in it is run, and the movie is moved to the
// path the dialog answers.
TEST(KyrMovieSaveDialog, TheProgramsNameReachesTheDialogAsOneArgument) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("KyrMovieSaveDialog-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string name = "Movie's $(touch ran) 'take";
  fs::path program = folder / name;
  fs::copy_file("/proc/self/exe", program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path answer = folder / "saved.mov";
  kyrtest::StandInZenity saveDialog(answer.string());

  std::vector<std::string> environment{"HALCYRA_TEST_SAVE_DIALOG=1"};
  for (char **variable = environ; *variable; ++variable)
    environment.push_back(*variable);
  std::vector<char *> envp;
  for (std::string &variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string programPath = program.string();
  std::string filter = "--gtest_filter=KyrMovieSaveDialog.DISABLED_RecordsAndAsksWhereToSave";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char *argv[] = {programPath.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());  // where a command would run
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, programPath.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording child failed";

  const std::vector<std::string> expected{"--file-selection", "--save", "--confirm-overwrite",
                                          "--title=Save Movie", "--file-filter=*.mov",
                                          "--filename=" + name + ".mov"};
  EXPECT_EQ(saveDialog.arguments(), expected);
  EXPECT_FALSE(fs::exists(folder / "ran")) << "a command in the program's name was run";
  EXPECT_TRUE(fs::exists(answer)) << "the movie is not where the dialog said";
  fs::remove_all(folder);
}

}  // namespace
