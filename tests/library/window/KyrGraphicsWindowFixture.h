#pragma once
// What the graphics window's tests and a recording's save tests share: two graphics windows on
// the private two-monitor X server (window A has the keyboard focus), a fresh working folder,
// folders for recordings beside it and apart from its file system, the stops a termination
// request carries out counted, environment variables set for a while, opens held, and the
// movies a folder holds.

#include "library/KyrGraphicsWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/library/window/KyrRecordedMovieSupport.h"
#include "tests/library/window/KyrStandInZenity.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"

namespace kyrtest {

inline Geometry geometryOf(KyrGraphicsWindow *window) {
  return kyrtest::windowGeometry(KyrPlatformWindow_getXWindow(window->platformWindow()));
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
inline std::vector<std::filesystem::path> moviesIn(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> movies;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mov")
      movies.push_back(entry.path());
  return movies;
}

// The newest movie in a folder; empty when there is none.
inline std::filesystem::path newestMovieIn(const std::filesystem::path &folder) {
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
inline std::string programName() {
  char *name = KyrApp_getName();
  std::string text = name ? name : "";
  free(name);
  return text;
}

// Where a save asks: a stand-in save dialog that answers `answer` (an empty one: the dialog's
// Cancel), or, without a dialog, no zenity at all (a PATH without it), for its life.
struct SaveAsking {
  SaveAsking(bool dialog, const std::string &answer) {
    if (dialog)
      saveDialog.emplace(answer);
    else
      noZenity.emplace("PATH", "/nonexistent");
  }

  std::optional<StandInZenity> saveDialog;
  std::optional<ScopedVariable> noZenity;
};

// The names a save without a dialog may take in the half minute to come in `folder` ("<program>
// <date> <time>.mov", one a second), each taken by an earlier recording's file.
class EarlierRecordings {
 public:
  explicit EarlierRecordings(const std::filesystem::path &folder) {
    time_t now = time(nullptr);
    for (time_t second = now - 1; second <= now + 30; ++second) {
      struct tm local;
      localtime_r(&second, &local);
      char stamp[32];
      strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
      std::filesystem::path taken = folder / (programName() + " " + stamp + ".mov");
      std::ofstream(taken) << text;
      names.insert(taken);
    }
  }
  /// The movies in the folder that are none of these.
  std::vector<std::filesystem::path> othersIn(const std::filesystem::path &folder) const {
    std::vector<std::filesystem::path> others;
    for (const std::filesystem::path &movie : moviesIn(folder))
      if (!names.count(movie))
        others.push_back(movie);
    return others;
  }
  /// Expects each of them as it was made (none replaced), and removes them.
  void expectKeptThenRemove() const {
    for (const std::filesystem::path &taken : names) {
      std::ifstream file(taken);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), text)
          << taken << " was replaced";
      std::filesystem::remove(taken);
    }
  }

  std::set<std::filesystem::path> names;

 private:
  static constexpr const char *text = "an earlier recording";
};

// A recording's file kept under a second name while it records, in a folder of the test's own
// beside it (on its file system): the file as the recorder finishes it, whatever the save then
// does with its first name, to compare the saved movie with.
class KeptRecording {
 public:
  explicit KeptRecording(const std::filesystem::path &recording)
      : path_(recording.parent_path() / "kept" / recording.filename()) {
    std::filesystem::create_directories(path_.parent_path());
    if (::link(recording.c_str(), path_.c_str()) != 0)
      ADD_FAILURE() << "could not keep " << recording;
  }
  ~KeptRecording() { std::filesystem::remove(path_); }
  KeptRecording(const KeptRecording &) = delete;
  KeptRecording &operator=(const KeptRecording &) = delete;

  /// Expects `saved` to be the whole recording: its size and its duration the recording's.
  void expectWholeAt(const std::filesystem::path &saved) const {
    std::error_code sizeUnknown;
    EXPECT_EQ(std::filesystem::file_size(saved, sizeUnknown), std::filesystem::file_size(path_))
        << "not whole: " << saved;
    const std::string duration = durationOf(path_);
    EXPECT_FALSE(duration.empty()) << "the recording does not play: " << path_;
    EXPECT_EQ(durationOf(saved), duration) << "not whole: " << saved;
  }

 private:
  // The movie's duration as FFmpeg reads it; empty when it can't.
  static std::string durationOf(const std::filesystem::path &movie) {
    std::string said =
        commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + movie.string() + "'");
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
      said.pop_back();
    return said;
  }

  const std::filesystem::path path_;
};

// Counts the stops that termination requests carry out, in place of the program's stop (its
// handler counts them, after `atTheStop` when given), for its life; its end forgets the request
// and takes the handler back.
class CountedStops {
 public:
  explicit CountedStops(std::function<void()> atTheStop = nullptr) : atTheStop_(std::move(atTheStop)) {
    KyrEventLoop_setTerminationHandler([this] {
      if (atTheStop_)
        atTheStop_();
      ++count_;
    });
  }
  ~CountedStops() {
    KyrEventLoop_forgetTermination();
    KyrEventLoop_setTerminationHandler(nullptr);
  }
  CountedStops(const CountedStops &) = delete;
  CountedStops &operator=(const CountedStops &) = delete;

  int count() const { return count_; }

 private:
  std::function<void()> atTheStop_;
  std::atomic<int> count_{0};
};

class GraphicsWindowFixture : public ::testing::Test {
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
    /// What the machine lacks when it is not apart: the reason of a test's skip.
    std::string lacking() const {
      return "machine lacks: a file system apart from the working folder's: " + path.string() + " is on it";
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

  /// Window A's recording, started as it is made, with a stop to come: the stops are counted,
  /// and a stand-in save dialog would answer asked.mov in the working folder.
  struct RecordingAsAStopComes {
    RecordingAsAStopComes() { windowA->toggleRecording(); }

    CountedStops stops;
    kyrtest::StandInZenity saveDialog{(folder_ / "asked.mov").string()};
  };

  // The suites that take this fixture share the two windows, made by the first; each has a
  // fresh working folder.
  /// How a recording is saved: through the file dialog, or without zenity.
  struct Asking {
    const char *what;
    bool dialog;
  };
  static constexpr Asking askings[] = {{"through the file dialog", true}, {"without zenity", false}};

  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    // Recordings are saved in the working folder: a fresh one.
    folder_ = std::filesystem::temp_directory_path() / ("KyrGraphicsWindowTest-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    if (windowA)
      return;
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

  static inline KyrGraphicsWindow *windowA = nullptr, *windowB = nullptr;
  static inline std::filesystem::path folder_;
  Geometry placed_;
};

}  // namespace kyrtest
