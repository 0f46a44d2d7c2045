// Receive File Drags on graphics windows, with drags from a test XDND source: the four
// triggers with both file URLs (spaces kept) and the position in graph coordinates, refusal
// of plain text, a drop that keeps its movies alone, only the window the node is attached
// to, moving to another window, and nothing after the trigger stop; Get Drag Values splits
// an event.

#include "node/kyr.ui/kyr.ui.drag.file2.h"
#include "node/kyr.ui/kyr.ui.get.drag.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/node/kyr.mouse/KyrGraphicsWindowInputSupport.h"
#include "tests/platform/window/input/KyrXdndSource.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrUrl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using kyrtest::pumpUntil;

struct Fired {
  std::string phase;
  KyrPoint2d position;
  std::vector<std::string> urls;
};
std::vector<Fired> fired;

void recordPhase(const char *phase, KyrDragEvent event) {
  Fired f{phase, event.position, {}};
  for (uint64_t i = 1; i <= KyrListGetCount_KyrUrl(event.urls); ++i)
    f.urls.push_back(KyrListGetValue_KyrUrl(event.urls, i));
  fired.push_back(f);
}
void onEntered(KyrDragEvent e) { recordPhase("entered", e); }
void onMovedTo(KyrDragEvent e) { recordPhase("movedTo", e); }
void onCompleted(KyrDragEvent e) { recordPhase("completed", e); }
void onExited(KyrDragEvent e) { recordPhase("exited", e); }

// A folder of the test's own with two movies named with spaces and a text file.
std::string folder;
std::string twoFiles;  // the two movies as a URI list

// Makes the folder (once per run of the suite); false when ffmpeg could not make the movie.
bool makeFiles() {
  char name[] = "/tmp/KyrDragNodeTest.XXXXXX";
  if (!mkdtemp(name))
    return false;
  folder = name;
  std::string movie = folder + "/my movie.mov";
  std::string command = "ffmpeg -loglevel error -nostdin -f lavfi -i color=c=red:s=32x32:r=10:d=0.3 "
                        "-c:v libx264 -pix_fmt yuv420p '" + movie + "'";
  if (system(command.c_str()) != 0)
    return false;
  std::filesystem::copy_file(movie, folder + "/other one.mp4");
  std::ofstream(folder + "/notes.txt") << "Not a movie.\n";
  // A sound file under a still cover picture, as music files come, and a pipe nobody writes.
  command = "ffmpeg -loglevel error -nostdin -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 "
            "-f lavfi -i color=green:size=32x32:duration=1 -frames:v 1 -map 0:a -map 1:v -c:a aac -c:v mjpeg "
            "-disposition:v:0 attached_pic '" + folder + "/cover.mp4'";
  if (system(command.c_str()) != 0 || mkfifo((folder + "/pipe.mp4").c_str(), 0600) != 0)
    return false;
  twoFiles = "file://" + folder + "/my%20movie.mov\r\nfile://" + folder + "/other%20one.mp4\r\n";
  return true;
}

class KyrDragNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(makeFiles()) << "no test movie";
    ASSERT_TRUE(KyrWindowSystem_init());
    windowB = kyrtest::makeGraphicsWindow({700, 150, 400, 300});
    windowA = kyrtest::makeGraphicsWindow({200, 150, 400, 300});
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

  void SetUp() override {
    ASSERT_TRUE(windowA && windowB);
    fired.clear();
  }

  /// A drag from (x, y) to a drop or a leave, run by the source on a thread of its own
  /// while this thread pumps; whether the target accepted the last position.
  static bool drag(int x, int y, bool drop, std::vector<std::string> types = {"text/uri-list"},
                   const std::string &data = twoFiles) {
    bool accepted = false;
    KyrXdndSource source;
    EXPECT_TRUE(source.isOpen());
    kyrtest::runOffMainThread([&] {
      source.offer(types, data);
      if (!source.enter(x, y))
        return;
      source.position(x, y);
      accepted = source.position(x + 10, y + 10);
      if (drop)
        source.drop();
      else
        source.leave();
    });
    return accepted;
  }

  static KyrRenderedLayers layersOf(void *window) {
    KyrRenderedLayers layers = KyrRenderedLayers_makeEmpty();
    KyrRetain(layers);
    if (window)
      KyrRenderedLayers_setWindow(layers, window);
    return layers;
  }

  std::vector<std::string> phases() const {
    std::vector<std::string> result;
    for (const Fired &f : fired)
      result.push_back(f.phase);
    return result;
  }

  static KyrGraphicsWindow *windowA, *windowB;
};

KyrGraphicsWindow *KyrDragNodeTest::windowA, *KyrDragNodeTest::windowB;

TEST_F(KyrDragNodeTest, firesItsFourTriggersOnItsWindowOnly) {
  KyrRenderedLayers noWindow = layersOf(nullptr), inA = layersOf(windowA), inB = layersOf(windowB);
  void *node = kyr_ui_drag_file2__nodeInstanceInit();
  KyrRetain(node);
  // Before its start, and with no window yet, nothing listens.
  kyr_ui_drag_file2__nodeInstanceTriggerStart(&node, noWindow, onEntered, onMovedTo, onCompleted, onExited);
  EXPECT_FALSE(drag(400, 300, false));
  EXPECT_TRUE(fired.empty());

  // The first event that names a window attaches the node.
  kyr_ui_drag_file2__nodeInstanceEvent(&node, inA, onEntered, onMovedTo, onCompleted, onExited);
  EXPECT_TRUE(drag(400, 300, false));
  ASSERT_TRUE(pumpUntil([] { return fired.size() == 3; }));
  EXPECT_EQ(phases(), (std::vector<std::string>{"entered", "movedTo", "exited"}));
  for (const Fired &f : fired) {
    // File URLs in the drag's order, escaped; their paths keep the spaces.
    ASSERT_EQ(f.urls.size(), 2u) << f.phase;
    const std::string paths[] = {folder + "/my movie.mov", folder + "/other one.mp4"};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(f.urls[i].compare(0, 5, "file:"), 0) << f.urls[i];
      EXPECT_EQ(f.urls[i].find(' '), std::string::npos) << f.urls[i];
      KyrText path = KyrUrl_getPosixPath(f.urls[i].c_str());
      KyrRetain(path);
      EXPECT_EQ(path, paths[i]);
      KyrRelease(path);
    }
  }
  // The centre of A is the origin of its graph coordinates.
  EXPECT_NEAR(fired[0].position.x, 0, 0.01);
  EXPECT_NEAR(fired[0].position.y, 0, 0.01);
  EXPECT_NEAR(fired[1].position.x, 20.0 / 399, 0.01);
  EXPECT_NEAR(fired[1].position.y, -20.0 / 400, 0.01);

  // A second drag is dropped.
  fired.clear();
  drag(400, 300, true);
  ASSERT_TRUE(pumpUntil([] { return fired.size() == 3; }));
  EXPECT_EQ(phases(), (std::vector<std::string>{"entered", "movedTo", "completed"}));

  // A drop keeps its movies alone, and names each other file once in the log; a drop of no
  // movie is refused and fires nothing at its end.
  {
    KyrTestLogCapture log;
    fired.clear();
    std::string notes = "file://" + folder + "/notes.txt\r\n";
    drag(400, 300, true, {"text/uri-list"}, notes + "file://" + folder + "/my%20movie.mov\r\n");
    ASSERT_TRUE(pumpUntil([] { return fired.size() == 3; }));
    EXPECT_EQ(fired[1].urls.size(), 2u) << "moving over the window, every file is still offered";
    EXPECT_EQ(fired[2].phase, "completed");
    ASSERT_EQ(fired[2].urls.size(), 1u);
    EXPECT_NE(fired[2].urls[0].find("my%20movie.mov"), std::string::npos) << fired[2].urls[0];
    fired.clear();
    EXPECT_TRUE(drag(400, 300, true, {"text/uri-list"}, notes));
    // The files are looked into off the main thread: the line comes when the look has ended.
    std::string refused = "The dropped file '" + folder + "/notes.txt' was refused: it is no movie that can be played.";
    ASSERT_TRUE(pumpUntil([&] { return log.count(refused) == 2; })) << log.all();
    EXPECT_EQ(phases(), (std::vector<std::string>{"entered", "movedTo"}));
  }

  // A named pipe is refused without being opened (nobody writes it: opening it would wait for
  // ever), and a sound file's cover picture is taken, as the player plays it from its folder.
  {
    KyrTestLogCapture log;
    fired.clear();
    drag(400, 300, true, {"text/uri-list"},
         "file://" + folder + "/pipe.mp4\r\nfile://" + folder + "/cover.mp4\r\n");
    ASSERT_TRUE(pumpUntil([] { return fired.size() == 3; }));
    ASSERT_EQ(fired[2].urls.size(), 1u);
    EXPECT_NE(fired[2].urls[0].find("cover.mp4"), std::string::npos) << fired[2].urls[0];
    EXPECT_EQ(log.count("The dropped file '" + folder + "/pipe.mp4' was refused: it is not a regular file (a named pipe)."), 1u)
        << log.all();
  }

  // Plain text is refused; window B takes no drags.
  fired.clear();
  EXPECT_FALSE(drag(400, 300, true, {"text/plain"}, "some words"));
  EXPECT_FALSE(drag(900, 300, true));
  EXPECT_TRUE(fired.empty());

  // Moved to B: A no longer fires, B does.
  kyr_ui_drag_file2__nodeInstanceEvent(&node, inB, onEntered, onMovedTo, onCompleted, onExited);
  EXPECT_FALSE(drag(400, 300, true));
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(drag(900, 300, true));
  ASSERT_TRUE(pumpUntil([] { return fired.size() == 3; }));

  // Stopped: nothing, also after later events.
  fired.clear();
  kyr_ui_drag_file2__nodeInstanceTriggerStop(&node);
  kyr_ui_drag_file2__nodeInstanceEvent(&node, inA, onEntered, onMovedTo, onCompleted, onExited);
  EXPECT_FALSE(drag(900, 300, true));
  EXPECT_FALSE(drag(400, 300, true));
  EXPECT_TRUE(fired.empty());

  kyr_ui_drag_file2__nodeInstanceFini(&node);
  KyrRelease(node);
  for (KyrRenderedLayers layers : {noWindow, inA, inB})
    KyrRelease(layers);
}

TEST(KyrGetDrag, splitsAnEvent) {
  KyrList_KyrUrl urls = KyrListCreate_KyrUrl();
  KyrRetain(urls);
  KyrListAppendValue_KyrUrl(urls, KyrText_make("file:///a.mov"));
  KyrPoint2d position{0, 0};
  KyrList_KyrUrl out = nullptr;
  kyr_ui_get_drag__nodeEvent(KyrDragEvent_make(KyrPoint2d{0.5f, -0.25f}, urls), &position, &out);
  EXPECT_EQ(position.x, 0.5f);
  EXPECT_EQ(position.y, -0.25f);
  EXPECT_EQ(out, urls);
  KyrRelease(urls);
}

}  // namespace
