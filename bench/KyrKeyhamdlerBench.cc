// Key-handler steps through the real node classes: steps per second of one instance, and the
// time from a step sent into the instance to its new text coming back (median and spread in
// the counters: the warp's key step must stay far below 100 ms end to end).

#include "tests/composition/KyrCompositionTestHost.h"

#include "library/KyrLayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using KyrCompositionTestHost::Host;

struct Handler {
  Host host{kyr_composition_keyhamdler::description, 1,
            {R"({"x":0,"y":0.2})", "0", R"("Tilt : ")", "-1e9", "1e9", "1", "1", "0.001"}};
  KyrText title = KyrText_make("Tilt : ");
  KyrText text = nullptr;
  KyrLayer layer = nullptr;

  Handler() {
    KyrText_retain(title);
    host.init(0, [&](KyrCompositionState *s) {
      return keyhamdler__nodeInstanceInit(s, KyrPoint2d{0, 0.2f}, 0, title, -1e9, 1e9, 1, 1, 0.001);
    });
    host.call(0, [&](KyrCompositionState *s) {
      keyhamdler__nodeInstanceTriggerStart(s, nullptr, KyrPoint2d{0, 0.2f}, 0, title, -1e9, 1e9, 1, 1, 0.001);
    });
  }

  ~Handler() {
    host.call(0, [&](KyrCompositionState *s) { keyhamdler__nodeInstanceTriggerStop(s, nullptr); });
    host.fini(0, [&](KyrCompositionState *s, void *cell) { keyhamdler__nodeInstanceFini(s, cell); });
    KyrText_release(text);
    KyrLayer_release(layer);
    KyrText_release(title);
  }

  void step() {
    KyrText oldText = text;
    KyrLayer oldLayer = layer;
    bool textEvent, layerEvent;
    host.sendEvent(0, [&](KyrCompositionState *s) {
      keyhamdler__nodeInstanceEvent(s, nullptr, KyrPoint2d{0, 0.2f}, false, 0, false, title, false, -1e9, false, 1e9,
                                    false, 1, true, 1, false, 0.001, false, &text, &textEvent, &layer, &layerEvent);
    });
    KyrText_release(oldText);
    KyrLayer_release(oldLayer);
  }
};

void BM_KeyhamdlerStep(benchmark::State &state) {
  Handler handler;
  std::vector<double> latencies;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    handler.step();
    latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    benchmark::DoNotOptimize(handler.text);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  }
  state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyhamdlerStep)->UseRealTime();

}  // namespace
