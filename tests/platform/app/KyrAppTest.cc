// The application layer: main-thread work from any thread, the name, the menu model,
// termination control and the folders.

#include "platform/app/KyrApp.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the application layer on the test program's real main thread, which has to serve the
// event loop or main queue itself whenever a test depends on queued work. The main menu, the
// termination count, the environment and the current folder belong to the whole process, so a test
// that changes one puts it back before it ends. The one test that ends the program does so in a
// child process. Results differ in ownership: the name is a heap text that the caller frees, while
// the folder paths are borrowed.
TEST(AppTest, ExecuteOnMainThreadRunsOnTheMainThreadAndWaits) {
  constexpr int threadCount = 8;
  constexpr int callsPerThread = 50;
  std::atomic<int> offMainThread{0};
  std::atomic<int> notSeenAfterReturn{0};
  std::atomic<int> finishedThreads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&] {
      KyrApp_init(false);  // any thread, any number of times
      for (int i = 0; i < callsPerThread; ++i) {
        int written = 0;  // written by the block, read right after the call
        KyrApp_executeOnMainThread([&] {
          if (!KyrDispatch_isMainThread())
            ++offMainThread;
          written = i + 1;
        });
        // The block writes to a local of this thread through a reference, so the call may return
        // only once the block has finished. An early return would show here as 0 in place of i +
        // 1.
        if (written != i + 1)
          ++notSeenAfterReturn;
      }
      ++finishedThreads;
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // watchdog
  // The workers block until the main thread runs their blocks, 400 in all, so it has to keep
  // processing events here. Joining them first would deadlock.
  while (finishedThreads < threadCount && std::chrono::steady_clock::now() < deadline)
    KyrEventLoop_processEvent(0);
  // Checked before the joins, because joining a worker that still waits for the main thread would
  // never return.
  ASSERT_EQ(finishedThreads.load(), threadCount);
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(offMainThread.load(), 0);
  EXPECT_EQ(notSeenAfterReturn.load(), 0);
}

// On the main thread the block has to run inside the call: queueing it and waiting would block the
// very thread that should serve the queue. A null block is accepted too.
TEST(AppTest, ExecuteOnMainThreadRunsAtOnceOnTheMainThread) {
  bool ran = false;
  KyrApp_executeOnMainThread([&] { ran = true; });  // nobody serves the main queue here
  EXPECT_TRUE(ran);
  KyrApp_executeOnMainThread(nullptr);
}

TEST(AppTest, NameIsTheProgramsFileName) {
  char *name = KyrApp_getName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "KyrAppTest");
  char *again = KyrApp_getName();
  // Both texts are still allocated when compared, so a reused address can't make two separate
  // results look the same.
  EXPECT_NE(again, name);  // a new heap text each time
  free(name);
  free(again);
}

TEST(AppTest, MenuItemsAreInstalledAfterTheApplicationMenuAndRestored) {
  auto original = KyrApp_getMainMenu();
  ASSERT_NE(original, nullptr);
  // Before anything is installed, the menu has just the application item, whose submenu has just
  // Quit.
  ASSERT_EQ(original->items.size(), 1u);
  auto applicationItem = original->items[0];
  EXPECT_EQ(applicationItem->title, "KyrAppTest");
  ASSERT_NE(applicationItem->submenu, nullptr);
  ASSERT_EQ(applicationItem->submenu->items.size(), 1u);
  EXPECT_EQ(applicationItem->submenu->items[0]->title, "Quit KyrAppTest");
  EXPECT_EQ(applicationItem->submenu->items[0]->keyEquivalent, "q");

  int toggled = 0;
  auto fullScreen = KyrMenuItem_make("Enter Full Screen", [&] { ++toggled; }, "f");
  fullScreen->tag = 1001;
  auto view = KyrMenuItem_makeWithSubmenu("View", {fullScreen});
  view->tag = 1000;
  auto window = KyrMenuItem_makeWithSubmenu("Window", {KyrMenuItem_make("Zoom", nullptr)});

  // Installing builds a new menu, with the application item in front of the two given ones, and
  // returns the one it replaces. That one stays unchanged, so it can be put back at the end.
  auto previous = KyrApp_setMenuItems({view, window});
  EXPECT_EQ(previous, original);
  auto installed = KyrApp_getMainMenu();
  ASSERT_EQ(installed->items.size(), 3u);
  EXPECT_EQ(installed->items[0]->title, "KyrAppTest");
  EXPECT_EQ(installed->items[1], view);
  EXPECT_EQ(installed->items[2], window);

  // A window finds its item by tag and retitles it in place.
  auto found = installed->itemWithTag(1000)->submenu->itemWithTag(1001);
  ASSERT_EQ(found, fullScreen);
  found->title = "Exit Full Screen";
  // The menu shares the item objects instead of copying them, so a title changed through the found
  // pointer shows up in a freshly fetched menu.
  EXPECT_EQ(KyrApp_getMainMenu()->items[1]->submenu->items[0]->title, "Exit Full Screen");
  EXPECT_EQ(installed->itemWithTag(4242), nullptr);

  KyrApp_setMenu(nullptr);  // no menu to give back: nothing changes
  EXPECT_EQ(KyrApp_getMainMenu(), installed);
  KyrApp_setMenu(previous);
  EXPECT_EQ(KyrApp_getMainMenu(), original);
}

// The items with keys sit one level down, in the File and Window submenus, so the search has to
// descend from the top menu.
TEST(AppTest, KeyEquivalentsRunTheMatchingEnabledItem) {
  std::vector<std::string> ran;
  auto record = KyrMenuItem_make("Start Recording", [&] { ran.push_back("record"); }, "e",
                                 KyrMenuModifierCommand | KyrMenuModifierOption);
  // Without a modifier argument the item answers to Command alone, as the first case below shows.
  auto minimize = KyrMenuItem_make("Minimize", [&] { ran.push_back("minimize"); }, "m");
  auto zoom = KyrMenuItem_make("Zoom", [&] { ran.push_back("zoom"); });
  KyrMenu menu;
  menu.items = {KyrMenuItem_makeWithSubmenu("File", {record}), KyrMenuItem_makeWithSubmenu("Window", {minimize, zoom})};

  struct Case {
    const char *key;
    unsigned long modifiers;
    bool performed;
    const char *action;
  } cases[] = {
      {"m", KyrMenuModifierCommand, true, "minimize"},
      {"e", KyrMenuModifierCommand | KyrMenuModifierOption, true, "record"},
      {"e", KyrMenuModifierCommand, false, nullptr},  // modifiers must match
      {"m", KyrMenuModifierCommand | KyrMenuModifierShift, false, nullptr},
      {"", KyrMenuModifierCommand, false, nullptr},  // items without a key equivalent
      {"x", KyrMenuModifierCommand, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.modifiers));
    ran.clear();
    EXPECT_EQ(menu.performKeyEquivalent(c.key, c.modifiers), c.performed);
    if (c.action) {
      // Comparing the whole list proves that the action ran exactly once and that no other item's
      // action ran with it.
      EXPECT_EQ(ran, std::vector<std::string>{c.action});
    } else {
      EXPECT_TRUE(ran.empty());
    }
  }
  // The menu holds this same item, so disabling it takes effect at once: the key and modifiers
  // that ran it in the first case now find nothing to perform.
  minimize->enabled = false;
  ran.clear();
  EXPECT_FALSE(menu.performKeyEquivalent("m", KyrMenuModifierCommand));
  EXPECT_TRUE(ran.empty());
}

// Disabling is counted, not switched: two disables and one enable leave a count of 1, so
// termination is still off, and only the second enable brings it back to 0.
TEST(AppTest, TerminationControlNests) {
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
  KyrDisableTermination();
  KyrDisableTermination();
  KyrEnableTermination();
  EXPECT_TRUE(KyrEventLoop_isTerminationDisabled());
  KyrEnableTermination();
  EXPECT_FALSE(KyrEventLoop_isTerminationDisabled());
}

TEST(AppTest, FrameworkPathComesFromTheEnvironmentWithoutATrailingSlash) {
  // Two slashes at the end, so that removing just one of them would fail the comparison below.
  setenv("HALCYRA_FRAMEWORK_PATH", "/opt/halcyra-test/framework//", 1);
  const char *path = KyrGetFrameworkOrRunnerFrameworkPath();
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "/opt/halcyra-test/framework");
  EXPECT_EQ(KyrGetFrameworkOrRunnerFrameworkPath(), path);  // borrowed, the same each time
  unsetenv("HALCYRA_FRAMEWORK_PATH");
}

TEST(AppTest, WorkingDirectoryIsTheCurrentOneWithoutAProgramRuntimeAndStaysValid) {
  // With a null buffer, getcwd allocates the text itself, hence the free at the end.
  char *start = getcwd(nullptr, 0);
  const char *first = KyrGetWorkingDirectory();
  EXPECT_STREQ(first, start);
  ASSERT_EQ(chdir("/tmp"), 0);
  const char *moved = KyrGetWorkingDirectory();
  EXPECT_STREQ(moved, "/tmp");
  EXPECT_STREQ(first, start);  // an earlier result is still valid
  ASSERT_EQ(chdir(start), 0);
  // The same pointer comes back for the same folder, so results are kept per path, not written
  // into one shared buffer. That is what keeps `first` valid while the folder is /tmp.
  EXPECT_EQ(KyrGetWorkingDirectory(), first);
  free(start);
}

// The Quit shortcut's stop is bounded as a signal's is: a stop that never ends is cut short
// after the grace, with its line, and the exit actions (which take the windows off the
// screen) run.
TEST(AppTest, TheQuitShortcutsStopIsBoundedByTheGrace) {
  // The threadsafe style runs the test program afresh for the child instead of going on from a
  // bare fork, which matters in a process that has already used threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sets a grace of 0.5 s, triggers Quit and serves the main queue for up to 20 s. If
  // the grace doesn't end it by then, it leaves with code 9, which fails the expected 0. The
  // pattern also fixes the order: the log line first, then the exit action's output.
  EXPECT_EXIT(
      {
        KyrEventLoop_setTerminationGrace(0.5);
        KyrEventLoop_setTerminationHandler([] {});  // a stop that never ends
        KyrEventLoop_addExitAction([] { fprintf(stderr, "the windows were closed\n"); });
        std::shared_ptr<KyrMenuItem> quit = KyrApp_getMainMenu()->items[0]->submenu->items[0];
        quit->action();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
          KyrDispatch_drainMainQueue(0.05);
        _exit(9);
      },
      ::testing::ExitedWithCode(0), "ending without an orderly stop.*the windows were closed");
}

}  // namespace
