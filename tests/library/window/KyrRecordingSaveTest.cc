// A recording's save, with the graphics windows on the private two-monitor X server: the save
// dialog is handed the program's name as it is, whatever characters it has, and the window
// goes on while it is open; a movie saved across file systems is copied off the main thread
// with the stop held, and a failed copy leaves no part of it; a save that does not end holds
// the stop only for its bound; a save beside a file of its name keeps both; a recording that
// can't be saved is kept and an error dialog says where; no dialog opens once a stop stands; a
// dialog nobody answers holds a stop only for a save's bound, then is closed and the recording
// placed; a placing lands where rename flags and links are refused, and a copy is synced before
// the recording goes; a save given up while it moves, copies or renames leaves nothing at its
// destination, or says where the movie went; a forced end names a recording left, also one the
// stop was renaming.

#include "library/KyrGraphicsWindow.h"
#include "library/KyrRecordingSave.h"
#include "library/KyrWindowRecorder.h"
#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/KyrTestLogCapture.h"
#include "tests/library/window/KyrGraphicsWindowFixture.h"
#include "tests/library/window/KyrPlacingCalls.h"
#include "tests/library/window/KyrRecordedMovieSupport.h"
#include "tests/library/window/KyrStandInZenity.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"

namespace {

using kyrtest::CountedStops;
using kyrtest::geometryOf;
using kyrtest::moviesIn;
using kyrtest::newestMovieIn;
using kyrtest::OpenHold;
using kyrtest::programName;
using kyrtest::pumpUntil;
using kyrtest::ScopedVariable;
using kyrtest::tapKey;

class KyrRecordingSaveTest : public kyrtest::GraphicsWindowFixture {};

// The save dialog is waited for off the main thread: while it is open the window takes keys
// (Ctrl+F to full screen and back) and a stop waits; once it answers, the movie is where it
// said and the stop that waited is carried out.
TEST_F(KyrRecordingSaveTest, TheWindowGoesOnWhileTheSaveDialogIsOpenAndAStopWaitsForIt) {
  CountedStops stops;
  const std::filesystem::path chosen = folder_ / "held.mov";
  kyrtest::StandInZenity saveDialog(chosen.string(), 30);
  windowA->toggleRecording();
  ASSERT_NE(windowA->recorder(), nullptr);
  windowA->toggleRecording();
  ASSERT_FALSE(saveDialog.answered()) << "stopping the recording waited for the dialog";
  EXPECT_TRUE(pumpUntil([&] { return saveDialog.holding(); }));
  tapKey(KEY_F, {KEY_LEFTCTRL});
  EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); }));
  tapKey(KEY_F, {KEY_LEFTCTRL});
  EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }))
      << ::testing::PrintToString(geometryOf(windowA)) << " for " << ::testing::PrintToString(placed_)
      << (windowA->isFullScreen() ? ", still full screen" : "");

  KyrEventLoop_requestTermination();
  bool queuedAfter = false;
  dispatch_async(dispatch_get_main_queue(), [&] { queuedAfter = true; });
  EXPECT_TRUE(pumpUntil([&] { return queuedAfter; }));
  EXPECT_EQ(stops.count(), 0) << "the stop did not wait for the dialog";
  EXPECT_TRUE(saveDialog.holding());
  EXPECT_TRUE(pumpUntil([&] { return saveDialog.release(); }));
  EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; })) << "the stop that waited was not carried out";
  EXPECT_TRUE(std::filesystem::exists(chosen));
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  std::filesystem::remove(chosen);
}

// Once a stop stands, even one that still waits (held here), a recording stopped with Ctrl+Alt+E
// opens no save dialog: nothing would wait for its answer. It is placed as the stop places
// recordings, and one line names it.
TEST_F(KyrRecordingSaveTest, ARecordingStoppedWhileAStopWaitsOpensNoDialog) {
  namespace fs = std::filesystem;
  RecordingAsAStopComes recording;
  ASSERT_NE(windowA->recorder(), nullptr);
  KyrTestLogCapture log;
  KyrEventLoop_disableTermination();
  KyrEventLoop_requestTermination();
  windowA->toggleRecording();
  EXPECT_EQ(windowA->recorder(), nullptr);
  KyrDispatch_drainMainQueue(0.2);
  EXPECT_EQ(recording.stops.count(), 0) << "the stop did not wait";
  KyrEventLoop_enableTermination();
  EXPECT_TRUE(pumpUntil([&] { return recording.stops.count() == 1; }));
  log.stop();
  EXPECT_TRUE(recording.saveDialog.arguments().empty()) << "a dialog was opened";
  std::vector<fs::path> saved = moviesIn(folder_);
  ASSERT_EQ(saved.size(), 1u) << log.all();
  EXPECT_EQ(log.count("The recording was stopped while the program stops: saved the recording to " +
                      saved[0].string()),
            1u)
      << log.all();
  fs::remove(saved[0]);
}

// Where the temporary folder is on another file system, the saved movie is copied off the main
// thread: while the copy waits (its open held), the window takes keys (Ctrl+F to full screen
// and back) and a stop waits; once the copy ends the stop is carried out. A copy that fails
// after it has written a part of the movie (the disk full: here the process's file size
// limit, half the movie's size) leaves nothing at the chosen name, not even that part, and
// the lines say where the movie is; no error dialog opens, since a stop stands.
TEST_F(KyrRecordingSaveTest, AMovieCopiedToAnotherFileSystemIsCopiedOffTheMainThread) {
  namespace fs = std::filesystem;
  const FolderApart apart("-copy");
  const fs::path &temporary = apart.path;
  if (!apart.apart())
    GTEST_SKIP() << apart.lacking();
  struct Case {
    const char *what;
    bool dialog, copies;
  } cases[] = {{"through the file dialog", true, true},
               {"without zenity", false, true},
               {"a copy that fails", true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "copied.mov";
    const kyrtest::SaveAsking asking(c.dialog, chosen.string());
    {
      ScopedVariable recordHere("TMPDIR", temporary.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    // The hold is in place before the recording stops: without a dialog the copy begins at once.
    ASSERT_EQ(moviesIn(temporary).size(), 1u);
    const fs::path recording = moviesIn(temporary).front();
    OpenHold hold(recording.string());
    if (!hold.works()) {
      windowA->toggleRecording();
      GTEST_SKIP() << "machine lacks: fanotify's permission events";
    }
    KyrTestLogCapture log;
    CountedStops stops;
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return hold.holding(); })) << "the copy did not begin";

    tapKey(KEY_F, {KEY_LEFTCTRL});
    EXPECT_TRUE(pumpUntil([] { return windowA->isFullScreen(); }));
    tapKey(KEY_F, {KEY_LEFTCTRL});
    EXPECT_TRUE(pumpUntil([&] { return !windowA->isFullScreen() && geometryOf(windowA) == placed_; }));
    EXPECT_TRUE(hold.holding()) << "the main thread was caught in the copy";
    KyrEventLoop_requestTermination();
    bool queuedAfter = false;
    dispatch_async(dispatch_get_main_queue(), [&] { queuedAfter = true; });
    EXPECT_TRUE(pumpUntil([&] { return queuedAfter; }));
    EXPECT_EQ(stops.count(), 0) << "the stop did not wait for the copy";

    // The copy fails once it has written half the movie.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    sighandler_t signalBefore = signal(SIGXFSZ, SIG_IGN);
    if (!c.copies) {
      struct rlimit full = before;
      full.rlim_cur = static_cast<rlim_t>(fs::file_size(recording) / 2);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    hold.answer(true);
    EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; })) << "the stop that waited was not carried out";
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, signalBefore);
    log.stop();
    std::vector<fs::path> saved = moviesIn(folder_);
    for (const auto &entry : fs::directory_iterator(folder_))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a part-copy was left: " << entry.path();
    if (c.copies) {
      ASSERT_EQ(saved.size(), 1u);
      if (c.dialog) {
        EXPECT_EQ(saved[0], chosen);
      }
      EXPECT_FALSE(fs::exists(recording));
      EXPECT_EQ(log.count("Saved the recording to " + saved[0].string()), 1u) << log.all();
      fs::remove(saved[0]);
    } else {
      EXPECT_TRUE(saved.empty()) << "something was left in the folder";
      EXPECT_FALSE(fs::exists(chosen)) << "a part of the movie was left at the chosen name";
      EXPECT_TRUE(fs::exists(recording)) << "the recording was lost";
      // A stop stands: no error dialog; one line says that the save failed and where the stop's
      // placing, which moves nothing across file systems, leaves the recording.
      EXPECT_EQ(log.count("Error: Couldn't move the recording to " + chosen.string() + " ("), 1u) << log.all();
      EXPECT_EQ(log.count("while the program stops: the recording is at " + recording.string() + " (not moved to "), 1u)
          << log.all();
      EXPECT_EQ(log.count("stays at"), 0u) << log.all();
      EXPECT_NE(asking.saveDialog->arguments().at(0), "--error") << "an error dialog opened while the program stops";
    }
  }
}

// A save that does not end (its copy caught in a file system that does not answer: here the
// recording's open held) holds a stop only for its bound: then the stop goes on in order, the
// part-copy is removed and one line says where the movie stays, where it was recorded.
TEST_F(KyrRecordingSaveTest, ASaveThatDoesNotEndHoldsTheStopOnlyForItsBound) {
  namespace fs = std::filesystem;
  const FolderApart apart("-stuck");
  const fs::path &temporary = apart.path;
  if (!apart.apart())
    GTEST_SKIP() << apart.lacking();
  for (const Asking &c : askings) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = folder_ / "stuck.mov";
    // Where the movie was to go, as far as the test knows it: without a dialog the time names it.
    const std::string savedTo = c.dialog ? chosen.string() : (folder_ / programName()).string() + " ";
    const std::string partBegins = "." + (c.dialog ? chosen.filename().string() + "." : programName() + " ");
    const kyrtest::SaveAsking asking(c.dialog, chosen.string());
    // The recordings of the cases before stay where they were recorded.
    const std::vector<fs::path> before = moviesIn(temporary);
    {
      ScopedVariable recordHere("TMPDIR", temporary.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    fs::path recording;
    for (const fs::path &movie : moviesIn(temporary))
      if (std::find(before.begin(), before.end(), movie) == before.end())
        recording = movie;
    if (recording.empty())
      windowA->toggleRecording();
    ASSERT_FALSE(recording.empty());
    // Held far longer than the save's bound: the copy never ends while the test looks.
    OpenHold hold(recording.string(), 120);
    if (!hold.works()) {
      windowA->toggleRecording();
      GTEST_SKIP() << "machine lacks: fanotify's permission events";
    }
    auto partCopies = [&] {
      int found = 0;
      for (const auto &entry : fs::directory_iterator(folder_))
        found += entry.path().filename().string().starts_with(partBegins);
      return found;
    };
    KyrTestLogCapture log;
    CountedStops stops;
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return hold.holding(); })) << "the copy did not begin";
    EXPECT_EQ(partCopies(), 1);

    KyrEventLoop_requestTermination();
    EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }, 60)) << "the stop waited for the save past its bound";
    EXPECT_TRUE(hold.holding()) << "the copy ended: the test shows nothing";
    log.stop();
    EXPECT_EQ(log.count("The stop waits for the save of the recording at " + recording.string() + " to " + savedTo),
              1u)
        << log.all();
    EXPECT_EQ(log.count("the recording stays at " + recording.string()), 1u) << log.all();
    EXPECT_TRUE(pumpUntil([&] { return partCopies() == 0; })) << "the part-copy was left";
    EXPECT_TRUE(fs::exists(recording)) << "the recording was lost";
    EXPECT_TRUE(moviesIn(folder_).empty());
    EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
    hold.answer(true);
  }
}

// A movie saved where a file of its name is (a recording saved in the same second) gets a
// name of its own beside it, "<name> 2.mov": without a dialog, copied across file systems,
// and placed by the stop.
TEST_F(KyrRecordingSaveTest, ASaveBesideAFileOfTheSameNameKeepsBoth) {
  namespace fs = std::filesystem;
  const FolderApart beside("-beside");
  const fs::path &across = beside.path;
  ScopedVariable noZenity("PATH", "/nonexistent");
  struct Case {
    const char *what;
    const char *recordIn;  // TMPDIR; NULL: as it is
    bool byTheStop;
  } cases[] = {{"a save without zenity", nullptr, false},
               {"a copy across file systems", across.c_str(), false},
               {"the stop's placing", nullptr, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const kyrtest::EarlierRecordings earlier(folder_);
    {
      std::optional<ScopedVariable> recordHere;
      if (c.recordIn)
        recordHere.emplace("TMPDIR", c.recordIn);
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    KyrTestLogCapture log;
    if (c.byTheStop) {
      CountedStops stops;
      KyrEventLoop_requestTermination();
      EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }));
    } else {
      windowA->toggleRecording();
      EXPECT_TRUE(pumpUntil([&] { return log.contains("Saved the recording to "); })) << log.all();
    }
    log.stop();
    const std::vector<fs::path> added = earlier.othersIn(folder_);
    earlier.expectKeptThenRemove();
    ASSERT_EQ(added.size(), 1u) << log.all();
    EXPECT_TRUE(added[0].filename().string().ends_with(" 2.mov")) << added[0];
    EXPECT_GT(fs::file_size(added[0]), 0u);
    EXPECT_EQ(log.count(added[0].string()), 1u) << log.all();
    fs::remove(added[0]);
  }
}

// A recording that can't be moved where the save dialog says (a folder that isn't there) is
// kept where it was recorded, and an error dialog says so, its text as markup.
TEST_F(KyrRecordingSaveTest, ARecordingThatCantBeSavedStaysAndAnErrorDialogSaysWhere) {
  namespace fs = std::filesystem;
  const fs::path chosen = folder_ / "missing" / "take <1> & 2.mov";
  kyrtest::StandInZenity dialogs(chosen.string());
  windowA->toggleRecording();
  ASSERT_NE(windowA->recorder(), nullptr);
  windowA->toggleRecording();
  ASSERT_EQ(windowA->recorder(), nullptr);
  // The dialogs run off the main thread: the save dialog, then the error dialog.
  ASSERT_TRUE(pumpUntil([&] {
    std::vector<std::string> last = dialogs.arguments();
    return !last.empty() && last[0] == "--error" && dialogs.answered();
  }));

  const std::vector<std::string> arguments = dialogs.arguments();  // the last dialog's
  ASSERT_EQ(arguments.size(), 3u) << ::testing::PrintToString(arguments);
  EXPECT_EQ(arguments[0], "--error");
  EXPECT_EQ(arguments[1], "--title=Save Movie");
  const std::string said = "--text=The movie couldn't be saved to " + (folder_ / "missing").string() +
                           "/take &lt;1&gt; &amp; 2.mov (No such file or directory). It is kept at ";
  ASSERT_EQ(arguments[2].compare(0, said.size(), said), 0) << arguments[2];
  ASSERT_EQ(arguments[2].back(), '.') << arguments[2];
  const fs::path kept = arguments[2].substr(said.size(), arguments[2].size() - said.size() - 1);
  EXPECT_EQ(kept.extension(), ".mov");
  ASSERT_TRUE(fs::exists(kept)) << "the recording was lost: " << kept;
  EXPECT_GT(fs::file_size(kept), 0u);
  fs::remove(kept);
}

// A dialog nobody answers holds a stop for the save's bound at most: then it is closed (its
// process ended) and the recording is placed as the stop places recordings, into the working
// folder, and one line names it there, whole. The save dialog, and the error dialog of a save
// that failed, both open when the stop is asked for.
TEST_F(KyrRecordingSaveTest, AStopClosesADialogNobodyAnswersAndPlacesTheRecording) {
  namespace fs = std::filesystem;
  const FolderBeside recordings("-unanswered");
  // Every dialog waits; the first, once let go, answers a folder that isn't there.
  const fs::path chosen = folder_ / "missing" / "failed.mov";
  kyrtest::StandInZenity dialogs(chosen.string(), 60);
  struct Case {
    const char *what;
    const char *said;
    fs::path recording;
    long dialog;
    std::shared_ptr<kyrtest::KeptRecording> kept;
  } cases[] = {{"the error dialog", "The program stopped while the save's error dialog was open: ", {}, 0, {}},
               {"the save dialog", "The program stopped while the save dialog was open: ", {}, 0, {}}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      ScopedVariable recordHere("TMPDIR", recordings.path.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    c.recording = newestMovieIn(recordings.path);
    c.kept = std::make_shared<kyrtest::KeptRecording>(c.recording);
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] {
      std::vector<std::string> last = dialogs.arguments();
      return !last.empty() && last[0] == "--file-selection" && dialogs.holding();
    })) << "no save dialog";
    if (&c == &cases[0]) {
      ASSERT_TRUE(pumpUntil([&] { return dialogs.release(); }));
      ASSERT_TRUE(pumpUntil([&] {
        std::vector<std::string> last = dialogs.arguments();
        return !last.empty() && last[0] == "--error" && dialogs.holding();
      })) << "no error dialog";
    }
    ASSERT_TRUE(pumpUntil([&] { return dialogs.lastRun() > 0 && dialogs.lastRun() != cases[0].dialog; }));
    c.dialog = dialogs.lastRun();
  }
  KyrTestLogCapture log;
  CountedStops stops;
  KyrEventLoop_requestTermination();
  // The stop's grace and the save's bound.
  EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }, 10)) << "a dialog held the stop past the save's bound";
  log.stop();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(pumpUntil([&] { return !kyrtest::StandInZenity::running(c.dialog); })) << "the dialog was left open";
    const std::string line = c.said + std::string("saved the recording to ");
    ASSERT_EQ(log.count(line), 1u) << log.all();
    std::vector<std::string> lines = log.lines();
    const std::string said = *std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.find(line) != std::string::npos;
    });
    std::string path = said.substr(said.find(line) + line.size());
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
      path.pop_back();
    const fs::path saved = path;
    EXPECT_EQ(saved.parent_path(), folder_);
    EXPECT_TRUE(saved.filename().string().starts_with(programName() + " ")) << saved;
    c.kept->expectWholeAt(saved);
    EXPECT_FALSE(fs::exists(c.recording)) << "the recording stayed in the temporary folder";
    fs::remove(saved);
  }
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
}

// Where the file system takes no rename flags (RENAME_NOREPLACE fails with EINVAL) and links
// succeed, are refused or the name is taken, a recording still lands, never over an earlier
// file (then "<name> 2.mov"), whole and with its permissions, at the place its line names,
// and no hidden part is left: saved without a dialog, copied across file systems and placed
// by the stop.
TEST_F(KyrRecordingSaveTest, APlacingWhereRenameFlagsOrLinksAreRefusedLandsBesideEarlierFiles) {
  namespace fs = std::filesystem;
  const FolderApart apartFolder("-share");
  const FolderBeside besideFolder("-share");
  struct Share {
    const char *what;
    int linkError;  // 0: link as it is
    bool nameTaken;
  } shares[] = {{"a link succeeds", 0, false},
                {"a link finds the name taken", 0, true},
                {"links are not offered (ENOSYS)", ENOSYS, true},
                {"links are refused (EPERM)", EPERM, true}};
  struct Way {
    const char *what;
    bool across, byTheStop;
  } ways[] = {{"a save without the dialog", false, false},
              {"a copy across file systems", true, false},
              {"the stop's placing", false, true}};
  bool acrossLeftOut = false;
  for (const Share &share : shares)
    for (const Way &way : ways) {
      SCOPED_TRACE(std::string(share.what) + ", " + way.what);
      if (way.across && !apartFolder.apart()) {
        acrossLeftOut = true;  // said once the other rows have run
        continue;
      }
      // The names the save may take, each taken by an earlier recording.
      std::optional<kyrtest::EarlierRecordings> earlier;
      if (share.nameTaken)
        earlier.emplace(folder_);
      const fs::path &recordIn = way.across ? apartFolder.path : besideFolder.path;
      {
        ScopedVariable recordHere("TMPDIR", recordIn.c_str());
        windowA->toggleRecording();
      }
      ASSERT_NE(windowA->recorder(), nullptr);
      const fs::path recording = newestMovieIn(recordIn);
      const kyrtest::KeptRecording kept(recording);
      const fs::perms recorded = fs::status(recording).permissions();
      KyrTestLogCapture log;
      std::optional<ScopedVariable> noZenity;
      noZenity.emplace("PATH", "/nonexistent");
      KyrPlacingCalls_setShare(true, share.linkError);
      KyrPlacingCalls_noteSyncsAndRemovals(true);
      if (way.byTheStop) {
        CountedStops stops;
        KyrEventLoop_requestTermination();
        EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }));
      } else {
        windowA->toggleRecording();
        EXPECT_TRUE(pumpUntil([&] { return log.contains("Saved the recording to ") || log.contains("Error: "); }))
            << log.all();
      }
      KyrPlacingCalls_setShare(false, 0);
      const std::vector<std::string> calls = KyrPlacingCalls_syncsAndRemovals();
      KyrPlacingCalls_noteSyncsAndRemovals(false);
      noZenity.reset();
      log.stop();
      const std::vector<fs::path> added = earlier ? earlier->othersIn(folder_) : moviesIn(folder_);
      if (earlier)
        earlier->expectKeptThenRemove();
      for (const auto &entry : fs::directory_iterator(folder_))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden part was left: " << entry.path();
      ASSERT_EQ(added.size(), 1u) << log.all();
      EXPECT_EQ(added[0].filename().string().ends_with(" 2.mov"), share.nameTaken) << added[0];
      EXPECT_EQ(log.count(added[0].string()), 1u) << log.all();
      kept.expectWholeAt(added[0]);
      EXPECT_EQ(fs::status(added[0]).permissions(), recorded) << "its permissions changed: " << added[0];
      EXPECT_FALSE(fs::exists(recording)) << "the recording stayed in the temporary folder";
      if (way.across) {
        // The copy (synced under its hidden name, before its rename), and the folder that names
        // it, are on the disk before the recording goes.
        auto at = [&calls](const std::string &call) {
          return std::find_if(calls.begin(), calls.end(), [&](const std::string &made) {
                   return made.starts_with(call);
                 }) - calls.begin();
        };
        const auto removed = at("remove " + recording.string());
        EXPECT_LT(removed, calls.size()) << ::testing::PrintToString(calls);
        EXPECT_LT(at("sync " + (folder_ / ".").string()), removed) << ::testing::PrintToString(calls);
        EXPECT_LT(std::find(calls.begin(), calls.end(), "sync " + folder_.string()) - calls.begin(), removed)
            << ::testing::PrintToString(calls);
      }
      fs::remove(added[0]);
    }
  if (acrossLeftOut)
    GTEST_SKIP() << "machine lacks: a file system apart from the working folder's (the copies across file systems "
                    "did not run): " << apartFolder.path << " is on it";
}

// A save given up by the stop while it copies (the recording's open held) or while it renames
// its copy into place (the rename held): once the stop has run, nothing hidden or partial is
// left where the movie was to go, even where removing the part takes a while, and the one line
// about the recording, that it stays where it was recorded, is still true once the held call
// returns. A move of the recording itself that the stop gave up and that still ends says where
// the movie is then.
TEST_F(KyrRecordingSaveTest, ASaveGivenUpInAnyPhaseLeavesNothingAtItsDestination) {
  namespace fs = std::filesystem;
  const FolderApart apart("-given-up");
  const FolderBeside beside("-given-up");
  if (!apart.apart())
    GTEST_SKIP() << apart.lacking();
  ScopedVariable noZenity("PATH", "/nonexistent");
  const std::string hidden = (folder_ / ".").string();
  auto leftAtTheDestination = [&] {
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(folder_))
      left.push_back(entry.path().filename().string());
    return left;
  };
  // One save of each, all waiting at once, given up by one stop.
  struct Case {
    const char *what;
    bool moving;      // recorded beside the working folder: the save is one rename
    bool renaming;
    bool plainShare;  // no rename flags, no links: the rename goes over an empty file that took the name
    fs::path recording;
  } cases[] = {{"while it moves the recording", true, true, false, {}},
               {"while it copies", false, false, false, {}},
               {"while it renames its copy into place", false, true, false, {}},
               {"while it renames its copy over the name it took", false, true, true, {}}};
  KyrPlacingCalls_hold(KyrPlacingCall::rename, hidden);
  KyrPlacingCalls_hold(KyrPlacingCall::rename, (beside.path / "").string());
  KyrPlacingCalls_slowRemovalsOf(hidden);
  std::optional<OpenHold> openHeld;
  KyrTestLogCapture log;
  int renamesHeld = 0;
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path &recordIn = c.moving ? beside.path : apart.path;
    {
      ScopedVariable recordHere("TMPDIR", recordIn.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    c.recording = newestMovieIn(recordIn);
    if (!c.renaming) {
      openHeld.emplace(c.recording.string(), 120);
      if (!openHeld->works()) {
        windowA->toggleRecording();
        KyrPlacingCalls_releaseAll();
        KyrPlacingCalls_slowRemovalsOf("");
        GTEST_SKIP() << "machine lacks: fanotify's permission events";
      }
    }
    // A rename held already waits on, whatever the share says from now on.
    KyrPlacingCalls_setShare(c.plainShare, c.plainShare ? EPERM : 0);
    windowA->toggleRecording();
    renamesHeld += c.renaming;
    ASSERT_TRUE(pumpUntil([&] { return c.renaming ? KyrPlacingCalls_held(KyrPlacingCall::rename) == renamesHeld : openHeld->holding(); }))
        << "the save did not reach the held call";
  }
  std::vector<std::string> atTheStop;
  CountedStops stops([&] { atTheStop = leftAtTheDestination(); });
  KyrEventLoop_requestTermination();
  EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }, 30));
  EXPECT_TRUE(atTheStop.empty()) << "left where the movies were to go when the stop ran: "
                                 << ::testing::PrintToString(atTheStop);
  // The held calls return: they change nothing that the lines said.
  KyrPlacingCalls_releaseAll();
  openHeld->answer(true);
  EXPECT_TRUE(pumpUntil([&] { return KyrPlacingCalls_held(KyrPlacingCall::rename) == 0; }));
  EXPECT_TRUE(pumpUntil([&] { return log.contains("has ended after all"); })) << log.all();
  KyrDispatch_drainMainQueue(0.2);
  KyrPlacingCalls_slowRemovalsOf("");
  KyrPlacingCalls_setShare(false, 0);
  log.stop();
  // Only the moved recording, where its last line says.
  const std::vector<fs::path> moved = moviesIn(folder_);
  EXPECT_EQ(leftAtTheDestination().size(), 1u) << ::testing::PrintToString(leftAtTheDestination());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(log.count("The move of the recording that the stop gave up has ended after all: the recording is at " +
                      moved[0].string() + ", no longer at " + cases[0].recording.string()),
            1u)
      << log.all();
  EXPECT_FALSE(fs::exists(cases[0].recording));
  fs::remove(moved[0]);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(log.count("the recording stays at " + c.recording.string() +
                        (c.moving ? " (unless the move it waits for still ends)." : ".")),
              1u)
        << log.all();
    if (c.moving)
      continue;
    EXPECT_TRUE(fs::exists(c.recording)) << "the recording was lost";
    EXPECT_EQ(log.count(c.recording.string()), 2u) << log.all();  // the stop's wait, and where it stays
  }
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
}

// The child of a forced end's test: records a window, its temporary folder `temporary`, runs
// `beforeTheStop` and asks for the stop, with a grace of half a second; the main thread then
// serves its queue (`serving`) or never takes the request. Ends with status 9 when the grace
// did not end it within 20 s.
[[noreturn]] void recordThenStop(const std::filesystem::path &temporary, bool serving,
                                 const std::function<void()> &beforeTheStop = nullptr) {
  setenv("TMPDIR", temporary.c_str(), 1);
  KyrDispatch_setMainThread();
  if (!KyrWindowSystem_init())
    _exit(8);
  KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({100, 120, 320, 240});
  window->toggleRecording();
  if (!window->recorder())
    _exit(7);
  if (beforeTheStop)
    beforeTheStop();
  KyrEventLoop_setTerminationGrace(0.5);
  KyrEventLoop_requestTermination();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (serving)
      KyrDispatch_drainMainQueue(0.05);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  _exit(9);
}

// A save that a stop gave up, or that failed while a stop stood, in each way its folder could
// leave a file at the destination that no line names, or a line that is no longer true: the
// part's rename wins against its removal (the rename made, its answer late); the making of the
// part answers late (made, its answer held); the removal of the part waits past its bound after
// an empty file of the program's own took the movie's name for the rename (a share without
// rename flags and links); the copy is in place, and its folder's sync does not answer; a save
// into a folder that isn't there fails once the stop is asked for, and the stop places the
// recording. When the stop runs (the process may end then) and
// again once every held call has returned, a line says of each file at the destination that it
// is (or may be) there, and each line that says where the recording is, or stays, names a file
// that is there.
TEST_F(KyrRecordingSaveTest, EachLineOfASaveGivenUpIsTrueAtTheEnd) {
  namespace fs = std::filesystem;
  const FolderApart apart("-at-the-end");
  const FolderBeside beside("-at-the-end");
  if (!apart.apart())
    GTEST_SKIP() << "machine lacks: a file system apart from the working folder's: " << apart.path << " is on it";
  const std::string hidden = (folder_ / ".").string();
  // How a line says that a file is, or may be, at a place (not where a save was to go).
  static const char *const namings[] = {"is at ", "stays at ", "copy at ", "aved the recording to "};
  // However a row ends, no call stays held for the tests after it.
  struct LetGo {
    ~LetGo() {
      KyrPlacingCalls_releaseAll();
      KyrPlacingCalls_setShare(false, 0);
    }
  } letGo;
  // What is wrong at the destination with these lines: a file that no line says is (or may be)
  // there, or a place where a line says the recording is that holds no file.
  auto untrue = [&](const std::vector<std::string> &lines) {
    std::vector<std::string> wrong;
    for (const auto &entry : fs::directory_iterator(folder_)) {
      const std::string there = entry.path().string();
      if (std::none_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return std::any_of(std::begin(namings), std::end(namings),
                               [&](const char *naming) { return line.find(naming + there) != std::string::npos; });
          }))
        wrong.push_back("unnamed: " + there);
    }
    static const std::regex where("(stays|is) at (/.*?\\.mov)");
    for (const std::string &line : lines)
      for (std::sregex_iterator said(line.begin(), line.end(), where), end; said != end; ++said)
        if (!fs::exists((*said)[2].str()))
          wrong.push_back("not there: " + line);
    return wrong;
  };
  enum class Row { renameWins, makingAnswersLate, removalTimesOut, syncHeld, failsAsTheStopWaits };
  struct Case {
    const char *what;
    Row row;
  } cases[] = {{"the part's rename wins against its removal", Row::renameWins},
               {"the part's making answers late", Row::makingAnswersLate},
               {"the removal times out after a name was taken for the rename", Row::removalTimesOut},
               {"the copy is in place, its folder's sync held", Row::syncHeld},
               {"the save fails while a stop waits for it", Row::failsAsTheStopWaits}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool fails = c.row == Row::failsAsTheStopWaits;
    const kyrtest::SaveAsking asking(fails, (folder_ / "missing" / "failed.mov").string());
    const fs::path &recordIn = fails ? beside.path : apart.path;
    {
      ScopedVariable recordHere("TMPDIR", recordIn.c_str());
      windowA->toggleRecording();
    }
    ASSERT_NE(windowA->recorder(), nullptr);
    const fs::path recording = newestMovieIn(recordIn);
    KyrPlacingCall waitsIn = KyrPlacingCall::rename;
    switch (c.row) {
      case Row::renameWins:
        KyrPlacingCalls_hold(waitsIn = KyrPlacingCall::renameAnswer, hidden);
        break;
      case Row::makingAnswersLate:
        KyrPlacingCalls_hold(waitsIn = KyrPlacingCall::making, hidden);
        break;
      case Row::removalTimesOut:
        KyrPlacingCalls_setShare(true, EPERM);
        KyrPlacingCalls_hold(KyrPlacingCall::removal, hidden);
        KyrPlacingCalls_hold(KyrPlacingCall::rename, hidden);
        break;
      case Row::syncHeld:
        KyrPlacingCalls_hold(waitsIn = KyrPlacingCall::sync, folder_.string());
        break;
      case Row::failsAsTheStopWaits:
        KyrPlacingCalls_hold(KyrPlacingCall::rename, recording.string());
        break;
    }
    KyrTestLogCapture log;
    std::vector<std::string> wrongAtTheStop;
    CountedStops stops([&] { wrongAtTheStop = untrue(log.lines()); });
    windowA->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return KyrPlacingCalls_held(waitsIn) == 1; })) << "the save did not reach the held call";
    KyrEventLoop_requestTermination();
    if (fails)
      KyrPlacingCalls_release(KyrPlacingCall::rename);
    EXPECT_TRUE(pumpUntil([&] { return stops.count() == 1; }, 30));
    EXPECT_TRUE(wrongAtTheStop.empty()) << "when the stop ran: " << ::testing::PrintToString(wrongAtTheStop)
                                        << log.all();
    // The held calls return; the removals first, as a share that answers again would.
    KyrPlacingCalls_release(KyrPlacingCall::removal);
    EXPECT_TRUE(pumpUntil([] { return KyrPlacingCalls_held(KyrPlacingCall::removal) == 0; }));
    KyrPlacingCalls_releaseAll();
    KyrPlacingCalls_setShare(false, 0);
    std::vector<std::string> wrong;
    EXPECT_TRUE(pumpUntil([&] {
      wrong = untrue(log.lines());
      return wrong.empty();
    })) << "once every call returned: " << ::testing::PrintToString(wrong) << log.all();
    log.stop();
    for (const auto &entry : fs::directory_iterator(folder_))
      fs::remove(entry.path());
  }
}

// A stop that is cut short after its grace (here the main thread never takes the request, so
// the recording is not finished) names the recording it leaves, where it is, and says what
// the stop waited for.
TEST(KyrRecordingAtAForcedEnd, TheLineNamesTheRecordingLeftBehind) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  namespace fs = std::filesystem;
  // The child runs this test again from its start: it takes the parent's folder.
  const char *given = getenv("HALCYRA_TEST_FORCED_END_FOLDER");
  const fs::path temporary =
      given ? fs::path(given) : fs::temp_directory_path() / ("KyrRecordingAtAForcedEnd-" + std::to_string(getpid()));
  fs::create_directories(temporary);
  setenv("HALCYRA_TEST_FORCED_END_FOLDER", temporary.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      recordThenStop(temporary, false),
      ::testing::ExitedWithCode(0),
      "it waited for the main thread, which had not taken the request.*ending without an orderly stop.*"
      "The program ended while the recording at " + temporary.string() + "/[-0-9A-F]+\\.mov was still being recorded");
  unsetenv("HALCYRA_TEST_FORCED_END_FOLDER");
  fs::remove_all(temporary);
}

// A stop whose placing of a running recording does not end (the working folder on a share
// that died) is cut short after its grace, and its line names the recording and where it was
// being moved.
TEST(KyrRecordingAtAForcedEnd, TheLineNamesTheRecordingTheStopWasMoving) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  const char *stallfs = getenv("HALCYRA_E2E_STALLFS");
  ASSERT_NE(stallfs, nullptr) << "run through ctest (HALCYRA_E2E_STALLFS: the stalling share)";
  if (access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "machine lacks: a FUSE device (/dev/fuse)";
  namespace fs = std::filesystem;
  // The child runs this test again from its start: it takes the parent's share.
  const char *given = getenv("HALCYRA_TEST_DEAD_SHARE");
  const fs::path base =
      given ? fs::path(given) : fs::temp_directory_path() / ("KyrRecordingAtAForcedEndShare-" + std::to_string(getpid()));
  const fs::path share = base / "share", working = share / "working", rules = base / "rules";
  const fs::path temporary = base / "temporary";
  pid_t daemon = 0;
  if (!given) {
    fs::create_directories(base / "source" / "working");
    fs::create_directories(share);
    fs::create_directories(temporary);
    std::ofstream(rules).flush();
    std::string source = (base / "source").string(), rulesPath = rules.string(), mount = share.string();
    // The rename that waits fails after the cap: the forced end's process ends then.
    const char *argv[] = {stallfs, "--cap", "10", source.c_str(), rulesPath.c_str(), mount.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&daemon, stallfs, nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(working) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setenv("HALCYRA_TEST_DEAD_SHARE", base.c_str(), 1);
  }
  // Unmounted and removed however the parent's test ends.
  auto unmount = [&] {
    std::ofstream(rules).flush();
    std::string command = "fusermount3 -u -z '" + share.string() + "' 2>/dev/null";
    if (system(command.c_str()) != 0) {
      // Not mounted: nothing to do.
    }
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
    unsetenv("HALCYRA_TEST_DEAD_SHARE");
    fs::remove_all(base);
  };
  std::unique_ptr<decltype(unmount), void (*)(decltype(unmount) *)> unmountAtEnd(&unmount, [](decltype(unmount) *u) { (*u)(); });
  if (!fs::exists(working))
    GTEST_SKIP() << "machine lacks: a FUSE mount of its own (the stalling share was not mounted)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (chdir(working.c_str()) != 0)
          _exit(6);
        recordThenStop(temporary, true, [&] { std::ofstream(rules) << "dead all\n"; });
      },
      ::testing::ExitedWithCode(0),
      "ending without an orderly stop.*The program ended while the recording at " + temporary.string() +
          "/[-0-9A-F]+\\.mov was being moved to " + working.string() + "/");
}

// The child of the next test, run from a program file of an awkward name: records a window
// and stops, which asks where to save the movie. Disabled: only that test runs it.
TEST(KyrMovieSaveDialog, DISABLED_RecordsAndAsksWhereToSave) {
  ASSERT_NE(getenv("HALCYRA_TEST_SAVE_DIALOG"), nullptr) << "run by TheProgramsNameReachesTheDialogAsOneArgument";
  KyrDispatch_setMainThread();
  ASSERT_TRUE(KyrWindowSystem_init());
  KyrGraphicsWindow *window = kyrtest::makeGraphicsWindow({100, 120, 320, 240});
  ASSERT_NE(window, nullptr);
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  window->toggleRecording();
  EXPECT_EQ(window->recorder(), nullptr);
  // Termination is held off until the movie is where the dialog says.
  EXPECT_TRUE(pumpUntil([] { return !KyrEventLoop_isTerminationDisabled(); }));
}

// A program whose name has a quote, a command substitution and blanks: the save dialog gets
// the proposed file name as one argument, nothing in it is run, and the movie is moved to the
// path the dialog answers.
TEST(KyrMovieSaveDialog, TheProgramsNameReachesTheDialogAsOneArgument) {
  ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("KyrMovieSaveDialog-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string name = "Movie's $(touch ran) 'take";
  fs::path program = folder / name;
  fs::copy_file("/proc/self/exe", program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path answer = folder / "saved.mov";
  kyrtest::StandInZenity saveDialog(answer.string());

  std::vector<std::string> environment{"HALCYRA_TEST_SAVE_DIALOG=1"};
  for (char **variable = environ; *variable; ++variable)
    environment.push_back(*variable);
  std::vector<char *> envp;
  for (std::string &variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string programPath = program.string();
  std::string filter = "--gtest_filter=KyrMovieSaveDialog.DISABLED_RecordsAndAsksWhereToSave";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char *argv[] = {programPath.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());  // where a command would run
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, programPath.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording child failed";

  const std::vector<std::string> expected{"--file-selection", "--save", "--confirm-overwrite",
                                          "--title=Save Movie", "--file-filter=*.mov",
                                          "--filename=" + name + ".mov"};
  EXPECT_EQ(saveDialog.arguments(), expected);
  EXPECT_FALSE(fs::exists(folder / "ran")) << "a command in the program's name was run";
  EXPECT_TRUE(fs::exists(answer)) << "the movie is not where the dialog said";
  fs::remove_all(folder);
}

}  // namespace
