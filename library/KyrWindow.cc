// The graphics-window function interface: node classes' door to their windows.

#include "library/KyrWindow.h"

#include "common/KyrLog.h"
#include "library/KyrGraphicsLayer.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrHeap.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Creates, fades, changes and closes graphics and console windows on behalf of callers on other
// threads. Creation, closing and property changes wait for a block on the main queue, while
// aspect-ratio changes and appended console lines are queued and return at once. Fades are chains
// of timed main-queue blocks that can outlast the call that began them, so windows are kept by a
// count or checked before each step. Calls that wait with dispatch_sync must not come from the
// main thread, where they would deadlock.
KyrGraphicsWindow *graphicsWindow(KyrWindowOpenGl window) {
  return static_cast<KyrGraphicsWindow *>(window);
}

// One fade step: about 60 per second, each on the main queue.
void fadeStep(std::function<KyrPlatformWindow()> target, float from, float to, double start,
              double seconds, std::function<void()> completion) {
  double now = KyrLogGetElapsedTime();
  // Progress follows the clock, not the number of steps, so late blocks don't stretch the fade's
  // timing. From opacity 0.8 to 0 in 0.5 seconds, a step 0.2 seconds in has progress 0.4 and sets
  // 0.8 - 0.8 × 0.4 = 0.48. A duration of zero goes straight to the end.
  double progress = seconds > 0 ? std::clamp((now - start) / seconds, 0.0, 1.0) : 1.0;
  // The window is asked for anew at each step because it may have gone since the last; the steps
  // then carry on without it, so the completion still runs.
  if (KyrPlatformWindow window = target())
    KyrPlatformWindow_setOpacity(window, static_cast<float>(from + (to - from) * progress));
  if (progress >= 1) {
    if (completion)
      completion();
    return;
  }
  // Captured by value, since this call has returned by the time the block runs.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 60), dispatch_get_main_queue(),
                 [=] { fadeStep(target, from, to, start, seconds, completion); });
}

// The cast is unchecked, so only a handle from KyrWindowText_make may come here.
KyrWindowTextInternal *textWindow(KyrWindowText window) {
  return static_cast<KyrWindowTextInternal *>(window);
}

}  // namespace

void KyrWindow_fadePlatformWindow(std::function<KyrPlatformWindow()> target, float to,
                                  double seconds, std::function<void()> completion) {
  KyrPlatformWindow window = target();
  float from = window ? KyrPlatformWindow_getOpacity(window) : to;
  // The first step runs inside this call, so with zero seconds the completion runs before it
  // returns.
  fadeStep(std::move(target), from, to, KyrLogGetElapsedTime(), seconds, std::move(completion));
}

void KyrWindow_fade(KyrGraphicsWindow *window, float to, double seconds,
                    std::function<void()> completion) {
  KyrWindow_fadePlatformWindow(
      [window]() -> KyrPlatformWindow {
        // The fade holds no count on the window, so the pointer is checked before it is
        // dereferenced.
        return KyrGraphicsWindow::isLive(window) ? window->platformWindow() : nullptr;
      },
      to, seconds, std::move(completion));
}

KyrWindowOpenGl KyrWindowOpenGl_make(KyrGraphicsWindowInitCallback initCallback,
                                     KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                     KyrGraphicsWindowResizeCallback resizeCallback,
                                     KyrGraphicsWindowDrawCallback drawCallback, void *userData) {
  // Thread-local state doesn't follow a block to the main thread, so the caller's state is copied
  // here, installed for the block, and removed at its end.
  KyrCompositionState *state = kyrCopyCompositionStateFromThreadLocalStorage();
  KyrGraphicsWindow *window = nullptr;
  dispatch_sync(dispatch_get_main_queue(), [&] {
    if (state)
      kyrAddCompositionStateToThreadLocalStorage(state);
    KyrApp_init(true);
    window = KyrGraphicsWindow::create(initCallback, updateBackingCallback, resizeCallback,
                                       drawCallback, userData);
    if (window) {
      window->setCompositionUid(state ? kyrGetCompositionUniqueIdentifier(state) : 0);
      // Made transparent before it is shown, so it doesn't flash up before the fade-in.
      KyrPlatformWindow_setOpacity(window->platformWindow(), 0);
      KyrPlatformWindow_show(window->platformWindow());
      KyrPlatformWindow_makeKey(window->platformWindow());
      KyrWindow_fade(window, 1, KyrApp_windowFadeSeconds, nullptr);
    }
    if (state)
      kyrRemoveCompositionStateFromThreadLocalStorage();
  });
  free(state);
  if (!window) {
    KYR_LOG("Error: Couldn't create a window.");
    return nullptr;
  }
  KyrRegisterF(window, KyrWindowOpenGl_destroy, __FILE__, __LINE__, __func__, "window");
  return window;
}

void KyrWindowOpenGl_destroy(void *window) {
  KyrApp_executeOnMainThread([window] { delete graphicsWindow(window); });
}

void KyrWindowOpenGl_enableTriggers(KyrWindowOpenGl window,
                                    KyrGraphicsWindowUpdatedWindowTrigger updatedWindow) {
  if (window)
    graphicsWindow(window)->enableUpdatedWindowTrigger(updatedWindow);
}

void KyrWindowOpenGl_enableTriggers_deprecated(KyrWindowOpenGl window,
                                               KyrGraphicsWindowShowedWindowTrigger showedWindow,
                                               KyrGraphicsWindowRequestedFrameTrigger requestedFrame) {
  if (window)
    graphicsWindow(window)->enableShowedWindowTrigger(showedWindow, requestedFrame);
}

void KyrWindowOpenGl_disableTriggers(KyrWindowOpenGl window) {
  if (window)
    graphicsWindow(window)->disableTriggers();
}

void KyrWindowOpenGl_redraw(KyrWindowOpenGl window) {
  if (window)
    graphicsWindow(window)->draw();
}

void KyrWindowOpenGl_setImageCallback(KyrWindowOpenGl window,
                                      KyrGraphicsWindowImageCallback callback) {
  if (window && graphicsWindow(window)->layer())
    graphicsWindow(window)->layer()->setImageCallback(callback);
}

void KyrWindowOpenGl_setProperties(KyrWindowOpenGl window, KyrList_KyrWindowProperty properties) {
  if (!window)
    return;
  // The capture by reference relies on the wait, which keeps this call's parameters in place until
  // the block ends.
  dispatch_sync(dispatch_get_main_queue(), [&] { graphicsWindow(window)->setProperties(properties); });
}

void KyrWindowOpenGl_setAspectRatio(KyrWindowOpenGl window, uint32_t width, uint32_t height) {
  if (!window)
    return;
  // The block keeps the window alive until it has run.
  KyrRetain(window);
  dispatch_async(dispatch_get_main_queue(), [window, width, height] {
    graphicsWindow(window)->setAspectRatio(width, height);
    KyrRelease(window);
  });
}

void KyrWindowOpenGl_unlockAspectRatio(KyrWindowOpenGl window) {
  if (!window)
    return;
  // Given back by the release at the end of the block.
  KyrRetain(window);
  dispatch_async(dispatch_get_main_queue(), [window] {
    graphicsWindow(window)->unlockAspectRatio();
    KyrRelease(window);
  });
}

void KyrWindowOpenGl_close(KyrWindowOpenGl window, std::function<void()> completion) {
  if (!window) {
    if (completion)
      completion();
    return;
  }
  // Held until closeStep releases it, which after a fade is later than this call's return.
  KyrRetain(window);
  dispatch_sync(dispatch_get_main_queue(), [window, completion] {
    auto closeStep = [window, completion] {
      graphicsWindow(window)->close();
      // The completion comes after this release, so it can't count on the window still existing.
      KyrRelease(window);
      if (completion)
        completion();
    };
    // Its recording is finished before the fade: the program's stop does not wait for it.
    graphicsWindow(window)->closeWasAsked();
    // A full-screen window closes at once, with the completion run before this call returns;
    // otherwise the wait covers only the fade's first step.
    if (graphicsWindow(window)->isFullScreen())
      closeStep();
    else
      KyrWindow_fade(graphicsWindow(window), 0, KyrApp_windowFadeSeconds, closeStep);
  });
}

// Console windows.

KyrWindowText KyrWindowText_make(void) {
  KyrCompositionState *state = kyrCopyCompositionStateFromThreadLocalStorage();
  KyrWindowTextInternal *window = nullptr;
  dispatch_sync(dispatch_get_main_queue(), [&] {
    if (state)
      kyrAddCompositionStateToThreadLocalStorage(state);
    KyrApp_init(true);
    window = KyrWindowTextInternal::create();
    if (KyrPlatformWindow platform = window->platformWindow()) {
      KyrPlatformWindow_setOpacity(platform, 0);
      KyrPlatformWindow_show(platform);
      KyrPlatformWindow_makeKey(platform);
      // The fade's target calls methods on the window at each step, so this hold must last until
      // the completion.
      window->retainPlatform();
      KyrWindow_fadePlatformWindow(
          [window]() -> KyrPlatformWindow { return window->isClosed() ? nullptr : window->platformWindow(); },
          1, KyrApp_windowFadeSeconds, [window] { window->releasePlatform(); });
    }
    if (state)
      kyrRemoveCompositionStateFromThreadLocalStorage();
  });
  free(state);
  KyrRegisterF(window, KyrWindowText_destroy, __FILE__, __LINE__, __func__, "window");
  return window;
}

// Gives back one hold instead of deleting, because a fade or a queued line may still have its own.
void KyrWindowText_destroy(void *window) {
  KyrApp_executeOnMainThread([window] { textWindow(window)->releasePlatform(); });
}

void KyrWindowText_enableTriggers(KyrWindowText window, KyrWindowTextTypedFunction typedLine,
                                  KyrWindowTextTypedFunction typedWord,
                                  KyrWindowTextTypedFunction typedCharacter) {
  dispatch_sync(dispatch_get_main_queue(), [&] {
    textWindow(window)->enableTriggers(typedLine, typedWord, typedCharacter);
  });
}

void KyrWindowText_disableTriggers(KyrWindowText window) {
  dispatch_sync(dispatch_get_main_queue(), [&] { textWindow(window)->disableTriggers(); });
}

void KyrWindowText_appendLine(KyrWindowText window, const char *text) {
  // Copied because the caller's text may be gone by the time the block runs.
  std::string copy = text ? text : "";
  // The block keeps the window alive until it has run.
  textWindow(window)->retainPlatform();
  dispatch_async(dispatch_get_main_queue(), [window, copy] {
    textWindow(window)->appendLine(copy.c_str());
    textWindow(window)->releasePlatform();
  });
}

void KyrWindowText_clear(KyrWindowText window) {
  KyrApp_executeOnMainThread([window] { textWindow(window)->clear(); });
}

void KyrWindowText_close(KyrWindowText window) {
  // Outlives the caller's own release while the fade-out runs.
  KyrRetain(window);
  dispatch_sync(dispatch_get_main_queue(), [window] {
    auto closeStep = [window] {
      textWindow(window)->close();
      KyrRelease(window);
    };
    KyrWindowTextInternal *w = textWindow(window);
    // Without a platform window there is nothing to fade, and a full-screen one skips the fade as
    // well, so both close at once.
    if ((w->currentStyleMask() & KyrWindowTextInternal::fullScreenStyleMask) || !w->platformWindow()) {
      closeStep();
      return;
    }
    w->retainPlatform();
    KyrWindow_fadePlatformWindow(
        [w]() -> KyrPlatformWindow { return w->isClosed() ? nullptr : w->platformWindow(); }, 0,
        KyrApp_windowFadeSeconds, [w, closeStep] {
          // closeStep gives up the count taken at the start, so the second hold is released only
          // after it; `w` has to outlast the close.
          closeStep();
          w->releasePlatform();
        });
  });
}
