// The caption blend as the player runs it: a 1920 × 1080 foreground, transparent but for a
// band of text near the bottom, blended "normal" over a 1920 × 1080 frame. Against it, on the
// same images: the blend drawn over the whole frame (what every frame cost before the blend
// learnt where the foreground shows), a foreground that covers the whole frame, a foreground
// new on every frame (whose visible part is read back each time), and the plain copy of the
// frame that the blend starts from. Each frame ends with glFinish, so the times
// include the software renderer's work; reported per frame: wall milliseconds ("ms"), the
// CPU milliseconds of every thread ("cpuMs", steadier on a shared machine) and the textures
// the pool had to make ("texturesMade": 0 when each frame's output reuses a texture).
//
// Headless: the GL layer runs on Mesa's surfaceless platform.

#include "library/KyrImageBlend.h"
#include "library/KyrImageRenderer.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlPool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr uint64_t wide = 1920, high = 1080;

double cpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

KyrImage imageOf(const std::vector<uint8_t> &pixels) {
  KyrImage image = KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, wide, high,
                                           KyrImageColorDepth_8, nullptr);
  KyrImage_retain(image);
  return image;
}

// An opaque frame of varied colours.
KyrImage makeFrame() {
  std::vector<uint8_t> pixels(wide * high * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = i % 4 == 3 ? 255 : uint8_t(i * 7 + i / 4096);
  return imageOf(pixels);
}

// Transparent but for white text-like blocks in a band near the bottom (the caption), or
// opaque grey everywhere.
KyrImage makeForeground(bool caption) {
  std::vector<uint8_t> pixels(wide * high * 4, caption ? 0 : 128);
  if (caption)
    for (uint64_t y = 100; y < 150; ++y)
      for (uint64_t x = 700; x < 1300; ++x)
        if ((x / 12 + y / 20) % 3) {
          uint8_t *p = pixels.data() + (y * wide + x) * 4;
          p[0] = p[1] = p[2] = p[3] = 255;
        }
  return imageOf(pixels);
}

// Runs `frame` once per iteration, finished on the GPU, and reports its cost.
void measure(benchmark::State &state, const std::function<void()> &frame) {
  frame();  // the first run compiles the shader
  KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
  uint64_t texturesBefore = KyrGlPool_getStatistics().texturesCreated;
  double cpuStart = cpuMilliseconds();
  auto wallStart = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    frame();
    KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
    ++frames;
  }
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                          wallStart).count();
  state.counters["ms"] = wall / double(frames);
  state.counters["cpuMs"] = (cpuMilliseconds() - cpuStart) / double(frames);
  state.counters["texturesMade"] =
      double(KyrGlPool_getStatistics().texturesCreated - texturesBefore) / double(frames);
}

struct Images {
  KyrImage frame = makeFrame();
  KyrImage caption = makeForeground(true);
  KyrImage cover = makeForeground(false);
  KyrShader shader = KyrImageBlend_make(KyrBlendMode_Normal);
  Images() { KyrShader_retain(shader); }
  ~Images() {
    KyrShader_release(shader);
    for (KyrImage image : {frame, caption, cover})
      KyrImage_release(image);
  }
};

void blendOver(Images &images, KyrImage foreground) {
  KyrImage blended = KyrImageBlend_blend(images.shader, images.frame, foreground, true, 1);
  KyrImage_retain(blended);
  KyrImage_release(blended);
}

void CaptionBlend(benchmark::State &state) {
  Images images;
  measure(state, [&] { blendOver(images, images.caption); });
}

void CoveringBlend(benchmark::State &state) {
  Images images;
  measure(state, [&] { blendOver(images, images.cover); });
}

// The caption blend's shader over every pixel, reading both images texel for texel as the
// blend does.
void WholeFrameBlend(benchmark::State &state) {
  Images images;
  blendOver(images, images.caption);  // sets the shader's uniforms
  KyrGlContext_perform([&](KyrGlContextObj) {
    for (KyrImage image : {images.frame, images.caption}) {
      glBindTexture(GL_TEXTURE_2D, image->glTextureName);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  measure(state, [&] {
    KyrImage blended = KyrImageRenderer_render(images.shader, wide, high, KyrImageColorDepth_8);
    KyrImage_retain(blended);
    KyrImage_release(blended);
  });
}

// A foreground new on every frame (a copy of the caption), alone and blended.
void NewForegroundCopy(benchmark::State &state) {
  Images images;
  measure(state, [&] {
    KyrImage copy = KyrImage_makeCopy(images.caption, false, 0, 0, false);
    KyrImage_retain(copy);
    KyrImage_release(copy);
  });
}

void NewForegroundBlend(benchmark::State &state) {
  Images images;
  measure(state, [&] {
    KyrImage copy = KyrImage_makeCopy(images.caption, false, 0, 0, false);
    KyrImage_retain(copy);
    blendOver(images, copy);
    KyrImage_release(copy);
  });
}

// The copy of the frame into a pooled texture alone.
void FrameCopy(benchmark::State &state) {
  Images images;
  measure(state, [&] {
    KyrGlContext_perform([&](KyrGlContextObj context) {
      GLenum format = KyrImageColorDepth_getGlInternalFormat(GL_BGRA, KyrImageColorDepth_8);
      GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                            format, wide, high, GL_BGRA, nullptr);
      glCopyImageSubData(images.frame->glTextureName, GL_TEXTURE_2D, 0, 0, 0, 0, texture,
                         GL_TEXTURE_2D, 0, 0, 0, 0, GLsizei(wide), GLsizei(high), 1);
      KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, format, wide, high,
                              texture);
    });
  });
}

}  // namespace

BENCHMARK(CaptionBlend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(WholeFrameBlend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CoveringBlend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(NewForegroundCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(NewForegroundBlend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(FrameCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
