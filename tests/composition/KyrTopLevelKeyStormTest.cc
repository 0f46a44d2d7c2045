// Storms of warp keys and a stop with events queued, on the player's top level with its real
// key handlers, text and list classes. A movie frame whose warp image is held (the Shadertoy
// node waits at a gate) keeps the output nodes, as a slow picture does in the player: the
// keys must neither queue behind it nor lose a step, and a stop must not run what waits.
// The classes that reach for a movie, a sound card, a keyboard, a window or the GL are
// replaced by ones that do nothing.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositions.h"
#include "composition/KyrWarpSource.h"
#include "platform/dispatch/KyrDispatch.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/composition/KyrTopLevelEntries.h"
#include "tests/composition/KyrTopLevelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

// Long enough for two busy cores; a wait that runs out fails the test.
constexpr auto waitLimit = std::chrono::seconds(60);

// A gate in a node's call: while it is closed, a call waits in it, as a picture being made
// holds its thread (which makes room for others).
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    waiting_ = 0;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  /// Waits until a call waits at the closed gate.
  bool waitForCall() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitLimit, [&] { return waiting_ > 0; });
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!closed_)
      return;
    ++waiting_;
    changed_.notify_all();
    KyrDispatchBlockingWait blocking;
    changed_.wait(lock, [&] { return !closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int waiting_ = 0;
};

// The fragment shaders that came to the warp image node with an event (a new source).
class ShaderSources {
 public:
  void record(KyrCompositionCall &call) {
    if (!call.kyrInputEvent(1))
      return;
    KyrText text = call.kyrInputData<KyrText>(1);
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.push_back(text ? text : "");
  }
  /// The new sources since `from` that hold the fifteen parameters.
  std::vector<std::vector<double>> since(size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<double>> whole;
    for (size_t i = from; i < sources_.size(); ++i) {
      double v[KyrWarpParameter_Count];
      if (KyrWarpSource_read(sources_[i].c_str(), v))
        whole.emplace_back(v, v + KyrWarpParameter_Count);
    }
    return whole;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sources_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sources_;
};

// The warp image node (a fake that makes no image) holds the picture at its gate; the list of
// every handler's line, the node before the first coalesced one, holds keys at its own.
Gate pictureGate, keyGate;
ShaderSources shaders;
KyrCompositionAdapter makeKeyList = nullptr;
const char *const keyListEntry = "kyr_list_make_13_KyrText__nodeEvent";

void throughPictureGate(KyrCompositionCall &call) {
  shaders.record(call);
  pictureGate.pass();
}
void throughKeyGate(KyrCompositionCall &call) {
  keyGate.pass();
  makeKeyList(call);
}

// Counts the events that closed or were dropped, by what the telemetry names.
class StormTelemetry : public KyrTopLevelQuietTelemetry {
 public:
  void eventFinished(const char *, uint64_t) override { ++finished; }
  void eventDropped(const char *, const char *port) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++dropped[port];
  }
  void nodeExecutionStarted(const char *composition, const char *node) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++started[std::string(composition) + " " + node];
  }
  void outputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++updated[std::string(composition) + " " + port];
  }
  int droppedAt(const std::string &port) {
    std::lock_guard<std::mutex> lock(mutex);
    return dropped[port];
  }
  int startedNode(const std::string &node) {
    std::lock_guard<std::mutex> lock(mutex);
    return started["Top " + node];
  }
  int updatedPort(const std::string &port) {
    std::lock_guard<std::mutex> lock(mutex);
    return updated["Top " + port];
  }

  std::atomic<int> finished{0};
  std::mutex mutex;
  std::map<std::string, int> dropped, started, updated;
};

// A key of the warp: its shift-key instance, the parameter it steps, the step of its
// Increment port (negative for B, wired crosswise; 0 for a key that flips), its range.
struct Key {
  const char *instance;
  KyrWarpParameter parameter;
  double step, minimum, maximum;
};
const Key radius{"KeyShiftNoshift6", KyrWarpParameter_DomeRadius, 0.1, 1, 20};
const Key backFade{"KeyShiftNoshift5", KyrWarpParameter_BackFade, -1, 0, 3};
const Key direction{"KeyShiftNoshift14", KyrWarpParameter_ProjectorDir, 0, -1, 1};
const Key projectorX{"KeyShiftNoshift4", KyrWarpParameter_ProjectorPosX, 0.02, -10, 10};

// One press: the key's port, Increment (the key with Shift) or Decrement (the key alone).
struct Press {
  const Key *key;
  bool up;
};

/// The value after the presses, each stepped and clamped as the key handlers do.
double stepped(double value, const std::vector<Press> &presses) {
  for (const Press &press : presses) {
    const Key &key = *press.key;
    if (key.step == 0)
      value = -value;
    else
      value = std::clamp(value + (press.up ? key.step : -key.step), key.minimum, key.maximum);
  }
  return value;
}

class KyrTopLevelKeyStorm : public KyrTopLevelFixture<StormTelemetry> {
 protected:
  KyrTopLevelKeyStorm() : KyrTopLevelFixture<StormTelemetry>(300) {}

  void SetUp() override {
    KyrTopLevel_quietenOutsideWorld(top, originals_);
    KyrCompositionAdapters_replace("kyr_image_make_shadertoy2__nodeInstanceEvent", throughPictureGate);
    makeKeyList = KyrCompositionAdapters_replace(keyListEntry, throughKeyGate);
    pictureGate.open();
    keyGate.open();
    KyrTopLevelFixture<StormTelemetry>::SetUp();
    kyrInstanceInit();
    kyrInstanceTriggerStart(nullptr);
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    // A first key step and back, before any picture is held: the first steps of a run make
    // what the process keeps (the text layers' fonts among them).
    fire(Press{&radius, true});
    fire(Press{&radius, false});
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  }
  void TearDown() override {
    pictureGate.open();
    keyGate.open();
    if (!stopped_)
      kyrInstanceTriggerStop(nullptr);
    kyrInstanceFini();
    KyrTopLevelFixture<StormTelemetry>::TearDown();
    KyrTopLevel_restoreAdapters(originals_);
    KyrCompositionAdapters_replace(keyListEntry, makeKeyList);
  }

  void fire(const std::string &port) { HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, port.c_str()); }
  void fire(const Press &press) { fire(std::string(press.key->instance) + (press.up ? ":Increment" : ":Decrement")); }

  /// A movie frame whose warp image waits at the closed gate, holding the output nodes.
  void holdAFrame() {
    pictureGate.close();
    fire("PlayMovie:decodedVideo");
    ASSERT_TRUE(pictureGate.waitForCall()) << "the movie frame did not reach the warp image node";
  }

  /// Waits until `done`; false when the wait ran out.
  static bool waitFor(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::map<std::string, KyrCompositionAdapter> originals_;
  bool stopped_ = false;
};

// While a picture is being made, a storm of one key's presses, or of a key and Shift with it
// in turn, with Play (P) among them. The first press already waits for the picture when the
// others come, and they all come before any reaches the shader text: every one but the last
// closes without waiting for the picture, so nothing waits behind the warp steps; once the
// picture is made, exactly one new warp source follows, and it holds the sum of every step,
// clamped as the handler clamps.
TEST_F(KyrTopLevelKeyStorm, AStormClosesWithoutWaitingAndEndsInOnePictureWithEveryStep) {
  struct Storm {
    const char *what;
    std::vector<Press> presses;
  };
  auto repeated = [](const Key &key, bool up, int times) { return std::vector<Press>(times, Press{&key, up}); };
  std::vector<Press> inTurn;
  for (int i = 0; i < 150; ++i)
    inTurn.insert(inTurn.end(), {Press{&projectorX, false}, Press{&projectorX, true}});
  const Storm storms[] = {
      {"Shift-R 25 times", repeated(radius, true, 25)},
      {"R 300 times, to the bound", repeated(radius, false, 300)},
      {"B alone 10 times, to the bound", repeated(backFade, false, 10)},
      {"D 7 times", repeated(direction, true, 7)},
      {"X and Shift-X in turn, 300 presses", inTurn},
  };
  for (const Storm &storm : storms) {
    SCOPED_TRACE(storm.what);
    std::vector<std::vector<double>> before = shaders.since();
    ASSERT_FALSE(before.empty()) << "no warp source came at start";
    const Key &key = *storm.presses.front().key;
    double expected = stepped(before.back()[key.parameter], storm.presses);

    holdAFrame();
    int finished = telemetry_->finished;
    int plays = telemetry_->startedNode("MakeList24");
    // The first press alone passes the shader text and waits for the picture.
    int shaderTexts = telemetry_->startedNode("AppendTexts");
    fire(storm.presses.front());
    ASSERT_TRUE(waitFor([&] { return telemetry_->startedNode("AppendTexts") > shaderTexts; }))
        << "the first press did not reach the shader text";
    keyGate.close();
    for (size_t i = 1; i < storm.presses.size(); ++i) {
      fire(storm.presses[i]);
      if (i == storm.presses.size() / 2)
        fire("ReceiveKeyboardButtons8:pressed");  // P
    }
    keyGate.open();
    // Each press that a later one follows closes without waiting for the picture; the first
    // and the last wait for it.
    int keys = int(storm.presses.size());
    EXPECT_TRUE(waitFor([&] { return telemetry_->finished - finished >= keys - 2; }))
        << telemetry_->finished - finished << " of the " << keys
        << " presses closed while the picture was being made; all but 2 should";
    size_t sources = shaders.count();
    pictureGate.open();
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());

    EXPECT_EQ(telemetry_->startedNode("MakeList24"), plays + 1) << "P did not run";
    std::vector<std::vector<double>> after = shaders.since(sources);
    ASSERT_EQ(after.size(), 1u) << "new warp sources after the picture";
    EXPECT_NEAR(after.back()[key.parameter], expected, 1e-9);
    for (int p = 0; p < KyrWarpParameter_Count; ++p) {
      if (p != key.parameter) {
        EXPECT_EQ(after.back()[p], before.back()[p]) << "parameter " << p;
      }
    }
  }
}

// A stop while a picture is being made and one port's events wait behind it: an event already
// at its locks runs, every event still waiting on the queue is dropped instead of run,
// and no line reads like a fault to the operator (only a debug line counts them: an ordinary
// stop); the stop returns once the picture is made.
TEST_F(KyrTopLevelKeyStorm, AStopDropsTheEventsWaitingBehindAPicture) {
  const std::string released = "ReceiveKeyboardButtons8:released";  // P let go: {36, 213}
  const int queued = 40;
  KyrTestLogCapture log;
  KyrLog_setDebugEnabled(false);
  holdAFrame();
  for (int i = 0; i < queued; ++i)
    fire(released);
  auto stop = std::async(std::launch::async, [] { kyrInstanceTriggerStop(nullptr); });
  stopped_ = true;
  // Events that wait for nothing, one at a time, until one is dropped: the stop has begun.
  const std::string probe = "ManuallyFirableTrigger:spunOff";
  for (int probes = 1; telemetry_->droppedAt(probe) == 0; ++probes) {
    fire(probe);
    if (!waitFor([&] { return telemetry_->updatedPort(probe) + telemetry_->droppedAt(probe) == probes; })) {
      ADD_FAILURE() << "an event fired after the stop began was neither dropped nor run";
      break;
    }
  }
  pictureGate.open();
  ASSERT_EQ(stop.wait_for(waitLimit), std::future_status::ready) << "the stop did not return";
  stop.get();

  // The first may have been at its locks when the stop began: then it ran.
  int ran = telemetry_->updatedPort(released);
  EXPECT_LE(ran, 1) << "events of " << released << " that ran";
  EXPECT_EQ(telemetry_->droppedAt(released), queued - ran);
  int dropped = telemetry_->droppedAt(released) + telemetry_->droppedAt(probe);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(log.count("dropped"), 0u) << log.all();
}

}  // namespace
