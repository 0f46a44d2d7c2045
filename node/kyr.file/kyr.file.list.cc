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
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The visible names in the folder, sorted; NULL when it can't be opened (logged). Hidden
// names go to `leftOut`, after the folder's path relative to the one listed.
KyrList_KyrText readNames(const char *folderPath, const std::string &relativeFolder, LeftOut &leftOut) {
  DIR *folder = opendir(folderPath);
  if (!folder) {
    int error = errno;
    if (error == ENOENT)
      KYR_LOG("Error: Couldn't list files in '%s' because it doesn't exist.", folderPath);
    else
      KYR_LOG("Error: Couldn't open folder '%s': %s", folderPath, strerror(error));
    return nullptr;
  }
  KyrList_KyrText names = KyrListCreate_KyrText();
  KyrList_KyrText_retain(names);
  while (dirent *entry = readdir(folder)) {
    if (entry->d_name[0] == '.') {  // hidden, "." and ".." included
      if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
        leftOut.add(relativeFolder + entry->d_name, "hidden");
      continue;
    }
    KyrListAppendValue_KyrText(names, KyrText_make(entry->d_name));
  }
  closedir(folder);
  KyrListSort_KyrText(names);
  return names;
}

// The folder path without trailing slashes (the root stays "/"), so URLs join with one.
std::string withoutTrailingSlashes(const char *path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  return trimmed == "/" ? std::string() : trimmed;
}

void appendListing(KyrList_KyrText files, const char *folderPath, const std::string &relativeFolder,
                   bool includeSubfolders, KyrFileType fileType, LeftOut &leftOut) {
  KyrList_KyrText names = readNames(folderPath, relativeFolder, leftOut);
  if (!names)
    return;
  Held folderEscaped(KyrUrl_escapePosixPath(withoutTrailingSlashes(folderPath).c_str()));
  char *label = KyrFileType_getSummary(fileType);
  std::string notOfType = std::string("not of type ") + label;
  free(label);
  uint64_t count = KyrListGetCount_KyrText(names);
  for (uint64_t i = 1; i <= count; ++i) {
    Held nameEscaped(KyrUrl_escapePosixPath(KyrListGetValue_KyrText(names, i)));
    std::string urlText = std::string("file://") + folderEscaped.get() + "/" + nameEscaped.get();
    KyrText url = KyrText_make(urlText.c_str());
    KyrText_retain(url);
    Held entryPath(KyrUrl_getPosixPath(url));
    struct stat status;
    // lstat: a symbolic link is an entry of its own, never the folder it points to.
    bool isFolder = entryPath.get() && lstat(entryPath.get(), &status) == 0 &&
                    S_ISDIR(status.st_mode);
    if (!entryPath.get()) {
      // skipped: no local path for the entry
    } else if (isFolder && !KyrUrl_isBundle(url)) {
      if (fileType == KyrFileType_Folder)
        KyrListAppendValue_KyrText(files, url);
      if (includeSubfolders)
        appendListing(files, entryPath.get(), relativeFolder + KyrListGetValue_KyrText(names, i) + "/",
                      includeSubfolders, fileType, leftOut);
    } else if (KyrFileType_isFileOfType(url, fileType)) {
      KyrListAppendValue_KyrText(files, url);
    } else {
      leftOut.add(relativeFolder + KyrListGetValue_KyrText(names, i), notOfType);
    }
    KyrText_release(url);
  }
  KyrList_KyrText_release(names);
}

}  // namespace

KyrList_KyrText listFiles(const char *folderPath, bool includeSubfolders, KyrFileType fileType) {
  KyrList_KyrText files = KyrListCreate_KyrText();
  LeftOut leftOut;
  appendListing(files, folderPath, "", includeSubfolders, fileType, leftOut);
  std::string leftOutText = leftOut.text();
  if (!leftOutText.empty())
    KYR_LOG("Left out of the files of '%s': %s.", folderPath, leftOutText.c_str());
  return files;
}

namespace {

// A folder on a share that stalls can keep its listing waiting for a long time, or for ever.
// So a listing runs on a thread of its own; whoever asks waits for it a few seconds at most,
// and one that answers later is kept for the next ask, when its asker is told.

using Clock = std::chrono::steady_clock;

struct Listing {
  bool done = false;
  bool named = false;  ///< its line was logged: a folder that keeps several askers waiting is named once
  KyrList_KyrText files = nullptr;  ///< one reference, once done
  Clock::time_point doneAt;
  std::vector<std::function<void()>> whenLate;  ///< the askers that went on without it

  ~Listing() { KyrList_KyrText_release(files); }
};

std::mutex listingsMutex;
std::condition_variable listingsChanged;
std::map<std::string, std::shared_ptr<Listing>> *listings;  ///< by folder and options; never freed

/// A late answer waits this long for the ask it was kept for.
constexpr auto keptFor = std::chrono::seconds(30);

std::string keyOf(const char *folder, bool includeSubfolders, KyrFileType fileType) {
  return std::string(folder) + (includeSubfolders ? "\n1\n" : "\n0\n") + std::to_string(int(fileType));
}

/// The listing itself: resolving the folder and reading it may wait on the file system.
KyrList_KyrText listFolder(const std::string &folder, bool includeSubfolders, KyrFileType fileType) {
  KyrText text = KyrText_make(folder.c_str());
  KyrText_retain(text);
  Held url(KyrUrl_normalize(text, 0));
  KyrText_release(text);
  Held path(KyrUrl_getPosixPath(url.get()));
  if (!path.get()) {
    // Only a file URL names a local folder; one whose escapes don't decode names none.
    if (folder.compare(0, 5, "file:") == 0)
      KYR_LOG("Error: Couldn't list files in '%s' because it holds a malformed or NUL percent escape.",
              folder.c_str());
    else
      KYR_LOG("Error: Couldn't list files in '%s' because remote URLs are not supported.",
              url.get() ? url.get() : folder.c_str());
    return KyrListCreate_KyrText();
  }
  return listFiles(path.get(), includeSubfolders, fileType);
}

}  // namespace

KyrList_KyrText (*kyr_file_list_lister)(const std::string &folder, bool includeSubfolders,
                                        KyrFileType fileType) = listFolder;

namespace {

/// The listing for `key`: a fresh late answer, one under way, or a new one started now.
/// Under listingsMutex.
std::shared_ptr<Listing> listingFor(const std::string &key, const std::string &folder, bool includeSubfolders,
                                    KyrFileType fileType) {
  if (!listings)
    listings = new std::map<std::string, std::shared_ptr<Listing>>;
  auto found = listings->find(key);
  if (found != listings->end()) {
    std::shared_ptr<Listing> listing = found->second;
    if (!listing->done)
      return listing;  // later asks share the one under way
    listings->erase(found);  // a kept answer serves one ask; the next lists anew
    if (Clock::now() - listing->doneAt < keptFor)
      return listing;
  }
  auto listing = std::make_shared<Listing>();
  (*listings)[key] = listing;
  // Detached: a folder that never answers keeps this thread (one per folder), and nothing else.
  std::thread([listing, key, folder, includeSubfolders, fileType] {
    KyrList_KyrText files = kyr_file_list_lister(folder, includeSubfolders, fileType);
    KyrList_KyrText_retain(files);
    std::vector<std::function<void()>> whenLate;
    {
      std::lock_guard<std::mutex> lock(listingsMutex);
      listing->files = files;
      listing->done = true;
      listing->doneAt = Clock::now();
      whenLate.swap(listing->whenLate);
      if (whenLate.empty()) {
        // Nobody went on without it: the asker takes it now, and nobody later.
        auto kept = listings->find(key);
        if (kept != listings->end() && kept->second == listing)
          listings->erase(kept);
      }
    }
    listingsChanged.notify_all();
    for (auto &tell : whenLate)
      tell();
  }).detach();
  return listing;
}

}  // namespace

KyrList_KyrText kyr_file_list_listWithin(KyrText folder, bool includeSubfolders, KyrFileType fileType,
                                         double seconds, const std::function<void()> &whenLate) {
  std::string key = keyOf(folder, includeSubfolders, fileType);
  Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::unique_lock<std::mutex> lock(listingsMutex);
  std::shared_ptr<Listing> listing = listingFor(key, folder, includeSubfolders, fileType);
  while (!listing->done && Clock::now() < deadline && !KyrEventLoop_isTerminationRequested())
    listingsChanged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
  if (listing->done)
    return KyrListCopy_KyrText(listing->files);  // a new list, as the caller expects
  if (whenLate)
    listing->whenLate.push_back(whenLate);
  lock.unlock();
  // One line when the folder has kept its asker waiting a few seconds: a healthy share that is
  // merely slow fills the list before anyone is told.
  std::string shown = folder[0] == '/' || KyrUrl_urlContainsScheme(folder)
                          ? std::string(folder)
                          : std::string(KyrGetWorkingDirectory()) + "/" + folder;
  bool told = bool(whenLate);
  double after = std::max(kyr_file_list_answerSeconds - seconds, 0.0);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(after * 1e9)),
                 dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [listing, shown, told] {
                   {
                     std::lock_guard<std::mutex> lock(listingsMutex);
                     if (listing->done || listing->named)
                       return;
                     listing->named = true;
                   }
                   if (!KyrEventLoop_isTerminationRequested())
                     KYR_LOG("The folder '%s' did not answer within %g s; %s", shown.c_str(),
                             kyr_file_list_answerSeconds,
                             told ? "its files join the list when it answers." : "its files are left out.");
                 });
  return nullptr;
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
