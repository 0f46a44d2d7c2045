#pragma once
// The player's top level set up in a test as the process host sets it up: a runtime state of
// the test's own as the host's runtime state, a telemetry subscriber of type `Telemetry` (by
// default one that hears nothing), the composition's set-up and the top level's composition state "Top"; all undone in reverse
// once the test has waited for the runtime's workers. A watchdog names the test if it hangs.
//
// The host's runtime state (`kyrRuntimeState`) is the process host's own (kyr_runtime_host);
// the test points it at the runtime state it makes.

#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
#include "tests/KyrTestWatchdog.h"

#include <gtest/gtest.h>

#include <memory>

extern KyrRuntimeState *kyrRuntimeState;

extern "C" {
void kyrSetup(void);
void kyrCleanup(void);
void kyrInstanceInit(void);
void kyrInstanceFini(void);
void kyrInstanceTriggerStart(void *);
void kyrInstanceTriggerStop(void *);
}

/// Telemetry for tests that look at none.
class KyrTopLevelQuietTelemetry : public KyrRuntimeTelemetrySubscriber {
 public:
  bool wantsPortData(const char *, const char *) override { return false; }
  void outputPortUpdated(const char *, const char *, bool, bool, const char *) override {}
  void inputPortUpdated(const char *, const char *, bool, bool, const char *) override {}
  void nodeExecutionStarted(const char *, const char *) override {}
  void nodeExecutionFinished(const char *, const char *) override {}
  void eventFinished(const char *, uint64_t) override {}
  void eventDropped(const char *, const char *) override {}
  void publishedOutputPortUpdated(const char *, const char *, bool, const char *) override {}
};

template <typename Telemetry = KyrTopLevelQuietTelemetry>
class KyrTopLevelFixture : public ::testing::Test {
 protected:
  /// A test that runs longer than the watchdog's usual 30 seconds names its limit.
  explicit KyrTopLevelFixture(int watchdogSeconds = 30)
      : watchdog_(::testing::UnitTest::GetInstance()->current_test_info()->name(), watchdogSeconds) {}

  void SetUp() override {
    runtime_ = std::make_unique<KyrRuntimeState>();
    kyrRuntimeState = runtime_.get();
    telemetry_ = std::make_shared<Telemetry>();
    KyrRuntimeTelemetry_setSubscriber(runtime_.get(), telemetry_);
    kyrSetup();
    top_ = kyrCreateCompositionState(runtime_.get(), "Top");
  }
  void TearDown() override {
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    kyrFreeCompositionState(top_);
    kyrCleanup();
    KyrRuntimeTelemetry_setSubscriber(runtime_.get(), nullptr);
    kyrRuntimeState = nullptr;
    runtime_.reset();
  }

  KyrTestWatchdog watchdog_;
  std::unique_ptr<KyrRuntimeState> runtime_;
  std::shared_ptr<Telemetry> telemetry_;
  KyrCompositionState *top_ = nullptr;
};
