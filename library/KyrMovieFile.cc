// Whether a movie's file answers: one question per file at a time, on a thread of its own.

#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/media/KyrMediaAsset.h"
#include "platform/media/KyrMediaFile.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "type/KyrUrl.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// One question about one file, shared by everyone who asks while it runs and shortly after.
struct Question {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  KyrMovieFileAnswer answer = KyrMovieFile_readable;
  std::string why;
  Clock::time_point doneAt;
  /// Whether each asker waiting now has left (an empty function: it never leaves).
  std::list<std::function<bool()>> askers;

  /// Whether an asker still waits for the answer. Under `mutex`.
  bool isWanted() const {
    return std::any_of(askers.begin(), askers.end(), [](const std::function<bool()> &left) { return !left || !left(); });
  }
};

/// An answer is shared for this long after it came: the asks of one choice come close
/// together, and a file chosen again later is asked again.
constexpr auto sharedFor = std::chrono::seconds(2);
/// How often a waiter looks whether the process is stopping.
constexpr auto stopPoll = std::chrono::milliseconds(50);

// What threads use that may still run after `main` (a question, an opening or a reader stuck
// on a share, ending as the process exits) is never destroyed.
std::mutex &questionsMutex = *new std::mutex;
std::map<std::string, std::shared_ptr<Question>> &questions = *new std::map<std::string, std::shared_ptr<Question>>;

const char *kindOf(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a named pipe";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISDIR(mode))
    return "a folder";
  return "not a file";
}

/// The question itself: may block for ever on a file system that does not answer. It asks as
/// little as it can, each call of a slow share costing its while: the path is looked up once
/// (a handle that opens nothing), its kind is the one that lookup brought, and only a regular
/// file is opened, through that handle, for its first bytes, unless every asker has left
/// meanwhile (`wanted` false): then it is not opened at all.
void ask(const std::string &path, KyrMovieFileAnswer *answer, std::string *why, const std::function<bool()> &wanted) {
  *answer = KyrMovieFile_readable;  // missing or unreadable: whoever opens it says so
  int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0)
    return;
  struct statx status;
  if (statx(handle, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0) {
    close(handle);
    return;
  }
  if (!S_ISREG(status.stx_mode)) {
    close(handle);
    *answer = KyrMovieFile_refused;
    *why = std::string("it is not a regular file (") + kindOf(status.stx_mode) + ")";
    return;
  }
  if (!wanted()) {
    close(handle);
    return;
  }
  char handlePath[64];
  snprintf(handlePath, sizeof handlePath, "/proc/self/fd/%d", handle);
  int fd = open(handlePath, O_RDONLY | O_CLOEXEC);
  close(handle);
  if (fd >= 0) {
    char head[4096];
    // A read that fails is for whoever opens it to tell; one that gives bytes is the file
    // delivering, for the watches of its other readers.
    if (read(fd, head, sizeof head) > 0)
      KyrMediaFile::noteDelivered(path);
    close(fd);
  }
}

using Asker = std::list<std::function<bool()>>::iterator;

/// The question about `path` under way or answered a moment ago, or a new one, with the asker
/// whose leave `left` tells among its askers (in `asker`, to take out once answered).
std::shared_ptr<Question> questionAbout(const std::string &path, const std::function<bool()> &left, Asker *asker) {
  std::lock_guard<std::mutex> lock(questionsMutex);
  auto found = questions.find(path);
  if (found != questions.end()) {
    std::shared_ptr<Question> question = found->second;
    std::lock_guard<std::mutex> questionLock(question->mutex);
    if (!question->done || Clock::now() - question->doneAt < sharedFor) {
      *asker = question->askers.insert(question->askers.end(), left);
      return question;
    }
  }
  auto question = std::make_shared<Question>();
  *asker = question->askers.insert(question->askers.end(), left);  // before the question asks
  questions[path] = question;
  // Detached: a file that never answers keeps this thread, and nothing else.
  std::thread([path, question] {
    KyrMovieFileAnswer answer;
    std::string why;
    ask(path, &answer, &why, [&question] {
      std::lock_guard<std::mutex> lock(question->mutex);
      return question->isWanted();
    });
    std::lock_guard<std::mutex> lock(question->mutex);
    question->answer = answer;
    question->why = why;
    question->done = true;
    question->doneAt = Clock::now();
    question->answered.notify_all();
  }).detach();
  // Answers older than their sharing are dropped as new questions come.
  for (auto it = questions.begin(); it != questions.end();) {
    std::shared_ptr<Question> old = it->second;
    std::lock_guard<std::mutex> questionLock(old->mutex);
    it = old->done && Clock::now() - old->doneAt >= sharedFor ? questions.erase(it) : std::next(it);
  }
  return question;
}

/// Waits under `lock` (the question's) for its answer. An asker that left waits on: a file that
/// does not answer is named once its while has passed, chosen or left.
KyrMovieFileAnswer awaitAnswer(Question &question, std::unique_lock<std::mutex> &lock, Clock::time_point deadline,
                               std::string *why) {
  while (!question.done) {
    if (KyrEventLoop_isTerminationRequested())
      return KyrMovieFile_stopping;
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      if (why)
        *why = KyrMovieFile_silence();
      return KyrMovieFile_silent;
    }
    question.answered.wait_until(lock, std::min(deadline, now + stopPoll));
  }
  if (why)
    *why = question.why;
  return question.answer;
}

}  // namespace

std::string KyrMovieFile_nameInLines(const char *url) {
  std::string path = KyrMovieFile_localPath(url);
  return path.empty() && url ? url : path;
}

bool KyrMovieFile_hasValidEscapes(const char *url) {
  return url && (strncmp(url, "file:", 5) != 0 || !KyrMedia_pathOfUrl(url).empty());
}

namespace {
// The event of the newest choice (the superseding events, and listings that answered late).
// Event ids grow in the order the events are fired.
std::atomic<uint64_t> newestChoice{0};

/// The newest listing that filled the list (KyrMovieFile_fillsTheList): its event, the newest
/// choice fired before it, and the choices fired before it whose events come after its own.
/// Never destroyed, as the questions.
struct Fill {
  std::mutex mutex;
  uint64_t event = 0, newestBefore = 0;
  std::set<uint64_t> following;
};
Fill &fill = *new Fill;

/// Moves `newest` up to `eventId`; hooks called out of order never take a choice back.
void raise(std::atomic<uint64_t> &newest, uint64_t eventId) {
  uint64_t seen = newest;
  while (seen < eventId && !newest.compare_exchange_weak(seen, eventId)) {
  }
}
}  // namespace

uint64_t KyrMovieFile_currentChoice(void) {
  uint64_t event = kyrGetCurrentEventId();
  return event ? event : newestChoice.load();
}

namespace {
/// The marks of the openings under way, by the act that chose their movie. Never destroyed,
/// as the questions.
struct LeftMarks {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, std::weak_ptr<std::atomic<bool>>>> marks;
  uint64_t newestAct = 0;    ///< the newest act fired since a movie was chosen
  uint64_t spared = 0;       ///< an act before it that the newest left chosen (0: none)
  bool movieChosen = false;  ///< a movie was chosen: the list has movies from now on

  bool isSpared(uint64_t act) const { return spared && act == spared; }
};
LeftMarks &leftMarks = *new LeftMarks;

/// The act that the event `eventId` leaves chosen although it was fired before it: when the
/// event is a listing's that filled the list, the choice it leaves (KyrMovieFile_isLeft); else 0.
uint64_t actSparedBy(uint64_t eventId) {
  uint64_t spared;
  {
    std::lock_guard<std::mutex> lock(fill.mutex);
    if (eventId != fill.event || !fill.following.count(fill.newestBefore))
      return 0;
    spared = fill.newestBefore;
  }
  // Not under the fill's lock: the owner of the movie on show tells of a fill under its own.
  return KyrMovieShow_actOf(spared);
}

/// Sets the marks of the openings chosen by acts before `act` but `spared`, and forgets them.
void leaveActsBefore(uint64_t act, uint64_t spared) {
  std::lock_guard<std::mutex> lock(leftMarks.mutex);
  if (!leftMarks.movieChosen)
    return;
  leftMarks.newestAct = std::max(leftMarks.newestAct, act);
  leftMarks.spared = spared;
  auto &marks = leftMarks.marks;
  for (auto it = marks.begin(); it != marks.end();) {
    std::shared_ptr<std::atomic<bool>> mark = it->second.lock();
    if (mark && it->first < act && !leftMarks.isSpared(it->first))
      *mark = true;
    it = !mark || *mark ? marks.erase(it) : std::next(it);
  }
}
}  // namespace

void KyrMovieFile_choiceFired(uint64_t eventId) {
  raise(newestChoice, eventId);
  leaveActsBefore(KyrMovieShow_actOf(eventId), actSparedBy(eventId));
}

KyrMovieFileLeftMark KyrMovieFile_leftMark(void) {
  uint64_t act = KyrMovieShow_actOf(KyrMovieFile_currentChoice());
  auto mark = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(leftMarks.mutex);
  leftMarks.movieChosen = true;
  std::erase_if(leftMarks.marks, [](const auto &chosen) { return chosen.second.expired(); });
  if (act < leftMarks.newestAct && !leftMarks.isSpared(act))
    *mark = true;
  else
    leftMarks.marks.emplace_back(act, mark);
  return mark;
}

void KyrMovieFile_beginChoice(void) {
  // Newer than every event under way; the events fired from now on serve the new choice.
  raise(newestChoice, kyrGetNextEventId(nullptr));
}

void KyrMovieFile_fillsTheList(uint64_t eventId, const std::set<uint64_t> &following) {
  std::lock_guard<std::mutex> lock(fill.mutex);
  fill.event = eventId;
  fill.newestBefore = newestChoice;
  fill.following = following;
}

bool KyrMovieFile_isLeft(uint64_t choice) {
  uint64_t newest = newestChoice;
  if (newest <= choice)
    return false;
  // Left by a listing that filled the list alone, a choice whose event comes after the
  // listing's chooses from what it filled: it is not left.
  std::lock_guard<std::mutex> lock(fill.mutex);
  return newest != fill.event || fill.newestBefore > choice || !fill.following.count(choice);
}

namespace {
// Never destroyed, as the questions.
std::mutex &openingsMutex = *new std::mutex;
std::map<std::string, int> &openings = *new std::map<std::string, int>;  ///< places taken, by local path
}  // namespace

bool KyrMovieFile_takeOpeningPlace(const char *url) {
  std::string path = KyrMovieFile_localPath(url);
  if (path.empty())
    return true;  // a movie elsewhere than in a file is no file's to wait on
  std::lock_guard<std::mutex> lock(openingsMutex);
  int &taken = openings[path];
  if (taken >= KyrMovieFile_openingsAtMost)
    return false;
  ++taken;
  return true;
}

bool KyrMovieFile_awaitOpeningPlace(const char *url, const std::function<bool()> &left) {
  auto until = Clock::now() + std::chrono::seconds(2);
  while (!KyrMovieFile_takeOpeningPlace(url)) {
    if (Clock::now() >= until || KyrEventLoop_isTerminationRequested() || (left && left()))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool KyrMovieFile_holdOpeningPlace(const char *url) {
  std::string path = KyrMovieFile_localPath(url);
  if (path.empty())
    return false;
  std::lock_guard<std::mutex> lock(openingsMutex);
  ++openings[path];
  return true;
}

void KyrMovieFile_giveOpeningPlace(const char *url) {
  std::string path = KyrMovieFile_localPath(url);
  if (path.empty())
    return;
  std::lock_guard<std::mutex> lock(openingsMutex);
  auto found = openings.find(path);
  if (found != openings.end() && --found->second <= 0)
    openings.erase(found);
}

std::string KyrMovieFile_localPath(const char *url) {
  if (!url)
    return "";
  std::string text = url;
  if (text.compare(0, 5, "file:") != 0)
    return KyrUrl_urlContainsScheme(url) ? "" : text;  // "http:", "rtsp:": no local file
  // A file on another host is no local file.
  if (text.compare(5, 2, "//") == 0) {
    size_t pathStart = text.find('/', 7);
    std::string host = text.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
    if (!host.empty() && host != "localhost")
      return "";
  }
  return KyrMedia_pathOfUrl(text);
}

KyrMovieFileAnswer KyrMovieFile_ask(const char *url, Clock::time_point deadline, std::string *why,
                                    const std::function<bool()> &left) {
  std::string path = KyrMovieFile_localPath(url);
  if (path.empty())
    return KyrMovieFile_readable;
  Asker asker;
  std::shared_ptr<Question> question = questionAbout(path, left, &asker);
  std::unique_lock<std::mutex> lock(question->mutex);
  KyrMovieFileAnswer answer = awaitAnswer(*question, lock, deadline, why);
  question->askers.erase(asker);
  lock.unlock();
  if (answer == KyrMovieFile_readable)
    KyrMovieFile_answered(url);
  return answer;
}

bool KyrMovieFile_lookWithin(const std::function<bool()> &look, Clock::time_point deadline, bool *answer) {
  struct Look {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false, answer = false;
  };
  auto shared = std::make_shared<Look>();
  std::thread([shared, look] {
    bool answer = look();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->answer = answer;
    shared->done = true;
    shared->ended.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (!shared->done && Clock::now() < deadline && !KyrEventLoop_isTerminationRequested())
    shared->ended.wait_until(lock, std::min(deadline, Clock::now() + stopPoll));
  if (shared->done && answer)
    *answer = shared->answer;
  return shared->done;
}

Clock::time_point KyrMovieFile_deadlineFromNow() {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(KyrMovieFile_answerSeconds));
}

Clock::time_point KyrMovieFile_openDeadlineFromNow() {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(KyrMovieFile_openSeconds));
}

std::string KyrMovieFile_notOpened(double seconds) {
  return "it answered but did not open within " + KyrMovieFile_seconds(seconds);
}

const char *KyrMovieFile_urlOfPath(const char *path) {
  std::string absolute = path ? path : "";
  if (absolute.empty() || absolute[0] != '/') {
    const char *folder = KyrGetWorkingDirectory();
    absolute = std::string(folder ? folder : "") + "/" + absolute;
  }
  KyrText escaped = KyrUrl_escapePosixPath(absolute.c_str());
  KyrText_retain(escaped);
  KyrText url = KyrText_make((std::string("file://") + escaped).c_str());
  KyrText_release(escaped);
  return url;
}

std::string KyrMovieFile_silence() { return "it did not answer within " + KyrMovieFile_seconds(KyrMovieFile_answerSeconds); }

namespace {

// Never destroyed, as the questions.
using Line = std::pair<std::string, std::string>;
std::mutex &saidMutex = *new std::mutex;
/// Movies named as given up, and when.
std::map<std::string, Clock::time_point> &givenUp = *new std::map<std::string, Clock::time_point>;
/// Other lines, by movie.
std::map<Line, Clock::time_point> &said = *new std::map<Line, Clock::time_point>;
/// Lines said of a movie that failed, kept until its file answers again: passing over the same
/// failing movie again and again names it once.
std::set<Line> &saidUntilAnswered = *new std::set<Line>;

/// Forgets what was said longer ago than an answer is shared. Under saidMutex.
template <class Said>
void forgetOld(Said &lines, Clock::time_point now) {
  for (auto it = lines.begin(); it != lines.end();)
    it = now - it->second >= sharedFor ? lines.erase(it) : std::next(it);
}

}  // namespace

void KyrMovieFile_logGivenUp(const char *url, const std::string &why) {
  std::string path = KyrMovieFile_nameInLines(url);
  {
    std::lock_guard<std::mutex> lock(saidMutex);
    Clock::time_point now = Clock::now();
    forgetOld(givenUp, now);
    bool newNow = givenUp.emplace(path, now).second;
    if (!newNow || !saidUntilAnswered.emplace(path, "given up: " + why).second)
      return;
  }
  KYR_LOG("The movie '%s' was given up: %s.", path.c_str(), why.c_str());
}

bool KyrMovieFile_wasGivenUp(const char *url) {
  std::string path = KyrMovieFile_nameInLines(url);
  std::lock_guard<std::mutex> lock(saidMutex);
  forgetOld(givenUp, Clock::now());
  return givenUp.count(path) > 0;
}

bool KyrMovieFile_isNewToSayUntilAnswered(const char *url, const std::string &what) {
  std::pair<std::string, std::string> line(KyrMovieFile_nameInLines(url), what);
  std::lock_guard<std::mutex> lock(saidMutex);
  return saidUntilAnswered.insert(std::move(line)).second;
}

void KyrMovieFile_answered(const char *url) {
  std::string path = KyrMovieFile_nameInLines(url);
  std::lock_guard<std::mutex> lock(saidMutex);
  auto first = saidUntilAnswered.lower_bound({path, std::string()});
  auto last = first;
  while (last != saidUntilAnswered.end() && last->first == path)
    ++last;
  saidUntilAnswered.erase(first, last);
}

void KyrMovieFile_logFailedRead(const char *url, int error) {
  KyrMovieFile_logUnread(url, std::string("a read failed (") + strerror(error) + ")");
}

void KyrMovieFile_logUnread(const char *url, const std::string &why) {
  if (KyrMovieFile_isNewToSayUntilAnswered(url, why))
    KYR_LOG("The movie '%s' could not be read: %s.", KyrMovieFile_nameInLines(url).c_str(), why.c_str());
}

void KyrMovieFile_logStoppedAnswering(const char *url, double seconds) {
  std::string why = "a read did not answer within " + KyrMovieFile_seconds(seconds);
  if (KyrMovieFile_isNewToSayUntilAnswered(url, why))
    KYR_LOG("The movie '%s' stopped answering: %s.", KyrMovieFile_nameInLines(url).c_str(), why.c_str());
}

bool KyrMovieFile_isDelivering(const char *url, double seconds) {
  std::string path = KyrMovieFile_localPath(url);
  return !path.empty() && KyrMediaFile::deliveredWithin(path, std::chrono::duration_cast<Clock::duration>(
                                                                  std::chrono::duration<double>(seconds)));
}

std::string KyrMovieFile_seconds(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

bool KyrMovieFile_isNewToSay(const char *url, const std::string &what) {
  std::pair<std::string, std::string> line(KyrMovieFile_nameInLines(url), what);
  std::lock_guard<std::mutex> lock(saidMutex);
  Clock::time_point now = Clock::now();
  forgetOld(said, now);
  return said.emplace(std::move(line), now).second;
}
