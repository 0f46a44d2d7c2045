// Node class kyr.file.list: the files of a local folder as file URLs.

#include "node/kyr.file/kyr.file.list.h"

#include "common/KyrLog.h"
#include "platform/locale/KyrUnicode.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

void kyr_file_list__nodeEvent(KyrText folder, KyrBoolean includeSubfolders, KyrFileType fileType,
                              KyrList_KyrText *files) {
  if (!folder)
    return;
  Held url(KyrUrl_normalize(folder, 0));
  Held path(KyrUrl_getPosixPath(url.get()));
  if (!path.get()) {
    // Only a file URL names a local folder; one whose escapes don't decode names none.
    if (strncmp(folder, "file:", 5) == 0)
      KYR_LOG("Error: Couldn't list files in '%s' because it holds a malformed or NUL percent escape.", folder);
    else
      KYR_LOG("Error: Couldn't list files in '%s' because remote URLs are not supported.",
              url.get() ? url.get() : folder);
    *files = KyrListCreate_KyrText();
    return;
  }
  *files = listFiles(path.get(), includeSubfolders != 0, fileType);
}
