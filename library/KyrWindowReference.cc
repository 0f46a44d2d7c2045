// Window references: the graphics window as the graph names it, with its JSON forms and the
// window state that node classes read.
//
// The JSON form names the window's address, which is only trusted while a window lives at
// it. Writing the form takes a reference on behalf of the form; reading it back hands that
// reference to the JSON object that was read, once, however often the object is read, and to
// one object only, however often the text is parsed.

#include "type/KyrWindowReference.h"

#include "common/KyrLog.h"
#include "library/KyrGraphicsWindow.h"
#include "library/KyrScreenCommon.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHandOver.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrDragEvent.h"
#include "type/KyrPoint2d.h"
#include "type/KyrScreen.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>

namespace {

// Tests the bare address before casting it, so an address where no window lives becomes NULL and
// callers need just one check. The result carries no reference of its own, which is why the
// functions below that read platform state call this inside their main-thread block, next to the
// use, and not before it.
KyrGraphicsWindow *liveWindow(KyrWindowReference reference) {
  return KyrGraphicsWindow::isLive(reference) ? static_cast<KyrGraphicsWindow *>(reference) : nullptr;
}

// Only formats the address and takes no reference. A caller whose form is meant to be read back
// has to retain and offer the window itself; the object returned belongs to the caller.
json_object *makeJson(KyrWindowReference reference) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(intptr_t(reference))));
  return js;
}

}  // namespace

KyrWindowReference KyrWindowReference_make(void *window) {
  return window;
}

KyrWindowReference KyrWindowReference_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (!js || !json_object_object_get_ex(js, "pointer", &pointer))
    return nullptr;
  // json-c gives 0 for a value it can't convert to a number, so such a value ends at the NULL
  // check below.
  auto window = reinterpret_cast<KyrWindowReference>(intptr_t(json_object_get_int64(pointer)));
  if (!window)
    return nullptr;
  if (!KyrGraphicsWindow::isLive(window)) {
    KYR_LOG("Error: The window reference %p names no window; ignored.", window);
    return nullptr;
  }
  // Already read: the object holds its reference already.
  if (json_object_get_userdata(js) == window)
    return window;
  // Has to come after the user data test: a second read of the same object would otherwise try to
  // claim a second reference and fail when only one was offered.
  if (!KyrHandOver_take(window)) {
    KYR_LOG("Error: The JSON's window reference has been handed over already, or was never written.");
    return nullptr;
  }
  // From here the object owns the claimed reference, and json-c runs the callback when the object
  // is freed. The pointer returned is therefore borrowed: a caller that keeps it longer than `js`
  // must retain it.
  json_object_set_userdata(js, window, KyrWindowReference_releaseCallback);
  return window;
}

void KyrWindowReference_releaseCallback(json_object *, void *window) {
  KyrRelease(window);
}

json_object *KyrWindowReference_getJson(KyrWindowReference reference) {
  if (!reference)
    return nullptr;
  // Retained before it is offered, so the reference already exists when another thread takes the
  // offer. Each call adds one reference, matched by the release callback of the object that claims
  // it.
  KyrRetain(reference);
  KyrHandOver_offer(reference);
  return makeJson(reference);
}

json_object *KyrWindowReference_getInterprocessJson(KyrWindowReference reference) {
  return KyrWindowReference_getJson(reference);
}

// Gives text such as {"pointer":4096} for a window at 0x1000. Unlike the JSON form it neither
// retains nor offers the window, so this text alone gives a reader nothing to claim. The caller
// frees the string.
char *KyrWindowReference_getString(KyrWindowReference reference) {
  if (!reference)
    return strdup("null");
  json_object *js = makeJson(reference);
  // The serialised text lives inside `js`, so it is copied before the object is put.
  char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
  json_object_put(js);
  return text;
}

char *KyrWindowReference_getInterprocessString(KyrWindowReference reference) {
  return KyrWindowReference_getString(reference);
}

// "No window" is the answer for NULL only; a window that is gone leaves the title empty and gives
// “Title: “””. The title is copied into a local on the main thread, so formatting doesn't touch
// the window.
char *KyrWindowReference_getSummary(KyrWindowReference reference) {
  if (!reference)
    return strdup("No window");
  std::string title;
  KyrApp_executeOnMainThread([&] {
    if (KyrGraphicsWindow *window = liveWindow(reference))
      title = window->title();
  });
  return KyrText_format("Title: “%s”", title.c_str());
}

void KyrWindowReference_getContentSize(KyrWindowReference reference, int64_t *width,
                                       int64_t *height, float *backingScaleFactor) {
  // These zeros are the answer when no live window is read. Each output pointer may be NULL.
  int64_t w = 0, h = 0;
  float scale = 0;
  // Read from the window's cache where the caller is: every control asks on every event, and
  // a round trip through the main thread would wait behind its drawing.
  KyrGraphicsWindow::readLive(reference, [&](const KyrGraphicsWindow &window) {
    scale = window.backingScaleFactorCached();
    KyrPlatformRect content = window.contentRectCached();
    // The scaled size is cut, not rounded: a width of 401 at scale 1.5 is 601.5 and gives 601.
    w = static_cast<int64_t>(content.width * scale);
    h = static_cast<int64_t>(content.height * scale);
  });
  if (width)
    *width = w;
  if (height)
    *height = h;
  if (backingScaleFactor)
    *backingScaleFactor = scale;
}

double KyrWindowReference_getAspectRatio(KyrWindowReference reference) {
  int64_t width = 0, height = 0;
  float scale = 0;
  KyrWindowReference_getContentSize(reference, &width, &height, &scale);
  // A window that is gone reads as 0 by 0 and so gives NAN; a height of 0 with some width gives
  // INFINITY. Otherwise 1920 by 1080 gives about 1.78.
  if (height == 0)
    return width == 0 ? NAN : INFINITY;
  return double(width) / double(height);
}

KyrPoint2d KyrWindowReference_getPosition(KyrWindowReference reference) {
  KyrPoint2d position{0, 0};
  if (!reference)
    return position;
  KyrApp_executeOnMainThread([&] {
    KyrGraphicsWindow *window = liveWindow(reference);
    if (!window || !window->platformWindow())
      return;
    KyrPlatformRect content = KyrPlatformWindow_getFrame(window->platformWindow());
    std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
    // Positions count from the origin of the first screen listed. With that screen at x 1920,
    // content at 2000 gives 80 and content at 1800 gives -120; with no screens the platform's own
    // coordinates are used.
    int originX = screens.empty() ? 0 : screens.front().bounds.x;
    int originY = screens.empty() ? 0 : screens.front().bounds.y;
    position = KyrPoint2d{float(content.x - originX), float(content.y - originY)};
  });
  return position;
}

bool KyrWindowReference_isFocused(KyrWindowReference reference) {
  bool focused = false;
  if (reference)
    KyrApp_executeOnMainThread([&] {
      KyrGraphicsWindow *window = liveWindow(reference);
      // The platform window is checked first because, if it and the main window were both NULL,
      // the comparison alone would report focus.
      focused = window && window->platformWindow() &&
                KyrWindowSystem_getMainWindow() == window->platformWindow();
    });
  return focused;
}

// Asks on the caller's thread, without the round trip that the focus and position queries make.
bool KyrWindowReference_isFullscreen(KyrWindowReference reference) {
  KyrGraphicsWindow *window = liveWindow(reference);
  return window && window->isFullScreen();
}

// `display` is used only when `found` is set. A NULL reference, a window that is gone and a window
// without a screen all give the same result, so callers can't tell them apart.
KyrScreen KyrWindowReference_getScreen(KyrWindowReference reference) {
  KyrPlatformScreen display;
  bool found = false;
  if (reference)
    KyrApp_executeOnMainThread([&] {
      KyrGraphicsWindow *window = liveWindow(reference);
      found = window && window->currentScreen(&display);
    });
  if (found)
    return KyrScreen_makeFromPlatformScreen(display);
  // No window, or no screen: the description of no display.
  KyrScreen none{};
  none.type = KyrScreenType_MatchId;
  none.id = -1;
  none.displayMask = -1;
  return none;
}

namespace {

typedef KyrTriggerSet<KyrDragEvent> DragTriggers;

// Adds or removes (`change`) the four callbacks on the reference's window, when it is live.
void changeDragCallbacks(KyrWindowReference reference,
                         void (DragTriggers::*change)(DragTriggers::Trigger),
                         KyrWindowReferenceDragCallback dragEntered,
                         KyrWindowReferenceDragCallback dragMovedTo,
                         KyrWindowReferenceDragCallback dragCompleted,
                         KyrWindowReferenceDragCallback dragExited) {
  // `change` is the add or the remove member function, so both operations share one pairing of
  // callbacks with trigger sets. It runs on the caller's thread.
  KyrGraphicsWindow *window = liveWindow(reference);
  if (!window)
    return;
  (window->dragEntered()->*change)(dragEntered);
  (window->dragMovedTo()->*change)(dragMovedTo);
  (window->dragCompleted()->*change)(dragCompleted);
  (window->dragExited()->*change)(dragExited);
}

}  // namespace

void KyrWindowReference_addDragCallbacks(KyrWindowReference reference,
                                         KyrWindowReferenceDragCallback dragEntered,
                                         KyrWindowReferenceDragCallback dragMovedTo,
                                         KyrWindowReferenceDragCallback dragCompleted,
                                         KyrWindowReferenceDragCallback dragExited) {
  changeDragCallbacks(reference, &DragTriggers::addTrigger, dragEntered, dragMovedTo,
                      dragCompleted, dragExited);
}

// Each callback is removed from the set of its own position, so pass the same four in the same
// order as when adding. Once the window is gone this does nothing.
void KyrWindowReference_removeDragCallbacks(KyrWindowReference reference,
                                            KyrWindowReferenceDragCallback dragEntered,
                                            KyrWindowReferenceDragCallback dragMovedTo,
                                            KyrWindowReferenceDragCallback dragCompleted,
                                            KyrWindowReferenceDragCallback dragExited) {
  changeDragCallbacks(reference, &DragTriggers::removeTrigger, dragEntered, dragMovedTo,
                      dragCompleted, dragExited);
}

// Goes straight to the heap without the liveness test, so the caller must know the window still
// exists.
void KyrWindowReference_retain(KyrWindowReference reference) {
  KyrRetain(reference);
}

// Pairs with a retain made by the caller. The reference a JSON object claimed is released by that
// object's callback, not through here.
void KyrWindowReference_release(KyrWindowReference reference) {
  KyrRelease(reference);
}
