// The OpenGL layer of a graphics window: paced redraws, viewport maths, the owner's callbacks
// and the pixel-exact blit of the owner's surface into the window.

#include "library/KyrGraphicsLayer.h"

#include "common/KyrLog.h"
#include "library/KyrWindowRecorder.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Positions arrive in clip space, so the vertex stage only passes them on. The fragment stage
// addresses a rectangle texture, whose coordinates are pixels rather than 0..1.
const char *const blitVertexSource =
    "#version 120\nattribute vec2 position; void main() { gl_Position = vec4(position.x, "
    "position.y, 0., 1.); }";
// The surface is shown opaque: its alpha is not drawn.
const char *const blitFragmentSource =
    "#version 120\nuniform sampler2DRect t; uniform vec2 textureOrigin; void main() { "
    "gl_FragColor = vec4(texture2DRect(t, gl_FragCoord.xy - textureOrigin).rgb, 1.); }";

GLuint CompileShader(GLenum type, const char *source) {
  GLuint shader = glCreateShader(type);
  GLint length = static_cast<GLint>(strlen(source));
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  // The log is printed whenever there is one, so warnings show up as well as errors. Its length
  // includes the terminating zero, which makes the buffer a valid string for %s.
  if (logLength > 0) {
    std::vector<char> log(logLength);
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    KYR_LOG("%s", log.data());
  }
  return shader;
}

// The blit's GL objects, made once for the process's one context.
struct Blit {
  // Zero and -1 are the GL's own "none" values; setting a uniform at location -1 is silently
  // ignored.
  GLuint program = 0, vertexArray = 0, buffer = 0;
  GLint textureUniform = -1, originUniform = -1;
  GLuint readFramebuffer = 0;  ///< reads a surface's texture for a framebuffer blit
};

// Builds the objects on the first call and returns the same ones afterwards. That first call must
// come with the GL context current, which is why both callers use it inside a context block.
const Blit &blit() {
  static Blit made = [] {
    Blit b;
    glGenVertexArrays(1, &b.vertexArray);
    glBindVertexArray(b.vertexArray);
    // One triangle covers the whole clip square: its long edge runs from (3, -1) to (-1, 3) and
    // passes through the corner (1, 1). What lies outside is clipped.
    const GLfloat triangle[] = {-1, -1, 3, -1, -1, 3};
    glGenBuffers(1, &b.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    KyrGlPool_logVRAMAllocated(sizeof triangle);
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, blitVertexSource);
    GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, blitFragmentSource);
    b.program = glCreateProgram();
    glAttachShader(b.program, vertex);
    glAttachShader(b.program, fragment);
    glLinkProgram(b.program);
    // Deleting only marks the shaders; they live on while attached to the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    b.textureUniform = glGetUniformLocation(b.program, "t");
    b.originUniform = glGetUniformLocation(b.program, "textureOrigin");
    GLint position = glGetAttribLocation(b.program, "position");
    if (position >= 0) {
      // Two floats make the stride of 8 bytes, and the null pointer means offset 0 in the bound
      // buffer. The vertex array records both, so drawing needs only the vertex array bound.
      glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
      glEnableVertexAttribArray(position);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glGenFramebuffers(1, &b.readFramebuffer);
    return b;
  }();
  return made;
}

double elapsedTime() {
  return KyrLogGetElapsedTime();
}

}  // namespace

// Pacing.

bool KyrRedrawPacer::request(double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Grants one redraw until its frame starts and refuses further requests meanwhile. After a grant
  // at 10.0 s, one at 10.2 is refused, but one at 10.5 passes, so a frame that never starts cannot
  // block redraws for good.
  if (now - renderScheduled_ > 0.4) {
    renderScheduled_ = now;
    return true;
  }
  return false;
}

void KyrRedrawPacer::frameStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any time minus negative infinity exceeds 0.4, so the next request is granted at once.
  renderScheduled_ = -std::numeric_limits<double>::infinity();
}

// Viewport.

KyrViewport KyrGraphicsLayer_computeViewport(double w, double h, double aspectWidth,
                                             double aspectHeight, bool isFullScreen,
                                             uint64_t styleMaskWhenWindowed,
                                             double windowedWidthPixels,
                                             double windowedHeightPixels) {
  // Truncates to whole pixels. A windowed layer, or one with an empty frame, uses this unchanged,
  // which also keeps the division by h below from seeing 0.
  KyrViewport viewport{0, 0, static_cast<int>(w), static_cast<int>(h)};
  if (!isFullScreen || h <= 0 || w <= 0)
    return viewport;
  // A zero on either side means that no aspect ratio is set.
  if (aspectWidth > 0 && aspectHeight > 0) {
    float a = static_cast<float>(aspectWidth / aspectHeight);
    float v = static_cast<float>(w / h);
    // The content is wider than the screen, so bars go above and below: 1920 x 1200 with a ratio
    // of 2:1 gives a height of 960 at y = 600 - 480 = 120.
    if (a > v) {
      int hv = static_cast<int>(w / a);
      viewport = {0, static_cast<int>(h * 0.5 - hv / 2), static_cast<int>(w), hv};
    } else {
      // Bars left and right instead: a 1:1 ratio on 1920 x 1200 gives a width of 1200 at x = 960 -
      // 600 = 360.
      int wv = static_cast<int>(h * a);
      viewport = {static_cast<int>(w * 0.5 - wv / 2), 0, wv, static_cast<int>(h)};
    }
  }
  // A window that cannot be resized keeps its windowed pixel size, centred, and this overrides the
  // aspect result: 640 x 480 on 1920 x 1080 sits at (640, 300).
  if (!(styleMaskWhenWindowed & KyrWindowStyle_Resizable)) {
    int bw = static_cast<int>(windowedWidthPixels);
    int bh = static_cast<int>(windowedHeightPixels);
    viewport = {static_cast<int>(w * 0.5 - bw / 2), static_cast<int>(h * 0.5 - bh / 2), bw, bh};
  }
  return viewport;
}

// The layer.

KyrGraphicsLayer::KyrGraphicsLayer(KyrGraphicsWindow *window,
                                   KyrGraphicsWindowInitCallback initCallback,
                                   KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                   float backingScaleFactor,
                                   KyrGraphicsWindowResizeCallback resizeCallback,
                                   KyrGraphicsWindowDrawCallback drawCallback, void *userData)
    : window_(window),
      updateBackingCallback_(updateBackingCallback),
      resizeCallback_(resizeCallback),
      drawCallback_(drawCallback),
      userData_(userData),
      drawQueue_(dispatch_queue_create("org.halcyra.KyrGraphicsLayer",
                                       KyrEventLoop_getDispatchInteractiveAttribute())),
      pacer_(elapsedTime()) {
  // Runs inside the constructor, before the display refresh exists, so the owner is initialised
  // before any refresh can be started.
  if (initCallback)
    initCallback(userData, backingScaleFactor);
  // The record is made with a count of 0, so the retain makes this layer its holder; close() gives
  // that count back.
  displayRefresh_ = KyrDisplayRefresh_make(this);
  KyrRetain(displayRefresh_);
  lastProfileLoggedTime_ = KyrLogGetTime();
}

// close() still runs a block on the draw queue, so the queue may only be released after it.
KyrGraphicsLayer::~KyrGraphicsLayer() {
  close();
  dispatch_release(drawQueue_);
}

// Drops requests while a frame is already scheduled; the closed check comes first so that a closed
// layer never takes the pacer's slot.
void KyrGraphicsLayer::draw() {
  if (closed_ || !pacer_.request(elapsedTime()))
    return;
  setNeedsDisplay();
}

// Skips the pacer: each call queues its own display() on the main queue.
void KyrGraphicsLayer::setNeedsDisplay() {
  KyrGraphicsWindow *window = window_;
  // The block finds the layer through the window, which may be gone by the time it runs.
  dispatch_async(dispatch_get_main_queue(), [window] {
    // The liveness test must come first, because asking a destroyed window for its layer would
    // already read freed memory.
    if (KyrGraphicsWindow::isLive(window) && window->layer())
      window->layer()->display();
  });
}

void KyrGraphicsLayer::display() {
  // Cleared before drawing rather than after, so that a change during the frame can schedule the
  // next one instead of being dropped.
  pacer_.frameStarted();
  if (closed_)
    return;
  // Drawing, recording and closing all go through this queue and rely on it running one block at a
  // time. The owner's callbacks run on it too, so they must not call something that waits on the
  // same queue, such as close().
  dispatch_sync(drawQueue_, [this] { drawFrame(); });
  if (KyrIsDebugEnabled()) {
    ++framesRenderedSinceProfileLogged_;
    double t = KyrLogGetTime();
    // Counts calls to display(), including those that showed nothing: 605 over 12.1 seconds logs
    // 50 fps.
    if (t > lastProfileLoggedTime_ + 10) {
      // Frames per second over the time that really passed.
      KYR_LOG("%4.1f fps", framesRenderedSinceProfileLogged_ / (t - lastProfileLoggedTime_));
      lastProfileLoggedTime_ = t;
      framesRenderedSinceProfileLogged_ = 0;
    }
  }
}

void KyrGraphicsLayer::drawFrame() {
  // Checked again on the queue, since close() may have run between the test in display() and this
  // block.
  if (closed_)
    return;
  // The last frame's surface is held until now so that recordShownFrame() can still save it, and
  // goes back before the owner is asked for a new one.
  if (ioSurface_) {
    KyrIoSurfacePool_signal(KyrIoSurfacePool_getIOSurfaceRef(ioSurface_));
    KyrIoSurfacePool_disuse(ioSurface_, false);
    ioSurface_ = nullptr;
  }
  KyrImage_release(image_);
  image_ = nullptr;
  KyrPlatformWindow platform = window_->platformWindow();
  if (!platform)
    return;
  float scale = window_->backingScaleFactorCached();
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform);
  double w = frame.width * scale, h = frame.height * scale;
  uint32_t aspectWidth = 0, aspectHeight = 0;
  window_->contentAspectRatio(&aspectWidth, &aspectHeight);
  KyrPlatformRect windowed = window_->contentRectWhenWindowed();
  KyrViewport viewport = KyrGraphicsLayer_computeViewport(
      w, h, aspectWidth, aspectHeight, window_->isFullScreen(), window_->styleMaskWhenWindowed(),
      windowed.width * scale, windowed.height * scale);
  KyrPlatformRect stored = window_->viewport();
  // The owner hears of a new size before it is asked to draw, so this frame can already fit.
  // During the callback the window still reports the old viewport.
  if (firstFrame_ || stored.x != viewport.x || stored.y != viewport.y ||
      stored.width != viewport.width || stored.height != viewport.height) {
    // Negative sizes are raised to 0, since converting them to unsigned would yield huge ones.
    if (resizeCallback_)
      resizeCallback_(userData_, static_cast<uint32_t>(std::max(viewport.width, 0)),
                      static_cast<uint32_t>(std::max(viewport.height, 0)));
    window_->setViewport({viewport.x, viewport.y, viewport.width, viewport.height});
    firstFrame_ = false;
  }
  // A finished image of the viewport's size is blitted as it is: rendering it into a surface
  // first would only copy it once more. A recording takes surfaces.
  std::shared_ptr<KyrWindowRecorder> recorder = window_->recorder();
  // Read once, so that the test and the call use the same pointer.
  KyrGraphicsWindowImageCallback imageCallback = imageCallback_;
  KyrImage image = imageCallback && !recorder ? imageCallback(userData_) : nullptr;
  // Anything that cannot be shown pixel for pixel is released, and the draw callback supplies a
  // surface instead.
  if (image && !(image->glTextureName && image->pixelsWide == uint64_t(viewport.width) &&
                 image->pixelsHigh == uint64_t(viewport.height) &&
                 (image->glInternalFormat == GL_RGBA || image->glInternalFormat == GL_RGBA8) &&
                 (image->glTextureTarget == GL_TEXTURE_2D ||
                  image->glTextureTarget == GL_TEXTURE_RECTANGLE))) {
    KyrImage_release(image);
    image = nullptr;
  }
  if (image) {
    image_ = image;
  } else {
    KyrIoSurfaceRef surface = drawCallback_ ? drawCallback_(userData_) : nullptr;
    if (surface) {
      if (recorder)
        recorder->saveImage(surface);
      ioSurface_ = surface;
    }
  }
  // With nothing to show there is no swap, and the frame is not counted as drawn.
  if (!ioSurface_ && !image_)
    return;
  EGLSurface eglSurface = KyrPlatformWindow_getEglSurface(platform);
  if (eglSurface == EGL_NO_SURFACE)
    return;
  KyrIoSurfaceRef shown = ioSurface_;
  GLuint shownTexture = image_ ? image_->glTextureName : KyrIoSurfacePool_getTexture(shown);
  GLenum shownTarget = image_ ? GLenum(image_->glTextureTarget) : GLenum(GL_TEXTURE_RECTANGLE);
  // The surface's texture is shown as it is: nothing is allocated for the frame.
  uint64_t sw = image_ ? image_->pixelsWide : KyrIoSurfacePool_getWidth(shown);
  uint64_t sh = image_ ? image_->pixelsHigh : KyrIoSurfacePool_getHeight(shown);
  // The shortcut needs the content to fill the whole window at its exact size. showShared() stands
  // last because it has effects; when it returns false, the GL path below draws the frame.
  if (viewport.x == 0 && viewport.y == 0 && viewport.width == static_cast<int>(w) &&
      viewport.height == static_cast<int>(h) && sw == uint64_t(w) && sh == uint64_t(h) &&
      showShared(platform, shownTarget, shownTexture, viewport.width, viewport.height)) {
    ++framesDrawn_;
    return;
  }
  KyrGlContext_performOnSurface(eglSurface, [&](KyrGlContextObj) {
    const Blit &b = blit();
    // Off so that the pixels replace what is there. It is switched on again at the end whatever it
    // was before, so code sharing the context can expect blending enabled.
    glDisable(GL_BLEND);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    // Only a viewport that leaves part of the window uncovered needs the black bars. The clear
    // ignores the viewport and fills the whole surface.
    if (viewport.x != 0 || viewport.y != 0 || viewport.width != static_cast<int>(w) ||
        viewport.height != static_cast<int>(h)) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    if (sw == uint64_t(viewport.width) && sh == uint64_t(viewport.height)) {
      // Pixel for pixel: a framebuffer blit, much cheaper than drawing on a software renderer.
      // The window's X visual has no alpha, so the surface's alpha is not shown either way.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, b.readFramebuffer);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, shownTarget,
                             shownTexture, 0);
      glBlitFramebuffer(0, 0, viewport.width, viewport.height, viewport.x, viewport.y,
                        viewport.x + viewport.width, viewport.y + viewport.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
      // Detached again, because a framebuffer that is not bound would otherwise keep the texture's
      // storage alive after its deletion.
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, shownTarget, 0, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
      // A surface of another size (the owner has not caught up with a resize yet): drawn
      // from the viewport's corner, its edges stretched over what it does not cover. The
      // shader cache knows which program is current: the drawing puts back what it found.
      GLint previousProgram = 0, previousVertexArray = 0, previousActiveTexture = 0;
      glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
      glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
      glGetIntegerv(GL_ACTIVE_TEXTURE, &previousActiveTexture);
      // Confines the full-square triangle to the viewport, leaving the bars as cleared.
      glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
      glUseProgram(b.program);
      glUniform1i(b.textureUniform, 0);
      // gl_FragCoord counts from the window's corner, not the viewport's: with the viewport at x =
      // 360, the pixel centre 360.5 must read texel 0.5.
      glUniform2f(b.originUniform, static_cast<float>(viewport.x), static_cast<float>(viewport.y));
      glActiveTexture(GL_TEXTURE0);
      // Only surfaces get here: an image was accepted above only at the viewport's size, which
      // takes the blit branch, so shown is not null.
      glBindTexture(GL_TEXTURE_RECTANGLE, KyrIoSurfacePool_getTexture(shown));
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glBindVertexArray(b.vertexArray);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glBindVertexArray(static_cast<GLuint>(previousVertexArray));
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      glActiveTexture(static_cast<GLenum>(previousActiveTexture));
      glUseProgram(static_cast<GLuint>(previousProgram));
    }
    glEnable(GL_BLEND);
    glFlush();
    // Must stay inside the block, while the window's surface is current.
    KyrPlatformWindow_swapBuffers(platform);
  });
  ++framesDrawn_;
}

bool KyrGraphicsLayer::showShared(KyrPlatformWindow platform, GLenum target, GLuint texture,
                                  int width, int height) {
  // Without shared pixels the caller falls back to drawing through the GL, as it does when showing
  // them fails at the end.
  uint8_t *pixels = KyrPlatformWindow_getSharedPixels(platform, width, height);
  if (!pixels)
    return false;
  // Only the read holds the GL; the X server's copy is waited for without it.
  KyrGlContext_perform([&](KyrGlContextObj) {
    const Blit &b = blit();
    // Pack state belongs to the whole context, so it is saved here and put back after the read.
    GLint previousAlignment = 4, previousPackBuffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
    // Rows of four-byte pixels need no padding at this alignment. At 8, a width of 3 would pad
    // each 12-byte row to 16 and skew the picture.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, b.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The software renderer's own byte order: a copy, no conversion, while the lock is held.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  });
  // glReadPixels into client memory returns only once the pixels are written, so the buffer is
  // complete here.
  return KyrPlatformWindow_showSharedPixels(platform);
}

void KyrGraphicsLayer::viewDidChangeBackingProperties() {
  // X windows have one backing scale; kept so that a change would reach the owner in order.
  float newScale = 1;
  float oldScale = window_->backingScaleFactorCached();
  if (newScale == oldScale)
    return;
  KYR_LOG("backingScaleFactor changed from %g to %g", oldScale, newScale);
  KyrPlatformRect content = window_->contentRectCached();
  // Stored before the callback, so that an owner asking the window for its scale already gets the
  // new one.
  window_->setBackingScaleFactorCached(newScale);
  if (updateBackingCallback_)
    updateBackingCallback_(userData_, newScale);
  // Scales the content the other way to keep its pixel count: going from scale 2 to 1, 400 units
  // become 800, and both are 800 pixels.
  if (window_->maintainsPixelSizeWhenBackingChanges())
    window_->scheduleResize(content.width * (oldScale / newScale), content.height * (oldScale / newScale));
  content = window_->contentRectCached();
  if (resizeCallback_)
    resizeCallback_(userData_, static_cast<uint32_t>(content.width * newScale),
                    static_cast<uint32_t>(content.height * newScale));
}

void KyrGraphicsLayer::enableTriggers() {
  // The trigger runs on the refresh's own thread, not on the main or draw queue. After close() the
  // record is null and the call does nothing.
  KyrDisplayRefresh_enableTriggers(displayRefresh_, window_->requestedFrame(), nullptr);
}

void KyrGraphicsLayer::disableTriggers() {
  // Waits for a trigger in progress unless called from that trigger, so the caller must not hold
  // anything the trigger is waiting for.
  KyrDisplayRefresh_disableTriggers(displayRefresh_);
}

// Saves on the draw queue, so no frame can give the surface back while it is being read. A frame
// keeps either an image or a surface; with neither, nothing is saved.
void KyrGraphicsLayer::recordShownFrame(KyrWindowRecorder &recorder) {
  dispatch_sync(drawQueue_, [&] {
    if (image_)
      recorder.saveImage(image_);
    else if (ioSurface_)
      recorder.saveImage(ioSurface_);
  });
}

void KyrGraphicsLayer::close() {
  // The exchange lets one caller through, so a destructor following an explicit close() releases
  // nothing twice. Setting the flag first also makes frames still queued return without drawing.
  if (closed_.exchange(true))
    return;
  // Waits for a frame in flight, then gives back the last surface.
  dispatch_sync(drawQueue_, [this] {
    if (ioSurface_) {
      KyrIoSurfacePool_disuse(ioSurface_, false);
      ioSurface_ = nullptr;
    }
    KyrImage_release(image_);
    image_ = nullptr;
  });
  // A trigger that fires up to this point and asks for a redraw finds the layer closed. Stopping
  // explicitly does not depend on the release below being the last one.
  KyrDisplayRefresh_disableTriggers(displayRefresh_);
  KyrRelease(displayRefresh_);
  displayRefresh_ = nullptr;
}
