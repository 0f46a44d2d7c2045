// The movie node classes: Play Movie plays a movie into its triggers and reports the end;
// URLs open on the same terms with and without an event, a chosen movie at its beginning; an
// empty URL opens nothing quietly; Get Frame Values splits a frame; Get Movie Info gives a
// duration.

#include "node/kyr.video/kyr.video.get.videoframe.h"
#include "node/kyr.video/kyr.video.info.h"
#include "node/kyr.video/kyr.video.play.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<kyrtest::Rgba> colours;
  std::vector<double> timestamps;
  int audioBuffers = 0;
  int finished = 0;
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    colours.clear();
    timestamps.clear();
    audioBuffers = finished = 0;
  }
} recorder;

void decodedVideo(KyrVideoFrame frame) {
  kyrtest::Rgba colour = kyrtest::pixelAt(frame.image, 3, 3);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  recorder.colours.push_back(colour);
  recorder.timestamps.push_back(frame.timestamp);
  recorder.changed.notify_all();
}

void decodedAudio(KyrList_KyrAudioSamples channels) {
  std::lock_guard<std::mutex> lock(recorder.mutex);
  if (KyrListGetCount_KyrAudioSamples(channels) == 2)
    ++recorder.audioBuffers;
  recorder.changed.notify_all();
}

void finishedPlayback() {
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ++recorder.finished;
  recorder.changed.notify_all();
}

// A Play Movie node run as the generated code runs it.
class PlayNode {
 public:
  PlayNode(const std::string &url, KyrLoopType loop, double rate,
           KyrVideoOptimization optimization, double setTime) {
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    instance = kyr_video_play__nodeInstanceInit(text, loop, rate, optimization, setTime);
    KyrRetain(instance);
    KyrText_release(text);
  }
  ~PlayNode() {
    kyr_video_play__nodeInstanceTriggerStop(&instance);
    kyr_video_play__nodeInstanceFini(&instance);
    KyrRelease(instance);
  }
  void start() {
    kyr_video_play__nodeInstanceTriggerStart(&instance, decodedVideo, decodedAudio,
                                             finishedPlayback);
  }
  void event(bool play, bool pause, const std::string &url, bool urlEvent, KyrLoopType loop,
             double rate = 1, double setTime = 0, bool setTimeEvent = false) {
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    kyr_video_play__nodeInstanceEvent(&instance, play, pause, setTime, setTimeEvent, text,
                                      urlEvent, loop, rate, KyrVideoOptimization_Random, false,
                                      decodedVideo, decodedAudio, finishedPlayback);
    KyrText_release(text);
  }
  void update(const std::string &url, KyrLoopType loop) {
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    kyr_video_play__nodeInstanceTriggerUpdate(&instance, text, loop, 1, 0,
                                              KyrVideoOptimization_Random, decodedVideo,
                                              decodedAudio, finishedPlayback);
    KyrText_release(text);
  }

 private:
  void *instance;
};

TEST(KyrVideoPlayNode, PlaysAMovieIntoItsTriggersAndReportsTheEnd) {
  KyrTestWatchdog watchdog("play movie");
  // Both decoders: FFmpeg first, and the asset reader first (what "auto" picks at rate 1).
  for (KyrVideoOptimization optimization :
       {KyrVideoOptimization_Random, KyrVideoOptimization_Forward}) {
    SCOPED_TRACE(optimization);
    recorder.reset();
    std::string red = kyrtest::moviePath("red.mp4");
    PlayNode node(red, KyrLoopType_None, 1, optimization, 0);
    node.start();
    node.event(true, false, red, false, KyrLoopType_None);
    kyrtest::waitFor(recorder.mutex, recorder.changed, [] { return recorder.finished > 0; });
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.finished, 1);
    ASSERT_EQ(recorder.colours.size(), 30u);
    for (size_t i = 0; i < recorder.colours.size(); ++i) {
      EXPECT_NEAR(recorder.colours[i].r, 255, 6);
      EXPECT_NEAR(recorder.colours[i].g, 0, 6);
      EXPECT_NEAR(recorder.timestamps[i], i / 30.0, 1e-3);
    }
  }
}

// A movie chosen with a URL event starts at its beginning, wherever the scrub position
// stood in the movie before it.
TEST(KyrVideoPlayNode, AChosenMovieStartsAtItsBeginning) {
  KyrTestWatchdog watchdog("chosen movie");
  recorder.reset();
  std::string red = kyrtest::moviePath("red.mp4");
  PlayNode node("", KyrLoopType_None, 1, KyrVideoOptimization_Random, 0);
  node.start();
  node.event(true, false, red, true, KyrLoopType_None, 1, 0.5);
  kyrtest::waitFor(recorder.mutex, recorder.changed, [] { return recorder.finished > 0; });
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_FALSE(recorder.timestamps.empty());
  EXPECT_NEAR(recorder.timestamps.front(), 0, 1e-3);
  EXPECT_EQ(recorder.timestamps.size(), 30u);
}

TEST(KyrVideoPlayNode, PlaysSoundWithThePicture) {
  KyrTestWatchdog watchdog("play sound");
  recorder.reset();
  std::string movie = kyrtest::moviePath("ramp_audio.mp4");
  PlayNode node(movie, KyrLoopType_None, 1, KyrVideoOptimization_Random, 2.5);
  node.start();
  node.event(true, false, movie, false, KyrLoopType_None);
  kyrtest::waitFor(recorder.mutex, recorder.changed, [] { return recorder.finished > 0; });
  std::lock_guard<std::mutex> lock(recorder.mutex);
  // Half a second: about 47 buffers of 512 samples at 48 kHz.
  EXPECT_GE(recorder.audioBuffers, 30);
  EXPECT_LE(recorder.audioBuffers, 60);
}

TEST(KyrVideoPlayNode, AnEmptyUrlOpensNothingAndSaysNothing) {
  KyrTestLogCapture log;
  PlayNode node("", KyrLoopType_Loop, 1, KyrVideoOptimization_Auto, 0);
  node.start();
  node.event(true, false, "", false, KyrLoopType_Loop, 1, 2, true);
  EXPECT_FALSE(log.contains("Couldn't seek"));
}

TEST(KyrVideoPlayNode, ShortUrlsOpenWithAndWithoutAnEvent) {
  for (bool withEvent : {true, false}) {
    SCOPED_TRACE(withEvent);
    KyrTestLogCapture log;
    PlayNode node("", KyrLoopType_None, 1, KyrVideoOptimization_Random, 0);
    node.start();
    if (withEvent)
      node.event(false, false, "x", true, KyrLoopType_None);
    else
      node.update("x", KyrLoopType_None);
    EXPECT_TRUE(log.contains("video decoders failed to open the movie"));
  }
}

TEST(KyrVideoPlayNode, AutoPlaysBackwardWithFfmpegFirst) {
  KyrTestLogCapture log;
  std::string movie = kyrtest::moviePath("ramp.mp4");
  PlayNode node(movie, KyrLoopType_None, -1, KyrVideoOptimization_Auto, 0);
  EXPECT_TRUE(log.contains("Using first choice video decoder FFmpeg"));
}

TEST(KyrVideoGetFrameNode, GivesImageAndTimestamp) {
  KyrImage image = KyrImage_makeColorImage(KyrColor{1, 0, 0, 1}, 4, 4);
  KyrImage_retain(image);
  KyrImage out = nullptr;
  KyrReal timestamp = 0;
  kyr_video_get_videoframe__nodeEvent(KyrVideoFrame{image, 1.5, 0.04}, &out, &timestamp);
  EXPECT_EQ(out, image);
  EXPECT_DOUBLE_EQ(timestamp, 1.5);
  KyrImage_release(image);
}

TEST(KyrVideoInfoNode, GivesTheDurationOrLeavesTheOutput) {
  KyrTestWatchdog watchdog("info");
  struct Case {
    std::string url;
    double expected;
  } cases[] = {
      {kyrtest::moviePath("ramp.mp4"), 3},
      {kyrtest::moviePath("text.mov"), -1},
      {"", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    KyrText url = KyrText_make(c.url.c_str());
    KyrText_retain(url);
    KyrReal duration = -1;
    kyr_video_info__nodeEvent(url, &duration);
    EXPECT_NEAR(duration, c.expected, 0.02);
    KyrText_release(url);
  }
}

}  // namespace
