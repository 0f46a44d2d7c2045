// A run of the player gives back every value it made: the whole graph with every real class
// (the movie and its decoders, the sound output, the windows, the controls, the keyboard, the
// file listing and the warp) started, played, stepped through the warp and the movie list,
// paused, stopped and finished leaves the heap as a run before it left it.

#include "library/KyrImageText.h"
#include "library/KyrUiTheme.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/composition/run/KyrTopLevelRun.h"

namespace {

// Counts the decoded frames that reach the graph, and the pauses that reach the movie.
class Heard : public KyrTopLevelQuietTelemetry {
 public:
  void outputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    if (strcmp(composition, "Top") == 0 && strcmp(port, "PlayMovie:decodedVideo") == 0)
      ++frames;
  }
  void inputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    if (strcmp(composition, "Top") == 0 && strcmp(port, "PlayMovie:pause") == 0)
      ++pauses;
  }

  std::atomic<int> frames{0}, pauses{0};
};

/// Waits until the movie has delivered `more` frames beyond those counted so far.
bool waitForFrames(const Heard &heard, int more, const char *after) {
  const int until = heard.frames + more;
  auto seen = [&] { return std::to_string(heard.frames - until + more) + " frames of " + std::to_string(more); };
  return kyrtest::waitFor(after, [&] { return heard.frames >= until; }, seen);
}

double farFuture() { return 1e12; }

/// Lets the text-image cache drop every image: the time read-outs make images of their own
/// texts, which the cache keeps for a second after their last use.
void emptyTextImageCache() {
  KyrImageTextCache_setClock(farFuture);
  KyrImageTextCache_cleanup();
  KyrImageTextCache_setClock(nullptr);
}

/// The control themes' tables of defaults live for the process, and their fonts with them:
/// made here, before the heap is counted, as the first theme of each kind makes them.
void makeThemeDefaults() {
  for (const char *type : {"KyrUiThemeButtonRounded", "KyrUiThemeSliderRounded", "KyrUiThemeToggleRounded"}) {
    json_object *js = json_object_new_object();
    json_object_object_add(js, "type", json_object_new_string(type));
    KyrUiTheme theme = KyrUiTheme_makeFromJson(js);
    json_object_put(js);
    ASSERT_NE(theme, nullptr) << type;
    KyrUiTheme_retain(theme);
    KyrUiTheme_release(theme);
  }
}

/// One run: start, Play, a warp key both ways, Next (the second movie), Pause, stop.
void playOnce() {
  kyrtest::TopLevelRun run;
  auto heard = std::make_shared<Heard>();
  run.start(heard);
  ASSERT_TRUE(run.waitForStartUp());
  run.fire("MakeActionButton:pressed");  // Play
  ASSERT_TRUE(waitForFrames(*heard, 5, "frames after Play"));

  const std::string shader = run.json("MakeImageWithShadertoy:fragmentShader");
  run.fire("KeyShiftNoshift6:Increment");  // R: the dome's radius, one step up
  ASSERT_TRUE(kyrtest::waitFor("the warp shader of the new radius",
                               [&] { return run.json("MakeImageWithShadertoy:fragmentShader") != shader; },
                               [] { return std::string("the shader before"); }));
  run.fire("KeyShiftNoshift6:Decrement");
  ASSERT_TRUE(kyrtest::waitFor("the warp shader of the radius before",
                               [&] { return run.json("MakeImageWithShadertoy:fragmentShader") == shader; },
                               [] { return std::string("another shader"); }));

  run.fire("MakeActionButton6:pressed");  // Next
  auto name = [&] { return run.json("MakeTextLayer4:text"); };
  ASSERT_TRUE(kyrtest::waitFor("the second movie's name", [&] { return name() == "\"b.mp4\""; }, name));
  ASSERT_TRUE(waitForFrames(*heard, 5, "frames of the second movie"));

  run.fire("MakeActionButton2:pressed");  // Pause
  ASSERT_TRUE(kyrtest::waitFor("the pause", [&] { return heard->pauses > 0; }, [] { return std::string("none"); }));
  run.stop();
}

TEST(KyrTopLevelHeapBalance, ARunOfTheWholeGraphGivesBackWhatItMakes) {
  KyrTestWatchdog watchdog("two runs of the player", 280);
  kyrtest::prepareRun();
  kyrtest::RunFolder folder;
  ASSERT_TRUE(folder.ready()) << "the working folder with its movie";
  // Two movies, so that a step opens another one: the first is a.mp4, the copy b.mp4.
  std::filesystem::rename("fisheyemovies/movie.mp4", "fisheyemovies/a.mp4");
  std::filesystem::copy_file("fisheyemovies/a.mp4", "fisheyemovies/b.mp4");

  makeThemeDefaults();
  const size_t before = KyrHeap_getLiveCount();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    playOnce();
    if (HasFatalFailure())
      return;
    emptyTextImageCache();
    // Values that the run's last events hand on are given back as those events end.
    EXPECT_TRUE(kyrtest::waitFor("the heap's balance", [&] { return KyrHeap_getLiveCount() == before; },
                                 [&] { return std::to_string(KyrHeap_getLiveCount()) + " values live, " +
                                              std::to_string(before) + " before the run"; }, 20));
  }
}

}  // namespace
