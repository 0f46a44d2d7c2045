#pragma once
// KyrGraphicsLayer: puts on the screen the frames that a graphics window's owner renders. For
// every frame it asks the owner (through the callbacks fixed at creation) to render into a
// pooled shared surface and draws that surface, pixel for pixel, into a viewport of the
// window's EGL surface that keeps the window's aspect ratio in full screen; then it shows the
// frame. A frame that fills the window is read into X shared memory and shown from there
// instead, where the X server can share it (platform/window/KyrPlatformWindow.h). An owner
// whose frame already is an image of the viewport's size hands the image over instead, and the
// layer draws it as it is. It paces redraw requests, reports size and scale changes before the
// frame that needs them, hands each frame to the window's recorder, and starts and stops the
// window's display refresh (library/KyrDisplayRefresh.h).
//
// Frames are drawn on the main thread's request on the layer's serial draw queue while the
// main thread waits.

#include "library/KyrDisplayRefresh.h"
#include "library/KyrGraphicsWindow.h"
#include "platform/dispatch/KyrDispatch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

/// Redraw pacing: at most one redisplay pending; one more passes 0.4 s after the last
/// accepted request even when no frame came.
class KyrRedrawPacer {
 public:
  explicit KyrRedrawPacer(double createdAt) : renderScheduled_(createdAt) {}
  /// Whether a request made at `now` asks for a redisplay (and it is then pending).
  bool request(double now);
  /// A frame begins: the next request passes.
  void frameStarted();

 private:
  std::mutex mutex_;
  double renderScheduled_;
};

/// A viewport in pixels, origin at the lower left.
struct KyrViewport {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const KyrViewport &) const = default;
};

/// Where a frame goes in a layer of `width` × `height` pixels: the whole layer, except in
/// full screen: letterboxed to an aspect lock (aspectWidth:aspectHeight, 0:0 for none), or,
/// when the windowed style is not resizable, the windowed content size (pixels) centred.
KyrViewport KyrGraphicsLayer_computeViewport(double width, double height, double aspectWidth,
                                             double aspectHeight, bool isFullScreen,
                                             uint64_t styleMaskWhenWindowed,
                                             double windowedWidthPixels,
                                             double windowedHeightPixels);

class KyrGraphicsLayer {
 public:
  /// Calls the init callback.
  KyrGraphicsLayer(KyrGraphicsWindow *window, KyrGraphicsWindowInitCallback initCallback,
                   KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                   float backingScaleFactor, KyrGraphicsWindowResizeCallback resizeCallback,
                   KyrGraphicsWindowDrawCallback drawCallback, void *userData);
  ~KyrGraphicsLayer();

  /// Any thread: asks for a redraw (paced).
  void draw();
  /// Any thread: a redisplay on the main queue, unpaced (the window was uncovered or resized).
  void setNeedsDisplay();
  /// Main thread: draws one frame now (what the redisplay runs).
  void display();
  void viewDidChangeBackingProperties();
  void enableTriggers();
  void disableTriggers();
  /// Stops drawing for good; returns once no frame is being drawn.
  void close();
  bool isClosed() const { return closed_; }

  /// Any thread: where a frame may come from as a finished image (NULL: surfaces only).
  void setImageCallback(KyrGraphicsWindowImageCallback callback) { imageCallback_ = callback; }

  /// Hands `recorder` the picture shown now, if any: a recording's first frame. Returns
  /// after the frame is taken; no frame is drawn meanwhile. Any thread but the draw queue.
  void recordShownFrame(KyrWindowRecorder &recorder);

  /// Frames drawn so far (tests, diagnostics). Any thread.
  uint64_t framesDrawn() const { return framesDrawn_; }

 private:
  void drawFrame();
  /// Shows the texture, which fills the window, through X shared memory; false when the
  /// window can't take it that way.
  bool showShared(KyrPlatformWindow platform, GLenum target, GLuint texture, int width, int height);

  KyrGraphicsWindow *window_;
  KyrGraphicsWindowUpdateBackingCallback updateBackingCallback_;
  KyrGraphicsWindowResizeCallback resizeCallback_;
  KyrGraphicsWindowDrawCallback drawCallback_;
  void *userData_;
  dispatch_queue_t drawQueue_;
  KyrRedrawPacer pacer_;
  std::atomic<bool> closed_{false};
  bool firstFrame_ = true;         // draw queue
  KyrIoSurfaceRef ioSurface_ = nullptr;  // draw queue
  KyrImage image_ = nullptr;             // draw queue; retained; shown instead of a surface
  std::atomic<KyrGraphicsWindowImageCallback> imageCallback_{nullptr};
  KyrDisplayRefresh displayRefresh_;
  uint64_t framesRenderedSinceProfileLogged_ = 0;
  double lastProfileLoggedTime_;
  std::atomic<uint64_t> framesDrawn_{0};
};
