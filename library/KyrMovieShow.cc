// The movie on show and the operator's newest act: written by the movie node, asked by the rest.

#include "library/KyrMovieShow.h"

#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeScheduling.h"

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
  /// The movie on show ("" for none), the event that put it there, and whether that event
  /// gave it up.
  std::string onShow;
  uint64_t shownBy = 0;
  bool givenUp = false;
  /// The movie node's player of it, and how to ask it whether it failed.
  void *player = nullptr;
  bool (*failed)(void *) = nullptr;
  /// Late listings' events that keep the movie on show.
  std::set<uint64_t> keeping;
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
  if (show.keeping.count(eventId))
    return false;
  auto act = show.actOfEvent.find(eventId);
  return act == show.actOfEvent.end() || act->second >= show.newestTaken;
}

/// Under show.mutex: the movie on show, unless it was given up or its player failed ("").
std::string onShowNow() {
  bool failed = show.player && show.failed && show.failed(show.player);
  return show.givenUp || failed ? "" : show.onShow;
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
  if (!url || !*url)
    return false;
  std::lock_guard<std::mutex> lock(show.mutex);
  if (!changesMovie(eventId))
    return false;
  show.onShow = url;
  show.shownBy = eventId;
  show.givenUp = false;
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

void KyrMovieShow_givenUp(const char *url) {
  uint64_t event = kyrGetCurrentEventId();
  std::string name = KyrMovieFile_nameInLines(url);
  std::lock_guard<std::mutex> lock(show.mutex);
  if (event && event == show.shownBy && !show.onShow.empty() &&
      KyrMovieFile_nameInLines(show.onShow.c_str()) == name)
    show.givenUp = true;
}

std::vector<std::string> KyrMovieShow_takeDrop(uint64_t eventId, const std::vector<std::string> &files) {
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> lock(show.mutex);
    auto act = show.actOfEvent.find(eventId);
    if (act == show.actOfEvent.end() || act->second >= show.newestTaken) {
      show.dropped = files;
      return files;
    }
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
  if (onShow.empty())
    return onShow;
  show.keeping.insert(eventId);
  keepNewest(show.keeping);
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
  show.shownBy = 0;
  show.givenUp = false;
  show.newestTaken = 0;
  show.actOfEvent.clear();
  show.keeping.clear();
  show.dropped.clear();
}

std::string KyrMovieShow_movieOnShow(void) {
  std::lock_guard<std::mutex> lock(show.mutex);
  return onShowNow();
}
