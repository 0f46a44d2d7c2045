// The movie on show and the operator's newest act: written by the movie node, asked by the rest.

#include "library/KyrMovieShow.h"

#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "platform/runtime/KyrRuntimeEvents.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace {

/// Events and listings remembered: far more than the choices under way at once.
constexpr size_t eventsKept = 64;

/// What the movie node keeps. Never destroyed: threads may still ask as the process exits.
struct Show {
  std::mutex mutex;
  /// The act each operator's choice stands for, by its event.
  std::map<uint64_t, uint64_t> actOfEvent;
  /// The newest act that put a movie on show.
  uint64_t newestTaken = 0;
  /// The movie on show ("" for none).
  std::string onShow;
  /// The movie node's player of it, and how to ask it whether it failed: a movie is on show
  /// until that player fails (a line about its file from another opening changes nothing).
  void *player = nullptr;
  bool (*failed)(void *) = nullptr;
  /// Operators' choices fired whose events have not reached the movie node yet.
  std::set<uint64_t> undecided;
  /// Whether the last event that reached the movie node brought a movie: the list it chose
  /// from had one.
  bool listHasMovies = false;
  /// Events that change no movie: late listings' that keep the movie on show, and drops'
  /// overruled when their files were weighed.
  std::set<uint64_t> unchanging;
  /// The files of the last drop taken: they follow the folder's in the play list.
  std::vector<std::string> dropped;
};
Show &show = *new Show;

/// The act whose event this thread is firing (KyrMovieShow_fireAct), or 0.
thread_local uint64_t actFiring = 0;

template <class Container>
void keepNewest(Container &events) {
  while (events.size() > eventsKept)
    events.erase(events.begin());
}

/// Under show.mutex: whether the event changes the movie.
bool changesMovie(uint64_t eventId) {
  if (show.unchanging.count(eventId))
    return false;
  auto act = show.actOfEvent.find(eventId);
  return act == show.actOfEvent.end() || act->second >= show.newestTaken;
}

/// Under show.mutex: whether the drop whose event is `eventId`, the act `act`, is overruled
/// as its files are weighed: by a newer act that put a movie on show, or by one fired whose
/// event has not reached the movie node yet while the list has movies (that event comes after
/// this one's, and finds a movie in the list this one leaves).
bool dropIsOverruled(uint64_t eventId, uint64_t act) {
  if (show.newestTaken > act)
    return true;
  if (!show.listHasMovies)
    return false;  // a step finds no movie to put on show
  for (uint64_t event : show.undecided) {
    auto other = show.actOfEvent.find(event);
    if (event != eventId && other != show.actOfEvent.end() && other->second > act)
      return true;
  }
  return false;
}

/// Under show.mutex: the movie on show, unless its player failed ("").
std::string onShowNow() {
  bool failed = show.player && show.failed && show.failed(show.player);
  return failed ? "" : show.onShow;
}

}  // namespace

uint64_t KyrMovieShow_beginAct(void) { return kyrGetNextEventId(nullptr); }

void KyrMovieShow_fireAct(uint64_t act, const std::function<void()> &fire) {
  uint64_t before = actFiring;
  actFiring = act;
  fire();
  actFiring = before;
}

void KyrMovieShow_choiceFired(uint64_t eventId) {
  std::lock_guard<std::mutex> lock(show.mutex);
  show.actOfEvent[eventId] = actFiring ? actFiring : eventId;
  keepNewest(show.actOfEvent);
  show.undecided.insert(eventId);
  keepNewest(show.undecided);
}

uint64_t KyrMovieShow_actOf(uint64_t eventId) {
  std::lock_guard<std::mutex> lock(show.mutex);
  auto act = show.actOfEvent.find(eventId);
  return act == show.actOfEvent.end() ? eventId : act->second;
}

bool KyrMovieShow_isOverruled(uint64_t act) {
  std::lock_guard<std::mutex> lock(show.mutex);
  return show.newestTaken > act;
}

bool KyrMovieShow_changesMovie(uint64_t eventId) {
  std::lock_guard<std::mutex> lock(show.mutex);
  return changesMovie(eventId);
}

bool KyrMovieShow_take(uint64_t eventId, const char *url) {
  std::lock_guard<std::mutex> lock(show.mutex);
  show.undecided.erase(eventId);
  show.listHasMovies = url && *url;
  if (!show.listHasMovies || !changesMovie(eventId))
    return false;
  show.onShow = url;
  auto act = show.actOfEvent.find(eventId);
  if (act != show.actOfEvent.end())
    show.newestTaken = std::max(show.newestTaken, act->second);
  return true;
}

void KyrMovieShow_showPlayer(void *player, bool (*failed)(void *player)) {
  std::lock_guard<std::mutex> lock(show.mutex);
  show.player = player;
  show.failed = failed;
}

std::vector<std::string> KyrMovieShow_takeDrop(uint64_t eventId, const std::vector<std::string> &files) {
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> lock(show.mutex);
    auto act = show.actOfEvent.find(eventId);
    if (act == show.actOfEvent.end() || !dropIsOverruled(eventId, act->second)) {
      show.dropped = files;
      return files;
    }
    show.unchanging.insert(eventId);
    keepNewest(show.unchanging);
    before = show.dropped;
  }
  for (const std::string &file : files)
    KYR_LOG("The dropped file '%s' was refused: a movie was chosen after it was dropped.",
            KyrMovieFile_nameInLines(file.c_str()).c_str());
  return before;
}

std::string KyrMovieShow_keepOnShow(uint64_t eventId) {
  std::lock_guard<std::mutex> lock(show.mutex);
  std::string onShow = onShowNow();
  if (onShow.empty()) {
    // The listing's files fill the list: a choice fired before it whose event comes after
    // its own steps from there.
    KyrMovieFile_fillsTheList(eventId, show.undecided);
    return onShow;
  }
  show.unchanging.insert(eventId);
  keepNewest(show.unchanging);
  return onShow;
}

namespace {
/// The 0-based place of `url` in `files`, or -1.
int64_t placeOf(const std::vector<std::string> &files, const std::string &url) {
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i] == url)
      return int64_t(i);
  return -1;
}
}  // namespace

int64_t KyrMovieShow_placeAfterListing(const std::string &onShow, const std::vector<std::string> &before,
                                       const std::vector<std::string> &after) {
  int64_t place = placeOf(after, onShow);
  if (placeOf(before, onShow) < 0 || place < 0) {
    std::lock_guard<std::mutex> lock(show.mutex);
    int64_t droppedPlace = placeOf(show.dropped, onShow);
    if (droppedPlace >= 0)
      return int64_t(after.size()) + droppedPlace;
  }
  return std::max<int64_t>(place, 0);
}

void KyrMovieShow_forget(void) {
  std::lock_guard<std::mutex> lock(show.mutex);
  show.player = nullptr;
  show.failed = nullptr;
  show.onShow.clear();
  show.newestTaken = 0;
  show.actOfEvent.clear();
  show.undecided.clear();
  show.listHasMovies = false;
  show.unchanging.clear();
  show.dropped.clear();
}

std::string KyrMovieShow_movieOnShow(void) {
  std::lock_guard<std::mutex> lock(show.mutex);
  return onShowNow();
}
