// List Files over a small tree in a temporary folder: sorted, recursive in place, hidden
// names skipped, links and packages never entered, the type filter in any case; missing
// folders and remote URLs give an empty list and one log line; a folder, an entry or a
// subfolder whose look stalls costs itself alone, and joins the list when it answers.

#include "node/kyr.file/kyr.file.list.h"

#include "type/list/KyrList_KyrText.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"
#include "tests/KyrTestWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tree:
//   A.mov  b.mov  .hidden.mov  notes.txt  "name with space%.mov"  link.mov -> A.mov
//   "caf\xE9.mp4" (a Latin-1 name)  clip.webm  clip.mkv
//   sub/ (c.mov, .d.mov, deeper/e.MOV)   sublink -> sub   .hiddendir/f.mov
//   Thing.app/x.mov (a package)
int stallingLstat(const char *path, struct stat *status);
DIR *stallingOpendir(const char *path);

class KyrFileListNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The listings look through the stalling file system, stalling nothing until a test says:
    // the hooks are set before any listing walks.
    kyr_file_list_lstat = stallingLstat;
    kyr_file_list_opendir = stallingOpendir;
    std::string folder = (fs::temp_directory_path() / "KyrFileListNodeTest.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data())) << folder;
    base_ = folder;
    root_ = base_ + "/KyrFileListNodeTest.tree";
    for (const char *folder : {"sub/deeper", ".hiddendir", "Thing.app"})
      fs::create_directories(root_ + "/" + folder);
    for (const char *file : {"A.mov", "b.mov", ".hidden.mov", "notes.txt", "name with space%.mov",
                             "caf\xE9.mp4", "clip.webm", "clip.mkv",
                             "sub/c.mov", "sub/.d.mov", "sub/deeper/e.MOV", ".hiddendir/f.mov",
                             "Thing.app/x.mov"})
      std::ofstream(root_ + "/" + file) << "x";
    fs::create_symlink(root_ + "/A.mov", root_ + "/link.mov");
    fs::create_directory_symlink(root_ + "/sub", root_ + "/sublink");
  }

  static void TearDownTestSuite() { fs::remove_all(base_); }

  // The node's listing, as URLs relative to the tree's URL ("sub/c.mov"), or {"(unchanged)"}
  // when the node left the output alone.
  static std::vector<std::string> list(const std::string &folder, bool includeSubfolders,
                                       KyrFileType type, bool nullFolder = false) {
    KyrList_KyrText files = reinterpret_cast<KyrList_KyrText>(&root_);  // a marker
    kyr_file_list__nodeEvent(nullFolder ? nullptr : KyrText_make(folder.c_str()),
                             includeSubfolders, type, &files);
    if (files == reinterpret_cast<KyrList_KyrText>(&root_))
      return {"(unchanged)"};
    KyrList_KyrText_retain(files);
    std::vector<std::string> items;
    std::string prefix = "file://" + root_ + "/";
    for (uint64_t i = 1; i <= KyrListGetCount_KyrText(files); ++i) {
      std::string url = KyrListGetValue_KyrText(files, i);
      items.push_back(url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url);
    }
    KyrList_KyrText_release(files);
    return items;
  }

  static std::string base_;  ///< the temporary folder that holds the tree
  static std::string root_;
};

std::string KyrFileListNodeTest::base_;
std::string KyrFileListNodeTest::root_;

using Items = std::vector<std::string>;

TEST_F(KyrFileListNodeTest, ListsByTypeInTextOrder) {
  struct Case {
    const char *what;
    bool includeSubfolders;
    KyrFileType type;
    Items expected;
  };
  const Case cases[] = {
      {"movies with subfolders", true, KyrFileType_Movie,
       {"A.mov", "b.mov", "clip.mkv", "clip.webm", "link.mov", "name%20with%20space%25.mov", "sub/c.mov",
        "sub/deeper/e.MOV", "caf\xE9.mp4"}},
      {"movies without subfolders", false, KyrFileType_Movie,
       {"A.mov", "b.mov", "clip.mkv", "clip.webm", "link.mov", "name%20with%20space%25.mov", "caf\xE9.mp4"}},
      {"folders with subfolders", true, KyrFileType_Folder, {"sub", "sub/deeper"}},
      {"folders without subfolders", false, KyrFileType_Folder, {"sub"}},
      {"packages are files, never entered", true, KyrFileType_App, {"Thing.app"}},
      // Capitals sort before small letters; a name that is not UTF-8 sorts last.
      {"any without subfolders", false, KyrFileType_Any,
       {"A.mov", "Thing.app", "b.mov", "clip.mkv", "clip.webm", "link.mov", "name%20with%20space%25.mov",
        "notes.txt", "sublink", "caf\xE9.mp4"}},
      {"no match", true, KyrFileType_Json, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(list(root_, c.includeSubfolders, c.type), c.expected) << c.what;
}

// What a listing leaves out is said in one line, each entry with why; a name that is not
// UTF-8 shows its bad byte as U+FFFD. Nothing left out, no line.
TEST_F(KyrFileListNodeTest, SaysInOneLineWhatItLeavesOut) {
  struct Case {
    const char *what;
    bool includeSubfolders;
    KyrFileType type;
    std::vector<std::string> said;  // in the line, each once
    std::vector<std::string> unsaid;  // nowhere in the line
  };
  const Case cases[] = {
      {"movies with subfolders", true, KyrFileType_Movie,
       {"notes.txt (not of type Movie)", ".hidden.mov (hidden)", "sub/.d.mov (hidden)", ".hiddendir (hidden)",
        "Thing.app (not of type Movie)", "sublink (not of type Movie)"},
       {"A.mov (", "sub/c.mov (", "caf\xEF\xBF\xBD.mp4 ("}},
      // Neither the folder nor what is in it: it is not listed.
      {"images", false, KyrFileType_Image, {"caf\xEF\xBF\xBD.mp4 (not of type Image)", "A.mov (not of type Image)"},
       {"sub (", "sub/"}},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    list(root_, c.includeSubfolders, c.type);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
    EXPECT_NE(log.find("Left out of the files of '" + root_ + "': "), std::string::npos) << log;
    for (const std::string &text : c.said)
      EXPECT_NE(log.find(text), std::string::npos) << c.what << ": " << text << " in " << log;
    for (const std::string &text : c.unsaid)
      EXPECT_EQ(log.find(text), std::string::npos) << c.what << ": " << text << " in " << log;
  }
  testing::internal::CaptureStderr();
  list(root_ + "/sub/deeper", false, KyrFileType_Movie);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(KyrFileListNodeTest, FolderAsRelativePathUrlOrWithSlash) {
  Items expected = list(root_, false, KyrFileType_Movie);
  ASSERT_EQ(expected.size(), 7u);
  // A relative folder is taken from the working folder.
  fs::path before = fs::current_path();
  fs::current_path(base_);
  EXPECT_EQ(list("KyrFileListNodeTest.tree", false, KyrFileType_Movie), expected);
  fs::current_path(before);
  EXPECT_EQ(list(root_ + "/", false, KyrFileType_Movie), expected);
  EXPECT_EQ(list("file://" + root_, false, KyrFileType_Movie), expected);
}

TEST_F(KyrFileListNodeTest, UnreadableFoldersGiveAnEmptyListAndOneLogLine) {
  struct Case {
    std::string folder;
    const char *message;
  };
  const Case cases[] = {
      {root_ + "/missing", "doesn't exist"},
      {root_ + "/notes.txt", "Couldn't open folder"},
      {"https://example.com/movies", "remote URLs are not supported"},
      {"file://" + root_ + "/sub%zz", "malformed or NUL percent escape"},
      {"file://" + root_ + "/sub%00", "malformed or NUL percent escape"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    Items items = list(c.folder, true, KyrFileType_Any);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(items, Items{}) << c.folder;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// A file system whose looks into chosen paths stall until they are let go (a share that
// stalls, a share mounted inside the folder), counting the looks into each. Never destroyed:
// a listing's questions may still look while the tests exit.
struct StallingFs {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> stalled;  ///< "s PATH" for an lstat, "n PATH" for opening a folder
  std::set<std::string> failing;  ///< looks that fail with EIO (a share that fails), as above
  std::map<std::string, int> looks;
  int told = 0;

  void reset(std::set<std::string> paths) {
    std::lock_guard<std::mutex> lock(mutex);
    stalled = std::move(paths);
    failing.clear();
    looks.clear();
    told = 0;
  }
  /// Stalls the look `key` while the test says; false when it fails.
  bool stall(const std::string &key) {
    std::unique_lock<std::mutex> lock(mutex);
    ++looks[key];
    changed.wait(lock, [&] { return !stalled.count(key); });
    return !failing.count(key);
  }
  void fail(const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex);
    failing.insert(key);
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex);
    stalled.clear();
    changed.notify_all();
  }
  int looksAt(const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex);
    return looks[key];
  }
  std::function<void()> teller() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      ++told;
      changed.notify_all();
    };
  }
  bool waitTold(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return told >= count; });
  }
};
StallingFs &stallingFs = *new StallingFs;

int stallingLstat(const char *path, struct stat *status) {
  if (!stallingFs.stall(std::string("s ") + path))
    return errno = EIO, -1;
  return lstat(path, status);
}

DIR *stallingOpendir(const char *path) {
  if (!stallingFs.stall(std::string("n ") + path))
    return errno = EIO, nullptr;
  return opendir(path);
}

// Stalls `stalled` for a test, and lets them go however the test ends; afterwards the file
// system answers at once, since a listing may still walk on its own once its test has ended.
struct StallingFsInPlace {
  explicit StallingFsInPlace(std::set<std::string> stalled) { stallingFs.reset(std::move(stalled)); }
  ~StallingFsInPlace() { stallingFs.letGo(); }
};

// The items of a listing as list() gives them (the list released).
Items itemsOf(KyrList_KyrText files, const std::string &root) {
  KyrList_KyrText_retain(files);
  Items items;
  std::string prefix = "file://" + root + "/";
  for (uint64_t i = 1; i <= KyrListGetCount_KyrText(files); ++i) {
    std::string url = KyrListGetValue_KyrText(files, i);
    items.push_back(url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url);
  }
  KyrList_KyrText_release(files);
  return items;
}

// An entry whose look fails (a share mounted inside the folder that fails) is left out with
// the error, not as a file of another type; the other entries are listed.
TEST_F(KyrFileListNodeTest, AnEntryWhoseLookFailsIsLeftOutWithTheError) {
  StallingFsInPlace inPlace({});
  stallingFs.fail("s " + root_ + "/b.mov");
  testing::internal::CaptureStderr();
  Items items = list(root_, false, KyrFileType_Movie);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(items.begin(), items.end(), "b.mov"), 0) << log;
  EXPECT_EQ(std::count(items.begin(), items.end(), "A.mov"), 1) << log;
  EXPECT_NE(log.find("b.mov (could not be looked into: Input/output error)"), std::string::npos) << log;
  EXPECT_EQ(log.find("b.mov (not of type"), std::string::npos) << log;
}

// The folder itself slow to answer: the ask waits its bound, then goes on with nothing; one line
// names the folder once it has kept its asker waiting a few seconds; the asker is told when the
// answer comes, and the next ask takes that answer without looking into the folder again. Asks
// meanwhile share the one listing.
TEST_F(KyrFileListNodeTest, AFolderThatAnswersLateFillsTheNextAsk) {
  KyrTestWatchdog watchdog("a folder that answers late");
  KyrTestLogCapture log;
  const std::string opened = "n " + root_ + "/sub/deeper";
  StallingFsInPlace inPlace({opened});
  const std::string folder = root_ + "/sub/deeper";
  const double waited = 0.05;
  auto tell = stallingFs.teller();
  EXPECT_EQ(kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie, waited, tell), nullptr);
  EXPECT_EQ(kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie, waited, tell), nullptr);
  // The second ask's line would be due by then.
  const auto secondLineDue = std::chrono::steady_clock::now() +
                             std::chrono::duration<double>(kyr_file_list_answerSeconds - waited + 0.2);
  std::string line = "The folder '" + folder + "' did not answer within 3 s; its files join the list when it answers.";
  ASSERT_TRUE(kyrtest::serveUntil([&] { return log.count(line) > 0; },
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 10))
      << log.all();
  std::this_thread::sleep_until(secondLineDue);
  EXPECT_EQ(log.count("did not answer"), 1u) << "one line however many asks wait";
  EXPECT_EQ(stallingFs.looksAt(opened), 1) << "asks while a listing runs share it";
  stallingFs.letGo();
  ASSERT_TRUE(stallingFs.waitTold(2));
  KyrList_KyrText files = kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie, waited, tell);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(itemsOf(files, root_), Items{"sub/deeper/e.MOV"});
  EXPECT_EQ(stallingFs.looksAt(opened), 1) << "the late answer is looked for again";
  // A complete answer serves one ask: the next lists the folder anew.
  files = kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie, 10, tell);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(itemsOf(files, root_), Items{"sub/deeper/e.MOV"});
  EXPECT_EQ(stallingFs.looksAt(opened), 2);
  EXPECT_EQ(log.count("did not answer"), 1u) << "one line";
}

// An entry that stalls (a share mounted inside the folder, whose stat hangs) or a subfolder
// that does: the ask gives the files of everything else at once, in name order, even when the
// entry is sorted first and the ask waits as briefly as the start's; one line names what did
// not answer; each path is asked once however many asks and walks meet it; the asker is told
// when it answers, and its next ask has the whole list.
TEST_F(KyrFileListNodeTest, AStalledEntryCostsItselfAloneAndJoinsWhenItAnswers) {
  KyrTestWatchdog watchdog("an entry that stalls", 60);
  struct Case {
    const char *what;
    std::string stalled;
    Items without;  // what the first answer leaves out
    std::string named;
    KyrFileType otherType;  // of another listing that meets the path, a new one in each case
    double waited = kyr_file_list_answerSeconds;  // by the first ask
  };
  const Case cases[] = {
      {"a share mounted as sub, its stat stalled", "s " + root_ + "/sub", {"sub/c.mov", "sub/deeper/e.MOV"}, "'sub'",
       KyrFileType_Any},
      {"the subfolder sub/deeper, its listing stalled", "n " + root_ + "/sub/deeper", {"sub/deeper/e.MOV"},
       "'sub/deeper'", KyrFileType_Folder},
      {"the first entry, its stat stalled, asked for the start's wait", "s " + root_ + "/A.mov", {"A.mov"},
       "'A.mov'", KyrFileType_Image, kyr_file_list_waitSeconds},
  };
  const Items whole = list(root_, true, KyrFileType_Movie);
  for (const Case &c : cases) {
    KyrTestLogCapture log;
    StallingFsInPlace inPlace({c.stalled});
    auto tell = stallingFs.teller();
    Items partial;
    for (const std::string &item : whole)
      if (std::find(c.without.begin(), c.without.end(), item) == c.without.end())
        partial.push_back(item);
    // What answered is there within the ask's wait.
    KyrList_KyrText files = kyr_file_list_listWithin(root_.c_str(), true, KyrFileType_Movie, c.waited, tell);
    ASSERT_NE(files, nullptr) << c.what;
    EXPECT_EQ(itemsOf(files, root_), partial) << c.what;
    // Asked again while it stalls: the same files, and the same one question; a listing of
    // another type meets the path too, and shares its question.
    files = kyr_file_list_listWithin(root_.c_str(), true, KyrFileType_Movie, kyr_file_list_answerSeconds, tell);
    ASSERT_NE(files, nullptr) << c.what;
    EXPECT_EQ(itemsOf(files, root_), partial) << c.what;
    files = kyr_file_list_listWithin(root_.c_str(), true, c.otherType, kyr_file_list_answerSeconds, nullptr);
    ASSERT_NE(files, nullptr) << c.what;
    KyrList_KyrText_retain(files);
    KyrList_KyrText_release(files);
    // Each listing that met it names it: the one told, and the one that left it out.
    std::string said = "In the folder '" + root_ + "', " + c.named + " did not answer within 3 s; ";
    for (const char *rest : {"it joins the list when it answers.", "it is left out."})
      ASSERT_TRUE(kyrtest::serveUntil([&] { return log.count(said + rest) > 0; },
                                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 10))
          << c.what << ": " << log.all();
    EXPECT_EQ(stallingFs.looksAt(c.stalled), 1) << c.what << ": one question per path";
    stallingFs.letGo();
    ASSERT_TRUE(stallingFs.waitTold(2)) << c.what << ": both asks that had part are told";
    // The walk of this ask meets only answers kept: it ends as soon as it has walked, however
    // slow the machine (a sanitizer's build on two busy cores).
    files = kyr_file_list_listWithin(root_.c_str(), true, KyrFileType_Movie, kyr_file_list_answerSeconds, tell);
    ASSERT_NE(files, nullptr) << c.what;
    EXPECT_EQ(itemsOf(files, root_), whole) << c.what;
    EXPECT_EQ(stallingFs.looksAt(c.stalled), 1) << c.what << ": the late answer is asked again";
    EXPECT_EQ(log.count("did not answer"), 2u) << c.what << ": one line each: " << log.all();
  }
}

// Entries that stall, however many, and wherever they sort: the walk asks its entries side by
// side, so the start's short wait has the movies that answer; the stalled ones join the list
// when they answer. The shares sort before the movies, each holds one movie.
TEST_F(KyrFileListNodeTest, TheStartListsWhatAnswersHoweverManyEntriesStall) {
  KyrTestWatchdog watchdog("entries that stall at the start", 60);
  struct Case {
    const char *what;
    int shares;
    char stalls;  // 's' for the share's stat, 'n' for its listing
  };
  const Case cases[] = {
      {"three shares, their stat stalled", 3, 's'},
      {"three shares, their listing stalled", 3, 'n'},
      {"more shares than a walk asks at once, their stat stalled", 20, 's'},
  };
  for (const Case &c : cases) {
    const std::string folder = base_ + "/stalls-" + c.stalls + std::to_string(c.shares);
    fs::create_directory(folder);
    std::set<std::string> stalled;
    Items whole;
    for (int i = 1; i <= c.shares; ++i) {
      std::string share = "share" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      fs::create_directory(folder + "/" + share);
      std::ofstream(folder + "/" + share + "/in.mov") << "x";
      stalled.insert(c.stalls + (" " + folder + "/") + share);
      whole.push_back(share + "/in.mov");
    }
    for (const char *movie : {"x.mov", "y.mov"}) {
      std::ofstream(folder + "/" + movie) << "x";
      whole.push_back(movie);
    }
    KyrTestLogCapture log;
    StallingFsInPlace inPlace(stalled);
    auto tell = stallingFs.teller();
    KyrList_KyrText files = kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie,
                                                     kyr_file_list_waitSeconds * kyrtest::slowdown, tell);
    ASSERT_NE(files, nullptr) << c.what;
    EXPECT_EQ(itemsOf(files, folder), (Items{"x.mov", "y.mov"})) << c.what;
    // The shares answer one by one: the list fills as they do.
    stallingFs.letGo();
    Items items;
    EXPECT_TRUE(kyrtest::serveUntil(
        [&] {
          files = kyr_file_list_listWithin(folder.c_str(), true, KyrFileType_Movie, kyr_file_list_answerSeconds, tell);
          items = files ? itemsOf(files, folder) : Items{};
          return items == whole;
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 10))
        << c.what << ": " << items.size() << " of " << whole.size();
  }
}

TEST_F(KyrFileListNodeTest, NoFolderLeavesTheOutput) {
  EXPECT_EQ(list("", true, KyrFileType_Any, true), Items{"(unchanged)"});
}

}  // namespace
