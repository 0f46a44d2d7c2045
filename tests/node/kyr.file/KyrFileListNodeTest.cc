// List Files over a small tree in a temporary folder: sorted, recursive in place, hidden
// names skipped, links and packages never entered, the type filter in any case; missing
// folders and remote URLs give an empty list and one log line.

#include "node/kyr.file/kyr.file.list.h"

#include "type/list/KyrList_KyrText.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"
#include "tests/KyrTestWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const auto readFolder = kyr_file_list_lister;

// The tree:
//   A.mov  b.mov  .hidden.mov  notes.txt  "name with space%.mov"  link.mov -> A.mov
//   "caf\xE9.mp4" (a Latin-1 name)  clip.webm  clip.mkv
//   sub/ (c.mov, .d.mov, deeper/e.MOV)   sublink -> sub   .hiddendir/f.mov
//   Thing.app/x.mov (a package)
class KyrFileListNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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

// A folder that is slow to answer (a share that stalls): the ask waits its bound, then goes on
// with nothing; one line names the folder once it has kept its asker waiting a few seconds;
// the asker is told when the answer comes, and the next ask takes that answer without reading
// the folder again. Asks meanwhile share the one listing.
struct SlowFolder {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int reads = 0, told = 0;
} slowFolder;

KyrList_KyrText readSlowly(const std::string &, bool, KyrFileType) {
  std::unique_lock<std::mutex> lock(slowFolder.mutex);
  ++slowFolder.reads;
  slowFolder.changed.wait(lock, [] { return slowFolder.open; });
  KyrList_KyrText files = KyrListCreate_KyrText();
  KyrListAppendValue_KyrText(files, KyrText_make("file:///share/a.mov"));
  return files;
}

TEST_F(KyrFileListNodeTest, AFolderThatAnswersLateFillsTheNextAsk) {
  KyrTestWatchdog watchdog("a folder that answers late");
  KyrTestLogCapture log;
  {
    std::lock_guard<std::mutex> lock(slowFolder.mutex);
    slowFolder.open = false;
    slowFolder.reads = slowFolder.told = 0;
  }
  kyr_file_list_lister = readSlowly;
  struct RealLister {
    ~RealLister() { kyr_file_list_lister = readFolder; }
  } restored;
  auto tell = [] {
    std::lock_guard<std::mutex> lock(slowFolder.mutex);
    ++slowFolder.told;
    slowFolder.changed.notify_all();
  };
  const char *folder = "/share/fisheyemovies";
  const double waited = 0.05;
  EXPECT_EQ(kyr_file_list_listWithin(folder, true, KyrFileType_Movie, waited, tell), nullptr);
  EXPECT_EQ(kyr_file_list_listWithin(folder, true, KyrFileType_Movie, waited, tell), nullptr);
  // The second ask's line would be due by then.
  const auto secondLineDue = std::chrono::steady_clock::now() +
                             std::chrono::duration<double>(kyr_file_list_answerSeconds - waited + 0.2);
  std::string line = "The folder '/share/fisheyemovies' did not answer within 3 s; its files join the list "
                     "when it answers.";
  ASSERT_TRUE(kyrtest::serveUntil([&] { return log.count(line) > 0; },
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 10))
      << log.all();
  std::this_thread::sleep_until(secondLineDue);
  EXPECT_EQ(log.count("did not answer"), 1u) << "one line however many asks wait";
  {
    std::unique_lock<std::mutex> lock(slowFolder.mutex);
    EXPECT_EQ(slowFolder.reads, 1) << "asks while a listing runs share it";
    slowFolder.open = true;
    slowFolder.changed.notify_all();
    slowFolder.changed.wait(lock, [] { return slowFolder.told == 2; });
  }
  KyrList_KyrText files = kyr_file_list_listWithin(folder, true, KyrFileType_Movie, waited, tell);
  ASSERT_NE(files, nullptr);
  KyrList_KyrText_retain(files);
  ASSERT_EQ(KyrListGetCount_KyrText(files), 1u);
  EXPECT_STREQ(KyrListGetValue_KyrText(files, 1), "file:///share/a.mov");
  KyrList_KyrText_release(files);
  EXPECT_EQ(slowFolder.reads, 1) << "the late answer is read again";
  // A kept answer serves one ask: the next lists the folder anew.
  files = kyr_file_list_listWithin(folder, true, KyrFileType_Movie, 10, tell);
  ASSERT_NE(files, nullptr);
  KyrList_KyrText_retain(files);
  KyrList_KyrText_release(files);
  EXPECT_EQ(slowFolder.reads, 2);
  EXPECT_EQ(log.count("did not answer"), 1u) << "one line";
}

TEST_F(KyrFileListNodeTest, NoFolderLeavesTheOutput) {
  EXPECT_EQ(list("", true, KyrFileType_Any, true), Items{"(unchanged)"});
}

}  // namespace
