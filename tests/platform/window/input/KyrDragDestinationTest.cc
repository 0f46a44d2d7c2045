// File drags onto a window of the layer from a test XDND source on the private X server:
// the phases with the file list from the moment the drag enters, a drop, drags that offer no
// readable file list, and a window that no longer takes drags.

#include "platform/window/KyrDragDestination.h"
#include "tests/platform/window/input/KyrInputTestSupport.h"
#include "tests/platform/window/input/KyrXdndSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kyrtest::pumpUntil;

int owner;

struct Phase {
  std::string name;
  KyrDragInfo info;
};

class KyrDragDestinationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(KyrWindowSystem_init());
    window = kyrtest::makeFocusedWindow({200, 150, 400, 300}, &owner);
  }

  void SetUp() override {
    ASSERT_TRUE(window);
    phases.clear();
    KyrDragHandlers handlers;
    handlers.entered = [this](const KyrDragInfo &info) { return record("entered", info); };
    handlers.updated = [this](const KyrDragInfo &info) { return record("updated", info); };
    handlers.exited = [this](const KyrDragInfo &info) { record("exited", info); };
    handlers.dropped = [this](const KyrDragInfo &info) { return record("dropped", info); };
    ASSERT_TRUE(KyrDragDestination_register(window, handlers));
  }

  void TearDown() override { KyrDragDestination_unregister(window); }

  /// Takes the drag when it has files.
  bool record(const char *name, const KyrDragInfo &info) {
    phases.push_back({name, info});
    return info.hasFileNames;
  }

  /// Runs the source's steps on a thread of their own while this (main) thread pumps.
  static void drag(const std::function<void(KyrXdndSource &)> &steps) {
    KyrXdndSource source;
    ASSERT_TRUE(source.isOpen());
    kyrtest::runOffMainThread([&] { steps(source); });
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const Phase &p : phases)
      result.push_back(p.name);
    return result;
  }

  static KyrPlatformWindow window;
  std::vector<Phase> phases;
};

KyrPlatformWindow KyrDragDestinationTest::window;

const char *twoFiles = "file:///tmp/my%20movie.mov\r\nfile:///tmp/other%20one.mp4\r\n";

TEST_F(KyrDragDestinationTest, phasesCarryTheFilesFromTheStart) {
  bool accepted = false, acceptedAgain = false;
  drag([&](KyrXdndSource &source) {
    source.offer({"text/uri-list", "text/plain"}, twoFiles);
    ASSERT_TRUE(source.enter(250, 200));
    accepted = source.position(250, 200);
    acceptedAgain = source.position(260, 210);
    source.leave();
  });
  ASSERT_TRUE(pumpUntil([&] { return phases.size() == 3; }, 10));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(acceptedAgain);
  EXPECT_EQ(names(), (std::vector<std::string>{"entered", "updated", "exited"}));
  for (const Phase &p : phases) {
    EXPECT_TRUE(p.info.hasFileNames) << p.name;
    EXPECT_EQ(p.info.fileNames, (std::vector<std::string>{"/tmp/my movie.mov", "/tmp/other one.mp4"}));
  }
  // Window-base points: x from the left, y up from the bottom of the 300-high content.
  EXPECT_EQ(phases[0].info.locationX, 50);
  EXPECT_EQ(phases[0].info.locationY, 250);
  EXPECT_EQ(phases[1].info.locationX, 60);
  EXPECT_EQ(phases[1].info.locationY, 240);
  // The drag left where it was last seen.
  EXPECT_EQ(phases[2].info.locationX, 60);
  EXPECT_EQ(phases[2].info.locationY, 240);
}

TEST_F(KyrDragDestinationTest, aDropIsTaken) {
  bool finished = false;
  drag([&](KyrXdndSource &source) {
    source.offer({"text/uri-list"}, twoFiles);
    ASSERT_TRUE(source.enter(300, 300));
    source.position(300, 300);
    finished = source.drop();
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(names(), (std::vector<std::string>{"entered", "dropped"}));
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[1].info.fileNames.size(), 2u);
}

TEST_F(KyrDragDestinationTest, dragsWithoutAReadableFileListComeWithoutFiles) {
  struct Case {
    const char *what;
    std::vector<std::string> types;
    std::string data;
    bool serve;
  } cases[] = {
      {"plain text", {"text/plain"}, "just words", true},
      {"no file URIs", {"text/uri-list"}, "http://example.com/a.mov\r\n", true},
      {"a source that never hands the list over", {"text/uri-list"}, twoFiles, false},
  };
  for (const Case &c : cases) {
    phases.clear();
    bool accepted = true, finished = true;
    drag([&](KyrXdndSource &source) {
      source.offer(c.types, c.data);
      source.serveData = c.serve;
      ASSERT_TRUE(source.enter(250, 200));
      accepted = source.position(250, 200);
      finished = source.drop();
    });
    EXPECT_FALSE(accepted) << c.what;
    EXPECT_FALSE(finished) << c.what;
    ASSERT_EQ(phases.size(), 2u) << c.what;
    EXPECT_FALSE(phases[0].info.hasFileNames) << c.what;
    EXPECT_TRUE(phases[0].info.fileNames.empty()) << c.what;
  }
}

TEST_F(KyrDragDestinationTest, anUnregisteredWindowTakesNoDrags) {
  KyrDragDestination_unregister(window);
  bool entered = true;
  drag([&](KyrXdndSource &source) {
    source.offer({"text/uri-list"}, twoFiles);
    entered = source.enter(250, 200);
  });
  EXPECT_FALSE(entered);
  EXPECT_TRUE(phases.empty());
}

}  // namespace
