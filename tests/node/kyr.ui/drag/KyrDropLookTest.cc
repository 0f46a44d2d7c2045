// A drop's look into its files, with a stand-in look that hangs until the test lets it go (a
// file on a share that answered its first bytes, then stalls): the look is given up at its
// bound; looks into such a file, and drops being looked into, are few at most; a movie
// chosen while a drop is looked into wins over the drop.

#include "node/kyr.ui/KyrGraphicsWindowDrag.h"

#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"
#include "tests/KyrTestWatchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/// The stand-in look: it counts the looks begun and under way, and holds each until the gate
/// opens, or its file is let go. A file is a movie unless its name says "not".
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::set<std::string> letGo;
  int begun = 0, underWay = 0;
} gate;

bool heldLook(const std::string &path) {
  std::unique_lock<std::mutex> lock(gate.mutex);
  ++gate.begun;
  ++gate.underWay;
  gate.changed.notify_all();
  gate.changed.wait(lock, [&path] { return gate.open || gate.letGo.count(path); });
  --gate.underWay;
  gate.changed.notify_all();
  return path.substr(path.rfind('/') + 1).find("not") == std::string::npos;
}

class KyrDropLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "KyrDropLookTest.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(name.data())) << name;
    folder = name;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.open = false;
      gate.letGo.clear();
      gate.begun = gate.underWay = 0;
    }
    KyrGraphicsWindowDrag_isMovie = heldLook;
    KyrGraphicsWindowDrag_lookSeconds = 0.2;
  }
  void TearDown() override {
    // Every held look ends, and gives its file's place back, before the next test.
    openGate();
    {
      std::unique_lock<std::mutex> lock(gate.mutex);
      gate.changed.wait(lock, [] { return gate.underWay == 0; });
    }
    KyrGraphicsWindowDrag_isMovie = defaultLook;
    KyrGraphicsWindowDrag_lookSeconds = defaultSeconds;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static void openGate() {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }
  /// Lets the look into one file end.
  static void letGo(const std::string &path) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.letGo.insert(path);
    gate.changed.notify_all();
  }
  static int begun() {
    std::lock_guard<std::mutex> lock(gate.mutex);
    return gate.begun;
  }
  /// Waits until `count` looks are under way.
  static void waitForLooks(int count) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [count] { return gate.underWay == count; });
  }
  /// Waits until `count` looks have begun (a look's thread may start late on a busy machine).
  static void waitForBegun(int count) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [count] { return gate.begun >= count; });
  }

  /// A regular file of the test's folder (it answers its question at once).
  std::string file(const std::string &name) {
    std::string path = folder + "/" + name;
    std::ofstream(path) << "the first bytes of a movie";
    return path;
  }
  static KyrDragInfo dropOf(const std::vector<std::string> &paths) {
    KyrDragInfo info;
    info.hasFileNames = true;
    info.fileNames = paths;
    return info;
  }

  std::string folder;
  static bool (*const defaultLook)(const std::string &);
  static const double defaultSeconds;
};
bool (*const KyrDropLookTest::defaultLook)(const std::string &) = KyrGraphicsWindowDrag_isMovie;
const double KyrDropLookTest::defaultSeconds = KyrGraphicsWindowDrag_lookSeconds;

// A dropped file that answered but whose look does not end within its bound is refused with
// its line; the look goes on alone. The bound is the one a movie has to open, not the shorter
// one its file has to answer.
TEST_F(KyrDropLookTest, ALookThatDoesNotEndWithinItsBoundIsGivenUp) {
  EXPECT_EQ(defaultSeconds, KyrMovieFile_openSeconds);
  KyrTestWatchdog watchdog("a drop's look that never ends", 20);
  KyrTestLogCapture log;
  std::string path = file("stalls.mov");
  KyrDragInfo kept = KyrGraphicsWindowDrag_keepMovies(dropOf({path}));
  EXPECT_FALSE(kept.hasFileNames);
  EXPECT_TRUE(kept.fileNames.empty());
  EXPECT_EQ(log.count("The dropped file '" + path + "' was refused: it answered but did not open within 0.2 s."), 1u)
      << log.all();
  waitForLooks(1);  // the look goes on alone
}

// Each drop of a file whose reads hang after it answered leaves its look behind: a few looks
// at most, as a few openings at most, then a drop of it is refused at once without a look.
// Once they end, the file is looked into again.
TEST_F(KyrDropLookTest, AFileWhoseReadsHangKeepsAFewLooksAtMost) {
  KyrTestWatchdog watchdog("drops of a file whose reads hang", 20);
  KyrTestLogCapture log;
  std::string path = file("stalls.mov");
  for (int i = 0; i < KyrMovieFile_openingsAtMost; ++i)
    EXPECT_FALSE(KyrGraphicsWindowDrag_keepMovies(dropOf({path})).hasFileNames) << i;
  waitForLooks(KyrMovieFile_openingsAtMost);
  EXPECT_FALSE(KyrGraphicsWindowDrag_keepMovies(dropOf({path})).hasFileNames);
  EXPECT_EQ(begun(), KyrMovieFile_openingsAtMost) << "a look more than the file's places";
  EXPECT_EQ(log.count("The dropped file '" + path + "' was refused: its earlier openings still wait for its file."), 1u)
      << log.all();
  // Another file has places of its own.
  std::string other = file("other.mov");
  EXPECT_FALSE(KyrGraphicsWindowDrag_keepMovies(dropOf({other})).hasFileNames);
  waitForBegun(KyrMovieFile_openingsAtMost + 1);

  openGate();
  // Each look gives its place back just after it has ended.
  ASSERT_TRUE(kyrtest::serveUntil(
      [&] {
        if (!KyrMovieFile_takeOpeningPlace(path.c_str()))
          return false;
        KyrMovieFile_giveOpeningPlace(path.c_str());
        return true;
      },
      [] { std::this_thread::yield(); }, 15));
  KyrDragInfo kept = KyrGraphicsWindowDrag_keepMovies(dropOf({path}));
  EXPECT_EQ(kept.fileNames, std::vector<std::string>{path}) << log.all();
}

/// Drops handed to their completion on the main thread.
struct Completions {
  std::vector<std::vector<std::string>> drops;
  std::function<void(const KyrDragInfo &)> recorder() {
    return [this](const KyrDragInfo &movies) { drops.push_back(movies.fileNames); };
  }
  /// As the player's completion does: the drop's event is fired, a superseding one, and the
  /// movie node takes its first movie.
  std::function<void(const KyrDragInfo &)> player() {
    return [this](const KyrDragInfo &movies) {
      drops.push_back(movies.fileNames);
      uint64_t event = kyrGetNextEventId(nullptr);
      KyrMovieShow_choiceFired(event);
      KyrMovieShow_take(event, movies.fileNames.front().c_str());
    };
  }
};

/// A step of the operator's: its superseding event, and the movie it puts on show, if any.
void step(const char *movie) {
  uint64_t event = kyrGetNextEventId(nullptr);
  KyrMovieShow_choiceFired(event);
  if (movie)
    KyrMovieShow_take(event, movie);
}

/// Serves the main queue (this test's thread plays the main thread) until `done`.
bool serveMainQueueUntil(const std::function<bool()> &done) {
  return kyrtest::serveUntil(done, [] { KyrDispatch_drainMainQueue(0.02); }, 15);
}

// Drops being looked into are a few at most: one more is refused at once, with a line for
// each of its files; once they have completed, a drop is looked into again.
TEST_F(KyrDropLookTest, AFewDropsAtMostAreLookedIntoAtOnce) {
  KyrTestWatchdog watchdog("drops looked into at once", 30);
  KyrGraphicsWindowDrag_lookSeconds = 10;  // the drops wait for their looks
  KyrTestLogCapture log;
  Completions completions;
  for (int i = 0; i < KyrGraphicsWindowDrag_dropsAtMost; ++i)
    EXPECT_TRUE(KyrGraphicsWindowDrag_lookIntoDrop(dropOf({file("held" + std::to_string(i) + ".mov")}),
                                                   completions.recorder()));
  waitForLooks(KyrGraphicsWindowDrag_dropsAtMost);
  std::string more = file("one more.mov");
  EXPECT_FALSE(KyrGraphicsWindowDrag_lookIntoDrop(dropOf({more}), completions.recorder()));
  std::string line = "The dropped file '" + more + "' was refused: 4 earlier drops are still being looked into.";
  EXPECT_EQ(log.count(line), 1u) << log.all();
  EXPECT_EQ(begun(), KyrGraphicsWindowDrag_dropsAtMost);

  openGate();
  ASSERT_TRUE(serveMainQueueUntil([&] { return int(completions.drops.size()) == KyrGraphicsWindowDrag_dropsAtMost; }));
  // A drop's count ends just after its completion: a new drop may have to wait for it.
  EXPECT_TRUE(serveMainQueueUntil(
      [&] { return KyrGraphicsWindowDrag_lookIntoDrop(dropOf({more}), completions.recorder()); }));
  ASSERT_TRUE(serveMainQueueUntil([&] { return int(completions.drops.size()) == KyrGraphicsWindowDrag_dropsAtMost + 1; }));
  EXPECT_EQ(completions.drops.back(), std::vector<std::string>{more});
}

// The operator's latest act wins: a drop whose look ends after a choice put a movie on show
// (Right, Left, Next, Previous, another drop: the superseding events) does not complete, and
// its movies are named; what came before the drop, a choice that put nothing on show (a step
// on an empty list), or what is no act of the operator's (a listing that answered late, and
// chose its first movie), leaves it to complete.
TEST_F(KyrDropLookTest, AMovieChosenWhileADropIsLookedIntoWinsOverIt) {
  KyrTestWatchdog watchdog("a drop overtaken by a choice", 30);
  KyrGraphicsWindowDrag_lookSeconds = 10;
  struct Case {
    const char *what;
    std::function<void()> beforeTheDrop, whileLookedInto;
    bool completes;
  } cases[] = {
      {"nothing meanwhile", {}, {}, true},
      {"a step that chose a movie before the drop", [] { step("file:///m/a.mp4"); }, {}, true},
      {"a step that chose a movie while the drop is looked into", {}, [] { step("file:///m/a.mp4"); }, false},
      {"a step that chose nothing while the drop is looked into", {}, [] { step(nullptr); }, true},
      {"a listing that answered late", {},
       [] { KyrMovieShow_take(kyrGetNextEventId(nullptr), "file:///m/first.mp4"); },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.open = false;
    }
    KyrTestLogCapture log;
    Completions completions;
    std::string movie = file("dropped.mov"), notAMovie = file("not a movie.txt");
    if (c.beforeTheDrop)
      c.beforeTheDrop();
    ASSERT_TRUE(KyrGraphicsWindowDrag_lookIntoDrop(dropOf({movie, notAMovie}), completions.recorder()));
    waitForLooks(1);
    if (c.whileLookedInto)
      c.whileLookedInto();
    openGate();
    std::string notAdded = "The dropped file '" + movie + "' was refused: a movie was chosen after it was dropped.";
    ASSERT_TRUE(serveMainQueueUntil([&] { return !completions.drops.empty() || log.count(notAdded) > 0; }))
        << log.all();
    EXPECT_EQ(log.count(notAdded), c.completes ? 0u : 1u) << log.all();
    if (c.completes)
      EXPECT_EQ(completions.drops, std::vector<std::vector<std::string>>{{movie}});
    else
      EXPECT_TRUE(completions.drops.empty());
    // The file that is no movie is refused as ever, and named once.
    EXPECT_EQ(log.count("The dropped file '" + notAMovie + "' was refused: it is no movie that can be played."), 1u)
        << log.all();
    waitForLooks(0);
  }
}

// Of two drops, the later act wins, whichever look ends first: its movie is on show at the
// end. The earlier drop, answered after the later one played, is refused with its line.
TEST_F(KyrDropLookTest, OfTwoDropsTheLaterActWinsWhicheverLookEndsFirst) {
  KyrTestWatchdog watchdog("two drops answered in either order", 30);
  KyrGraphicsWindowDrag_lookSeconds = 10;
  for (bool laterEndsFirst : {true, false}) {
    SCOPED_TRACE(laterEndsFirst ? "the later drop's look ends first" : "the earlier drop's look ends first");
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.letGo.clear();
      gate.begun = 0;
    }
    KyrTestLogCapture log;
    Completions completions;
    std::string earlier = file(std::string("earlier") + (laterEndsFirst ? "1" : "2") + ".mov");
    std::string later = file(std::string("later") + (laterEndsFirst ? "1" : "2") + ".mov");
    ASSERT_TRUE(KyrGraphicsWindowDrag_lookIntoDrop(dropOf({earlier}), completions.player()));
    waitForBegun(1);
    ASSERT_TRUE(KyrGraphicsWindowDrag_lookIntoDrop(dropOf({later}), completions.player()));
    waitForBegun(2);
    std::string refused = "The dropped file '" + earlier + "' was refused: a movie was chosen after it was dropped.";
    auto handled = [&](size_t drops, size_t refusals) {
      return serveMainQueueUntil(
          [&] { return completions.drops.size() == drops && log.count(refused) == refusals; });
    };
    letGo(laterEndsFirst ? later : earlier);
    ASSERT_TRUE(handled(1, 0)) << log.all();
    letGo(laterEndsFirst ? earlier : later);
    ASSERT_TRUE(laterEndsFirst ? handled(1, 1) : handled(2, 0)) << log.all();
    waitForLooks(0);
    EXPECT_EQ(completions.drops.back(), std::vector<std::string>{later});
    EXPECT_EQ(KyrMovieShow_movieOnShow(), later);
  }
}

}  // namespace
