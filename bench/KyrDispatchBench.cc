// Dispatch costs: queueing on serial and global queues, dispatch_sync, and nested blocking
// waits that make the pool grow.

#include "platform/dispatch/KyrDispatch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace {

// Every iteration waits for the work it queued, so the times cover running the blocks as well as
// handing them over. The benchmarks create their queue, group or semaphores before the timed loop
// and release them after it; only the nested waits make a group per level inside it.
constexpr int blocksPerRound = 1000;

void SerialAsync(benchmark::State &state) {
  dispatch_queue_t queue = dispatch_queue_create("bench.serial", nullptr);
  long count = 0;
  for (auto _ : state) {
    for (int i = 0; i < blocksPerRound; ++i)
      dispatch_async(queue, [&count] { ++count; });
    // A serial queue runs blocks in order, so this empty one returns only after the 1000 before
    // it, which also settles the plain counter before it is read.
    dispatch_sync(queue, [] {});
  }
  benchmark::DoNotOptimize(count);
  state.SetItemsProcessed(state.iterations() * blocksPerRound);
  dispatch_release(queue);
}
BENCHMARK(SerialAsync)->UseRealTime();

void SerialSyncIdle(benchmark::State &state) {
  dispatch_queue_t queue = dispatch_queue_create("bench.sync", nullptr);
  long count = 0;
  for (auto _ : state)
    dispatch_sync(queue, [&count] { ++count; });
  benchmark::DoNotOptimize(count);
  state.SetItemsProcessed(state.iterations());
  dispatch_release(queue);
}
BENCHMARK(SerialSyncIdle);

void GlobalGroupAsync(benchmark::State &state) {
  dispatch_group_t group = dispatch_group_create();
  // Atomic because blocks on a global queue may run at the same time.
  std::atomic<long> count{0};
  for (auto _ : state) {
    for (int i = 0; i < blocksPerRound; ++i)
      dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&count] { ++count; });
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
  }
  state.SetItemsProcessed(state.iterations() * blocksPerRound);
  dispatch_release(group);
}
BENCHMARK(GlobalGroupAsync)->UseRealTime();

// A chain of group waits `depth` deep: every level blocks a pool thread on the next.
void nest(int depth) {
  if (depth == 0)
    return;
  dispatch_group_t group = dispatch_group_create();
  // nest(2) queues nest(1), which queues nest(0), which returns at once: two waits, one on the
  // caller and one on a pool thread. The depth must not start negative, or the recursion misses
  // zero.
  dispatch_group_async(group, dispatch_get_global_queue(0, 0), [depth] { nest(depth - 1); });
  dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
  dispatch_release(group);
}

void NestedGroupWaits(benchmark::State &state) {
  const int depth = int(state.range(0));
  for (auto _ : state)
    nest(depth);
  state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(NestedGroupWaits)->Arg(8)->Arg(64)->UseRealTime();

void SemaphorePingPong(benchmark::State &state) {
  dispatch_semaphore_t ping = dispatch_semaphore_create(0);
  dispatch_semaphore_t pong = dispatch_semaphore_create(0);
  std::atomic<bool> stop{false};
  dispatch_async(dispatch_get_global_queue(0, 0), [&] {
    while (dispatch_semaphore_wait(ping, DISPATCH_TIME_FOREVER) == 0 && !stop)
      dispatch_semaphore_signal(pong);
    dispatch_semaphore_signal(pong);
  });
  for (auto _ : state) {
    dispatch_semaphore_signal(ping);
    dispatch_semaphore_wait(pong, DISPATCH_TIME_FOREVER);
  }
  // Set before the last ping; otherwise the block could answer it as an ordinary round and then
  // wait for a ping that never comes.
  stop = true;
  dispatch_semaphore_signal(ping);
  dispatch_semaphore_wait(pong, DISPATCH_TIME_FOREVER);
  state.SetItemsProcessed(state.iterations());
  dispatch_release(ping);
  dispatch_release(pong);
}
BENCHMARK(SemaphorePingPong)->UseRealTime();

}  // namespace
