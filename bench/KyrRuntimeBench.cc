// The dataflow runtime under load: events per second through a chain of ten nodes and through
// a fan-out of eight chains joined into one, and the median time from a trigger to the event's
// end, on the hand-built graphs of the runtime's tests.

#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace KyrRuntimeTestGraph;

namespace {

constexpr int eventsPerRound = 1000;

// Events fired back to back from one thread, as a node class fires its trigger.
void throughput(benchmark::State &state, const Graph &graph) {
  Composition composition(graph);
  int64_t value = 0;
  for (auto _ : state) {
    size_t done = record->finishedCount();
    for (int i = 0; i < eventsPerRound; ++i)
      fire("Top", 0, value++);
    record->waitForFinished(done + eventsPerRound);
  }
  state.SetItemsProcessed(state.iterations() * eventsPerRound);
}

// One event at a time: from the trigger function's call to PublishedOutputs' report.
void latency(benchmark::State &state, const Graph &graph) {
  Composition composition(graph);
  std::vector<double> microseconds;
  int64_t value = 0;
  for (auto _ : state) {
    size_t done = record->finishedCount();
    auto fired = std::chrono::steady_clock::now();
    fire("Top", 0, value++);
    record->waitForFinished(done + 1);
    std::lock_guard<std::mutex> lock(record->mutex);
    microseconds.push_back(std::chrono::duration<double, std::micro>(record->finishedAt[done] - fired).count());
  }
  std::sort(microseconds.begin(), microseconds.end());
  if (!microseconds.empty())
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
}

void ChainOfTenThroughput(benchmark::State &state) {
  Graph graph = makeChain(10);
  throughput(state, graph);
}
BENCHMARK(ChainOfTenThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void FanOutOfEightThroughput(benchmark::State &state) {
  Graph graph = makeFanOut(8);
  throughput(state, graph);
}
BENCHMARK(FanOutOfEightThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void ChainOfTenLatency(benchmark::State &state) {
  Graph graph = makeChain(10);
  latency(state, graph);
}
BENCHMARK(ChainOfTenLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

void FanOutOfEightLatency(benchmark::State &state) {
  Graph graph = makeFanOut(8);
  latency(state, graph);
}
BENCHMARK(FanOutOfEightLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
