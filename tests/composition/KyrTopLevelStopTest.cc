// A trigger stop of the player's top level while keys are pressed: the key's event leaves
// its shift-key instance as an event of the top level, and the stop waits for that event too,
// so that nothing of the composition runs or reports after the stop has returned. The graph
// runs with its real key handlers, text and list classes; the classes that reach for a movie,
// a sound card, a keyboard, a window or the GL warp are replaced by ones that do nothing.

#include "composition/KyrCompositions.h"
#include "tests/composition/KyrTopLevelEntries.h"
#include "tests/composition/KyrTopLevelFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

// Counts the reports of the composition, those that came after a stop had returned, and the
// events that closed after they had left the trigger-workers group: a stop waits on that group,
// so a stop at that moment would have returned before such an event had closed.
class StopTelemetry : public KyrTopLevelQuietTelemetry {
 public:
  void outputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    if (std::string(composition) == "Top" && std::string(port) == "KeyShiftNoshift9:Increment")
      ++increments;
    report(composition, port);
  }
  void inputPortUpdated(const char *composition, const char *port, bool, bool, const char *) override {
    report(composition, port);
  }
  void nodeExecutionStarted(const char *composition, const char *node) override { report(composition, node); }
  void eventFinished(const char *composition, uint64_t) override {
    ++finished;
    if (triggerWorkers && dispatch_group_wait(triggerWorkers, DISPATCH_TIME_NOW) == 0)
      ++closedOutsideGroup;
    report(composition, "event finished");
  }
  void eventDropped(const char *composition, const char *port) override {
    ++dropped;
    report(composition, port);
  }

  std::atomic<dispatch_group_t> triggerWorkers{nullptr};
  std::atomic<bool> stopped{false};
  std::atomic<int> increments{0}, finished{0}, dropped{0}, closedOutsideGroup{0};
  std::mutex mutex;
  int late = 0;
  std::string firstLate;

 private:
  void report(const char *composition, const char *what) {
    if (!stopped)
      return;
    std::lock_guard<std::mutex> lock(mutex);
    if (late++ == 0)
      firstLate = std::string(composition) + " " + what;
  }
};

class KyrTopLevelStop : public KyrTopLevelFixture<StopTelemetry> {
 protected:
  // Two thousand starts and stops take about 25 seconds under ThreadSanitizer.
  KyrTopLevelStop() : KyrTopLevelFixture<StopTelemetry>(300) {}

  void SetUp() override {
    KyrTopLevel_quietenOutsideWorld(top, originals_);
    KyrTopLevelFixture<StopTelemetry>::SetUp();
    kyrInstanceInit();
  }
  void TearDown() override {
    kyrInstanceFini();
    KyrTopLevelFixture<StopTelemetry>::TearDown();
    KyrTopLevel_restoreAdapters(originals_);
  }

  std::map<std::string, KyrCompositionAdapter> originals_;
};

// Each round presses Shift and F (the shift-key instance of the projector's throw) as its
// listener would, and stops the triggers once the top level's Increment is under way, so that it
// runs rather than being dropped as a waiting event. The key's event runs through the instance's
// keyboard worker, which fires the top level's Increment from its chain: that event stays in
// the trigger-workers group until it has closed, so the stop returns only after it, and nothing
// reports after the stop.
TEST_F(KyrTopLevelStop, NothingRunsAfterATriggerStopWhileKeysArePressed) {
  const int rounds = 2000;
  KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), "Top/KeyShiftNoshift9");
  telemetry_->triggerWorkers = kyrGetTriggerWorkersScheduled(top_);
  for (int round = 0; round < rounds; ++round) {
    kyrInstanceTriggerStart(nullptr);
    // The start's own events have run: the key's are the only ones in the group.
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    key_shift_noshift__compositionFireTriggerPortEvent(instance, "ReceiveKeyboardButtons15:pressed");
    while (telemetry_->increments <= round)
      std::this_thread::yield();
    kyrInstanceTriggerStop(nullptr);
    telemetry_->stopped = true;
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    telemetry_->stopped = false;
  }
  telemetry_->triggerWorkers = nullptr;
  kyrFreeCompositionState(instance);
  EXPECT_EQ(telemetry_->closedOutsideGroup, 0) << "events closed after leaving the group that a stop waits on";
  std::lock_guard<std::mutex> lock(telemetry_->mutex);
  EXPECT_EQ(telemetry_->late, 0) << "reports after a stop had returned, the first: " << telemetry_->firstLate;
}

// A stop drops the waiting events of its own runtime state only: the runtime state a host makes
// after it, to run the composition again, runs its events before any trigger start, as every
// runtime state does.
TEST_F(KyrTopLevelStop, TheNextRuntimeStateRunsItsEvents) {
  kyrInstanceTriggerStart(nullptr);
  kyrInstanceTriggerStop(nullptr);
  TearDown();
  SetUp();
  HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, "ManuallyFirableTrigger:spunOff");
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(telemetry_->dropped, 0);
  EXPECT_EQ(telemetry_->finished, 1);
}

}  // namespace
