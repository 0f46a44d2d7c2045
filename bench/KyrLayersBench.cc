// A control-window-like scene rendered by the scene renderer into an 800 × 860 image: 25
// layers, 10 of them text (a title, a credit line, read-outs and button labels), the rest
// rounded-rectangle buttons, slider tracks and knobs, a toggle and a background. Each frame
// ends with glFinish, so the times include the GPU (llvmpipe) work. Reported: milliseconds
// per frame (the Time column)
//   - SameRoot:          the same root every frame (drawing only, text images cached);
//   - NewRootWarm:       a new root every frame (upload and draw), text images cached;
//   - NewRootCold:       a new root every frame with the text-image cache emptied before it
//                        (every text laid out, drawn and uploaded again);
//   - ChangingReadout:   a new root every frame whose time read-out shows a new text, the
//                        other texts cached;
//   - Playback:          what playback does to the control window: every frame a new root of
//                        the same layers but two made anew, the movie preview (a 2048 × 2048
//                        movie frame drawn 300 pixels wide) and the time read-out, whose
//                        text changes once a second (every 30 frames); into a shared
//                        surface, as the window has it.
//
// Headless: the GL layer runs on Mesa's surfaceless platform.

#include "library/KyrImageText.h"
#include "library/KyrLayer.h"
#include "library/KyrSceneRenderer.h"
#include "library/KyrSceneText.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrLayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t width = 800, height = 860;
constexpr int multisampling = 2;  // as the control window renders

KyrText heldText(const char *text) {
  KyrText t = KyrText_make(text);
  KyrRetain(t);
  return t;
}

KyrFont font(double size, KyrColor color = KyrColor{1, 1, 1, 1}) {
  static KyrText name = heldText("Helvetica-Light");
  return KyrFont_make(name, size, false, color, KyrHorizontalAlignment_Left, 1, 1);
}

KyrLayer textLayer(const char *text, double size, KyrAnchor anchor, float x, float y) {
  KyrLayer layer = KyrSceneText_make(KyrText_make(text), font(size), true, INFINITY, anchor);
  KyrSceneObject_setTranslation(layer, KyrPoint3d{x, y, 0});
  return layer;
}

KyrAnchor anchor(KyrHorizontalAlignment h, KyrVerticalAlignment v) { return KyrAnchor_make(h, v); }

// The control window's layers; `time` is the time read-out's text, `preview` the movie
// preview's image (none: no preview).
KyrLayer makeScene(const char *time, KyrImage preview = nullptr) {
  const KyrColor panel{0.16f, 0.17f, 0.2f, 1}, button{0.28f, 0.3f, 0.36f, 1},
      accent{0.36f, 0.58f, 0.9f, 1}, knob{0.92f, 0.92f, 0.95f, 1};
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(layers);
  auto add = [&](KyrLayer layer) { KyrListAppendValue_KyrLayer(layers, layer); };

  add(KyrLayer_makeColor(nullptr, panel, KyrPoint2d{0, 0}, 0, 2, 2.15));
  // Six buttons, four with labels, two with round icons.
  const char *labels[] = {"Play", "Pause", "Faster", "Slower"};
  for (int i = 0; i < 6; ++i) {
    float x = -0.75f + 0.3f * i, y = 0.35f;
    add(KyrLayer_setAnchor(KyrLayer_makeRoundedRectangle(nullptr, button, KyrPoint2d{x, y}, 0, 0.26, 0.12, 1, 0.4),
                           anchor(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Top), -1, -1, -1));
    if (i < 4)
      add(textLayer(labels[i], 18, 5, x, y - 0.06f));
    else
      add(KyrLayer_makeOval(nullptr, knob, KyrPoint2d{x, y - 0.06f}, 0, 0.06, 0.06, 1));
  }
  // Two sliders: a track and a knob each.
  for (int i = 0; i < 2; ++i) {
    float y = -0.1f - 0.25f * i;
    add(KyrLayer_makeRoundedRectangle(nullptr, button, KyrPoint2d{0, y}, 0, 1.5, 0.04, 1, 1));
    add(KyrLayer_makeOval(nullptr, accent, KyrPoint2d{-0.3f + 0.5f * i, y}, 0, 0.08, 0.08, 1));
  }
  // The loop toggle.
  add(KyrLayer_makeRoundedRectangle(nullptr, button, KyrPoint2d{-0.6f, -0.65f}, 0, 0.1, 0.1, 1, 0.3));
  add(KyrLayer_makeCheckmark(nullptr, knob, accent, 0.1, KyrPoint2d{-0.6f, -0.65f}, 0, 0.08, 0.08));
  // Read-outs, the title and the credit line.
  add(textLayer("Halcyra", 36, anchor(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Top), 0, 1));
  add(textLayer("Fulldome warping of fisheye movie for spherical mirror based projection", 18,
                anchor(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Bottom), 0, -1.03f));
  add(textLayer(time, 24, anchor(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center), -0.9f, -0.45f));
  add(textLayer("/ 00:12:34.56", 24, anchor(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center), 0.5f, -0.65f));
  add(textLayer("Speed 1.00×", 24, anchor(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center), 0.5f, -0.45f));
  add(textLayer("fisheyemovies/aurora-over-the-dome.mov", 24, 5, 0, 0.7f));
  if (preview)
    add(KyrLayer_make(nullptr, preview, KyrPoint2d{0, -0.55f}, 0, 0.75, 0, 1));

  KyrLayer root = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
  KyrList_KyrLayer_release(layers);
  return root;
}

// The text-image cache's clock, advanced to empty the cache between frames.
std::atomic<double> clockSeconds{1e6};
double benchClock(void) { return clockSeconds.load(); }

void emptyTextCache() {
  clockSeconds = clockSeconds + 10;
  KyrImageTextCache_cleanup();
}

struct Fixture {
  KyrSceneRenderer renderer = KyrSceneRenderer_make(1);
  Fixture() {
    KyrImageTextCache_setClock(benchClock);
    KyrSceneRenderer_retain(renderer);
    KyrSceneRenderer_regenerateProjectionMatrix(renderer, width, height);
  }
  ~Fixture() { KyrSceneRenderer_release(renderer); }
  /// Into a shared surface, as the control window renders, instead of a new image.
  void frameIntoSurface() {
    KyrIoSurfaceRef surface =
        KyrSceneRenderer_renderToIOSurface(renderer, KyrImageColorDepth_8, multisampling, false);
    KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
    KyrIoSurfacePool_disuse(surface, false);
  }
  void frame() {
    KyrImage image = nullptr;
    KyrSceneRenderer_renderToImage(renderer, &image, KyrImageColorDepth_8, multisampling, nullptr, false);
    KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
    KyrImage_retain(image);
    KyrImage_release(image);
  }
  void setRoot(KyrLayer root) { KyrSceneRenderer_setRootSceneObject(renderer, root); }
};

void SameRoot(benchmark::State &state) {
  Fixture f;
  f.setRoot(makeScene("00:01:02.03"));
  f.frame();  // uploads and warms the text cache
  for (auto _ : state)
    f.frame();
}

void NewRootWarm(benchmark::State &state) {
  Fixture f;
  f.setRoot(makeScene("00:01:02.03"));
  f.frame();
  for (auto _ : state) {
    f.setRoot(makeScene("00:01:02.03"));
    f.frame();
  }
}

void NewRootCold(benchmark::State &state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    emptyTextCache();
    state.ResumeTiming();
    f.setRoot(makeScene("00:01:02.03"));
    f.frame();
  }
}

void ChangingReadout(benchmark::State &state) {
  Fixture f;
  f.setRoot(makeScene("00:00:00.00"));
  f.frame();
  int frame = 0;
  for (auto _ : state) {
    char time[32];
    ++frame;
    snprintf(time, sizeof time, "00:%02d:%02d.%02d", frame / 6000 % 60, frame / 100 % 60, frame % 100);
    clockSeconds = clockSeconds + 1.0 / 60;  // the sweep lets the read-outs of past frames go
    f.setRoot(makeScene(time));
    f.frame();
  }
}

// A movie frame's worth of pixels in a colour of its own.
KyrImage movieFrame(float shade) {
  KyrImage image = KyrImage_makeColorImage(KyrColor{shade, 0.5f, 1 - shade, 1}, 2048, 2048);
  KyrImage_retain(image);
  return image;
}

void Playback(benchmark::State &state) {
  Fixture f;
  KyrImage frames[2] = {movieFrame(0.2f), movieFrame(0.8f)};
  // The layers that stay the same objects from frame to frame, made once.
  KyrLayer scene = makeScene("Time: 0 s");
  KyrSceneObject_retain(scene);
  KyrList_KyrLayer kept = KyrLayer_getChildLayers(scene);
  KyrList_KyrLayer_retain(kept);
  const uint64_t timeIndex = 22;  // the time read-out's place in the list
  int frame = 0;
  auto root = [&] {
    KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
    KyrList_KyrLayer_retain(layers);
    for (uint64_t i = 1; i <= KyrListGetCount_KyrLayer(kept); ++i) {
      char time[32];
      snprintf(time, sizeof time, "Time: %d s", frame / 30);
      KyrListAppendValue_KyrLayer(
          layers, i == timeIndex ? textLayer(time, 24, anchor(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center), -0.9f, -0.45f)
                                 : KyrListGetValue_KyrLayer(kept, i));
    }
    KyrListAppendValue_KyrLayer(layers, KyrLayer_make(nullptr, frames[frame % 2], KyrPoint2d{0, -0.55f}, 0, 0.75, 0, 1));
    KyrLayer group = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
    KyrList_KyrLayer_release(layers);
    return group;
  };
  f.setRoot(root());
  f.frameIntoSurface();
  for (auto _ : state) {
    ++frame;
    f.setRoot(root());
    f.frameIntoSurface();
  }
  KyrList_KyrLayer_release(kept);
  KyrSceneObject_release(scene);
  KyrImage_release(frames[0]);
  KyrImage_release(frames[1]);
}

}  // namespace

BENCHMARK(SameRoot)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NewRootWarm)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NewRootCold)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ChangingReadout)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Playback)->UseRealTime()->Unit(benchmark::kMillisecond);
