// Node class kyr.file.list: the files of a local folder as file URLs.

#include "node/kyr.file/kyr.file.list.h"

#include "common/KyrLog.h"
#include "platform/locale/KyrUnicode.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrText.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

const char *kyr_file_list__moduleDetails = R"json({
  "title": "List Files",
  "description": "Lists the files in a folder, and optionally in all its subfolders, that are of a type, as file URLs sorted by name. Hidden files are left out and symbolic links are not followed.",
  "keywords": ["contents", "directory", "find", "folder", "path", "scan", "search"],
  "version": "1.0.2",
  "dependencies": ["KyrUrl", "KyrFileType"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "folder", "type": "KyrText"},
      {"name": "includeSubfolders", "type": "KyrBoolean", "default": false},
      {"name": "fileType", "type": "KyrFileType", "default": "any"}
    ],
    "outputs": [{"name": "files", "type": "KyrList_KyrText"}]
  }
})json";

namespace {

// A text made by a library call, held for one scope.
class Held {
 public:
  explicit Held(KyrText text) : text_(text) { KyrText_retain(text_); }
  ~Held() { KyrText_release(text_); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  KyrText get() const { return text_; }

 private:
  KyrText text_;
};

// The entries a listing leaves out, each with why, as one text: "notes.txt (not of type
// Movie), .intro.mov (hidden)". Names that are not UTF-8 show their bad bytes as U+FFFD.
class LeftOut {
 public:
  void add(const std::string &name, const std::string &why) {
    if (count_++ < shownAtMost)
      text_ += (text_.empty() ? "" : ", ") + shown(name) + " (" + why + ")";
  }
  // The text, or empty when nothing was left out.
  std::string text() const {
    return count_ > shownAtMost ? text_ + " and " + std::to_string(count_ - shownAtMost) + " more" : text_;
  }

 private:
  static constexpr size_t shownAtMost = 20;
  static std::string shown(const std::string &name) {
    return KyrUnicode_wellFormedUtf8(name, U'\uFFFD');
  }
  std::string text_;
  size_t count_ = 0;
};

// The folder path without trailing slashes (the root stays "/"), so URLs join with one.
std::string withoutTrailingSlashes(const char *path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  return trimmed == "/" ? std::string() : trimmed;
}

// A folder on a share that stalls can keep a look into it waiting for a long time, or for ever:
// opening the folder, or the stat of one entry (a share mounted inside the folder). So each look
// is a question to the file system on a thread of its own, and a listing waits for each a
// moment at most: the entries that answered are listed at once, and the listing is walked
// again when a late one answers. One question per path is asked at a time; whoever asks it
// meanwhile shares it, so a share that never answers keeps one thread per path, and nothing else.

using Clock = std::chrono::steady_clock;

/// A look into one path: its lstat ('s') or its folder's names ('n').
struct Question {
  bool done = false;
  int error = 0;  ///< errno of a failed look
  bool isFolder = false;
  std::vector<std::string> names;  ///< a folder's names, "." and ".." left out
  std::vector<std::function<void()>> whenAnswered;  ///< listings that went on without it
};

// Never destroyed: a question's thread, stuck on a share, may answer while the process exits.
std::mutex &questionsMutex = *new std::mutex;
std::condition_variable &questionAnswered = *new std::condition_variable;
std::map<std::string, std::shared_ptr<Question>> *unanswered;  ///< by kind and path; never freed

void look(char kind, const std::string &path, Question &answer) {
  if (kind == 's') {
    struct stat status;
    // lstat: a symbolic link is an entry of its own, never the folder it points to.
    if (kyr_file_list_lstat(path.c_str(), &status) == 0)
      answer.isFolder = S_ISDIR(status.st_mode);
    else
      answer.error = errno;
    return;
  }
  DIR *folder = kyr_file_list_opendir(path.c_str());
  if (!folder) {
    answer.error = errno;
    return;
  }
  while (dirent *entry = readdir(folder))
    if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
      answer.names.emplace_back(entry->d_name);
  closedir(folder);
}

/// The question about `path`: the one under way, or a new one asked now.
std::shared_ptr<Question> ask(char kind, const std::string &path) {
  std::string key = kind + path;
  std::unique_lock<std::mutex> lock(questionsMutex);
  if (!unanswered)
    unanswered = new std::map<std::string, std::shared_ptr<Question>>;
  auto found = unanswered->find(key);
  if (found != unanswered->end())
    return found->second;
  auto question = std::make_shared<Question>();
  auto answerIt = [question, kind, path, key] {
    Question answer;
    look(kind, path, answer);
    std::vector<std::function<void()>> tell;
    {
      std::lock_guard<std::mutex> lock(questionsMutex);
      question->error = answer.error;
      question->isFolder = answer.isFolder;
      question->names.swap(answer.names);
      question->done = true;
      tell.swap(question->whenAnswered);
      auto mine = unanswered->find(key);
      if (mine != unanswered->end() && mine->second == question)
        unanswered->erase(mine);
    }
    questionAnswered.notify_all();
    for (auto &told : tell)
      told();
  };
  (*unanswered)[key] = question;
  try {
    // Detached: a path that never answers keeps this thread, and nothing else.
    std::thread(answerIt).detach();
  } catch (const std::system_error &) {
    lock.unlock();  // no thread to spare: the look is made here
    answerIt();
  }
  return question;
}

/// The walk's bounds: its questions have until walkSeconds after it began, and each later one
/// graceSeconds at least, so that entries that answer at once are listed even after a stall.
/// A whole second: on a busy machine the thread of a local file's question may start late. In
/// the first walk the entries have no longer than the wait of the asker that started it, so
/// that the asker gets the files of every entry that answered; an entry left out joins the list
/// when it answers.
constexpr double walkSeconds = 1;
constexpr double graceSeconds = 0.05;
/// The questions a walk has under way at once. It asks them side by side, and one that has not
/// answered within graceSeconds makes room for the next: however many entries stall, the walk
/// waits graceSeconds for each askedAtOnce of them, and the entries that answer are listed.
constexpr size_t askedAtOnce = 16;
/// Late answers that come together (the entries of one share that answered at once) are walked
/// and told as one: a walk for a late answer first waits this long for the others.
constexpr double settleSeconds = 0.5;

Clock::duration secondsOf(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

/// A question that did not answer in a walk, and the entry it is about as the line names it
/// (relative to the folder listed; "" for the folder itself).
struct Silent {
  std::shared_ptr<Question> question;
  std::string shown;
};

struct Listing {
  std::string folder;  ///< as asked
  std::string shown;   ///< as a line names it
  bool includeSubfolders = false;
  KyrFileType fileType = KyrFileType_Any;

  bool walked = false;  ///< a walk has given its files
  bool walking = false, walkAgain = false;
  KyrList_KyrText files = nullptr;  ///< the last walk's, one reference
  uint64_t version = 0;  ///< grows each time the files change
  Clock::time_point doneAt;
  std::map<std::string, Silent> silent;  ///< by kind and path: what has not answered yet
  std::set<std::string> named;  ///< silent entries' keys named in a line
  bool folderNamed = false;     ///< the folder itself was named in a line
  std::set<std::string> said;   ///< lines logged: a walk again says nothing twice
  bool told = false;  ///< an asker is told of late answers: the line says they join the list
  double firstWait = walkSeconds;  ///< how long the asker that started the listing waits for it

  struct Asker {
    uint64_t version;  ///< of the files it was given
    std::function<void()> tell;
  };
  std::vector<Asker> askers;

  ~Listing() { KyrList_KyrText_release(files); }
};

// Never destroyed, as the questions' own.
std::mutex &listingsMutex = *new std::mutex;
std::condition_variable &listingsChanged = *new std::condition_variable;
std::map<std::string, std::shared_ptr<Listing>> *listings;  ///< by folder and options; never freed

/// A complete answer waits this long for the ask it was kept for.
constexpr auto keptFor = std::chrono::seconds(30);

/// Logs `line` unless the listing has said it already. Under listingsMutex or not: `said` is
/// the walking thread's.
void sayOnce(Listing &listing, const std::string &line) {
  if (listing.said.insert(line).second)
    KYR_LOG("%s", line.c_str());
}

bool isPackageName(const std::string &name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         (!strcasecmp(name.c_str() + dot + 1, "app") || !strcasecmp(name.c_str() + dot + 1, "framework"));
}

void requestWalk(const std::shared_ptr<Listing> &listing);

/// One walk of a listing's folder: the files of what answered, and what did not. The walk asks
/// first, side by side, about the folder and everything in it that it enters, then lists what
/// answered in name order.
class Walk {
 public:
  /// The folder itself has walkSeconds to answer, its entries `seconds`.
  Walk(const std::shared_ptr<Listing> &listing, std::map<std::string, Silent> before, double seconds)
      : listing_(listing),
        before_(std::move(before)),
        folderDeadline_(Clock::now() + secondsOf(walkSeconds)),
        deadline_(Clock::now() + secondsOf(seconds)) {}

  void walk(const std::string &folderPath) {
    askAll(folderPath);
    folder(folderPath, "");
  }

  KyrList_KyrText files() const { return files_; }
  std::map<std::string, Silent> &silent() { return silent_; }
  std::string leftOut() const { return leftOut_.text(); }

 private:
  /// An entry of a folder: its name, its URL, its local path ("" for none) and its name
  /// relative to the folder listed. The folder listed itself has its path alone.
  struct Entry {
    std::string name, url, path, relative;
  };

  /// A folder's entries in name order, and the names of its hidden ones.
  struct Contents {
    std::vector<Entry> entries;
    std::vector<std::string> hidden;
  };

  /// A look to ask about: an entry's lstat ('s') or a folder's names ('n').
  struct ToAsk {
    char kind;
    Entry entry;
  };

  /// A question under way, and how long the walk waits for it.
  struct Waited {
    ToAsk asked;
    std::string key;
    std::shared_ptr<Question> question;
    Clock::time_point roomAt;  ///< when it makes room for the next question
    Clock::time_point until;
  };

  /// Asks about the folder, and about each entry of every folder that answered, askedAtOnce
  /// questions under way at a time, until every question has answered or had its wait: the
  /// folder itself until folderDeadline_, each entry until deadline_ (asked later, graceSeconds).
  void askAll(const std::string &folderPath) {
    std::deque<ToAsk> toAsk{{'n', {"", "", folderPath, ""}}};
    std::vector<Waited> waited;
    while (!toAsk.empty() || !waited.empty()) {
      Clock::time_point now = Clock::now();
      while (!toAsk.empty() && underWay(waited, now) < askedAtOnce) {
        waited.push_back(askNow(toAsk.front(), now));
        toAsk.pop_front();
      }
      std::vector<Waited> answered = awaitAnswers(waited, !toAsk.empty());
      if (KyrEventLoop_isTerminationRequested())
        return;
      for (const Waited &done : answered)
        askNext(done, toAsk);
    }
  }

  static size_t underWay(const std::vector<Waited> &waited, Clock::time_point now) {
    return std::count_if(waited.begin(), waited.end(), [now](const Waited &one) { return one.roomAt > now; });
  }

  Waited askNow(const ToAsk &toAsk, Clock::time_point now) {
    std::string key = toAsk.kind + toAsk.entry.path;
    auto known = before_.find(key);
    if (known != before_.end()) {
      // Silent in an earlier walk: it keeps its one question, and the walk does not wait for it
      // again (its answer asks for the next walk).
      asked_[key] = known->second.question;
      return {toAsk, key, known->second.question, now, now};
    }
    std::shared_ptr<Question> question = asked_[key] = ask(toAsk.kind, toAsk.entry.path);
    Clock::time_point until = toAsk.entry.relative.empty() ? folderDeadline_
                                                           : std::max(deadline_, now + secondsOf(graceSeconds));
    return {toAsk, key, question, now + secondsOf(graceSeconds), until};
  }

  /// Waits until a question has answered, all have had their wait, or (with `more` to ask) one
  /// makes room; takes those that answered out of `waited`, and those whose wait is over.
  std::vector<Waited> awaitAnswers(std::vector<Waited> &waited, bool more) {
    std::vector<Waited> answered;
    std::unique_lock<std::mutex> lock(questionsMutex);
    for (;;) {
      Clock::time_point now = Clock::now(), wake = now + std::chrono::milliseconds(50);
      for (auto one = waited.begin(); one != waited.end();) {
        if (one->question->done) {
          answered_.insert(one->key);
          answered.push_back(std::move(*one));
          one = waited.erase(one);
        } else if (now >= one->until) {
          one = waited.erase(one);
        } else {
          wake = std::min(wake, more && one->roomAt > now ? std::min(one->roomAt, one->until) : one->until);
          ++one;
        }
      }
      if (!answered.empty() || waited.empty() || (more && underWay(waited, now) < askedAtOnce) ||
          KyrEventLoop_isTerminationRequested())
        return answered;
      questionAnswered.wait_until(lock, wake);
    }
  }

  /// What the walk asks about once `done` answered: the entries of a folder, the names of a
  /// subfolder it enters.
  void askNext(const Waited &done, std::deque<ToAsk> &toAsk) {
    const Question &answer = *done.question;  // answered: no longer written
    const Entry &entry = done.asked.entry;
    if (answer.error)
      return;
    if (done.asked.kind == 'n') {
      const Contents &contents = contents_[entry.path] =
          contentsOf(entry.path, entry.relative.empty() ? "" : entry.relative + "/", answer.names);
      for (const Entry &inside : contents.entries)
        if (!inside.path.empty())
          toAsk.push_back({'s', inside});
    } else if (answer.isFolder && !isPackageName(entry.name) && listing_->includeSubfolders) {
      toAsk.push_back({'n', entry});
    }
  }

  static Contents contentsOf(const std::string &folderPath, const std::string &relativeFolder,
                             const std::vector<std::string> &names) {
    Contents contents;
    KyrList_KyrText sorted = KyrListCreate_KyrText();
    KyrList_KyrText_retain(sorted);
    for (const std::string &name : names) {
      if (name[0] == '.')
        contents.hidden.push_back(name);
      else
        KyrListAppendValue_KyrText(sorted, KyrText_make(name.c_str()));
    }
    KyrListSort_KyrText(sorted);
    Held folderEscaped(KyrUrl_escapePosixPath(withoutTrailingSlashes(folderPath.c_str()).c_str()));
    uint64_t count = KyrListGetCount_KyrText(sorted);
    for (uint64_t i = 1; i <= count; ++i)
      contents.entries.push_back(entryOf(folderEscaped.get(), relativeFolder, KyrListGetValue_KyrText(sorted, i)));
    KyrList_KyrText_release(sorted);
    return contents;
  }

  static Entry entryOf(const char *folderEscaped, const std::string &relativeFolder, const char *name) {
    Held nameEscaped(KyrUrl_escapePosixPath(name));
    std::string url = std::string("file://") + folderEscaped + "/" + nameEscaped.get();
    KyrText urlText = KyrText_make(url.c_str());
    KyrText_retain(urlText);
    Held entryPath(KyrUrl_getPosixPath(urlText));
    KyrText_release(urlText);
    return {name, url, entryPath.get() ? entryPath.get() : "", relativeFolder + name};
  }

  /// Lists the folder's entries that answered, in name order, each subfolder's in its place.
  void folder(const std::string &folderPath, const std::string &relativeFolder) {
    std::shared_ptr<Question> names =
        answer('n', folderPath, relativeFolder.substr(0, relativeFolder.empty() ? 0 : relativeFolder.size() - 1));
    if (!names)
      return;
    if (names->error) {
      if (names->error == ENOENT)
        sayOnce(*listing_, "Error: Couldn't list files in '" + folderPath + "' because it doesn't exist.");
      else
        sayOnce(*listing_, "Error: Couldn't open folder '" + folderPath + "': " + strerror(names->error));
      return;
    }
    const Contents &contents = contents_[folderPath];
    for (const std::string &name : contents.hidden)
      leftOut_.add(relativeFolder + name, "hidden");
    for (const Entry &inside : contents.entries)
      entry(inside);
  }

  void entry(const Entry &entry) {
    KyrText url = KyrText_make(entry.url.c_str());
    KyrText_retain(url);
    if (entry.path.empty()) {
      // skipped: no local path for the entry
    } else if (std::shared_ptr<Question> status = answer('s', entry.path, entry.relative)) {
      bool isFolder = !status->error && status->isFolder;
      if (status->error) {
        // An entry gone since its folder was read, or a share that fails: of no type at all.
        leftOut_.add(entry.relative, std::string("could not be looked into: ") + strerror(status->error));
      } else if (isFolder && !isPackageName(entry.name)) {
        if (listing_->fileType == KyrFileType_Folder)
          KyrListAppendValue_KyrText(files_, url);
        if (listing_->includeSubfolders)
          folder(entry.path, entry.relative + "/");
      } else if (KyrFileType_isFileOfType(url, listing_->fileType)) {
        KyrListAppendValue_KyrText(files_, url);
      } else {
        leftOut_.add(entry.relative, notOfType_);
      }
    }
    KyrText_release(url);
  }

  /// The answer about `path` when it came within its wait, or NULL: then the entry is silent,
  /// and its answer asks for the next walk.
  std::shared_ptr<Question> answer(char kind, const std::string &path, const std::string &shown) {
    std::string key = kind + path;
    auto asked = asked_.find(key);
    if (asked == asked_.end())
      return nullptr;  // not asked: the process stops
    if (answered_.count(key))
      return asked->second;
    silent_[key] = {asked->second, shown};
    if (before_.count(key))
      return nullptr;  // its answer asks for the next walk already
    bool answeredSince;
    {
      std::lock_guard<std::mutex> lock(questionsMutex);
      answeredSince = asked->second->done;
      if (!answeredSince) {
        std::weak_ptr<Listing> listing = listing_;
        asked->second->whenAnswered.push_back([listing] {
          if (std::shared_ptr<Listing> alive = listing.lock())
            requestWalk(alive);
        });
      }
    }
    if (answeredSince)
      requestWalk(listing_);  // answered just after its wait: the next walk takes it
    return nullptr;
  }

  std::shared_ptr<Listing> listing_;
  std::map<std::string, Silent> before_;
  std::map<std::string, std::shared_ptr<Question>> asked_;  ///< by kind and path
  std::set<std::string> answered_;  ///< the keys of the questions that answered within their wait
  std::map<std::string, Contents> contents_;  ///< of each folder that answered, by its path
  Clock::time_point folderDeadline_, deadline_;
  KyrList_KyrText files_ = KyrListCreate_KyrText();
  std::map<std::string, Silent> silent_;
  LeftOut leftOut_;
  std::string notOfType_ = [this] {
    char *label = KyrFileType_getSummary(listing_->fileType);
    std::string text = std::string("not of type ") + label;
    free(label);
    return text;
  }();
};

void nameSilent(const std::shared_ptr<Listing> &listing);

/// Before a walk for a late answer, waits settleSeconds for the answers that come with it
/// (they ask for no walk of their own: this one takes them). The first walk waits for nothing.
void settleLateAnswers(const Listing &listing) {
  {
    std::lock_guard<std::mutex> lock(listingsMutex);
    if (!listing.walked)
      return;
  }
  Clock::time_point until = Clock::now() + secondsOf(settleSeconds);
  while (Clock::now() < until && !KyrEventLoop_isTerminationRequested())
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
}

/// Walks the listing's folder, and again while late answers came meanwhile; then gives the
/// files, and tells the askers whose files changed. The listing's own thread.
void walk(const std::shared_ptr<Listing> &listing) {
  for (;;) {
    settleLateAnswers(*listing);
    std::map<std::string, Silent> before;
    double seconds = walkSeconds;
    {
      std::lock_guard<std::mutex> lock(listingsMutex);
      before = listing->silent;
      listing->walkAgain = false;
      // The asker's wait, less the grace of a question asked at the deadline and a moment to
      // hand the files over.
      if (!listing->walked)
        seconds = std::min(seconds, std::max(graceSeconds, listing->firstWait - 2 * graceSeconds));
    }
    Clock::time_point began = Clock::now();
    KyrText text = KyrText_make(listing->folder.c_str());
    KyrText_retain(text);
    Held url(KyrUrl_normalize(text, 0));
    KyrText_release(text);
    Held path(KyrUrl_getPosixPath(url.get()));
    Walk walked(listing, std::move(before), seconds);
    KyrList_KyrText_retain(walked.files());
    if (!path.get()) {
      // Only a file URL names a local folder; one whose escapes don't decode names none.
      if (listing->folder.compare(0, 5, "file:") == 0)
        sayOnce(*listing, "Error: Couldn't list files in '" + listing->folder +
                              "' because it holds a malformed or NUL percent escape.");
      else
        sayOnce(*listing, "Error: Couldn't list files in '" +
                              std::string(url.get() ? url.get() : listing->folder.c_str()) +
                              "' because remote URLs are not supported.");
    } else {
      walked.walk(path.get());
      std::string leftOut = walked.leftOut();
      if (!leftOut.empty())
        sayOnce(*listing, "Left out of the files of '" + std::string(path.get()) + "': " + leftOut + ".");
    }
    std::vector<std::function<void()>> tell;
    bool unnamed = false, again;
    {
      std::lock_guard<std::mutex> lock(listingsMutex);
      // No files yet stand for an empty list: an asker given nothing is told of files alone.
      if (listing->files ? !KyrList_KyrText_areEqual(listing->files, walked.files())
                         : KyrListGetCount_KyrText(walked.files()) > 0)
        ++listing->version;
      KyrList_KyrText_release(listing->files);
      listing->files = walked.files();
      listing->silent.swap(walked.silent());
      listing->walked = true;
      listing->doneAt = Clock::now();
      for (auto &silent : listing->silent)
        unnamed |= !listing->named.count(silent.first);
      again = listing->walkAgain;
      listing->walking = again;
      // An asker is told once its files changed, by the last walk of answers that came
      // together; once nothing is silent, nothing more comes.
      auto asker = listing->askers.begin();
      while (!again && asker != listing->askers.end()) {
        if (asker->version != listing->version)
          tell.push_back(std::move(asker->tell));
        asker = asker->version != listing->version || listing->silent.empty() ? listing->askers.erase(asker)
                                                                               : std::next(asker);
      }
    }
    listingsChanged.notify_all();
    if (unnamed) {
      double after = std::max(
          kyr_file_list_answerSeconds - std::chrono::duration<double>(Clock::now() - began).count(), 0.0);
      dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(after * 1e9)),
                     dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                     [listing] { nameSilent(listing); });
    }
    for (auto &told : tell)
      told();
    if (!again)
      return;
  }
}

/// Starts a walk of the listing, or asks the one under way to walk again. Any thread.
void requestWalk(const std::shared_ptr<Listing> &listing) {
  {
    std::lock_guard<std::mutex> lock(listingsMutex);
    if (listing->walking) {
      listing->walkAgain = true;
      return;
    }
    listing->walking = true;
  }
  try {
    std::thread([listing] { walk(listing); }).detach();
  } catch (const std::system_error &) {
    walk(listing);
  }
}

/// One line naming what of the listing has kept it waiting kyr_file_list_answerSeconds and was
/// not named yet: the folder itself, or the entries of it that did not answer.
void nameSilent(const std::shared_ptr<Listing> &listing) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(listingsMutex);
    bool folderSilent = !listing->walked;
    std::vector<std::string> entries;
    for (auto &silent : listing->silent) {
      if (silent.second.shown.empty())
        folderSilent = true;
      else if (listing->named.insert(silent.first).second)
        entries.push_back(silent.second.shown);
    }
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%g", kyr_file_list_answerSeconds);
    if (folderSilent && !listing->folderNamed) {
      listing->folderNamed = true;
      line = "The folder '" + listing->shown + "' did not answer within " + seconds + " s; " +
             (listing->told ? "its files join the list when it answers." : "its files are left out.");
    } else if (!folderSilent && !entries.empty()) {
      std::string names;
      for (size_t i = 0; i < entries.size() && i < 20; ++i)
        names += (i ? ", '" : "'") + KyrUnicode_wellFormedUtf8(entries[i], U'\uFFFD') + "'";
      if (entries.size() > 20)
        names += " and " + std::to_string(entries.size() - 20) + " more";
      bool one = entries.size() == 1;
      line = "In the folder '" + listing->shown + "', " + names + " did not answer within " + seconds + " s; " +
             (listing->told ? (one ? "it joins the list when it answers." : "they join the list when they answer.")
                            : (one ? "it is left out." : "they are left out."));
    }
  }
  if (!line.empty() && !KyrEventLoop_isTerminationRequested())
    KYR_LOG("%s", line.c_str());
}

}  // namespace

std::string kyr_file_list_shownFolder(KyrText folder) {
  return folder[0] == '/' || KyrUrl_urlContainsScheme(folder) ? std::string(folder)
                                                              : std::string(KyrGetWorkingDirectory()) + "/" + folder;
}

int (*kyr_file_list_lstat)(const char *path, struct stat *status) = lstat;
DIR *(*kyr_file_list_opendir)(const char *path) = opendir;

namespace {

std::string keyOf(const char *folder, bool includeSubfolders, KyrFileType fileType) {
  return std::string(folder) + (includeSubfolders ? "\n1\n" : "\n0\n") + std::to_string(int(fileType));
}

/// The listing for `key`: one under way or still waiting for late answers, a fresh complete
/// answer kept for a late asker, or a new one started now. Under listingsMutex.
std::shared_ptr<Listing> listingFor(const std::string &key, KyrText folder, bool includeSubfolders,
                                    KyrFileType fileType) {
  if (!listings)
    listings = new std::map<std::string, std::shared_ptr<Listing>>;
  auto found = listings->find(key);
  if (found != listings->end()) {
    std::shared_ptr<Listing> listing = found->second;
    if (!listing->walked || listing->walking || !listing->silent.empty())
      return listing;  // later asks share the one under way
    listings->erase(found);  // a complete answer serves one ask; the next lists anew
    if (Clock::now() - listing->doneAt < keptFor)
      return listing;
  }
  auto listing = std::make_shared<Listing>();
  listing->folder = folder;
  listing->shown = kyr_file_list_shownFolder(folder);
  listing->includeSubfolders = includeSubfolders;
  listing->fileType = fileType;
  (*listings)[key] = listing;
  return listing;
}

}  // namespace

KyrList_KyrText kyr_file_list_listWithin(KyrText folder, bool includeSubfolders, KyrFileType fileType,
                                         double seconds, const std::function<void()> &whenLate) {
  std::string key = keyOf(folder, includeSubfolders, fileType);
  Clock::time_point asked = Clock::now(), deadline = asked + secondsOf(seconds);
  std::unique_lock<std::mutex> lock(listingsMutex);
  std::shared_ptr<Listing> listing = listingFor(key, folder, includeSubfolders, fileType);
  if (!listing->walked && !listing->walking) {
    listing->firstWait = seconds;
    lock.unlock();
    requestWalk(listing);
    lock.lock();
  }
  while (!listing->walked && Clock::now() < deadline && !KyrEventLoop_isTerminationRequested())
    listingsChanged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  KyrList_KyrText files = listing->walked ? KyrListCopy_KyrText(listing->files) : nullptr;  // a new list
  bool complete = listing->walked && !listing->walking && listing->silent.empty();
  if (complete) {
    // Nobody waits for more: the asker takes it now, and nobody later.
    auto kept = listings->find(key);
    if (kept != listings->end() && kept->second == listing)
      listings->erase(kept);
    return files;
  }
  if (whenLate) {
    listing->askers.push_back({listing->walked ? listing->version : 0, whenLate});
    listing->told = true;
  }
  lock.unlock();
  // One line when the folder, or an entry of it, has kept its asker waiting a few seconds: a
  // healthy share that is merely slow fills the list before anyone is told.
  double after = std::max(
      kyr_file_list_answerSeconds - std::chrono::duration<double>(Clock::now() - asked).count(), 0.0);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(after * 1e9)),
                 dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                 [listing] { nameSilent(listing); });
  return files;
}

void kyr_file_list_listInto(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                            KyrList_KyrText *files, const std::function<void()> &whenLate) {
  if (!folder)
    return;
  KyrList_KyrText listed =
      kyr_file_list_listWithin(folder, includeSubfolders != 0, fileType,
                               whenLate ? kyr_file_list_waitSeconds : kyr_file_list_answerSeconds, whenLate);
  *files = listed ? listed : KyrListCreate_KyrText();
}

void kyr_file_list__nodeEvent(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                              KyrList_KyrText *files) {
  kyr_file_list_listInto(folder, includeSubfolders, fileType, files, nullptr);
}
