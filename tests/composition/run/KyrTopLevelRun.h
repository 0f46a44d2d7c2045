#pragma once
// The player's top level run as the program runs it, every node with its real class, on the
// private two-monitor X server and the private JACK server: a working folder of the test's own
// with a short generated movie in fisheyemovies/ and a parameters file; set-up, init and
// trigger start off the main thread while the test thread serves the main thread's events,
// as the host's lifecycle queue and event loop do; the same for stop, fini and clean-up.
//
// The host's runtime state (`kyrRuntimeState`) is the process host's own (kyr_runtime_host);
// the test points it at the runtime state it makes.

#include "composition/KyrCompositions.h"
#include "library/KyrGraphicsWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/composition/KyrTopLevelFixture.h"  // the entry points and the quiet telemetry
#include "type/KyrRange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names above.
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace kyrtest {

/// The working folder of one run: fisheyemovies/movie.mp4 (a 4-second 128x128 test card at
/// 10 frames a second with a 440 Hz tone) and a parameters file; entered while it lives.
class RunFolder {
 public:
  RunFolder() {
    char name[] = "/tmp/KyrTopLevelRun.XXXXXX";
    if (!mkdtemp(name))
      return;
    path_ = name;
    std::filesystem::create_directories(path_ + "/fisheyemovies");
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=128x128:r=10:d=4 "
        "-f lavfi -i sine=f=440:r=48000:d=4 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
        path_ + "/fisheyemovies/movie.mp4'";
    made_ = system(command.c_str()) == 0;
    // A rig whose every value lies inside its key handler's range.
    std::ofstream(path_ + "/parameters.data") << "0.8 -0.2 5 -1 0.1 2.3 2.5 10 2 1 2.2 -0.3 0.3 0.5 1.5\n";
    before_ = std::filesystem::current_path();
    entered_ = chdir(path_.c_str()) == 0;
  }
  ~RunFolder() {
    std::error_code ignored;
    if (entered_)
      std::filesystem::current_path(before_, ignored);
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder &) = delete;
  RunFolder &operator=(const RunFolder &) = delete;

  /// Whether the movie was made and the folder entered.
  bool ready() const { return made_ && entered_; }

 private:
  std::string path_;
  std::filesystem::path before_;
  bool made_ = false, entered_ = false;
};

/// Waits, serving the main thread, until `done`; fails saying `what` and what `seen` tells of
/// the last look when it does not come within `seconds`.
inline bool waitFor(const char *what, const std::function<bool()> &done, const std::function<std::string()> &seen,
                    double seconds = 60) {
  if (pumpUntil(done, seconds))
    return true;
  ADD_FAILURE() << what << " did not happen within " << seconds << " s; last seen: " << seen();
  return false;
}

/// The display and audio services the run needs, and the main thread's part of it.
inline void prepareRun() {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixtures \"display\" and \"audio\")";
  ASSERT_NE(getenv("JACK_DEFAULT_SERVER"), nullptr) << "run through ctest (fixture \"audio\")";
  KyrDispatch_setMainThread();
  KyrApp_windowFadeSeconds = 0.05;
}

/// One run of the top level: `start` and `stop` as the host's lifecycle does them.
class TopLevelRun {
 public:
  const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

  TopLevelRun() = default;
  /// A run that a failed test left is stopped.
  ~TopLevelRun() { stop(); }
  TopLevelRun(const TopLevelRun &) = delete;
  TopLevelRun &operator=(const TopLevelRun &) = delete;

  /// Set-up, init and trigger start, with `telemetry` hearing the run when given; a step that
  /// does not finish fails the test.
  void start(std::shared_ptr<KyrRuntimeTelemetrySubscriber> telemetry = nullptr) {
    runtime_ = std::make_unique<KyrRuntimeState>();
    kyrRuntimeState = runtime_.get();
    if (telemetry)
      KyrRuntimeTelemetry_setSubscriber(runtime_.get(), telemetry);
    runOffMainThread([] {
      kyrSetup();
      kyrInstanceInit();
      kyrInstanceTriggerStart(nullptr);
    }, 60);
    top_ = kyrCreateCompositionState(runtime_.get(), "Top");
  }
  /// Trigger stop, the events in flight, fini and clean-up; then waits for the output and
  /// control windows to close after their fade.
  void stop() {
    if (!runtime_)
      return;
    const std::vector<const void *> open = windows();
    KyrRuntimeState *runtime = runtime_.get();
    runOffMainThread([runtime] {
      kyrInstanceTriggerStop(nullptr);
      KyrRuntimeScheduling_waitForWorkers(runtime);
      kyrInstanceFini();
      kyrCleanup();
    }, 60);
    kyrFreeCompositionState(top_);
    top_ = nullptr;
    KyrRuntimeTelemetry_setSubscriber(runtime, nullptr);
    kyrRuntimeState = nullptr;
    runtime_.reset();
    auto stillOpen = [open] {
      int count = 0;
      for (const void *window : open)
        count += KyrGraphicsWindow::isLive(window);
      return count;
    };
    waitFor("the windows' close", [&] { return stillOpen() == 0; },
            [&] { return std::to_string(stillOpen()) + " windows open"; });
  }

  /// The graph's output and control windows as their nodes hold them (the first field of the
  /// window nodes' instances); NULL for a node that has none.
  std::vector<const void *> windows() {
    std::vector<const void *> found;
    for (const char *node : {"RenderImageToWindow2", "RenderLayersToWindow"}) {
      auto **cell = static_cast<void **>(kyrGetNodeContextInstanceData(kyrGetNodeContext(top_, nodeIndex(node))));
      found.push_back(cell && *cell ? *static_cast<void **>(*cell) : nullptr);
    }
    return found;
  }

  KyrCompositionState *state() const { return top_; }

  /// Waits, off the main thread, until every event under way has run.
  void settle() {
    KyrRuntimeState *runtime = runtime_.get();
    runOffMainThread([runtime] { KyrRuntimeScheduling_waitForWorkers(runtime); });
  }

  /// Fires an event-only trigger port by name ("FireOnStart2:started").
  void fire(const char *portIdentifier) {
    HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, portIdentifier);
  }

  /// Fires a trigger port that carries a value ("MakeSlider2:changed" with the slider's value),
  /// as its node does; T is the port type's C type.
  template <typename T>
  void fire(const char *portIdentifier, T value) {
    for (uint32_t n = 0; n < top.nodeCount; ++n)
      for (uint32_t p = 0; p < top.nodes[n].portCount; ++p)
        if (strcmp(top.ports[top.nodes[n].portBegin + p].identifier, portIdentifier) == 0) {
          void *trigger = kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, n), p));
          reinterpret_cast<void (*)(T)>(trigger)(value);
          return;
        }
    ADD_FAILURE() << "the graph has no port " << portIdentifier;
  }

  /// Runs `use` with the node held, handed its instance (NULL when it has none), off the main
  /// thread.
  void withInstance(const char *node, const std::function<void(void *instance)> &use) {
    uint32_t n = nodeIndex(node);
    if (n == top.nodeCount) {
      ADD_FAILURE() << "the graph has no node " << node;
      return;
    }
    runOffMainThread([&] {
      kyrLockNode(top_, n, kyrGetNextEventId(top_));
      auto **cell = static_cast<void **>(kyrGetNodeContextInstanceData(kyrGetNodeContext(top_, n)));
      use(cell ? *cell : nullptr);
      kyrUnlockNode(top_, n);
    });
  }

  /// Runs `read` with the node of `portIdentifier` held, handed the port's data slot (as the
  /// type's C value), off the main thread: an event that holds the node may wait for the
  /// main thread. False when the graph has no such port.
  bool withPort(const char *portIdentifier, const std::function<void(void *slot)> &read) {
    for (uint32_t n = 0; n < top.nodeCount; ++n)
      for (uint32_t p = 0; p < top.nodes[n].portCount; ++p) {
        if (strcmp(top.ports[top.nodes[n].portBegin + p].identifier, portIdentifier) != 0)
          continue;
        runOffMainThread([&] {
          kyrLockNode(top_, n, kyrGetNextEventId(top_));
          read(kyrGetPortContextData(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, n), p)));
          kyrUnlockNode(top_, n);
        });
        return true;
      }
    ADD_FAILURE() << "the graph has no port " << portIdentifier;
    return false;
  }
  /// The value of a port whose type is a heap value, retained for the caller (NULL when none).
  void *takeHeapValue(const char *portIdentifier) {
    void *value = nullptr;
    withPort(portIdentifier, [&](void *slot) {
      value = *static_cast<void **>(slot);
      KyrRetain(value);
    });
    return value;
  }
  /// The value of a port whose type is a plain value.
  template <typename T>
  T plainValue(const char *portIdentifier) {
    T value{};
    withPort(portIdentifier, [&](void *slot) { value = *static_cast<T *>(slot); });
    return value;
  }
  /// What of the start-up has not reached the graph's ports yet ("" once it all has): the
  /// control window's slots that its start-up events fill, the overlay over the output
  /// picture, and the movie's length on the scrub slider.
  std::string notStartedYet() {
    std::string missing;
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18}) {
      std::string port = "MakeList9:" + std::to_string(slot);
      void *layer = takeHeapValue(port.c_str());
      if (!layer)
        missing += port + " ";
      KyrRelease(layer);
    }
    void *overlay = takeHeapValue("BlendImages3:foreground");
    if (!overlay)
      missing += "BlendImages3:foreground ";
    KyrRelease(overlay);
    if (plainValue<KyrRange>("MakeSlider2:range").maximum < 1.5)
      missing += "the movie's length on MakeSlider2:range";
    return missing;
  }
  /// Waits until the start-up has reached the graph's ports.
  bool waitForStartUp() {
    return waitFor("the start-up events", [this] { return notStartedYet().empty(); },
                   [this] { return "not yet there: " + notStartedYet(); });
  }

  /// A port's value as JSON text.
  std::string json(const char *portIdentifier) {
    char *text = kyrGetInputPortString(top_, portIdentifier, 1);
    std::string result = text ? text : "(NULL)";
    free(text);
    return result;
  }

 private:
  uint32_t nodeIndex(const char *identifier) const {
    uint32_t n = 0;
    while (n < top.nodeCount && strcmp(top.nodes[n].identifier, identifier) != 0)
      ++n;
    return n;
  }

  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *top_ = nullptr;
};

/// How often each node of the top level has run.
class NodeRuns : public KyrTopLevelQuietTelemetry {
 public:
  void nodeExecutionFinished(const char *composition, const char *node) override {
    if (strcmp(composition, "Top") != 0)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[node];
  }
  std::map<std::string, int> counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }
  int count(const char *node) { return counts()[node]; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

/// The nodes that the control window's redraw hands the window to.
inline const char *const handedTheWindow[] = {"MakeActionButton",  "MakeActionButton2", "MakeActionButton3",
                                              "MakeActionButton4", "MakeActionButton5", "MakeActionButton6",
                                              "MakeSlider",        "MakeSlider2",       "MakeToggleButton",
                                              "ReceiveFileDrags"};

/// Redraws the control window's title and credit (FireOnStart3) and waits until the redraw has
/// run and the drawn window has gone on to every control; false, naming what did not run,
/// when that does not come.
inline bool redrawReachesTheControls(TopLevelRun &run, NodeRuns &runs, const char *what) {
  const std::map<std::string, int> before = runs.counts();
  run.fire("FireOnStart3:started");
  auto notYet = [&] {
    std::map<std::string, int> now = runs.counts();
    std::string missing;
    auto ranAgain = [&](const std::string &node) {
      auto was = before.find(node);
      return now[node] > (was == before.end() ? 0 : was->second);
    };
    if (!ranAgain("RenderLayersToWindow"))
      missing += "RenderLayersToWindow (the redraw) ";
    for (const char *node : handedTheWindow)
      if (!ranAgain(node))
        missing += std::string(node) + " ";
    return missing;
  };
  return waitFor(what, [&] { return notYet().empty(); }, [&] { return "not run since the redraw: " + notYet(); },
                 20);
}

}  // namespace kyrtest
