// What the operator does while a chosen movie still opens, in the whole player with its real
// classes on the private X and JACK servers. The movie's file answers at once, but its decoders
// wait until the test lets them go, as on a share that stalls after the first bytes. A pause
// given after Play while the movie opens holds once it has opened, its first picture shown. A scrub with Loop on waits for
// nothing: the control window goes on redrawing meanwhile, and the movie, once open, starts at
// the scrubbed time wrapped into its length.

#include "composition/KyrCompositionAdapters.h"
#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrVideo.h"
#include "type/KyrBoolean.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/composition/run/KyrTopLevelRun.h"

namespace {

// The decoders of every opening (the play node's and the duration probe's) wait while the
// openings are held, then the real ones open the movie. The factory is not told whether the
// opening wants pictures: the probe's makes them too.
struct Openings {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  int waiting = 0;  ///< openings waiting for the test
} openings;

KyrVideoDecoder *heldDecoder(bool ffmpeg, KyrText url, bool *refused) {
  {
    std::unique_lock<std::mutex> lock(openings.mutex);
    if (openings.held) {
      ++openings.waiting;
      openings.changed.wait(lock, [] { return !openings.held; });
      --openings.waiting;
    }
  }
  if (ffmpeg)
    return KyrFfmpegDecoder::Create(url, refused);
  return KyrAvDecoder::Create(url, refused, true);
}

// In place for the whole process: an opening of an earlier run may still be under way.
const bool heldDecodersInPlace = [] {
  KyrVideoPlayer::decoderFactory = heldDecoder;
  return true;
}();

/// Holds the openings begun while it lives, until released; they go on at its end, so that
/// the run can stop.
class HeldOpenings {
 public:
  HeldOpenings() {
    std::lock_guard<std::mutex> lock(openings.mutex);
    openings.held = true;
  }
  ~HeldOpenings() { release(); }
  HeldOpenings(const HeldOpenings &) = delete;
  HeldOpenings &operator=(const HeldOpenings &) = delete;

  void release() {
    {
      std::lock_guard<std::mutex> lock(openings.mutex);
      openings.held = false;
    }
    openings.changed.notify_all();
  }
  static int waiting() {
    std::lock_guard<std::mutex> lock(openings.mutex);
    return openings.waiting;
  }
};

// The timestamps of the decoded frames that reach the graph, as Get Frame Values reads them with
// its real class.
const char *const frameEntry = "kyr_video_get_videoframe__nodeEvent";
struct Frames {
  std::mutex mutex;
  std::vector<double> timestamps;
  KyrCompositionAdapter real = nullptr;
} frames;

void recordFrame(KyrCompositionCall &call) {
  frames.real(call);
  std::lock_guard<std::mutex> lock(frames.mutex);
  frames.timestamps.push_back(*call.kyrOutputData<KyrReal>(3));
}

std::vector<double> framesSeen() {
  std::lock_guard<std::mutex> lock(frames.mutex);
  return frames.timestamps;
}

std::string listed(const std::vector<double> &timestamps) {
  std::string text;
  for (double t : timestamps)
    text += std::to_string(t) + " ";
  return text.empty() ? "none" : text;
}

/// The play node's movie as its player has it.
struct Player {
  bool ready = false, playing = false;
  uint64_t delivered = 0;  ///< frames handed to the graph
};

// A run with two movies in its list: movie.mp4 (4 s, chosen at start) and short.mp4 (2 s) after
// it; every frame that reaches the graph is recorded.
class KyrTopLevelMovieOpening : public ::testing::Test {
 protected:
  KyrTopLevelMovieOpening() { frames.real = KyrCompositionAdapters_replace(frameEntry, recordFrame); }
  ~KyrTopLevelMovieOpening() override { KyrCompositionAdapters_replace(frameEntry, frames.real); }

  void SetUp() override {
    kyrtest::prepareRun();
    ASSERT_TRUE(folder_.ready()) << "the working folder with its movie";
    const char *second =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=128x128:r=10:d=2 "
        "-c:v libx264 -pix_fmt yuv420p fisheyemovies/short.mp4";
    ASSERT_EQ(system(second), 0) << second;
    run_.start(runs_);
    ASSERT_TRUE(run_.waitForStartUp());
    std::lock_guard<std::mutex> lock(frames.mutex);
    frames.timestamps.clear();
  }
  void TearDown() override {
    held_.reset();
    run_.stop();
  }

  /// Holds the openings from now on.
  HeldOpenings &hold() {
    held_ = std::make_unique<HeldOpenings>();
    return *held_;
  }

  /// Fires `trigger` and waits until the play node has run for it.
  template <typename... Value>
  bool tell(const char *what, const char *trigger, Value... value) {
    const int before = runs_->count("PlayMovie");
    run_.fire(trigger, value...);
    return kyrtest::waitFor(
        what, [&] { return runs_->count("PlayMovie") > before; },
        [] { return std::string("the play node has not run for it"); });
  }

  /// Steps to the next movie, whose opening and duration probe are held; waits until both
  /// wait and the play node has taken the movie.
  bool stepToHeldMovie() {
    const int before = runs_->count("PlayMovie");
    run_.fire("MakeActionButton6:pressed");  // Next
    return kyrtest::waitFor(
        "the next movie's opening and probe, held",
        [&] { return HeldOpenings::waiting() == 2 && runs_->count("PlayMovie") > before; },
        [&] { return std::to_string(HeldOpenings::waiting()) + " openings held"; });
  }

  /// An input port's value as JSON, read off the main thread (reading takes the node's lock).
  std::string text(const char *port) {
    std::string value;
    kyrtest::runOffMainThread([&] { value = run_.json(port); });
    return value;
  }

  Player player() {
    Player seen;
    run_.withInstance("PlayMovie", [&](void *instance) {
      // The play node's instance begins with its movie.
      KyrVideo video = instance ? *static_cast<KyrVideo *>(instance) : nullptr;
      if (!video)
        return;
      seen = {KyrVideo_isReady(video), KyrVideo_isPlaying(video), video->GetFrameCounts().delivered};
    });
    return seen;
  }

  /// Waits until the movie named so has opened and its name and duration are shown.
  bool waitForOpened(const char *name, int seconds) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    const std::string duration = "\"Duration: " + std::to_string(seconds) + " s\"";
    return kyrtest::waitFor(
        "the movie's opening, name and duration",
        [&] { return player().ready && text("MakeTextLayer4:text") == quoted && text("MakeTextLayer5:text") == duration; },
        [&] {
          return std::string(player().ready ? "open, " : "not open, ") + text("MakeTextLayer4:text") + ", " +
                 text("MakeTextLayer5:text");
        },
        30);
  }

  /// Redraws the control window's title and credit and waits until the drawn window has gone
  /// on to every control.
  bool redraw() {
    return kyrtest::redrawReachesTheControls(run_, *runs_, "the control window's redraw reaching the controls");
  }


  KyrTestWatchdog watchdog_{"the movie's opening in the whole player", 280};
  kyrtest::RunFolder folder_;
  kyrtest::TopLevelRun run_;
  std::shared_ptr<kyrtest::NodeRuns> runs_ = std::make_shared<kyrtest::NodeRuns>();
  std::unique_ptr<HeldOpenings> held_;
};

// Play and then Pause, both while the chosen movie opens: once open, it stays paused, showing
// its first picture. Play then plays it.
TEST_F(KyrTopLevelMovieOpening, APauseGivenWhileTheMovieOpensHolds) {
  HeldOpenings &held = hold();
  ASSERT_TRUE(stepToHeldMovie());
  ASSERT_TRUE(tell("Play (the P key)", "ReceiveKeyboardButtons8:pressed"));
  ASSERT_TRUE(tell("Pause (the S key)", "ReceiveKeyboardButtons7:pressed"));
  ASSERT_EQ(HeldOpenings::waiting(), 2) << "the opening went on before the test released it";
  ASSERT_FALSE(player().ready);

  held.release();
  ASSERT_TRUE(waitForOpened("short.mp4", 2));
  EXPECT_FALSE(player().playing) << "the movie paused while it opened plays";
  // Its own first picture shows, paused (else the picture of the movie before would stay under
  // its name), and no other.
  ASSERT_TRUE(kyrtest::waitFor(
      "the first picture of the movie paused while it opened", [] { return !framesSeen().empty(); },
      [] { return std::string("none"); }));
  EXPECT_NEAR(framesSeen().front(), 0, 0.05);
  const Player opened = player();
  EXPECT_FALSE(opened.playing) << "the movie paused while it opened plays";
  EXPECT_EQ(opened.delivered, 1u) << "frames handed on by a movie paused while it opened";
  EXPECT_EQ(framesSeen().size(), 1u) << "frames reached the graph: " << listed(framesSeen());

  // Play plays it, from its start.
  ASSERT_TRUE(tell("Play (the P key)", "ReceiveKeyboardButtons8:pressed"));
  ASSERT_TRUE(kyrtest::waitFor(
      "frames after Play", [] { return framesSeen().size() >= 4; }, [] { return listed(framesSeen()); }));
  EXPECT_NEAR(framesSeen()[1], 0, 0.05);
}

// With Loop on, a scrub of the 4-second movie's slider to 3.5 s while the 2-second movie chosen
// after it opens: the scrub and the control window's redraws wait for nothing meanwhile, and the
// movie, once open, plays from 1.5 s (3.5 s wrapped into its length).
TEST_F(KyrTopLevelMovieOpening, AScrubWhileTheMovieOpensWaitsForNothing) {
  ASSERT_TRUE(tell("Loop on", "MakeToggleButton:changed", KyrBoolean(1)));
  ASSERT_EQ(text("PlayMovie:loop"), "\"loop\"");

  HeldOpenings &held = hold();
  ASSERT_TRUE(stepToHeldMovie());
  ASSERT_TRUE(tell("the scrub to 3.5 s", "MakeSlider2:changed", KyrReal(3.5)));
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE("redraw " + std::to_string(i));
    EXPECT_TRUE(redraw());
  }
  ASSERT_EQ(HeldOpenings::waiting(), 2) << "the opening went on before the test released it";
  ASSERT_FALSE(player().ready);
  EXPECT_TRUE(framesSeen().empty()) << "frames before the movie opened: " << listed(framesSeen());

  held.release();
  ASSERT_TRUE(kyrtest::waitFor(
      "frames after the opening", [] { return !framesSeen().empty(); }, [] { return std::string("none"); }, 30));
  // The first frame's event is never dropped: no frame event is under way before it.
  EXPECT_NEAR(framesSeen().front(), 1.5, 0.05)
      << "the movie did not start at the scrubbed time; frames: " << listed(framesSeen());
}

}  // namespace
