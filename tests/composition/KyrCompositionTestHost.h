#pragma once
// Subcomposition instances hosted the way a parent composition holds them: a top level "Top"
// on a runtime state of its own, one node per instance ("Top/Instance0", ...), each
// instance registered and its contexts built, its trigger functions stored, and its
// published inputs set up. The parent's side of each call (its thread-local bracket, the
// executing event and the instance's composition state) is done here, so that a test calls
// the instance's named entry points as a parent would.

#include "composition/KyrCompositions.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KyrCompositionTestHost {

/// What the telemetry reported, for tests that check it.
class Telemetry : public KyrRuntimeTelemetrySubscriber {
 public:
  bool wantsData = false;

  bool wantsPortData(const char *, const char *) override { return wantsData; }
  void outputPortUpdated(const char *composition, const char *port, bool event, bool data, const char *summary) override;
  void inputPortUpdated(const char *composition, const char *port, bool event, bool data, const char *summary) override;
  void nodeExecutionStarted(const char *composition, const char *node) override;
  void nodeExecutionFinished(const char *, const char *) override {}
  void eventFinished(const char *composition, uint64_t eventId) override;
  void eventDropped(const char *, const char *) override {}
  void publishedOutputPortUpdated(const char *, const char *, bool, const char *) override {}

  /// The lines reported so far ("in Top/Instance0 CountWithinRange4:count event data 5"), and
  /// forgets them.
  std::vector<std::string> take();
  /// Whether a line containing `text` was reported (forgets nothing).
  bool saw(const std::string &text);
  int finishedCount();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  int finished_ = 0;
};

class Host {
 public:
  /// `instanceCount` instances of `sub`; `publishedValuesJson[i]` are the published inputs'
  /// JSON texts (in published order) that set-up gives every instance.
  Host(const KyrCompositionDescription &sub, int instanceCount, const std::vector<std::string> &publishedValuesJson,
       bool paused = false);
  ~Host();

  KyrRuntimeState *runtime() { return runtime_.get(); }
  KyrCompositionState *top() { return top_; }
  Telemetry &telemetry() { return *telemetry_; }
  std::string identifier(int instance) const;

  /// Runs `call` with a composition state made for the instance (freed after), inside the
  /// parent's bracket, as a parent calls an instance's entry points.
  void call(int instance, const std::function<void(KyrCompositionState *)> &call);
  /// The parent's side of an event sent into the instance: the event marked executing in the
  /// instance's node context, then `call` as above.
  void sendEvent(int instance, const std::function<void(KyrCompositionState *)> &call);
  /// The parent's part of the lifecycle, with the runtime's answers.
  void init(int instance, const std::function<void *(KyrCompositionState *)> &call);
  void fini(int instance, const std::function<void(KyrCompositionState *, void *)> &call);

  /// Events of the parent's trigger ports that an instance fires (published output j of an
  /// instance whose outputs are events).
  int firedCount(int instance, int output) const;

 private:
  const KyrCompositionDescription &sub_;
  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *top_;
  std::shared_ptr<Telemetry> telemetry_;
  int instanceCount_;
};

/// Reads a port of an instance as JSON (or as its summary with `summary`).
std::string portValue(KyrCompositionState *state, const KyrCompositionDescription &d, const char *portIdentifier,
                      bool summary = false);

}  // namespace KyrCompositionTestHost
