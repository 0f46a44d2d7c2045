// Graphics windows: creation, menus and keys, triggers, full screen, aspect-ratio locks,
// window properties, and recording (a recording's save is library/KyrRecordingSave.cc).

#include "library/KyrGraphicsWindow.h"

#include "common/KyrLog.h"
#include "library/KyrGraphicsLayer.h"
#include "library/KyrRecordingSave.h"
#include "library/KyrScreenCommon.h"
#include "library/KyrWindowRecorder.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/window/KyrInputEvent.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

// The platform window's delegate: keeps the window's cached state current and tells the graph
// of resizes and moves.
class KyrGraphicsWindowDelegate : public KyrPlatformWindowDelegate {
 public:
  // The window holds this delegate in a unique_ptr and hands the platform window a bare pointer to
  // it, so the back pointer here is plain and owns nothing.
  explicit KyrGraphicsWindowDelegate(KyrGraphicsWindow *window) : window_(window) {}
  void platformWindowWillResize(KyrPlatformWindow, int *width, int *height) override {
    window_->windowWillResize(width, height);
  }
  void platformWindowDidResize(KyrPlatformWindow) override { window_->windowDidResize(); }
  void platformWindowDidMove(KyrPlatformWindow) override { window_->windowDidMove(); }
  void platformWindowNeedsDisplay(KyrPlatformWindow) override {
    // create() makes the platform window before the layer, and the destructor nulls the layer, so
    // a request to display can find none.
    if (window_->layer())
      window_->layer()->setNeedsDisplay();
  }
  // Key status drives the menu bar: becoming key installs this window's menus, resigning it puts
  // the earlier menu back.
  void platformWindowDidBecomeKey(KyrPlatformWindow) override { window_->becomeMainWindow(); }
  void platformWindowDidResignKey(KyrPlatformWindow) override { window_->resignMainWindow(); }
  bool platformWindowKeyDown(KyrPlatformWindow, const SDL_KeyboardEvent &event) override {
    return window_->keyDown(event);
  }

 private:
  KyrGraphicsWindow *window_;
};

namespace {

// Guards liveWindows, the addresses of the windows between the end of their setup in create() and
// the start of their destructor. Callbacks that hold a bare pointer ask it before they use the
// window. readLive() runs its reader under this lock and the reader may take a window's mutex_, so
// code that holds mutex_ must not take this one.
std::mutex liveMutex;
std::set<const void *> liveWindows;

dispatch_semaphore_t fullScreenTransitionSemaphore = nullptr;

struct StaticInit {
  StaticInit() { KyrGraphicsWindow_init(); }
} staticInit;

// Tags find the items again in the main menu. The full-screen item can't be found by its title,
// which changes with the window's state.
enum : int { viewMenuTag = 1000, fullScreenItemTag = 1001 };

bool sameScreen(const KyrPlatformScreen &a, const KyrPlatformScreen &b) {
  return a.id == b.id;
}

// The menu shortcut text of an SDL key ("f", "`", "e"); empty for keys without one.
std::string keyText(SDL_Keycode key) {
  // SDL's key codes for printable ASCII are the characters themselves, letters in lower case:
  // SDLK_e is 101 and gives "e". Escape (27) and the function keys fall outside the range and give
  // no text.
  if (key >= 32 && key < 127)
    return std::string(1, static_cast<char>(key));
  return std::string();
}

// Each KMOD mask covers the left and the right key. Lock keys such as Num Lock aren't translated,
// so they don't keep a shortcut from matching.
unsigned long modifierMask(uint16_t mod) {
  unsigned long mask = 0;
  if (mod & KMOD_SHIFT)
    mask |= KyrMenuModifierShift;
  if (mod & KMOD_CTRL)
    mask |= KyrMenuModifierCommand;  // Ctrl stands for Command
  if (mod & KMOD_ALT)
    mask |= KyrMenuModifierOption;
  return mask;
}

}  // namespace

// The check lets this run more than once with one semaphore made. The pointer is null before any
// dynamic initialiser runs, so a call from another file's static initialiser works too.
void KyrGraphicsWindow_init(void) {
  if (!fullScreenTransitionSemaphore)
    fullScreenTransitionSemaphore = dispatch_semaphore_create(1);
}

// The ratio comes from width / height, so height must not be 0; setAspectRatio() sees to that. A
// window the user has resized keeps its live width and only the height follows. For 1600 × 900
// with an allowed area of 1280 × 1000, the size is too wide and becomes 1280 × 720; a user's
// window 800 wide becomes 800 × 450.
void KyrGraphicsWindow_fitAspectSize(double liveWidth, double width, double height,
                                     bool userResized, double allowedWidth, double allowedHeight,
                                     double *outWidth, double *outHeight) {
  double r = width / height;
  double w = userResized ? liveWidth : width;
  double h = userResized ? liveWidth / r : height;
  // Without a screen there is no allowed area to fit in.
  if (allowedWidth > 0 && allowedHeight > 0 && (w > allowedWidth || h > allowedHeight)) {
    // An area relatively wider than the ratio runs out of height first. With 1600:900 in 1920 ×
    // 1000, 1.92 exceeds 1.78, so the height is 1000 and the width about 1778.
    if (allowedWidth / allowedHeight > r) {
      w = r * allowedHeight;
      h = allowedHeight;
    } else {
      w = allowedWidth;
      h = allowedWidth / r;
    }
  }
  *outWidth = w;
  *outHeight = h;
}

// Shrinks a frame only if it is too large, then moves it the least distance that brings it inside.
// A 2000 × 1000 frame at (100, 50) in a 1600 × 900 area at the origin, without a ratio, keeps its
// own 2:1: it becomes 1600 × 800 and lands at (0, 50). An empty area leaves the frame alone.
KyrPlatformRect KyrGraphicsWindow_fitInArea(KyrPlatformRect frame, KyrPlatformRect area, double ratio) {
  if (area.width <= 0 || area.height <= 0)
    return frame;
  if (frame.width > area.width || frame.height > area.height) {
    // Written as a negation so that NaN, like 0, falls back to the frame's own shape. The floor of
    // 1 prevents a division by zero height.
    if (!(ratio > 0))
      ratio = double(frame.width) / std::max(frame.height, 1);
    // The largest size of that ratio in the area: as wide as the area, unless too tall.
    double w = area.width, h = area.width / ratio;
    if (h > area.height) {
      h = area.height;
      w = area.height * ratio;
    }
    // Truncation could give 0 for an extreme ratio, hence the floor of 1. The upper bound matters
    // to the two lines that place the frame: std::clamp needs its low limit not to exceed its high
    // one, so the frame must not be larger than the area.
    frame.width = std::clamp(static_cast<int>(w), 1, area.width);
    frame.height = std::clamp(static_cast<int>(h), 1, area.height);
  }
  frame.x = std::clamp(frame.x, area.x, area.x + area.width - frame.width);
  frame.y = std::clamp(frame.y, area.y, area.y + area.height - frame.height);
  return frame;
}

// Creation and teardown.

KyrGraphicsWindow *KyrGraphicsWindow::create(KyrGraphicsWindowInitCallback initCallback,
                                             KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                             KyrGraphicsWindowResizeCallback resizeCallback,
                                             KyrGraphicsWindowDrawCallback drawCallback,
                                             void *userData) {
  // The order matters: the delegate exists before the platform window that calls it, and the
  // platform window with its title, style and scale before the layer, whose constructor already
  // calls the init callback. The watches come last. Returns null when no platform window can be
  // made.
  KyrGraphicsWindow *window = new KyrGraphicsWindow;
  // At the origin of the screen that holds the key window (the primary without one).
  KyrPlatformRect content{0, 0, KyrGraphicsWindowDefaultWidth, 768};
  KyrPlatformScreen screen;
  KyrPlatformWindow key = KyrWindowSystem_getMainWindow();
  bool haveScreen = key ? KyrPlatformScreen_getScreenOfRect(KyrPlatformWindow_getFrame(key), &screen)
                        : false;
  if (!haveScreen) {
    std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
    if (!screens.empty()) {
      screen = screens.front();
      haveScreen = true;
    }
  }
  if (haveScreen) {
    content.x = screen.bounds.x;
    content.y = screen.bounds.y;
  }
  window->contentRectWhenWindowed_ = content;
  window->styleMaskWhenWindowed_ = KyrWindowStyle_Default;
  window->delegate_ = std::make_unique<KyrGraphicsWindowDelegate>(window);
  char *name = KyrApp_getName();
  // The last argument makes this object the platform window's owner, which fromPlatformWindow()
  // reads back.
  window->platform_ = KyrPlatformWindow_create(content, name, window->delegate_.get(), window);
  if (!window->platform_) {
    free(name);
    // The window isn't in liveWindows yet, and the destructor copes with that: erasing an absent
    // address does nothing, and close() returns at the missing platform window.
    delete window;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveWindows.insert(window);
  }
  window->cursor_ = KyrCursor_Pointer;
  KyrPlatformWindow_setMinimumSize(window->platform_, KyrGraphicsWindowMinSize, KyrGraphicsWindowMinSize);
  window->applyStyleMask(KyrWindowStyle_Default);
  window->setTitle(name);
  free(name);
  window->setBackingScaleFactorCached(1);
  window->layer_ = new KyrGraphicsLayer(window, initCallback, updateBackingCallback,
                                        window->backingScaleFactorCached(), resizeCallback,
                                        drawCallback, userData);
  {
    // Other threads may read it from here on.
    std::lock_guard<std::mutex> lock(window->mutex_);
    window->contentRectCached_ = KyrPlatformWindow_getFrame(window->platform_);
  }
  window->viewport_ = {0, 0, content.width, content.height};
  // A screen that changes its mode or place takes its full-screen window along.
  window->screenWatch_ = KyrPlatformScreen_watch([window](uint32_t, uint32_t) {
    // The lambda holds a bare pointer, so it asks the list before touching the window, in case a
    // notification comes after the window has gone.
    if (isLive(window))
      window->screensChanged();
  });
  // Whether the left button is down, for resizes that must wait for the end of a drag.
  window->mouseMonitor_ = KyrInputMonitor_add(
      1ull << KyrInputEvent_LeftMouseDown | 1ull << KyrInputEvent_LeftMouseUp,
      [window](const KyrInputEvent &event) {
        if (isLive(window))
          window->leftMouseChanged(event.type == KyrInputEvent_LeftMouseDown);
      });
  return window;
}

KyrGraphicsWindow::~KyrGraphicsWindow() {
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    // First of all, so that isLive(), readLive() and fromPlatformWindow() refuse the window while
    // the rest is taken down. Taking the lock also waits for a readLive() that is still reading.
    liveWindows.erase(this);
  }
  close();
  delete layer_;
  layer_ = nullptr;
}

// Compares addresses only and never follows the pointer, so a dangling one may be passed. The
// answer holds beyond the call only on the main thread, where windows are destroyed; other threads
// read through readLive().
bool KyrGraphicsWindow::isLive(const void *pointer) {
  std::lock_guard<std::mutex> lock(liveMutex);
  return pointer && liveWindows.count(pointer);
}

// Runs `read` with the list's lock held, which holds off the destructor until it returns. `read`
// may use the accessors that take mutex_, but not isLive() or readLive(): the lock isn't recursive
// and would deadlock.
bool KyrGraphicsWindow::readLive(const void *pointer,
                                 const std::function<void(const KyrGraphicsWindow &)> &read) {
  // The destructor takes the window off the list, under this lock, before anything goes.
  std::lock_guard<std::mutex> lock(liveMutex);
  if (!pointer || !liveWindows.count(pointer))
    return false;
  read(*static_cast<const KyrGraphicsWindow *>(pointer));
  return true;
}

// The owner is an untyped pointer, and the cast alone proves nothing; only an address on the live
// list is returned as a window.
KyrGraphicsWindow *KyrGraphicsWindow::fromPlatformWindow(KyrPlatformWindow platformWindow) {
  auto window = static_cast<KyrGraphicsWindow *>(KyrPlatformWindow_getOwner(platformWindow));
  return isLive(window) ? window : nullptr;
}

// May run twice, as the destructor calls it again: the second time the monitor is 0, no recorder
// is left and the null platform window ends it. Input and screen callbacks go first, then drawing
// stops, and only then is the recording finished, so that no frame reaches a recorder that is
// being finished.
void KyrGraphicsWindow::close() {
  if (mouseMonitor_) {
    KyrInputMonitor_remove(mouseMonitor_);
    mouseMonitor_ = 0;
  }
  KyrPlatformScreen_unwatch(screenWatch_);
  screenWatch_ = 0;
  if (layer_)
    layer_->close();
  finishRecordingAtEnd("The window closed while recording");
  if (!platform_)
    return;
  if (KyrWindowSystem_getMainWindow() == platform_)
    resignMainWindow();
  windowWillClose();
  // The member is cleared before the window is destroyed, so a resize or move reported during the
  // destruction finds no platform window to query. The destroy itself runs outside the lock, since
  // those handlers take it.
  KyrPlatformWindow window = platform_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    platform_ = nullptr;
  }
  KyrPlatformWindow_destroy(window);
}

// Drawing and triggers.

void KyrGraphicsWindow::draw() {
  if (layer_)
    layer_->draw();
}

void KyrGraphicsWindow::fireUpdatedWindow() {
  // The trigger is copied under the lock and called without it. A trigger may well ask this window
  // for its size or title, and those accessors take the same lock.
  KyrGraphicsWindowUpdatedWindowTrigger trigger;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trigger = updatedWindow_;
  }
  if (!trigger)
    return;
  KyrRenderedLayers renderedLayers = KyrRenderedLayers_makeEmpty();
  KyrRenderedLayers_setWindow(renderedLayers, KyrWindowReference_make(this));
  trigger(renderedLayers);
}

void KyrGraphicsWindow::fireShowedWindow() {
  KyrGraphicsWindowShowedWindowTrigger trigger;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trigger = showedWindow_;
  }
  if (trigger)
    trigger(KyrWindowReference_make(this));
}

void KyrGraphicsWindow::enableUpdatedWindowTrigger(KyrGraphicsWindowUpdatedWindowTrigger trigger) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    updatedWindow_ = trigger;
  }
  // Fires once at once, so the graph gets the window without waiting for a first change. The
  // display refresh starts after that.
  fireUpdatedWindow();
  if (layer_)
    layer_->enableTriggers();
}

void KyrGraphicsWindow::enableShowedWindowTrigger(KyrGraphicsWindowShowedWindowTrigger showedWindow,
                                                  KyrGraphicsWindowRequestedFrameTrigger requestedFrame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    showedWindow_ = showedWindow;
  }
  // The showed-window event goes out before the requested-frame trigger is stored, so a reader of
  // requestedFrame() can't see the new trigger ahead of this first event.
  fireShowedWindow();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requestedFrame_ = requestedFrame;
  }
  if (layer_)
    layer_->enableTriggers();
}

void KyrGraphicsWindow::disableTriggers() {
  // The layer's refresh is stopped before the lock is taken, not under it: requestedFrame() needs
  // the same lock.
  if (layer_)
    layer_->disableTriggers();
  std::lock_guard<std::mutex> lock(mutex_);
  updatedWindow_ = nullptr;
  showedWindow_ = nullptr;
  requestedFrame_ = nullptr;
}

// Menus and keys.

void KyrGraphicsWindow::becomeMainWindow() {
  // oldMenu_ holds the menu to put back and also marks that this window's menus are installed.
  // Without the test, a second call would save the window's own menu as the old one, and resigning
  // would no longer restore the application's.
  if (oldMenu_ || !platform_)
    return;  // already main
  // Made without a title, as is the full-screen item: updateUI() and updateFullScreenMenu() fill
  // the titles in from the current state once the menu is installed.
  recordMenuItem_ = KyrMenuItem_make("", [this] { toggleRecording(); }, "e",
                                     KyrMenuModifierCommand | KyrMenuModifierOption);
  auto fullScreenItem = KyrMenuItem_make("", [this] { toggleFullScreen(); }, "f");
  fullScreenItem->tag = fullScreenItemTag;
  auto view = KyrMenuItem_makeWithSubmenu("View", {fullScreenItem});
  view->tag = viewMenuTag;
  auto window = KyrMenuItem_makeWithSubmenu(
      "Window", {KyrMenuItem_make("Minimize", [this] { KyrPlatformWindow_minimize(platform_); }, "m"),
                 KyrMenuItem_make("Zoom", [this] { performZoom(); }, ""),
                 KyrMenuItem_make("Cycle Through Windows", [this] { cycleWindows(); }, "`")});
  oldMenu_ = KyrApp_setMenuItems(
      {KyrMenuItem_makeWithSubmenu("File", {recordMenuItem_}), view, window});
  updateFullScreenMenu();
  updateUI();
}

void KyrGraphicsWindow::resignMainWindow() {
  if (!oldMenu_)
    return;
  KyrApp_setMenu(oldMenu_);
  oldMenu_ = nullptr;
}

void KyrGraphicsWindow::updateFullScreenMenu() {
  std::shared_ptr<KyrMenu> menu = KyrApp_getMainMenu();
  std::shared_ptr<KyrMenuItem> view = menu ? menu->itemWithTag(viewMenuTag) : nullptr;
  // A menu bar without these tags yields null at some step, and then nothing is retitled.
  std::shared_ptr<KyrMenuItem> item =
      view && view->submenu ? view->submenu->itemWithTag(fullScreenItemTag) : nullptr;
  if (item)
    item->title = isFullScreen() ? "Exit Full Screen" : "Enter Full Screen";
}

void KyrGraphicsWindow::updateUI() {
  // The title follows recorder(), so callers change recorder_ first and call this afterwards. The
  // item is null until the window has been main once.
  if (recordMenuItem_)
    recordMenuItem_->title = recorder() ? "Stop Recording…" : "Start Recording";
}

bool KyrGraphicsWindow::keyDown(const SDL_KeyboardEvent &event) {
  // Returns whether the key was used up. Escape counts only in full screen and otherwise passes
  // on, as does any key without Ctrl; the rest is left to the menu's shortcuts.
  if (event.keysym.sym == SDLK_ESCAPE) {
    if (!isFullScreen())
      return false;
    cancelOperation();
    return true;
  }
  std::string key = keyText(event.keysym.sym);
  unsigned long mask = modifierMask(event.keysym.mod);
  if (key.empty() || !(mask & KyrMenuModifierCommand))
    return false;
  std::shared_ptr<KyrMenu> menu = KyrApp_getMainMenu();
  return menu && menu->performKeyEquivalent(key, mask);
}

// Full screen, aspect ratio, resizing.

bool KyrGraphicsWindow::isFullScreen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // There is no separate flag: a style mask of 0 is full screen. Code that changes styleMask_
  // during full screen would thus make the window count as windowed; such changes belong in
  // styleMaskWhenWindowed_.
  return styleMask_ == 0;
}

void KyrGraphicsWindow::applyStyleMask(uint64_t mask) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    styleMask_ = mask;
  }
  // Full screen (mask 0) is the platform window's: its decoration stays as it was.
  if (!platform_ || mask == 0)
    return;
  KyrPlatformWindow_setBordered(platform_, true);
  KyrPlatformWindow_setResizable(platform_, mask & KyrWindowStyle_Resizable);
  KyrPlatformWindow_setClosable(platform_, mask & KyrWindowStyle_Closable);
}

void KyrGraphicsWindow::setFrame(KyrPlatformRect frame) {
  if (!platform_)
    return;
  // The program's own moves of a window: kept on its screen, unless they are full-screen
  // transitions or a size property asked for more.
  if (constrainToScreen_ && !programmaticallyResizingWindow() && !isFullScreen())
    frame = constrainFrameRect(frame);
  KyrPlatformWindow_setFrame(platform_, frame);
}

// The content rectangle that the work area of the screen of `frame` leaves room for, with the
// decoration around it; false without screens.
static bool visibleContentRect(KyrPlatformWindow platform, KyrPlatformRect frame, KyrPlatformRect *area) {
  KyrPlatformScreen screen;
  if (!KyrPlatformScreen_getScreenOfRect(frame, &screen))
    return false;
  // Example: a 1920 × 1053 work area at (0, 27) and a decoration of 1 pixel left, right and below
  // and 30 above leave content of 1918 × 1022 at (1, 57).
  KyrPlatformRect work = KyrPlatformScreen_getWorkArea(screen);
  KyrPlatformFrameExtents extents = KyrPlatformWindow_getFrameExtents(platform);
  *area = {work.x + extents.left, work.y + extents.top, work.width - extents.left - extents.right,
           work.height - extents.top - extents.bottom};
  // A decoration that leaves no room counts as no area, and callers then don't constrain the
  // frame.
  return area->width > 0 && area->height > 0;
}

KyrPlatformRect KyrGraphicsWindow::constrainFrameRect(KyrPlatformRect frame) const {
  KyrPlatformRect area;
  if (!visibleContentRect(platform_, frame, &area))
    return frame;
  uint32_t aw, ah;
  // Without a lock both are 0, and the ratio of 0 passed on makes the fit keep the frame's own
  // shape.
  contentAspectRatio(&aw, &ah);
  return KyrGraphicsWindow_fitInArea(frame, area, aw && ah ? double(aw) / ah : 0);
}

bool KyrGraphicsWindow::currentScreen(KyrPlatformScreen *screen) const {
  if (!platform_)
    return false;
  return KyrPlatformScreen_getScreenOfRect(KyrPlatformWindow_getFrame(platform_), screen);
}

// Entering saves the windowed rectangle and style, moves the window to the wanted screen if need
// be, and sets the mask to 0; leaving restores what was saved. The programmatic flag stays up
// throughout, so resizes handled meanwhile don't count as the user's and setFrame() doesn't
// constrain the frame. finishFullScreenTransition() lowers it. `screen` matters only for entering;
// null means the current one.
void KyrGraphicsWindow::setFullScreen(bool fullScreen, const KyrPlatformScreen *screen) {
  // A request for the state the window is in changes nothing, the resize flag included.
  if (fullScreen == isFullScreen() || !platform_)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    programmaticallyResizingWindow_ = true;
  }
  if (fullScreen) {
    // The rectangle as X has it: what Escape brings back exactly.
    KyrPlatformRect current = liveFrame();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Must come before applyStyleMask(0), which overwrites the mask that leaving full screen
      // needs.
      contentRectWhenWindowed_ = current;
      styleMaskWhenWindowed_ = styleMask_;
    }
    KyrPlatformScreen target;
    bool haveTarget = currentScreen(&target);
    if (screen && (!haveTarget || !sameScreen(*screen, target))) {
      // Centred on the other screen first: a window manager covers the screen it stands on.
      KyrPlatformRect moved = current;
      // The middle of the screen less half the window: on a 1920-wide screen at x 1920, a window
      // 800 wide goes to 1920 + 960 − 400 = 2480.
      moved.x = screen->bounds.x + screen->bounds.width / 2 - current.width / 2;
      moved.y = screen->bounds.y + screen->bounds.height / 2 - current.height / 2;
      setFrame(moved);
      target = *screen;
      haveTarget = true;
    }
    applyStyleMask(0);
    // A window manager takes only a resizable window to full screen.
    KyrPlatformWindow_setResizable(platform_, true);
    // Remembered so that screensChanged() can find the screen again after its bounds change; 0
    // means there is none to follow.
    fullScreenScreenId_ = haveTarget ? target.id : 0;
    KyrPlatformWindow_setFullScreen(platform_, true, haveTarget ? target.bounds : current);
  } else {
    uint64_t mask;
    KyrPlatformRect windowed;
    std::string title;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Size, position and resizable properties that arrived during full screen were written to
      // these saved values, so they take effect here. They are copied out because applyStyleMask()
      // and setTitle() take the lock themselves.
      mask = styleMaskWhenWindowed_;
      windowed = contentRectWhenWindowed_;
      title = titleBackup_;
    }
    fullScreenScreenId_ = 0;
    // Full screen ends before the rest is restored. The saved mask then undoes the resizable
    // setting forced on entry, and setFrame() uses the rectangle as saved, since the programmatic
    // flag is still up.
    KyrPlatformWindow_setFullScreen(platform_, false, {});
    applyStyleMask(mask);
    setTitle(title.c_str());
    setFrame(windowed);
  }
  finishFullScreenTransition();
  updateFullScreenMenu();
}

// Matches by id, not by place, since the bounds are what changed. Does nothing for a windowed
// window, whose id is 0.
void KyrGraphicsWindow::screensChanged() {
  if (!fullScreenScreenId_ || !platform_)
    return;
  // A screen that went keeps the window where it was until it comes back.
  for (const KyrPlatformScreen &screen : KyrPlatformScreen_getList())
    if (screen.id == fullScreenScreenId_) {
      KYR_DEBUG("The full-screen window follows its screen to %dx%d at (%d,%d).", screen.bounds.width,
                screen.bounds.height, screen.bounds.x, screen.bounds.y);
      KyrPlatformWindow_setFullScreen(platform_, true, screen.bounds);
      return;
    }
}

void KyrGraphicsWindow::performZoom() {
  if (platform_ && !isFullScreen())
    KyrPlatformWindow_setMaximized(platform_, !KyrPlatformWindow_isMaximized(platform_));
}

void KyrGraphicsWindow::cycleWindows() {
  if (KyrPlatformWindow next = KyrPlatformWindow_next(platform_))
    KyrPlatformWindow_makeKey(next);
}

void KyrGraphicsWindow::finishFullScreenTransition() {
  {
    // Lowered before windowDidResize(), which would otherwise skip the triggers. That call also
    // marks the window as resized by the user, so a later aspect lock keeps its width.
    std::lock_guard<std::mutex> lock(mutex_);
    programmaticallyResizingWindow_ = false;
  }
  // Counts as the user's resize: the graph learns the new size.
  windowDidResize();
  if (platform_)
    KyrPlatformWindow_makeKey(platform_);
}

void KyrGraphicsWindow::toggleFullScreen() {
  setFullScreen(!isFullScreen(), nullptr);
}

void KyrGraphicsWindow::cancelOperation() {
  setFullScreen(false, nullptr);
}

KyrPlatformRect KyrGraphicsWindow::liveFrame() const {
  return platform_ ? KyrPlatformWindow_queryFrame(platform_) : KyrPlatformRect{};
}

// The two numbers are the ratio and, until the user has resized the window, also the size: 1280
// and 720 give a 1280 × 720 window if it fits, while a user's window 900 wide becomes 900 × 506.
// In full screen only the lock is stored and no frame is set.
void KyrGraphicsWindow::setAspectRatio(uint32_t width, uint32_t height) {
  // The floor keeps both sides above 0, because 0 stands for no lock and the fit divides by the
  // height.
  width = std::max<uint32_t>(width, 5);
  height = std::max<uint32_t>(height, 5);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same lock again does nothing at all: no resize and no triggers.
    if (aspectWidth_ == width && aspectHeight_ == height)
      return;
    aspectWidth_ = width;
    aspectHeight_ = height;
  }
  if (platform_)
    KyrPlatformWindow_setAspectHint(platform_, static_cast<int>(width), static_cast<int>(height));
  if (!isFullScreen() && platform_) {
    KyrPlatformRect live = liveFrame();
    // Zeros tell the fit that there is no area to respect, as when no screen is found.
    double allowedWidth = 0, allowedHeight = 0;
    KyrPlatformRect area;
    if (visibleContentRect(platform_, live, &area)) {
      allowedWidth = area.width;
      allowedHeight = area.height;
    }
    double w, h;
    KyrGraphicsWindow_fitAspectSize(live.width, width, height, userResizedWindow(), allowedWidth,
                                    allowedHeight, &w, &h);
    KyrPlatformRect frame{live.x, live.y, std::max(static_cast<int>(w), 1),
                          std::max(static_cast<int>(h), 1)};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The size is already fitted, so the flag makes setFrame() take it as it is, and a resize
      // handled meanwhile neither counts as the user's nor fires. The triggers at the end report
      // the change instead.
      programmaticallyResizingWindow_ = true;
    }
    setFrame(frame);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      programmaticallyResizingWindow_ = false;
    }
  }
  fireUpdatedWindow();
  fireShowedWindow();
}

void KyrGraphicsWindow::unlockAspectRatio() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aspectWidth_ = aspectHeight_ = 0;
  }
  if (platform_)
    KyrPlatformWindow_setAspectHint(platform_, 0, 0);
}

void KyrGraphicsWindow::scheduleResize(double width, double height) {
  KYR_DEBUG("Requested to resize to %gx%g points.", width, height);
  // A resize during a drag is put off until leftMouseChanged() sees the button released. Only the
  // latest size is kept.
  if (leftMouseDown_) {
    KYR_DEBUG("    The window is being dragged; deferring the resize.");
    pendingResizeWidth_ = width;
    pendingResizeHeight_ = height;
    return;
  }
  KYR_DEBUG("    The window is not being dragged; resizing now.");
  if (!platform_)
    return;
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform_);
  frame.width = static_cast<int>(width);
  frame.height = static_cast<int>(height);
  setFrame(frame);
}

void KyrGraphicsWindow::leftMouseChanged(bool down) {
  leftMouseDown_ = down;
  if (!down && (pendingResizeWidth_ != 0 || pendingResizeHeight_ != 0)) {
    KYR_DEBUG("The window drag has concluded; performing the deferred resize.");
    double w = pendingResizeWidth_, h = pendingResizeHeight_;
    // Cleared first, as 0 × 0 means nothing is waiting. The button is already marked as up, so
    // scheduleResize() now resizes instead of deferring again.
    pendingResizeWidth_ = pendingResizeHeight_ = 0;
    scheduleResize(w, h);
  }
}

// The delegate's side.

void KyrGraphicsWindow::windowWillClose() {
  resignMainWindow();
  std::lock_guard<std::mutex> lock(mutex_);
  isClosed_ = true;
}

void KyrGraphicsWindow::windowWillResize(int *width, int *height) {
  *width = std::max(*width, KyrGraphicsWindowMinSize);
  *height = std::max(*height, KyrGraphicsWindowMinSize);
  uint32_t aw, ah;
  // Example: with a 16:9 lock and 1000 proposed as the width, the height becomes 562.5, rounded to
  // 563, whatever height was proposed.
  contentAspectRatio(&aw, &ah);
  // The aspect lock holds for resizes made outside the program: the width is kept. A
  // maximised window takes the size its window manager gives it.
  if (aw && ah && !isFullScreen() && !KyrPlatformWindow_isMaximized(platform_))
    *height = std::max(static_cast<int>(std::lround(*width * double(ah) / aw)), KyrGraphicsWindowMinSize);
}

void KyrGraphicsWindow::windowDidResize() {
  bool programmatic;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read once under the lock, so that marking the user's resize and firing the triggers follow
    // the same answer. The cached rectangle is refreshed here for readers on other threads.
    programmatic = programmaticallyResizingWindow_;
    if (!programmatic)
      userResizedWindow_ = true;
    if (platform_)
      contentRectCached_ = KyrPlatformWindow_getFrame(platform_);
  }
  if (!programmatic) {
    fireUpdatedWindow();
    fireShowedWindow();
  }
  // Redraws for programmatic resizes as well: the picture has to match the new size whoever
  // changed it.
  if (layer_)
    layer_->setNeedsDisplay();
}

void KyrGraphicsWindow::windowDidMove() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (platform_)
      contentRectCached_ = KyrPlatformWindow_getFrame(platform_);
  }
  // Unlike a resize, a move fires the updated-window trigger even when the program made it; only
  // the showed-window trigger is held back.
  fireUpdatedWindow();
  if (!programmaticallyResizingWindow())
    fireShowedWindow();
}

// Properties.

void KyrGraphicsWindow::setTitle(const char *title) {
  {
    // The copy serves title() on any thread and is applied again when the window leaves full
    // screen. Null counts as an empty title.
    std::lock_guard<std::mutex> lock(mutex_);
    titleBackup_ = title ? title : "";
  }
  if (platform_)
    KyrPlatformWindow_setTitle(platform_, title ? title : "");
}

void KyrGraphicsWindow::setProperties(KyrList_KyrWindowProperty properties) {
  uint64_t count = KyrListGetCount_KyrWindowProperty(properties);
  // The list counts from 1. Properties apply in list order, so a later one sees the state the
  // earlier ones left.
  for (uint64_t i = 1; i <= count; ++i) {
    KyrWindowProperty property = KyrListGetValue_KyrWindowProperty(properties, i);
    if (KyrIsDebugEnabled()) {
      char *summary = KyrWindowProperty_getSummary(property);
      KYR_LOG("%s", summary);
      free(summary);
    }
    switch (property.type) {
      case KyrWindowProperty_Title:
        setTitle(property.title ? property.title : "");
        fireUpdatedWindow();
        break;
      case KyrWindowProperty_FullScreen:
        applyFullScreenProperty(property);
        break;
      case KyrWindowProperty_Position:
        applyPositionProperty(property);
        break;
      case KyrWindowProperty_Size:
        applySizeProperty(property);
        break;
      case KyrWindowProperty_AspectRatio: {
        double ratio = property.aspectRatio;
        // NaN fails both comparisons: refuse it here, before it is truncated.
        if (!(ratio >= 0.0001 && ratio <= 10000)) {
          KYR_LOG("Error: Couldn't change window aspect ratio to %g since it's unrealistically narrow.", ratio);
          break;
        }
        // Turns the ratio into a size at the window's current width: 1024 wide at a ratio of 1.6
        // locks 1024:640. The cap of 4e9 lies below the largest uint32_t, as converting a larger
        // double would be undefined.
        double w = platform_ ? KyrPlatformWindow_getFrame(platform_).width : 0;
        double h = w / ratio;
        setAspectRatio(static_cast<uint32_t>(std::min(w, 4e9)), static_cast<uint32_t>(std::min(h, 4e9)));
        break;
      }
      case KyrWindowProperty_AspectRatioReset:
        unlockAspectRatio();
        break;
      case KyrWindowProperty_Resizable: {
        bool fullScreen = isFullScreen();
        uint64_t mask;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // During full screen styleMask_ must stay 0, so the change goes to the saved mask and
          // shows when the window returns. Otherwise it is applied at once.
          uint64_t &target = fullScreen ? styleMaskWhenWindowed_ : styleMask_;
          target = property.resizable ? (target | KyrWindowStyle_Resizable)
                                      : (target & ~uint64_t(KyrWindowStyle_Resizable));
          mask = styleMask_;
        }
        if (!fullScreen)
          applyStyleMask(mask);
        break;
      }
      case KyrWindowProperty_Cursor: {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          cursor_ = property.cursor;
        }
        if (platform_)
          KyrPlatformWindow_setCursor(platform_, property.cursor);
        break;
      }
      case KyrWindowProperty_Level:
        if (!platform_)
          break;
        if (property.level == KyrWindowLevel_Background)
          KyrPlatformWindow_setLevel(platform_, -1);
        else if (property.level == KyrWindowLevel_Normal)
          KyrPlatformWindow_setLevel(platform_, 0);
        else if (property.level == KyrWindowLevel_Floating)
          KyrPlatformWindow_setLevel(platform_, 1);
        break;
      default:
        break;
    }
  }
}

void KyrGraphicsWindow::applyFullScreenProperty(const KyrWindowProperty &property) {
  KyrPlatformScreen screen;
  bool haveScreen = KyrScreen_getPlatformScreen(property.screen, &screen);
  bool fullScreenNow = isFullScreen();
  if (property.fullScreen && !haveScreen) {
    // Asked for a screen that isn't there (one monitor, say): the window stays as it is.
    if (!reportedMissingScreen_) {
      char *summary = KyrScreen_getSummary(property.screen);
      KYR_LOG("The screen for full screen isn't connected (%s); the window stays a window.", summary);
      free(summary);
      // Set after the first message, so a graph that sends the property again and again logs this
      // once per window.
      reportedMissingScreen_ = true;
    }
    return;
  }
  KyrPlatformScreen here;
  bool haveHere = currentScreen(&here);
  // Without a screen the id is 0, so the comparison below works whether or not either screen was
  // found.
  uint32_t wantedId = haveScreen ? screen.id : 0;
  uint32_t hereId = haveHere ? here.id : 0;
  if (fullScreenNow && property.fullScreen && wantedId != hereId) {
    // setFullScreen() ignores a request for the state it is in, so changing screens means leaving
    // full screen and entering again. Leaving restores the windowed rectangle, which entering then
    // saves anew.
    setFullScreen(false, nullptr);
    setFullScreen(true, &screen);
  } else if (fullScreenNow != bool(property.fullScreen)) {
    setFullScreen(property.fullScreen, haveScreen ? &screen : nullptr);
  } else if (!fullScreenNow && !property.fullScreen && haveScreen && platform_ && (!haveHere || hereId != wantedId)) {
    // A window moves to the screen named, centred there; one already on it stays put.
    KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform_);
    frame.x = screen.bounds.x + screen.bounds.width / 2 - frame.width / 2;
    frame.y = screen.bounds.y + screen.bounds.height / 2 - frame.height / 2;
    setFrame(frame);
  }
}

void KyrGraphicsWindow::applyPositionProperty(const KyrWindowProperty &property) {
  // Points and the graph's own unit are taken as points; a pixel is a point here.
  std::vector<KyrPlatformScreen> screens = KyrPlatformScreen_getList();
  int originX = screens.empty() ? 0 : screens.front().bounds.x;
  int originY = screens.empty() ? 0 : screens.front().bounds.y;
  // Positions count from the first screen's corner: left 100 with that screen at x 1920 gives
  // 2020. The clamp comes before the cast, so a huge 64-bit value can't wrap and the sum stays
  // within an int.
  int x = originX + static_cast<int>(std::clamp<int64_t>(property.left, -1000000, 1000000));
  int y = originY + static_cast<int>(std::clamp<int64_t>(property.top, -1000000, 1000000));
  if (isFullScreen()) {
    // Only the rectangle to return to is changed; the full-screen window stays where it is.
    std::lock_guard<std::mutex> lock(mutex_);
    contentRectWhenWindowed_.x = x;
    contentRectWhenWindowed_.y = y;
    return;
  }
  if (!platform_)
    return;
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform_);
  frame.x = x;
  frame.y = y;
  setFrame(frame);
}

void KyrGraphicsWindow::applySizeProperty(const KyrWindowProperty &property) {
  // Clamped as 64-bit numbers before narrowing, so 0 or a negative size becomes 1 and a huge one
  // can't wrap.
  int width = static_cast<int>(std::clamp<int64_t>(property.width, 1, 32767));
  int height = static_cast<int>(std::clamp<int64_t>(property.height, 1, 32767));
  bool fullScreen = isFullScreen();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    maintainsPixelSizeWhenBackingChanges_ = property.unit == KyrCoordinateUnit_Pixels;
    if (fullScreen) {
      contentRectWhenWindowed_.width = width;
      contentRectWhenWindowed_.height = height;
    }
  }
  if (fullScreen || !platform_)
    return;
  // The top edge stays where it is; the window may grow beyond its screen.
  KyrPlatformRect frame = KyrPlatformWindow_getFrame(platform_);
  frame.width = width;
  frame.height = height;
  // Lifted for this one call, so setFrame() doesn't shrink the window to the work area. The
  // programmatic flag stays down, so the resize that follows counts as the user's: the graph is
  // told, and a later aspect lock keeps this width.
  constrainToScreen_ = false;
  setFrame(frame);
  constrainToScreen_ = true;
}

// Recording.

namespace {

// Whether Ctrl-Alt-E may start a recording in a window: not once the program's stop or the
// window's close has begun, since nothing would finish and name it then.
bool mayStartRecording(bool windowClosing) {
  if (!KyrEventLoop_isStopping() && !windowClosing)
    return true;
  KYR_LOG("No recording was started: %s.", windowClosing ? "the window is closing" : "the program is stopping");
  return false;
}

}  // namespace

// Returns a shared copy, so a caller on another thread can go on using the recorder after
// stopRecording() has dropped it.
std::shared_ptr<KyrWindowRecorder> KyrGraphicsWindow::recorder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorder_;
}

void KyrGraphicsWindow::toggleRecording() {
  if (recorder()) {
    stopRecording();
    return;
  }
  bool closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing = closing_;
  }
  if (!mayStartRecording(closing))
    return;
  static std::once_flag once;
  // Registered with the first recording and only once, however many windows record; the action
  // covers all live windows.
  std::call_once(once, [] { KyrEventLoop_setStopBeginAction(finishRecordingsForStop); });
  std::string path = KyrRecordingSave_newRecordingPath();
  std::shared_ptr<KyrWindowRecorder> made = KyrWindowRecorder::create(this, path);
  // The first frame is the picture at the start, taken before any frame drawn after it.
  if (made && layer_)
    layer_->recordShownFrame(*made);
  if (made)
    KyrRecordingSave_recordingBegan(path);
  {
    // Path and recorder are published together, after the first frame was handed over, so
    // recorder() can't give the new recorder to others before that. If creation failed, both stay
    // empty and the menu still offers to start.
    std::lock_guard<std::mutex> lock(mutex_);
    temporaryMoviePath_ = made ? path : std::string();
    recorder_ = made;
  }
  updateUI();
}

void KyrGraphicsWindow::stopRecording() {
  std::shared_ptr<KyrWindowRecorder> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = recorder_;
  }
  if (!running)
    return;
  // Runs without the lock, so that other threads can use the accessors while the recorder
  // finishes. The result is kept for promptToSaveMovie().
  bool whole = running->finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recorder_ = nullptr;
    temporaryMovieWhole_ = whole;
  }
  updateUI();
  // Whatever the state; the resize flag is cleared again either way.
  setFullScreen(false, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    programmaticallyResizingWindow_ = false;
  }
  promptToSaveMovie();
}

void KyrGraphicsWindow::promptToSaveMovie() {
  std::string temporary;
  bool whole;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    temporary = temporaryMoviePath_;
    // Taking the path out under the lock means one recording is offered for saving once; a further
    // call finds it empty and does nothing.
    temporaryMoviePath_.clear();
    whole = temporaryMovieWhole_;
  }
  if (!temporary.empty())
    KyrRecordingSave_save(temporary, whole);
}

void KyrGraphicsWindow::finishRecordingAtEnd(const char *why) {
  std::shared_ptr<KyrWindowRecorder> running;
  std::string temporary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorder and path leave in one locked step, so of the callers closeWasAsked(), close() and
    // the program's stop, the first finishes the recording and the others find none. Unlike
    // stopRecording(), this neither leaves full screen nor goes through promptToSaveMovie().
    running.swap(recorder_);
    temporary.swap(temporaryMoviePath_);
  }
  if (!running)
    return;
  bool whole = running->finish();
  KyrRecordingSave_placeAsTheStopDoes(temporary, whole, why);
  updateUI();
}

void KyrGraphicsWindow::closeWasAsked() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the recording is finished, so that toggleRecording() can't start another one in a
    // window about to go.
    closing_ = true;
  }
  finishRecordingAtEnd("The window closed while recording");
}

void KyrGraphicsWindow::finishRecordingsForStop() {
  std::vector<KyrGraphicsWindow *> windows;
  {
    // The list is copied and its lock released before any recording is finished, because finishing
    // may take a while and code it runs may call isLive().
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const void *window : liveWindows)
      windows.push_back(static_cast<KyrGraphicsWindow *>(const_cast<void *>(window)));
  }
  // Main thread, where windows are destroyed: each stays live meanwhile.
  for (KyrGraphicsWindow *window : windows)
    window->finishRecordingAtEnd("The program stopped while recording");
}

// Accessors.

KyrPlatformRect KyrGraphicsWindow::contentRectCached() const {
  // Like the accessors below, this copies under mutex_, so a reader on another thread doesn't see
  // a half-written value. None may be called with mutex_ held, as the lock isn't recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  return contentRectCached_;
}

float KyrGraphicsWindow::backingScaleFactorCached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backingScaleFactorCached_;
}

void KyrGraphicsWindow::setBackingScaleFactorCached(float factor) {
  std::lock_guard<std::mutex> lock(mutex_);
  backingScaleFactorCached_ = factor;
}

// True from windowWillClose() on. A close that has merely been asked for sets closing_, which only
// bars new recordings.
bool KyrGraphicsWindow::isClosed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isClosed_;
}

std::string KyrGraphicsWindow::title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titleBackup_;
}

uint64_t KyrGraphicsWindow::styleMask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return styleMask_;
}

// Saved on entering full screen and current only during it. While the window is windowed,
// styleMask() holds the present style, and this may be older.
uint64_t KyrGraphicsWindow::styleMaskWhenWindowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return styleMaskWhenWindowed_;
}

// The creation rectangle until the first full screen, then the one saved on entry. Moves made
// while windowed don't update it; contentRectCached() follows those.
KyrPlatformRect KyrGraphicsWindow::contentRectWhenWindowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contentRectWhenWindowed_;
}

// Both sides are read under one lock, so they belong to the same ratio even if another thread is
// changing it. 0 and 0 mean no lock.
void KyrGraphicsWindow::contentAspectRatio(uint32_t *width, uint32_t *height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *width = aspectWidth_;
  *height = aspectHeight_;
}

bool KyrGraphicsWindow::maintainsPixelSizeWhenBackingChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maintainsPixelSizeWhenBackingChanges_;
}

bool KyrGraphicsWindow::userResizedWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userResizedWindow_;
}

bool KyrGraphicsWindow::programmaticallyResizingWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return programmaticallyResizingWindow_;
}

KyrCursor KyrGraphicsWindow::cursor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursor_;
}

uint64_t KyrGraphicsWindow::compositionUid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return compositionUid_;
}

void KyrGraphicsWindow::setCompositionUid(uint64_t uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  compositionUid_ = uid;
}

// Null before showed-window triggers are enabled and after disableTriggers(), so callers test it
// before calling.
KyrGraphicsWindowRequestedFrameTrigger KyrGraphicsWindow::requestedFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestedFrame_;
}

KyrPlatformRect KyrGraphicsWindow::viewport() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return viewport_;
}

void KyrGraphicsWindow::setViewport(KyrPlatformRect viewport) {
  std::lock_guard<std::mutex> lock(mutex_);
  viewport_ = viewport;
}
