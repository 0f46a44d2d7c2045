#pragma once
// What the frame benchmarks share: the output and the rig they warp to, the caption they blend
// over it, the warp image node as the player runs it, and CPU and wall clocks.

#include "composition/KyrWarpMap.h"
#include "composition/KyrWarpShader.h"
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

namespace kyrbench {

constexpr int64_t outputWidth = 1920, outputHeight = 1080;

/// A typical rig: the projector between the dome's centre and the mirror, looking at it, with
/// the back fading.
inline const double rig[KyrWarpParameter_Count] = {2.6, 0.45, 12, 1, 0, 1, 5, 0, 1, 1, 4, 0, 0.4, -10, 10};

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Milliseconds of CPU time used by every thread of the process (the renderer's workers too).
inline double processCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// Waits until the GPU has done everything asked of it.
inline void finish() {
  KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
}

/// The caption layer at the output's size: transparent but for a band of text-like blocks
/// near the bottom (retained).
inline KyrImage makeCaption() {
  std::vector<uint8_t> pixels(size_t(outputWidth * outputHeight * 4), 0);
  for (int64_t y = 40; y < 120; ++y)
    for (int64_t x = 200; x < 1720; ++x)
      if ((x / 12 + y / 20) % 3) {
        uint8_t *p = pixels.data() + (y * outputWidth + x) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
      }
  KyrImage caption = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, outputWidth, outputHeight,
                                             KyrImageColorDepth_8, nullptr);
  KyrImage_retain(caption);
  return caption;
}

/// The warp image node with the rig's source, run as the player's top level runs it: through
/// the coordinate map (`throughMap`), or the warp shader on every frame as it was before.
class WarpNode {
 public:
  explicit WarpNode(bool throughMap) : throughMap(throughMap), source(KyrWarpShader_makeSource(rig)) {
    KyrText_retain(source);
    instance = throughMap ? KyrWarpMap_make(source, true)
                          : kyr_image_make_shadertoy2__nodeInstanceInit(source);
    KyrRetain(instance);
  }
  ~WarpNode() {
    KyrImage_release(output);
    if (throughMap)
      KyrWarpMap_fini(&instance);
    else
      kyr_image_make_shadertoy2__nodeInstanceFini(&instance);
    KyrRelease(instance);
    KyrText_release(source);
  }
  WarpNode(const WarpNode &) = delete;
  WarpNode &operator=(const WarpNode &) = delete;

  /// The frame warped, held until the next one.
  KyrImage run(KyrImage movie, double time) {
    KyrImage slot = output;
    if (throughMap)
      KyrWarpMap_event(&instance, nullptr, false, true, time, movie, nullptr, nullptr, nullptr,
                       outputWidth, outputHeight, KyrImageColorDepth_8, KyrPoint2d{0, 0}, 0,
                       false, false, &slot);
    else
      kyr_image_make_shadertoy2__nodeInstanceEvent(&instance, nullptr, false, time, movie, nullptr,
                                                   nullptr, nullptr, outputWidth, outputHeight,
                                                   KyrImageColorDepth_8, KyrPoint2d{0, 0}, 0,
                                                   false, false, &slot);
    KyrImage_retain(slot);
    KyrImage_release(output);
    output = slot;
    return output;
  }

 private:
  bool throughMap;
  KyrText source;
  void *instance = nullptr;
  KyrImage output = nullptr;
};

}  // namespace kyrbench
