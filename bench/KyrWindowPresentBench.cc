// Presenting a 1920 × 1080 image in a full-screen window on the secondary screen, per frame,
// through the graphics window's OpenGL layer against a raw EGL blit and swap of the same image
// into the same window, in the same process. Every frame ends with glFinish, so the times
// include the GPU (llvmpipe) work and the copy to the X server. Raw and layer frames
// alternate. Reported: the layer's milliseconds per frame (the Time column, a mean), and the
// medians `layer_ms` and `raw_ms` with their ratio `vs_raw`.
//   - raw:            the image's texture blitted into the window's back buffer, then swapped
//                     (the floor: what any presenter must do);
//   - Layer:          the owner hands the layer a pooled surface; the layer asks for it, works
//                     out the viewport, draws it into the window and swaps;
//   - LayerWithCopy:  the same, with the owner copying the image into the pooled surface
//                     first (what the least owner does; the image window node renders its
//                     scene there instead).
//
// Needs an X display with a second screen of 1920 × 1080 (the private two-monitor X server:
// tests/services/display.sh start DIR, then the DISPLAY and XAUTHORITY lines of DIR/env).

#include "library/KyrGraphicsLayer.h"
#include "library/KyrGraphicsWindow.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/window/KyrPlatformScreen.h"
#include "platform/window/KyrWindowSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;

struct Fixture {
  bool ready = false;
  const char *error = nullptr;
  KyrGraphicsWindow *window = nullptr;
  GLuint image = 0;        ///< the image: a rectangle texture
  GLuint readFramebuffer = 0;
  bool copyIntoSurface = false;
};

Fixture fixture;

void pump(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    KyrWindowSystem_pump(0.01);
    KyrDispatch_drainMainQueue(0);
  }
}

KyrIoSurfaceRef drawImage(void *) {
  KyrIoSurfaceRef surface = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint texture = 0;
    surface = KyrIoSurfacePool_use(context, width, height, &texture);
    if (surface && fixture.copyIntoSurface)
      glCopyImageSubData(fixture.image, GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, texture,
                         GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, width, height, 1);
  });
  return surface;
}

void finishGl() {
  KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
}

// The window, full screen on the secondary screen, and the image; once.
bool setUp() {
  if (fixture.ready || fixture.error)
    return fixture.ready;
  KyrDispatch_setMainThread();
  if (!KyrWindowSystem_hasDisplay() || !KyrWindowSystem_init()) {
    fixture.error = "no X display (see the comment at the top)";
    return false;
  }
  KyrPlatformScreen secondary;
  bool found = false;
  for (const KyrPlatformScreen &screen : KyrPlatformScreen_getList())
    if (screen.bounds.width == width && screen.bounds.height == height) {
      secondary = screen;
      found = true;
    }
  if (!found) {
    fixture.error = "no 1920 x 1080 screen";
    return false;
  }
  fixture.window = KyrGraphicsWindow::create(nullptr, nullptr, nullptr, drawImage, nullptr);
  if (!fixture.window) {
    fixture.error = "no window";
    return false;
  }
  KyrPlatformWindow_show(fixture.window->platformWindow());
  fixture.window->setFullScreen(true, &secondary);
  for (int i = 0; i < 500; ++i) {
    KyrPlatformRect frame = KyrPlatformWindow_queryFrame(fixture.window->platformWindow());
    if (frame.width == width && frame.height == height)
      break;
    pump(0.01);
  }
  // A gradient, so that nothing can shortcut a uniform image.
  std::vector<unsigned char> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char *p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / width);
      p[1] = static_cast<unsigned char>(y * 255 / height);
      p[2] = static_cast<unsigned char>((x + y) & 255);
      p[3] = 255;
    }
  KyrGlContext_perform([&](KyrGlContextObj) {
    glGenTextures(1, &fixture.image);
    glBindTexture(GL_TEXTURE_RECTANGLE, fixture.image);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glGenFramebuffers(1, &fixture.readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fixture.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE,
                           fixture.image, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  });
  fixture.ready = true;
  return true;
}

void rawFrame() {
  KyrPlatformWindow platform = fixture.window->platformWindow();
  KyrGlContext_performOnSurface(KyrPlatformWindow_getEglSurface(platform), [&](KyrGlContextObj) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fixture.readFramebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    KyrPlatformWindow_swapBuffers(platform);
    glFinish();
  });
}

void layerFrame() {
  fixture.window->layer()->display();
  finishGl();
}

double secondsOf(void (*frame)()) {
  auto start = std::chrono::steady_clock::now();
  frame();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty())
    return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Raw and layer frames alternate, so that a machine busy with other work slows both alike; the
// iteration's time is the layer frame's. Medians resist the odd frame that waited on the X
// server.
void presentThroughLayer(benchmark::State &state, bool copy) {
  if (!setUp()) {
    state.SkipWithError(fixture.error);
    return;
  }
  fixture.copyIntoSurface = copy;
  rawFrame();
  layerFrame();
  std::vector<double> raw, layer;
  for (auto _ : state) {
    raw.push_back(secondsOf(rawFrame));
    double seconds = secondsOf(layerFrame);
    layer.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  double rawMedian = median(raw), layerMedian = median(layer);
  state.counters["raw_ms"] = 1000 * rawMedian;
  state.counters["layer_ms"] = 1000 * layerMedian;
  state.counters["vs_raw"] = layerMedian / rawMedian;
}

void Layer(benchmark::State &state) {
  presentThroughLayer(state, false);
}

void LayerWithCopy(benchmark::State &state) {
  presentThroughLayer(state, true);
}

}  // namespace

BENCHMARK(Layer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(LayerWithCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
