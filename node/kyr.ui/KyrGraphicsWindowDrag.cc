// File drags onto graphics windows: the drag destination's phases as drag events fired to
// the window's trigger sets.

#include "node/kyr.ui/KyrGraphicsWindowDrag.h"

#include "common/KyrLog.h"
#include "node/kyr.mouse/KyrMouse.h"
#include "platform/app/KyrApp.h"
#include "platform/media/KyrMediaAsset.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrText.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrUrl.h"

namespace {

/// The graphics window of an X window now, or NULL (the window has gone). Main thread.
KyrGraphicsWindow *windowOf(unsigned long xWindow) {
  return KyrGraphicsWindow::fromPlatformWindow(KyrPlatformWindow_fromXWindow(xWindow));
}

/// Makes the phase's event and fires the set with it; false when the window refuses.
bool firePhase(unsigned long xWindow, const KyrDragInfo &info,
               KyrTriggerSet<KyrDragEvent> *(KyrGraphicsWindow::*set)()) {
  KyrGraphicsWindow *window = windowOf(xWindow);
  KyrDragEvent event;
  if (!window || !KyrGraphicsWindowDrag_makeDragEvent(window, info, &event))
    return false;
  // The triggers keep what they need: the list goes when nobody did.
  KyrRetain(event.urls);
  (window->*set)()->fire(event);
  KyrRelease(event.urls);
  return true;
}

// Whether the file is a movie the player can open: one FFmpeg reads, with a video track it
// can decode.
bool isMovie(const std::string &path) {
  std::string error;
  std::shared_ptr<KyrMediaAsset> asset = KyrMediaAsset::make(path, &error);
  if (!asset || !asset->load(&error))
    return false;
  for (const KyrMediaTrack &track : asset->tracks(true))
    if (track.decodable)
      return true;
  return false;
}

}  // namespace

KyrDragInfo KyrGraphicsWindowDrag_keepMovies(const KyrDragInfo &info) {
  KyrDragInfo movies = info;
  movies.fileNames.clear();
  for (const std::string &path : info.fileNames) {
    if (isMovie(path))
      movies.fileNames.push_back(path);
    else
      KYR_LOG("The dropped file '%s' was refused: it is no movie that can be played.", path.c_str());
  }
  movies.hasFileNames = info.hasFileNames && !movies.fileNames.empty();
  return movies;
}

bool KyrGraphicsWindowDrag_makeDragEvent(KyrGraphicsWindow *window, const KyrDragInfo &info,
                                         KyrDragEvent *event) {
  if (window->dragEntered()->size() == 0)
    return false;
  if (!info.hasFileNames)
    return false;
  KyrList_KyrUrl urls = KyrListCreate_KyrUrl();
  for (const std::string &path : info.fileNames) {
    KyrText text = KyrText_make(path.c_str());
    KyrRetain(text);
    KyrListAppendValue_KyrUrl(urls, KyrUrl_normalize(text, 0));
    KyrRelease(text);
  }
  KyrPoint2d position = KyrMouse_convertWindowToKyrCoordinates(window, info.locationX, info.locationY, nullptr);
  *event = KyrDragEvent_make(position, urls);
  return true;
}

void KyrGraphicsWindowDrag_initDrag(KyrGraphicsWindow *window) {
  KyrApp_executeOnMainThread([window] {
    if (!KyrGraphicsWindow::isLive(window) || !window->platformWindow())
      return;
    unsigned long xWindow = KyrPlatformWindow_getXWindow(window->platformWindow());
    // Handlers find the window again by its X window at every phase, so a window that has
    // gone is never touched.
    KyrDragHandlers handlers;
    handlers.entered = [xWindow](const KyrDragInfo &info) {
      return firePhase(xWindow, info, &KyrGraphicsWindow::dragEntered);
    };
    handlers.updated = [xWindow](const KyrDragInfo &info) {
      return firePhase(xWindow, info, &KyrGraphicsWindow::dragMovedTo);
    };
    handlers.dropped = [xWindow](const KyrDragInfo &info) {
      return firePhase(xWindow, KyrGraphicsWindowDrag_keepMovies(info), &KyrGraphicsWindow::dragCompleted);
    };
    handlers.exited = [xWindow](const KyrDragInfo &info) {
      firePhase(xWindow, info, &KyrGraphicsWindow::dragExited);
    };
    KyrDragDestination_register(window->platformWindow(), handlers);
  });
}
