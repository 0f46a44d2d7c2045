// File drags onto graphics windows: the drag destination's phases as drag events fired to
// the window's trigger sets.

#include "node/kyr.ui/KyrGraphicsWindowDrag.h"

#include "common/KyrLog.h"
#include "node/kyr.mouse/KyrMouse.h"
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "platform/app/KyrApp.h"
#include "platform/media/KyrMediaAsset.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrText.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrUrl.h"

#include <atomic>
#include <chrono>
#include <thread>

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
// can decode, or the cover picture of a sound file (shown while the sound plays).
bool isMovie(const std::string &path) {
  std::string error;
  std::shared_ptr<KyrMediaAsset> asset = KyrMediaAsset::make(path, &error);
  if (!asset || !asset->load(&error))
    return false;
  for (const KyrMediaTrack &track : asset->tracks(true))
    if (track.decodable)
      return true;
  return asset->hasAttachedPicture();
}

// Why a dropped file is refused, or empty when it is a movie. The file has a bound to answer
// in: a named pipe, or a file on a share that stalls, holds up nothing but this look.
// The bounds are the player's own: a file that answered has as long to be looked into as a
// movie chosen from the folder has to open, and its look takes one of the file's opening
// places, which it gives back when it ends: looks into a file whose reads hang after it
// answered (dropped again and again) keep a few threads at most.
std::string refusal(const std::string &path) {
  std::string why;
  switch (KyrMovieFile_ask(path.c_str(), KyrMovieFile_deadlineFromNow(), &why)) {
    case KyrMovieFile_readable: break;
    case KyrMovieFile_stopping: return "the player is stopping";
    default: return why;
  }
  if (!KyrMovieFile_takeOpeningPlace(path.c_str()))
    return "its earlier openings still wait for its file";
  bool (*look)(const std::string &) = KyrGraphicsWindowDrag_isMovie;
  double seconds = KyrGraphicsWindowDrag_lookSeconds;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(seconds));
  bool movie = false;
  bool ended = KyrMovieFile_lookWithin(
      [path, look] {
        bool answer = look(path);
        KyrMovieFile_giveOpeningPlace(path.c_str());
        return answer;
      },
      deadline, &movie);
  if (!ended)
    return KyrEventLoop_isTerminationRequested() ? "the player is stopping" : KyrMovieFile_notOpened(seconds);
  return movie ? "" : "it is no movie that can be played";
}

/// Drops whose files are being looked into: each keeps a thread until its looks have ended or
/// been given up.
std::atomic<int> dropsLookedInto{0};

}  // namespace

bool (*KyrGraphicsWindowDrag_isMovie)(const std::string &path) = isMovie;
double KyrGraphicsWindowDrag_lookSeconds = KyrMovieFile_openSeconds;

KyrDragInfo KyrGraphicsWindowDrag_keepMovies(const KyrDragInfo &info) {
  KyrDragInfo movies = info;
  movies.fileNames.clear();
  for (const std::string &path : info.fileNames) {
    std::string why = refusal(path);
    if (why.empty())
      movies.fileNames.push_back(path);
    else
      KYR_LOG("The dropped file '%s' was refused: %s.", path.c_str(), why.c_str());
  }
  movies.hasFileNames = info.hasFileNames && !movies.fileNames.empty();
  return movies;
}

bool KyrGraphicsWindowDrag_lookIntoDrop(const KyrDragInfo &info,
                                        const std::function<void(const KyrDragInfo &movies)> &completed) {
  // The drop is the operator's act now, though its event comes only once its files answered.
  uint64_t act = KyrMovieShow_beginAct();
  if (++dropsLookedInto > KyrGraphicsWindowDrag_dropsAtMost) {
    --dropsLookedInto;
    for (const std::string &path : info.fileNames)
      KYR_LOG("The dropped file '%s' was refused: %d earlier drops are still being looked into.", path.c_str(),
              KyrGraphicsWindowDrag_dropsAtMost);
    return false;
  }
  // The files are looked into off the main thread, which goes on drawing and answering
  // meanwhile; the drop completes when they have answered or been given up.
  std::thread([info, completed, act] {
    KyrDragInfo movies = KyrGraphicsWindowDrag_keepMovies(info);
    KyrApp_executeOnMainThread([&] {
      // A movie put on show by a choice after the drop (a step, a button, a later drop) is the
      // operator's latest act: this drop, answered after it, does not replace it. A choice made
      // meanwhile that the movie node has not taken yet is weighed by the drop's event.
      if (movies.hasFileNames && KyrMovieShow_isOverruled(act)) {
        for (const std::string &path : movies.fileNames)
          KYR_LOG("The dropped file '%s' was refused: a movie was chosen after it was dropped.", path.c_str());
        return;
      }
      // Its event stands for the drop as it was made: an earlier drop answered later loses.
      KyrMovieShow_fireAct(act, [&] { completed(movies); });
    });
    --dropsLookedInto;
  }).detach();
  return true;
}

bool KyrGraphicsWindowDrag_makeDragEvent(KyrGraphicsWindow *window, const KyrDragInfo &info,
                                         KyrDragEvent *event) {
  if (window->dragEntered()->size() == 0)
    return false;
  if (!info.hasFileNames)
    return false;
  KyrList_KyrUrl urls = KyrListCreate_KyrUrl();
  for (const std::string &path : info.fileNames)
    KyrListAppendValue_KyrUrl(urls, KyrMovieFile_urlOfPath(path.c_str()));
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
      KyrGraphicsWindow *window = windowOf(xWindow);
      if (!info.hasFileNames || !window || window->dragEntered()->size() == 0)
        return false;
      return KyrGraphicsWindowDrag_lookIntoDrop(info, [xWindow](const KyrDragInfo &movies) {
        firePhase(xWindow, movies, &KyrGraphicsWindow::dragCompleted);
      });
    };
    handlers.exited = [xWindow](const KyrDragInfo &info) {
      firePhase(xWindow, info, &KyrGraphicsWindow::dragExited);
    };
    KyrDragDestination_register(window->platformWindow(), handlers);
  });
}
