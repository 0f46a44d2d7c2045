// The player's frame path on the GPU: a 2048 × 2048 fisheye frame uploaded anew (as a decoded
// movie frame is), warped into 1920 × 1080 as the player's top level warps (through the
// coordinate map, KyrWarpMap.h), then a caption image blended over it. Reports frames per second, milliseconds per stage
// (each stage finished on the GPU before the next starts), and the cost of the warp against a
// pass-through shader of the same size, and of the map's read of the frame. Besides wall time per stage it gives the CPU time the
// stage took on all threads (the software renderer's workers too), steadier than wall time on a
// machine shared with other work.

#include "bench/KyrFrameBenchSupport.h"
#include "library/KyrImageBlend.h"
#include "platform/gl/KyrGlPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace kyrbench;

constexpr uint64_t frameSide = 2048;

const char *const passThroughText =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
    "{\n"
    "\tfragColor = texture(iChannel0, fragCoord / iResolution.xy);\n"
    "}\n";

// Wall and CPU time of one stage, summed over frames. CPU time is the work the stage costs on
// all cores; it varies less than wall time on a machine that others share.
struct StageTime {
  double wall = 0, cpu = 0;
};

class Lap {
 public:
  Lap() : wallStart(Clock::now()), cpuStart(processCpuMilliseconds()) {}
  void addTo(StageTime &stage) const {
    stage.wall += millisecondsSince(wallStart);
    stage.cpu += processCpuMilliseconds() - cpuStart;
  }

 private:
  Clock::time_point wallStart;
  double cpuStart;
};

// A fisheye-like frame: rings and spokes in BGRA bytes; `frame` shifts them so every upload
// carries new pixels.
void paintFrame(std::vector<uint8_t> &pixels, int frame) {
  for (uint64_t y = 0; y < frameSide; ++y) {
    uint8_t *row = pixels.data() + y * frameSide * 4;
    for (uint64_t x = 0; x < frameSide; x += 1) {
      uint8_t *p = row + x * 4;
      p[0] = uint8_t(x + frame);
      p[1] = uint8_t(y * 3);
      p[2] = uint8_t((x ^ y) + frame * 2);
      p[3] = 255;
    }
  }
}

/// A Shadertoy node held for the benchmark.
class Node {
 public:
  explicit Node(KyrText text) : instance(kyr_image_make_shadertoy2__nodeInstanceInit(text)) {
    KyrRetain(instance);
  }
  ~Node() {
    KyrImage_release(output);
    kyr_image_make_shadertoy2__nodeInstanceFini(&instance);
    KyrRelease(instance);
  }
  KyrImage run(KyrImage channel, double time) {
    KyrImage slot = output;
    kyr_image_make_shadertoy2__nodeInstanceEvent(&instance, nullptr, false, time, channel, nullptr,
                                                 nullptr, nullptr, outputWidth, outputHeight,
                                                 KyrImageColorDepth_8, KyrPoint2d{0, 0}, 0, false,
                                                 false, &slot);
    KyrImage_retain(slot);
    KyrImage_release(output);
    output = slot;
    return output;
  }

 private:
  void *instance;
  KyrImage output = nullptr;
};

KyrText heldText(KyrText text) {
  KyrText_retain(text);
  return text;
}

/// The frame path's parts that live from frame to frame: the warp node, the caption and the
/// blend shader. Made with one frame rendered, since the first render of each shader compiles
/// it (and the first warp makes the map), and that is not a frame's work.
class FramePath {
 public:
  FramePath()
      : pixels(frameSide * frameSide * 4),
        warpNode(true),
        caption(makeCaption()),
        blendShader(KyrImageBlend_make(KyrBlendMode_Normal)) {
    KyrShader_retain(blendShader);
    KyrImage channel = upload();
    KyrImage blended = blend(warp(channel));
    KyrImage_release(blended);
    KyrImage_release(channel);
    finish();
  }
  ~FramePath() {
    KyrShader_release(blendShader);
    KyrImage_release(caption);
  }

  /// The decoder's work, not ours: new pixels for the next frame.
  void decode() { paintFrame(pixels, frame++); }
  /// The frame's pixels in a new channel image (retained).
  KyrImage upload() {
    KyrImage channel = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, frameSide, frameSide,
                                               KyrImageColorDepth_8, nullptr);
    KyrImage_retain(channel);
    return channel;
  }
  /// The warped frame, held by the node until its next frame.
  KyrImage warp(KyrImage channel) { return warpNode.run(channel, frame / 30.0); }
  /// The caption over the warped frame (retained).
  KyrImage blend(KyrImage warped) {
    KyrImage blended = KyrImageBlend_blend(blendShader, warped, caption, true, 1);
    KyrImage_retain(blended);
    return blended;
  }

 private:
  std::vector<uint8_t> pixels;
  int frame = 0;
  WarpNode warpNode;
  KyrImage caption;
  KyrShader blendShader;
};

// One whole frame per iteration: upload, warp, blend, each stage waited for before the next.
void WarpFrame(benchmark::State &state) {
  FramePath path;
  StageTime upload, warping, blending;
  KyrGlPoolStatistics poolBefore = KyrGlPool_getStatistics();
  for (auto _ : state) {
    state.PauseTiming();
    path.decode();
    state.ResumeTiming();

    Lap lap;
    KyrImage channel = path.upload();
    finish();
    lap.addTo(upload);

    lap = Lap();
    KyrImage warped = path.warp(channel);
    finish();
    lap.addTo(warping);

    lap = Lap();
    KyrImage blended = path.blend(warped);
    finish();
    lap.addTo(blending);

    if (!warped || !blended)
      state.SkipWithError("a stage gave no image");
    KyrImage_release(blended);
    KyrImage_release(channel);
  }
  double frames = double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["upload_ms"] = upload.wall / frames;
  state.counters["warp_ms"] = warping.wall / frames;
  state.counters["blend_ms"] = blending.wall / frames;
  state.counters["frame_ms"] = (upload.wall + warping.wall + blending.wall) / frames;
  state.counters["upload_cpu_ms"] = upload.cpu / frames;
  state.counters["warp_cpu_ms"] = warping.cpu / frames;
  state.counters["blend_cpu_ms"] = blending.cpu / frames;
  // Textures the pool had to make during the frames (0 once every frame reuses its storage).
  state.counters["textures_made"] =
      double(KyrGlPool_getStatistics().texturesCreated - poolBefore.texturesCreated);
}
BENCHMARK(WarpFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same frames as the player runs them: the stages queued one after the other and only the
// finished frame waited for, so that the renderer's workers go from one stage to the next
// without a round trip through the caller.
void WarpFrameQueued(benchmark::State &state) {
  FramePath path;
  StageTime whole;
  for (auto _ : state) {
    state.PauseTiming();
    path.decode();
    state.ResumeTiming();

    Lap lap;
    KyrImage channel = path.upload();
    KyrImage warped = path.warp(channel);
    KyrImage blended = path.blend(warped);
    finish();
    lap.addTo(whole);

    if (!warped || !blended)
      state.SkipWithError("a stage gave no image");
    KyrImage_release(blended);
    KyrImage_release(channel);
  }
  double frames = double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["frame_ms"] = whole.wall / frames;
  state.counters["frame_cpu_ms"] = whole.cpu / frames;
}
BENCHMARK(WarpFrameQueued)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The warp shader and the warp through its map against a shader that only reads the channel,
// same size, same channel image.
void WarpAgainstPassThrough(benchmark::State &state) {
  std::vector<uint8_t> pixels(frameSide * frameSide * 4);
  paintFrame(pixels, 0);
  KyrImage channel = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, frameSide, frameSide,
                                             KyrImageColorDepth_8, nullptr);
  KyrImage_retain(channel);
  KyrText source = heldText(KyrWarpShader_makeSource(rig));
  KyrText passThroughSource = heldText(KyrText_make(passThroughText));
  Node warp(source), passThrough(passThroughSource);
  WarpNode mapped(true);

  warp.run(channel, 0);
  passThrough.run(channel, 0);
  mapped.run(channel, 0);
  finish();

  double warping = 0, passing = 0, mapping = 0;
  int frame = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    KyrImage warped = warp.run(channel, frame / 30.0);
    finish();
    warping += millisecondsSince(start);

    start = Clock::now();
    KyrImage passed = passThrough.run(channel, frame / 30.0);
    finish();
    passing += millisecondsSince(start);

    start = Clock::now();
    KyrImage remapped = mapped.run(channel, frame / 30.0);
    finish();
    mapping += millisecondsSince(start);
    if (!warped || !passed || !remapped)
      state.SkipWithError("a pass gave no image");
    ++frame;
  }
  double frames = double(state.iterations());
  state.counters["warp_ms"] = warping / frames;
  state.counters["passthrough_ms"] = passing / frames;
  state.counters["warp_per_passthrough"] = warping / passing;
  state.counters["map_ms"] = mapping / frames;
  state.counters["map_per_passthrough"] = mapping / passing;

  KyrText_release(passThroughSource);
  KyrText_release(source);
  KyrImage_release(channel);
}
BENCHMARK(WarpAgainstPassThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
