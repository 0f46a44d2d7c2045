#pragma once
// KyrGraphicsWindow: the window in which the graph's rendered output is shown. Its content is
// drawn by its OpenGL layer (library/KyrGraphicsLayer.h), which calls the owner's callbacks.
// The window adds its menus while it is the main window (shortcuts on the window: Ctrl
// stands for Command), Escape to leave full screen, the three triggers through which the
// graph learns of the window, recording into a movie, full screen on a chosen screen,
// aspect-ratio locks, and the window properties that node classes ask for.
//
// Coordinates are the desktop's pixels, y down, origin at the desktop's top left; a point is a
// pixel (backing scale 1). Screens share one workspace here, so full screen is always the
// program's own mode: the window covers its screen, through the window manager's full screen
// where one runs, else by losing its decoration; it follows its screen's mode changes. A
// windowed window is kept within its screen's work area (panels left free), keeping its
// aspect ratio.
//
// Everything runs on the main thread unless a method says otherwise. The fields that the
// layer's draw queue and window references read from other threads are guarded.

#include "library/KyrTriggerSet.h"
#include "platform/app/KyrAppMenu.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/window/KyrPlatformScreen.h"
#include "platform/window/KyrPlatformWindow.h"
#include "type/KyrCursor.h"
#include "type/KyrDragEvent.h"
#include "type/KyrImage.h"
#include "type/KyrReal.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrWindowProperty.h"
#include "type/KyrWindowReference.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef void (*KyrGraphicsWindowInitCallback)(void *userData, float backingScaleFactor);
typedef void (*KyrGraphicsWindowUpdateBackingCallback)(void *userData, float backingScaleFactor);
typedef void (*KyrGraphicsWindowResizeCallback)(void *userData, uint32_t width, uint32_t height);
/// Renders one frame; the pooled surface to show (the layer gives it back), or NULL.
typedef KyrIoSurfaceRef (*KyrGraphicsWindowDrawCallback)(void *userData);
/// For one frame, an image that already is the frame (retained for the layer, which lets it
/// go), or NULL. The layer shows it as it is when it fills the viewport pixel for pixel and no
/// recording runs; otherwise it asks the draw callback.
typedef KyrImage (*KyrGraphicsWindowImageCallback)(void *userData);

typedef void (*KyrGraphicsWindowUpdatedWindowTrigger)(KyrRenderedLayers renderedLayers);
typedef void (*KyrGraphicsWindowShowedWindowTrigger)(KyrWindowReference window);
typedef void (*KyrGraphicsWindowRequestedFrameTrigger)(KyrReal seconds);

class KyrGraphicsLayer;
class KyrGraphicsWindowDelegate;
class KyrWindowRecorder;

/// Style mask bits.
enum : uint64_t {
  KyrWindowStyle_Titled = 1,
  KyrWindowStyle_Closable = 2,
  KyrWindowStyle_Miniaturizable = 4,
  KyrWindowStyle_Resizable = 8,
  /// A new window: titled, miniaturizable, resizable; no close button.
  KyrWindowStyle_Default = 13,
};

/// The smallest content width and height, in points.
constexpr int KyrGraphicsWindowMinSize = 5;

class KyrGraphicsWindow {
 public:
  /// Creates the window, its view and layer (which calls the init callback); NULL when the
  /// window system refuses. Not yet on screen.
  static KyrGraphicsWindow *create(KyrGraphicsWindowInitCallback initCallback,
                                   KyrGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                   KyrGraphicsWindowResizeCallback resizeCallback,
                                   KyrGraphicsWindowDrawCallback drawCallback, void *userData);
  /// Platform teardown (main thread); closes the window first when still open.
  ~KyrGraphicsWindow();
  KyrGraphicsWindow(const KyrGraphicsWindow &) = delete;
  KyrGraphicsWindow &operator=(const KyrGraphicsWindow &) = delete;

  /// Whether `pointer` is a graphics window that exists now. Any thread.
  static bool isLive(const void *pointer);
  /// Calls `read` with the window when `pointer` is a graphics window that exists now, which
  /// it goes on doing until `read` returns; false otherwise. Any thread. `read` must be short:
  /// it holds up every window's destruction, and may use only the accessors read from other
  /// threads.
  static bool readLive(const void *pointer, const std::function<void(const KyrGraphicsWindow &)> &read);
  /// The graphics window of a platform window, or NULL. Main thread.
  static KyrGraphicsWindow *fromPlatformWindow(KyrPlatformWindow platformWindow);

  // Drawing and triggers (any thread).
  /// Asks the layer for a new frame.
  void draw();
  void enableUpdatedWindowTrigger(KyrGraphicsWindowUpdatedWindowTrigger trigger);
  void enableShowedWindowTrigger(KyrGraphicsWindowShowedWindowTrigger showedWindow,
                                 KyrGraphicsWindowRequestedFrameTrigger requestedFrame);
  void disableTriggers();
  void fireUpdatedWindow();
  void fireShowedWindow();

  // Menus and keys.
  void becomeMainWindow();
  void resignMainWindow();
  void updateFullScreenMenu();
  void updateUI();
  /// A key went down in the window; true when the window handled it (Escape in full screen,
  /// a menu shortcut).
  bool keyDown(const SDL_KeyboardEvent &event);

  // Full screen, aspect ratio, resizing.
  /// Any thread.
  bool isFullScreen() const;
  /// With `screen` NULL the window's current screen.
  void setFullScreen(bool fullScreen, const KyrPlatformScreen *screen);
  void finishFullScreenTransition();
  void toggleFullScreen();
  /// Zoom: maximised, or back.
  void performZoom();
  /// Cycle Through Windows: raises the program's next window and makes it the key window.
  void cycleWindows();
  /// Escape: leaves full screen.
  void cancelOperation();
  void setAspectRatio(uint32_t width, uint32_t height);
  void unlockAspectRatio();
  /// Resizes the content now, or when the left button goes up while the window is dragged.
  void scheduleResize(double width, double height);
  /// The content rectangle as the X server has it now.
  KyrPlatformRect liveFrame() const;

  // Properties.
  void setTitle(const char *title);
  void setProperties(KyrList_KyrWindowProperty properties);

  // Recording.
  void toggleRecording();
  /// Finishes the recording and asks where to save it (promptToSaveMovie).
  void stopRecording();
  /// Hands the finished recording to its save (library/KyrRecordingSave.h), which asks where
  /// it goes.
  void promptToSaveMovie();
  /// The recorder while one runs (the layer hands it every frame). Any thread.
  std::shared_ptr<KyrWindowRecorder> recorder() const;

  /// Closes the layer (no more drawing), finishes a recording still running and takes the
  /// window off the screen.
  void close();
  /// The window's close was asked (it fades out first): a recording still running is finished
  /// and named now, and none starts any more.
  void closeWasAsked();

  // Read from other threads.
  KyrPlatformRect contentRectCached() const;
  float backingScaleFactorCached() const;
  void setBackingScaleFactorCached(float factor);
  bool isClosed() const;
  std::string title() const;
  uint64_t styleMask() const;
  uint64_t styleMaskWhenWindowed() const;
  KyrPlatformRect contentRectWhenWindowed() const;
  /// The content aspect-ratio lock; 0 by 0 when none.
  void contentAspectRatio(uint32_t *width, uint32_t *height) const;
  bool maintainsPixelSizeWhenBackingChanges() const;
  bool userResizedWindow() const;
  KyrCursor cursor() const;
  uint64_t compositionUid() const;
  void setCompositionUid(uint64_t uid);
  KyrGraphicsWindowRequestedFrameTrigger requestedFrame() const;

  KyrGraphicsLayer *layer() const { return layer_; }
  KyrPlatformWindow platformWindow() const { return platform_; }
  /// The viewport (pixels, origin at the lower left) of the last frame.
  KyrPlatformRect viewport() const;
  void setViewport(KyrPlatformRect viewport);

  /// The four file-drag trigger sets (entered, moved to, completed, exited); they live as
  /// long as the window.
  KyrTriggerSet<KyrDragEvent> *dragEntered() { return &dragEntered_; }
  KyrTriggerSet<KyrDragEvent> *dragMovedTo() { return &dragMovedTo_; }
  KyrTriggerSet<KyrDragEvent> *dragCompleted() { return &dragCompleted_; }
  KyrTriggerSet<KyrDragEvent> *dragExited() { return &dragExited_; }

  /// The screen the window is on (by the centre of its content); false without screens.
  bool currentScreen(KyrPlatformScreen *screen) const;
  /// A content rectangle moved and, when larger, shrunk (keeping the aspect lock, else its
  /// own proportions) to lie within the work area of its screen, decoration included.
  KyrPlatformRect constrainFrameRect(KyrPlatformRect frame) const;

  // The delegate's side (main thread).
  void windowWillClose();
  void windowWillResize(int *width, int *height);
  void windowDidResize();
  void windowDidMove();
  void leftMouseChanged(bool down);

  /// Write-back of the programmatic-resize flag, for the delegate and the tests.
  bool programmaticallyResizingWindow() const;

 private:
  KyrGraphicsWindow() = default;
  void applyStyleMask(uint64_t mask);
  void setFrame(KyrPlatformRect frame);
  void applyFullScreenProperty(const KyrWindowProperty &property);
  void applySizeProperty(const KyrWindowProperty &property);
  void applyPositionProperty(const KyrWindowProperty &property);
  void screensChanged();
  /// A recording still running when the window closes or the program's stop begins is finished
  /// and renamed into the working directory as without a dialog, never replacing a file and
  /// never copied; one log line, beginning with `why`, names where it is.
  void finishRecordingAtEnd(const char *why);
  /// The stop's first work (main thread): every window's running recording is finished.
  static void finishRecordingsForStop();

  mutable std::mutex mutex_;
  KyrPlatformWindow platform_ = nullptr;
  KyrGraphicsLayer *layer_ = nullptr;
  std::unique_ptr<KyrGraphicsWindowDelegate> delegate_;

  std::shared_ptr<KyrMenuItem> recordMenuItem_;
  std::shared_ptr<KyrMenu> oldMenu_;
  bool constrainToScreen_ = true;
  bool leftMouseDown_ = false;
  double pendingResizeWidth_ = 0, pendingResizeHeight_ = 0;
  KyrPlatformRect contentRectCached_;
  float backingScaleFactorCached_ = 1;
  bool isClosed_ = false;
  std::shared_ptr<KyrWindowRecorder> recorder_;
  std::string temporaryMoviePath_;
  bool temporaryMovieWhole_ = true;  ///< whether the finished movie there was written whole
  bool closing_ = false;              ///< its close was asked
  bool programmaticallyResizingWindow_ = false;
  bool userResizedWindow_ = false;
  KyrCursor cursor_ = KyrCursor_Pointer;
  bool maintainsPixelSizeWhenBackingChanges_ = false;
  std::string titleBackup_;
  uint64_t styleMask_ = KyrWindowStyle_Default;
  uint64_t styleMaskWhenWindowed_ = KyrWindowStyle_Default;
  KyrPlatformRect contentRectWhenWindowed_;
  uint32_t aspectWidth_ = 0, aspectHeight_ = 0;
  uint64_t compositionUid_ = 0;
  KyrPlatformRect viewport_;
  bool reportedMissingScreen_ = false;
  uint32_t fullScreenScreenId_ = 0;  ///< the screen's output while full screen, else 0
  KyrPlatformScreenWatchToken screenWatch_ = 0;
  uint64_t mouseMonitor_ = 0;  ///< the left button's monitor
  KyrTriggerSet<KyrDragEvent> dragEntered_, dragMovedTo_, dragCompleted_, dragExited_;
  KyrGraphicsWindowUpdatedWindowTrigger updatedWindow_ = nullptr;
  KyrGraphicsWindowShowedWindowTrigger showedWindow_ = nullptr;
  KyrGraphicsWindowRequestedFrameTrigger requestedFrame_ = nullptr;
};

/// The content size for an aspect-ratio lock of width:height (both at least 5): the user's
/// width kept once the user has resized, else the ratio's own size in points; then, when an
/// allowed area is known (both above 0), the largest size of that ratio within it.
void KyrGraphicsWindow_fitAspectSize(double liveWidth, double width, double height,
                                     bool userResized, double allowedWidth, double allowedHeight,
                                     double *outWidth, double *outHeight);

/// The frame within the area (both content rectangles): when larger, shrunk to the largest
/// size of `ratio` (width / height; 0: the frame's own) that fits; then moved the least
/// that puts it inside.
KyrPlatformRect KyrGraphicsWindow_fitInArea(KyrPlatformRect frame, KyrPlatformRect area, double ratio);

/// Created before main; system full-screen transitions would take it. Kept for the shape of
/// the window's start-up; screens here share one workspace, so it is never waited on.
void KyrGraphicsWindow_init(void);
