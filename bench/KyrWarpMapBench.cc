// What a warp key costs before its picture: the warp image node making its coordinate map
// again for a new program on a 2048 × 2048 movie at 1920 × 1080 (the map program run, the
// frame read through the new map). Reports wall and CPU milliseconds (all threads) per map,
// and the textures the pool had to make: 0, as the new map takes the old one's storage.

#include "bench/KyrFrameBenchSupport.h"
#include "platform/gl/KyrGlPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kyrbench;

constexpr uint64_t movieSide = 2048;

KyrImage makeMovie() {
  std::vector<uint8_t> pixels(movieSide * movieSide * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(i * 2654435761u >> 24);
  KyrImage movie = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, movieSide, movieSide,
                                           KyrImageColorDepth_8, nullptr);
  KyrImage_retain(movie);
  return movie;
}

KyrText heldSource(double domeFlip) {
  double parameters[KyrWarpParameter_Count];
  for (int i = 0; i < KyrWarpParameter_Count; ++i)
    parameters[i] = rig[i];
  parameters[KyrWarpParameter_DomeFlip] = domeFlip;
  KyrText source = KyrWarpShader_makeSource(parameters);
  KyrText_retain(source);
  return source;
}

// Each iteration a new program (the rig flipped and back, as two presses of a key), the
// picture finished.
void MapMadeAgain(benchmark::State &state) {
  KyrImage movie = makeMovie();
  KyrText sources[2] = {heldSource(1), heldSource(-1)};
  void *instance = KyrWarpMap_make(sources[0], true);
  KyrRetain(instance);
  KyrImage output = nullptr;
  double time = 0;
  auto run = [&](KyrText source) {
    KyrImage slot = output;
    KyrWarpMap_event(&instance, source, source != nullptr, true, time += 1 / 30.0, movie, nullptr,
                     nullptr, nullptr, outputWidth, outputHeight, KyrImageColorDepth_8,
                     KyrPoint2d{0, 0}, 0, false, false, &slot);
    KyrImage_retain(slot);
    KyrImage_release(output);
    output = slot;
    finish();
  };
  run(nullptr);  // the first map and the shaders' programs
  uint64_t maps = KyrWarpMap_getMapCount(instance);
  KyrGlPoolStatistics poolBefore = KyrGlPool_getStatistics();
  double cpuBefore = processCpuMilliseconds();
  int press = 0;
  for (auto _ : state)
    run(sources[++press % 2]);
  double made = double(KyrWarpMap_getMapCount(instance) - maps);
  if (made != double(state.iterations()))
    state.SkipWithError("a new program didn't make a new map");
  state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuBefore) / double(state.iterations());
  state.counters["textures_made"] =
      double(KyrGlPool_getStatistics().texturesCreated - poolBefore.texturesCreated);
  KyrImage_release(output);
  KyrWarpMap_fini(&instance);
  KyrRelease(instance);
  for (KyrText source : sources)
    KyrText_release(source);
  KyrImage_release(movie);
}
BENCHMARK(MapMadeAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
