// A movie step while the chosen movie's duration is still being read, in the whole player with
// its real classes on the private X and JACK servers: only the duration probe is held until the
// test lets it go. Meanwhile the control window keeps redrawing through its real renderer and
// every redraw hands the window on to the controls (the scrub slider among them, whose range
// waits for the probe); once the probe answers, the new movie's name, duration read-out and
// scrub range arrive.

#include "composition/KyrCompositionAdapters.h"
#include "type/KyrRange.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/composition/run/KyrTopLevelRun.h"

namespace {

// The duration probe, held: once armed, the next probe waits until released and then reads
// the movie with the real class.
const char *const probeEntry = "kyr_video_info__nodeEvent";
struct ProbeGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false, probing = false;
  KyrCompositionAdapter real = nullptr;
} gate;

void heldProbe(KyrCompositionCall &call) {
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.armed) {
      gate.probing = true;
      gate.changed.wait(lock, [] { return !gate.armed; });
    }
  }
  gate.real(call);
}

/// Holds the next probe.
void arm() {
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.armed = true;
  gate.probing = false;
}
bool probing() {
  std::lock_guard<std::mutex> lock(gate.mutex);
  return gate.probing;
}
/// Lets a held probe go on.
void release() {
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.armed = false;
  }
  gate.changed.notify_all();
}

/// The held probe in place while it lives; a probe still held is let go at its end, so that
/// the run can stop.
class HeldProbe {
 public:
  HeldProbe() { gate.real = KyrCompositionAdapters_replace(probeEntry, heldProbe); }
  ~HeldProbe() {
    release();
    KyrCompositionAdapters_replace(probeEntry, gate.real);
  }
  HeldProbe(const HeldProbe &) = delete;
  HeldProbe &operator=(const HeldProbe &) = delete;
};

TEST(KyrTopLevelMovieProbe, ControlWindowRedrawsWhileAStepsMovieIsProbed) {
  KyrTestWatchdog watchdog("a movie step's probe in the whole player", 280);
  kyrtest::prepareRun();
  kyrtest::RunFolder folder;
  ASSERT_TRUE(folder.ready()) << "the working folder with its movie";
  // A second movie, of 2 seconds, after movie.mp4 (4 seconds) in the play list.
  const char *second =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=128x128:r=10:d=2 "
      "-c:v libx264 -pix_fmt yuv420p fisheyemovies/short.mp4";
  ASSERT_EQ(system(second), 0) << second;

  kyrtest::TopLevelRun run;
  auto runs = std::make_shared<kyrtest::NodeRuns>();
  run.start(runs);
  ASSERT_TRUE(run.waitForStartUp());
  HeldProbe held;

  // A text input's value, read off the main thread (reading takes the node's lock).
  auto text = [&](const char *port) {
    std::string value;
    kyrtest::runOffMainThread([&] { value = run.json(port); });
    return value;
  };

  // From movie.mp4 each step reaches short.mp4 and the next back again (two movies: forward
  // and back both wrap).
  const struct {
    const char *trigger;
    const char *name;
    int seconds;
  } steps[] = {
      {"MakeActionButton6:pressed", "short.mp4", 2},       // Next
      {"ReceiveKeyboardButtons5:released", "movie.mp4", 4},  // the Right key
      {"MakeActionButton5:pressed", "short.mp4", 2},       // Previous
      {"ReceiveKeyboardButtons4:released", "movie.mp4", 4},  // the Left key
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.trigger);
    arm();
    run.fire(step.trigger);
    ASSERT_TRUE(kyrtest::waitFor("the step's probe of its movie", probing, [] { return "no probe"; }));

    // Two redraws of the title and credit while the probe is held: each is drawn, and the
    // drawn window goes on to every control.
    for (int redraw = 1; redraw <= 2; ++redraw) {
      SCOPED_TRACE("redraw " + std::to_string(redraw));
      EXPECT_TRUE(kyrtest::redrawReachesTheControls(
          run, *runs, "the control window's redraw reaching the controls while the probe was held"));
    }
    EXPECT_TRUE(probing()) << "the probe let go before the test released it";

    release();
    const std::string name = "\"" + std::string(step.name) + "\"";
    const std::string duration = "\"Duration: " + std::to_string(step.seconds) + " s\"";
    EXPECT_TRUE(kyrtest::waitFor(
        "the chosen movie's name and duration read-out",
        [&] { return text("MakeTextLayer4:text") == name && text("MakeTextLayer5:text") == duration; },
        [&] { return text("MakeTextLayer4:text") + ", " + text("MakeTextLayer5:text"); }, 30));
    KyrRange range = run.plainValue<KyrRange>("MakeSlider2:range");
    EXPECT_EQ(range.minimum, 0);
    EXPECT_NEAR(range.maximum, step.seconds, 0.1) << "the scrub slider's range: the movie's length";
  }
  release();
  run.stop();
}

}  // namespace
