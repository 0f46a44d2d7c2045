// The movie node classes: Play Movie plays a movie into its triggers and reports the end;
// URLs open on the same terms with and without an event, a chosen movie at its beginning; an
// empty URL opens nothing quietly; pause, setTime in a mirrored movie, a new optimization and
// Play after the end; Get Frame Values splits a frame; Get Movie Info gives a duration
// without making images.

#include "node/kyr.video/KyrMovieReader.h"
#include "node/kyr.video/kyr.video.get.videoframe.h"
#include "node/kyr.video/kyr.video.info.h"
#include "node/kyr.video/kyr.video.play.h"
#include "node/kyr.video/KyrVideo.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestWait.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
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
             double rate = 1, double setTime = 0, bool setTimeEvent = false,
             KyrVideoOptimization optimization = KyrVideoOptimization_Random,
             bool optimizationEvent = false) {
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    kyr_video_play__nodeInstanceEvent(&instance, play, pause, setTime, setTimeEvent, text,
                                      urlEvent, loop, rate, optimization, optimizationEvent,
                                      decodedVideo, decodedAudio, finishedPlayback);
    KyrText_release(text);
  }
  void update(const std::string &url, KyrLoopType loop, double setTime = 0,
              KyrVideoOptimization optimization = KyrVideoOptimization_Random) {
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    kyr_video_play__nodeInstanceTriggerUpdate(&instance, text, loop, 1, setTime, optimization,
                                              decodedVideo, decodedAudio, finishedPlayback);
    KyrText_release(text);
  }
  /// The node's player: the first field of its instance data.
  KyrVideo video() const { return *static_cast<KyrVideo *>(instance); }
  /// Whether the node's movie opened within 20 s: it opens on a thread of its own.
  bool opened() const {
    return kyrtest::serveUntil([this] { return KyrVideo_isReady(video()); }, pause, 20);
  }
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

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
// stood in the movie before it; the seek there, asked while the movie opens, is no error.
TEST(KyrVideoPlayNode, AChosenMovieStartsAtItsBeginning) {
  KyrTestWatchdog watchdog("chosen movie");
  // FFmpeg first, and the asset reader first, which opens the movie on another thread.
  for (KyrVideoOptimization optimization :
       {KyrVideoOptimization_Random, KyrVideoOptimization_Forward}) {
    SCOPED_TRACE(optimization);
    recorder.reset();
    KyrTestLogCapture log;
    std::string red = kyrtest::moviePath("red.mp4");
    PlayNode node("", KyrLoopType_None, 1, optimization, 0);
    node.start();
    node.event(true, false, red, true, KyrLoopType_None, 1, 0.5, false, optimization);
    kyrtest::waitFor(recorder.mutex, recorder.changed, [] { return recorder.finished > 0; });
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_FALSE(recorder.timestamps.empty());
    EXPECT_NEAR(recorder.timestamps.front(), 0, 1e-3);
    EXPECT_EQ(recorder.timestamps.size(), 30u);
    EXPECT_FALSE(log.contains("Error")) << log.all();
  }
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

// The timestamps decoded so far.
std::vector<double> recordedTimestamps() {
  std::lock_guard<std::mutex> lock(recorder.mutex);
  return recorder.timestamps;
}

void waitForFrames(size_t count) {
  kyrtest::waitFor(recorder.mutex, recorder.changed,
                   [count] { return recorder.timestamps.size() >= count; });
}

void waitForEnds(int count) {
  kyrtest::waitFor(recorder.mutex, recorder.changed,
                   [count] { return recorder.finished >= count; });
}

// Pause stops the player where it stands; Play goes on from there to the end.
TEST(KyrVideoPlayNode, PauseStopsThePlayerAndPlayGoesOnFromThere) {
  KyrTestWatchdog watchdog("pause: the end after pausing and playing again");
  recorder.reset();
  std::string movie = kyrtest::moviePath("ramp.mp4");
  PlayNode node(movie, KyrLoopType_None, 1, KyrVideoOptimization_Random, 0);
  node.start();
  node.event(true, false, movie, false, KyrLoopType_None);
  waitForFrames(3);
  node.event(false, true, movie, false, KyrLoopType_None);
  EXPECT_FALSE(KyrVideo_isPlaying(node.video()));
  double paused = KyrVideo_getLastDecodedVideoTimestamp(node.video());
  EXPECT_LT(paused, 2.5);
  size_t before = recordedTimestamps().size();
  node.event(true, false, movie, false, KyrLoopType_None);
  waitForEnds(1);
  std::vector<double> timestamps = recordedTimestamps();
  ASSERT_GT(timestamps.size(), before);
  EXPECT_GE(timestamps[before], paused - 1e-3);
  EXPECT_NEAR(timestamps.back(), 89 / 30.0, 1e-3);
}

// In a mirrored 3-second movie a time in an odd pass plays backwards from its mirror image,
// one in an even pass forwards.
TEST(KyrVideoPlayNode, SetTimeInAMirroredMovieFindsItsPlaceAndDirection) {
  KyrTestWatchdog watchdog("mirror: six frames after setTime");
  struct Case {
    double setTime, place;
    int direction;
  } cases[] = {{1, 1, 1}, {5, 1, -1}, {7, 1, 1}, {4.5, 1.5, -1}};
  std::string movie = kyrtest::moviePath("ramp.mp4");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setTime);
    PlayNode node(movie, KyrLoopType_Mirror, 1, KyrVideoOptimization_Random, 0);
    node.start();
    node.event(false, false, movie, false, KyrLoopType_Mirror, 1, c.setTime, true);
    recorder.reset();
    node.event(true, false, movie, false, KyrLoopType_Mirror);
    waitForFrames(6);
    std::vector<double> timestamps = recordedTimestamps();
    EXPECT_NEAR(timestamps.front(), c.place, 0.2);
    for (size_t i = 1; i < timestamps.size(); ++i)
      EXPECT_GT((timestamps[i] - timestamps[i - 1]) * c.direction, 0) << "frame " << i;
  }
}

// A new optimization, with an event or without, reopens the movie with the other decoder
// first and goes on from the picture last decoded.
TEST(KyrVideoPlayNode, ANewOptimizationReopensTheMovieWhereItStood) {
  KyrTestWatchdog watchdog("optimization: frames before and after the change");
  std::string movie = kyrtest::moviePath("ramp.mp4");
  for (bool withEvent : {true, false}) {
    SCOPED_TRACE(withEvent);
    recorder.reset();
    PlayNode node(movie, KyrLoopType_None, 1, KyrVideoOptimization_Random, 0);
    node.start();
    ASSERT_TRUE(node.opened());
    EXPECT_STREQ(node.video()->DecoderName(), "FFmpeg");
    node.event(true, false, movie, false, KyrLoopType_None);
    waitForFrames(20);
    node.event(false, true, movie, false, KyrLoopType_None);
    double stood = KyrVideo_getLastDecodedVideoTimestamp(node.video());
    ASSERT_GT(stood, 0.5);
    if (withEvent)
      node.event(false, false, movie, false, KyrLoopType_None, 1, 0, false,
                 KyrVideoOptimization_Forward, true);
    else
      node.update(movie, KyrLoopType_None, 0, KyrVideoOptimization_Forward);
    recorder.reset();
    node.event(true, false, movie, false, KyrLoopType_None);
    waitForFrames(3);
    EXPECT_STREQ(node.video()->DecoderName(), "AVFoundation");
    EXPECT_NEAR(recordedTimestamps().front(), stood, 0.1);
  }
}

// Play after the movie stopped at its end starts the player again: it reaches the end again
// at once, or plays on from where a setTime moved it.
TEST(KyrVideoPlayNode, PlayAfterTheEndPlaysAgain) {
  KyrTestWatchdog watchdog("play after the end: a second end");
  struct Case {
    const char *name;
    bool setTimeFirst;
  } cases[] = {{"at the end", false}, {"after a setTime of 0.5", true}};
  std::string red = kyrtest::moviePath("red.mp4");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.reset();
    PlayNode node(red, KyrLoopType_None, 1, KyrVideoOptimization_Random, 0);
    node.start();
    node.event(true, false, red, false, KyrLoopType_None);
    waitForEnds(1);
    // The end is reported just before the player counts itself stopped.
    auto stopped = [&] { return !KyrVideo_isPlaying(node.video()); };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    ASSERT_TRUE(kyrtest::serveUntil(stopped, pause, 20)) << "the player still plays after its end";
    size_t before = recordedTimestamps().size();
    if (c.setTimeFirst)
      node.event(false, false, red, false, KyrLoopType_None, 1, 0.5, true);
    node.event(true, false, red, false, KyrLoopType_None);
    waitForEnds(2);
    if (c.setTimeFirst) {
      std::vector<double> timestamps = recordedTimestamps();
      ASSERT_GT(timestamps.size(), before);
      EXPECT_NEAR(timestamps[before], 0.5, 0.05);
      EXPECT_NEAR(timestamps.back(), 29 / 30.0, 1e-3);
    }
  }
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
    // A name of its own each time: a movie's failure is logged once for openings close together.
    const char *url = withEvent ? "x" : "y";
    if (withEvent)
      node.event(false, false, url, true, KyrLoopType_None);
    else
      node.update(url, KyrLoopType_None);
    EXPECT_TRUE(kyrtest::serveUntil([&] { return log.contains("video decoders failed to open the movie"); },
                                    PlayNode::pause, 20));
  }
}

TEST(KyrVideoPlayNode, AutoPlaysBackwardWithFfmpegFirst) {
  KyrTestLogCapture log;
  std::string movie = kyrtest::moviePath("ramp.mp4");
  PlayNode node(movie, KyrLoopType_None, -1, KyrVideoOptimization_Auto, 0);
  EXPECT_TRUE(kyrtest::serveUntil([&] { return log.contains("Using first choice video decoder FFmpeg"); },
                                  PlayNode::pause, 20));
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

uint64_t texturesHandedOut() {
  KyrGlPoolStatistics pool = KyrGlPool_getStatistics();
  return pool.texturesCreated + pool.texturesReused;
}

// The duration alone: its player reads the movie but makes no image of a picture, which would
// wait for the GL (behind every renderer at start-up) and upload for nothing.
TEST(KyrVideoInfoNode, GivesTheDurationOrLeavesTheOutput) {
  KyrTestWatchdog watchdog("info");
  struct Case {
    std::string url;
    double expected;
  } cases[] = {
      {kyrtest::moviePath("ramp.mp4"), 3},
      {kyrtest::moviePath("text.mov"), -1},
      {kyrtest::moviePath("lyrics.mp4"), -1},  // opens, but holds no pictures
      {"", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    KyrText url = KyrText_make(c.url.c_str());
    KyrText_retain(url);
    KyrReal duration = -1;
    // The readers of the players let go before end their reads under way first (in which a
    // picture may still be made), off this thread.
    while (KyrMovieReader::LiveCount() > 0)
      std::this_thread::yield();
    uint64_t textures = texturesHandedOut();
    kyr_video_info__nodeEvent(url, &duration);
    EXPECT_NEAR(duration, c.expected, 0.02);
    EXPECT_EQ(texturesHandedOut(), textures);
    KyrText_release(url);
  }
}

}  // namespace
