// The player's frame path on the GPU: a 2048 × 2048 fisheye frame uploaded anew (as a decoded
// movie frame is), warped by the warp shader through the Shadertoy node into 1920 × 1080,
// then a caption image blended over it. Reports frames per second, milliseconds per stage
// (each stage finished on the GPU before the next starts), and the cost of the warp against a
// pass-through shader of the same size. Besides wall time per stage it gives the CPU time the
// stage took on all threads (the software renderer's workers too), steadier than wall time on a
// machine shared with other work.

#include "composition/KyrWarpShader.h"
#include "library/KyrImageBlend.h"
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

constexpr uint64_t frameSide = 2048;
constexpr int64_t outputWidth = 1920, outputHeight = 1080;

// A typical rig: the projector between the dome's centre and the mirror, looking at it.
const double rig[KyrWarpParameter_Count] = {2.6, 0.45, 12, 1, 0, 1, 5, 0, 1, 1, 4, 0, 0.4, -10, 10};

const char *const passThroughText =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
    "{\n"
    "\tfragColor = texture(iChannel0, fragCoord / iResolution.xy);\n"
    "}\n";

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds of CPU time used by every thread of the process (the renderer's workers too).
double processCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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

// Waits until the GPU has done everything asked of it.
void finish() {
  KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
}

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

// The caption layer: transparent but for a band of text-like blocks at the bottom.
KyrImage makeCaption() {
  std::vector<uint8_t> pixels(size_t(outputWidth * outputHeight * 4), 0);
  for (int64_t y = 40; y < 120; ++y)
    for (int64_t x = 200; x < 1720; ++x)
      if ((x / 12 + y / 20) % 3) {
        uint8_t *p = pixels.data() + (y * outputWidth + x) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
      }
  return KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, outputWidth, outputHeight,
                                 KyrImageColorDepth_8, nullptr);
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
/// it, and that is not a frame's work.
class FramePath {
 public:
  FramePath()
      : pixels(frameSide * frameSide * 4),
        source(heldText(KyrWarpShader_makeSource(rig))),
        warpNode(source),
        caption(makeCaption()),
        blendShader(KyrImageBlend_make(KyrBlendMode_Normal)) {
    KyrImage_retain(caption);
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
    KyrText_release(source);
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
  KyrText source;
  Node warpNode;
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

// The warp pass against a shader that only reads the channel, same size, same channel image.
void WarpAgainstPassThrough(benchmark::State &state) {
  std::vector<uint8_t> pixels(frameSide * frameSide * 4);
  paintFrame(pixels, 0);
  KyrImage channel = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, frameSide, frameSide,
                                             KyrImageColorDepth_8, nullptr);
  KyrImage_retain(channel);
  KyrText source = heldText(KyrWarpShader_makeSource(rig));
  KyrText passThroughSource = heldText(KyrText_make(passThroughText));
  Node warp(source), passThrough(passThroughSource);

  warp.run(channel, 0);
  passThrough.run(channel, 0);
  finish();

  double warping = 0, passing = 0;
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
    if (!warped || !passed)
      state.SkipWithError("a pass gave no image");
    ++frame;
  }
  double frames = double(state.iterations());
  state.counters["warp_ms"] = warping / frames;
  state.counters["passthrough_ms"] = passing / frames;
  state.counters["warp_per_passthrough"] = warping / passing;

  KyrText_release(passThroughSource);
  KyrText_release(source);
  KyrImage_release(channel);
}
BENCHMARK(WarpAgainstPassThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
