// The video player: due times of frames at several rates under a fixed clock, the end of the
// movie with and without looping, a seek while playing, operations racing the end of the
// movie, what is asked before a decoder is ready, a rate of 0, a backward run from the start
// (through a fake decoder), and the mapping of times into a movie by loop type.

#include "node/kyr.video/KyrVideo.h"
#include "library/KyrMovieFile.h"
#include "platform/dispatch/KyrDispatchPool.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using kyrtest::rampFrameNumber;

struct Delivered {
  int number;
  double timestamp;
  dispatch_time_t due;
};

// What the delegates saw; the delegates are plain functions, as the node's triggers are.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Delivered> frames;
  int finished = 0;
  KyrVideoPlayer *player = nullptr;

  void reset(KyrVideoPlayer *p) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
    finished = 0;
    player = p;
  }
  void waitFor(const std::function<bool()> &condition) {
    kyrtest::waitFor(mutex, changed, condition);
  }
  /// A copy of the frames delivered so far (the player may not be destroyed under `mutex`:
  /// its end-of-movie step calls a delegate that takes it).
  std::vector<Delivered> delivered() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
} recorder;

void onVideo(KyrVideoFrame frame) {
  int number = rampFrameNumber(frame.image);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  recorder.frames.push_back({number, frame.timestamp, recorder.player->videoDueTime});
  recorder.changed.notify_all();
}

void onFinished() {
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ++recorder.finished;
  recorder.changed.notify_all();
}

constexpr dispatch_time_t fixedStart = 1000000;

KyrVideo makePlayer(const char *name) {
  KyrText path = kyrtest::movieText(name);
  KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Random);
  KyrText_release(path);
  if (video) {
    KyrRetain(video);
    recorder.reset(video);
    KyrVideo_setVideoDelegate(video, onVideo);
    KyrVideo_setPlaybackFinishedDelegate(video, onFinished);
  }
  return video;
}

TEST(KyrVideoPlayer, FramesAreDueAtTheirTimestampOverTheRate) {
  KyrTestWatchdog watchdog("rates");
  for (double rate : {1.0, 4.0, 0.5}) {
    SCOPED_TRACE(rate);
    KyrVideo video = makePlayer("ramp.mp4");
    ASSERT_TRUE(video);
    EXPECT_STREQ(video->DecoderName(), "FFmpeg");
    video->clock = [] { return fixedStart; };
    KyrVideo_setPlaybackLooping(video, KyrLoopType_None);
    ASSERT_TRUE(KyrVideo_seekToSecond(video, 0));
    KyrVideo_setPlaybackRate(video, rate);
    KyrVideo_play(video);
    recorder.waitFor([] { return recorder.finished > 0; });
    // The player stops right after the report.
    while (KyrVideo_isPlaying(video))
      std::this_thread::yield();
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      ASSERT_EQ(recorder.frames.size(), 90u);
      for (size_t i = 0; i < recorder.frames.size(); ++i) {
        const Delivered &d = recorder.frames[i];
        EXPECT_EQ(d.number, int(i));
        double expected = double(fixedStart) + d.timestamp / rate * 1e9;
        EXPECT_NEAR(double(d.due), expected, 2) << "frame " << i;
      }
      EXPECT_EQ(recorder.finished, 1);
    }
    KyrRelease(video);
  }
}

// The counts a debug line reports when the player goes: frames passed over in the movie are
// told from frames that came.
TEST(KyrVideoPlayer, CountsFramesDeliveredAndPassedOver) {
  KyrTestWatchdog watchdog("counts");
  struct Case {
    const char *movie;
    uint64_t delivered, skipped;
  } cases[] = {
      {"ramp.mp4", 90, 0},
      {"ramp_gaps.mkv", 87, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.movie);
    KyrVideo video = makePlayer(c.movie);
    ASSERT_TRUE(video);
    video->clock = [] { return fixedStart; };
    KyrVideo_setPlaybackLooping(video, KyrLoopType_None);
    ASSERT_TRUE(KyrVideo_seekToSecond(video, 0));
    KyrVideo_play(video);
    recorder.waitFor([] { return recorder.finished > 0; });
    while (KyrVideo_isPlaying(video))
      std::this_thread::yield();
    KyrVideoPlayer::FrameCounts counts = video->GetFrameCounts();
    EXPECT_EQ(counts.delivered, c.delivered);
    EXPECT_EQ(counts.skipped, c.skipped);
    EXPECT_EQ(counts.late, 0u);  // the fixed clock never passes a due time
    KyrRelease(video);
  }
}

TEST(KyrVideoPlayer, LoopingRestartsAtTheStartAndReportsEveryEnd) {
  KyrTestWatchdog watchdog("loop");
  KyrVideo video = makePlayer("ramp.mp4");
  ASSERT_TRUE(video);
  video->clock = [] { return fixedStart; };
  KyrVideo_setPlaybackLooping(video, KyrLoopType_Loop);
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 2.5));
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.finished >= 2; });
  KyrVideo_pause(video);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  // 2.5 s to the end, then a pass from the start (whose seek skips frame 0).
  ASSERT_GE(recorder.frames.size(), 15u + 89u);
  EXPECT_EQ(recorder.frames[0].number, 75);
  EXPECT_EQ(recorder.frames[14].number, 89);
  for (size_t i = 0; i < 89; ++i)
    EXPECT_EQ(recorder.frames[15 + i].number, int(i) + 1);
}

TEST(KyrVideoPlayer, MirroringPlaysBackAndForth) {
  KyrTestWatchdog watchdog("mirror");
  KyrVideo video = makePlayer("ramp.mp4");
  ASSERT_TRUE(video);
  video->clock = [] { return fixedStart; };
  KyrVideo_setPlaybackLooping(video, KyrLoopType_Mirror);
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 2.8));
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.frames.size() >= 30; });
  KyrVideo_pause(video);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_GE(recorder.finished, 1);
  // Up to the last frame, then down again.
  EXPECT_EQ(recorder.frames[0].number, 84);
  EXPECT_EQ(recorder.frames[5].number, 89);
  for (size_t i = 6; i < 30; ++i)
    EXPECT_EQ(recorder.frames[i].number, 89 - int(i - 5)) << "frame " << i;
}

TEST(KyrVideoPlayer, FirstFrameAfterASeekWhilePlayingIsTheNewOne) {
  KyrTestWatchdog watchdog("live seek");
  KyrVideo video = makePlayer("ramp.mp4");
  ASSERT_TRUE(video);
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 0));
  // So slow that the second frame would come only seconds later.
  KyrVideo_setPlaybackRate(video, 0.01);
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.frames.size() >= 1; });
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 2.0));
  recorder.waitFor([] { return recorder.frames.size() >= 2; });
  KyrVideo_pause(video);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ(recorder.frames[0].number, 0);
  EXPECT_EQ(recorder.frames[1].number, 60);
}

TEST(KyrVideoPlayer, OperationsRacingTheEndOfTheMovieFinish) {
  KyrTestWatchdog watchdog("end race");
  KyrVideo video = makePlayer("ramp.mp4");
  ASSERT_TRUE(video);
  video->clock = [] { return fixedStart; };
  for (KyrLoopType loop : {KyrLoopType_Loop, KyrLoopType_Mirror, KyrLoopType_None}) {
    KyrVideo_setPlaybackLooping(video, loop);
    for (int i = 0; i < 40; ++i) {
      KyrVideo_seekToSecond(video, 2.9);
      KyrVideo_play(video);
      KyrVideo_setPlaybackRate(video, i % 2 ? 1 : 2);
      KyrVideo_pause(video);
    }
  }
  // The last word stands, and the player still answers.
  EXPECT_FALSE(KyrVideo_isPlaying(video));
  EXPECT_TRUE(KyrVideo_seekToSecond(video, 1.0));
  KyrVideoFrame frame = {nullptr, 0, 0};
  EXPECT_TRUE(KyrVideo_getFrameAtSecond(video, 1.0, &frame));
  EXPECT_EQ(rampFrameNumber(frame.image), 30);
  KyrRelease(video);
}

TEST(KyrVideoPlayer, FrameAtSecondClampsToTheMovie) {
  KyrTestWatchdog watchdog("frame at second");
  KyrVideo video = makePlayer("ramp.mp4");
  ASSERT_TRUE(video);
  struct Case {
    double second;
    int frame;
  } cases[] = {{1e9, 89}, {1.0, 30}, {1.05, 31}, {-5, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.second);
    KyrVideoFrame frame = {nullptr, 0, 0};
    EXPECT_TRUE(KyrVideo_getFrameAtSecond(video, c.second, &frame));
    EXPECT_EQ(rampFrameNumber(frame.image), c.frame);
  }
  KyrRelease(video);
}

std::atomic<int> audioBuffers{0};

void onAudio(KyrList_KyrAudioSamples) {
  ++audioBuffers;
}

// Making a frame's image waits for the GL, which drawing the windows holds for long; the
// sound of the asset reader's decoder goes on meanwhile, at its own pace.
TEST(KyrVideoPlayer, SoundGoesOnWhileAPictureWaitsForTheGl) {
  KyrTestWatchdog watchdog("sound while the GL is held");
  KyrText path = kyrtest::movieText("ramp_audio.mp4");
  KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward);
  KyrText_release(path);
  ASSERT_TRUE(video);
  KyrRetain(video);
  EXPECT_STREQ(video->DecoderName(), "AVFoundation");
  KyrVideo_setPlaybackLooping(video, KyrLoopType_None);
  KyrVideo_setPlaybackRate(video, 1);  // sound plays at rate 1 only
  ASSERT_GT(KyrVideo_getDuration(video), 0);  // waits for the asset reader's readiness
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 0));
  audioBuffers = 0;
  KyrVideo_setAudioDelegate(video, onAudio);

  kyrtest::GlHolder drawer;
  KyrVideo_play(video);
  // A second of the three the movie sounds; the limit is generous.
  const int second = 48000 / 512;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (audioBuffers < second && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(audioBuffers, second) << "audio buffers handed out while the GL was held";
  drawer.letGo();
  KyrVideo_pause(video);
  KyrRelease(video);
}

TEST(KyrVideoPlayer, MissingMoviesMakeNoPlayer) {
  KyrText empty = KyrText_make("");
  KyrText_retain(empty);
  EXPECT_EQ(KyrVideo_make(empty, KyrVideoOptimization_Auto), nullptr);
  EXPECT_EQ(KyrVideo_make(nullptr, KyrVideoOptimization_Auto), nullptr);
  KyrText_release(empty);
  KyrText missing = kyrtest::movieText("missing.mov");
  EXPECT_EQ(KyrVideo_make(missing, KyrVideoOptimization_Random), nullptr);
  KyrText_release(missing);
  EXPECT_EQ(KyrVideo_getDuration(nullptr), 0);
  EXPECT_FALSE(KyrVideo_seekToSecond(nullptr, 1));
}

// A movie that no decoder opens, opened twice in a row as one choice of it is (by the duration
// read-out, which wants no pictures, and by the movie node): each error is logged once.
TEST(KyrVideoPlayer, EachErrorOfAMovieNoDecoderOpensIsLoggedOncePerChoice) {
  for (const char *name : {"empty.mov", "text.mov"}) {
    SCOPED_TRACE(name);
    KyrText movie = kyrtest::movieText(name);
    KyrTestLogCapture log;
    EXPECT_EQ(KyrVideo_make(movie, KyrVideoOptimization_Auto, false), nullptr);
    EXPECT_EQ(KyrVideo_make(movie, KyrVideoOptimization_Auto), nullptr);
    for (const char *line : {"FFmpeg could not open", "AvFoundation cannot play this asset",
                             "video decoders failed to open the movie"})
      EXPECT_EQ(log.count(line), 1u) << line << "\n" << log.all();
    KyrText_release(movie);
  }
}

// A file URL whose escape can't be decoded is refused in one line, never opened as the movie
// whose path stops before the escape.
TEST(KyrVideoPlayer, FileUrlsWithBadEscapesMakeNoPlayer) {
  for (const char *tail : {"%00.txt", "%zz"}) {
    std::string url = "file://" + kyrtest::moviePath("ramp.mp4") + tail;
    KyrText text = KyrText_make(url.c_str());
    KyrText_retain(text);
    KyrTestLogCapture log;
    EXPECT_EQ(KyrVideo_make(text, KyrVideoOptimization_Random), nullptr) << tail;
    EXPECT_EQ(log.count("malformed or NUL percent escape"), 1u) << tail << "\n" << log.all();
    EXPECT_FALSE(log.contains("decoder")) << tail << "\n" << log.all();
    KyrText_release(text);
  }
}

// Either decoder first: the movie is refused as it opens, named in one line, and the other
// decoder doesn't try it again.
TEST(KyrVideoPlayer, MoviesTooLargeAreRefusedWithALine) {
  KyrText huge = kyrtest::movieText("huge.mp4");
  for (KyrVideoOptimization optimization : {KyrVideoOptimization_Random, KyrVideoOptimization_Forward}) {
    KyrTestLogCapture log;
    EXPECT_EQ(KyrVideo_make(huge, optimization), nullptr) << optimization;
    EXPECT_EQ(log.count("huge.mp4' was refused: its pictures are 8192x8192, "), 1u)
        << optimization << "\n" << log.all();
    EXPECT_FALSE(log.contains("decoder")) << optimization << "\n" << log.all();
  }
  KyrText_release(huge);
}

// A decoder of a made-up movie of five seconds at 30 frames a second, of one 1x1 picture,
// that opens asynchronously and becomes ready when the test says so. It writes down the
// rates and seeks it is given.
class FakeDecoder : public KyrVideoDecoder {
 public:
  static constexpr int frameCount = 150;
  static FakeDecoder *made;  ///< the decoder made last

  FakeDecoder() {
    const unsigned char pixel[4] = {255, 255, 255, 255};
    image = KyrImage_makeFromBuffer(pixel, GL_RGBA, 1, 1, KyrImageColorDepth_8, nullptr);
    KyrImage_retain(image);
  }
  ~FakeDecoder() override {
    Detach();
    KyrImage_release(image);
  }
  static KyrVideoDecoder *make(bool, KyrText, bool *) { return made = new FakeDecoder(); }

  void BecomeReady() {
    ready = true;
    ReportPlaybackReady(true);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  bool IsReady() override { return ready; }
  bool NextVideoFrame(KyrVideoFrame *frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    int next = rate < 0 ? position - 1 : position + 1;
    if (next < 0 || next >= frameCount)
      return false;
    position = next;
    fill(frame);
    return true;
  }
  /// Holds the player's audio timer in its next request for sound until `ReleaseAudio`.
  void HoldAudio() {
    std::lock_guard<std::mutex> lock(mutex);
    audioHeld = true;
  }
  void ReleaseAudio() {
    std::lock_guard<std::mutex> lock(mutex);
    audioHeld = false;
    audioReleased.notify_all();
  }
  bool NextAudioFrame(KyrAudioFrame *) override {
    std::unique_lock<std::mutex> lock(mutex);
    audioReleased.wait(lock, [this] { return !audioHeld; });
    return false;
  }
  bool SeekToSecond(double second, KyrVideoFrame *frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("seek " + std::to_string(second));
    position = std::clamp(int(std::lround(second * 30)), 0, frameCount - 1);
    if (frame)
      fill(frame);
    return true;
  }
  double GetDuration() override { return frameCount / 30.0; }
  void SetPlaybackRate(double r) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("rate " + std::to_string(r));
    rate = r;
  }
  double GetLastDecodedVideoTimeStamp() override {
    std::lock_guard<std::mutex> lock(mutex);
    return position / 30.0;
  }
  bool CanPlayAudio() override { return true; }
  unsigned int GetAudioChannelCount() override { return 0; }
  double GetFrameRate() override { return 30; }

 private:
  void fill(KyrVideoFrame *frame) {
    KyrImage_retain(image);
    *frame = {image, position / 30.0, 1 / 30.0};
  }

  std::atomic<bool> ready{false};
  std::mutex mutex;
  std::vector<std::string> calls;
  bool audioHeld = false;
  std::condition_variable audioReleased;
  int position = 0;
  double rate = 0;
  KyrImage image = nullptr;
};
FakeDecoder *FakeDecoder::made = nullptr;

void onFakeVideo(KyrVideoFrame frame) {
  std::lock_guard<std::mutex> lock(recorder.mutex);
  recorder.frames.push_back(
      {int(std::lround(frame.timestamp * 30)), frame.timestamp, recorder.player->videoDueTime});
  recorder.changed.notify_all();
}

// A player over a fake decoder (not yet ready, unless `factory` makes one that is), under a
// fixed clock unless told otherwise.
KyrVideo makeFakePlayer(bool fixedClock = true,
                        KyrVideoDecoder *(*factory)(bool, KyrText, bool *) = FakeDecoder::make,
                        const char *name = "fake.mov") {
  KyrVideoPlayer::decoderFactory = factory;
  KyrText path = kyrtest::movieText(name);
  KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward);
  KyrText_release(path);
  KyrVideoPlayer::decoderFactory = nullptr;
  if (video) {
    KyrRetain(video);
    recorder.reset(video);
    if (fixedClock)
      video->clock = [] { return fixedStart; };
    KyrVideo_setVideoDelegate(video, onFakeVideo);
    KyrVideo_setPlaybackFinishedDelegate(video, onFinished);
    KyrVideo_setPlaybackLooping(video, KyrLoopType_None);
  }
  return video;
}

void becomeReady(KyrVideo video) {
  FakeDecoder::made->BecomeReady();
  while (!KyrVideo_isReady(video))  // the report comes on another thread
    std::this_thread::yield();
}

void waitUntilStopped(KyrVideo video) {
  while (KyrVideo_isPlaying(video))
    std::this_thread::yield();
}

// Play, seek and rate asked for before readiness are kept and applied when it comes: the
// rate, then the seek, then playback. The last of play and pause holds: an operator who
// paused a movie while it opened finds it paused once open.
TEST(KyrVideoPlayer, WhatIsAskedBeforeReadinessAppliesWhenItComes) {
  KyrTestWatchdog watchdog("before readiness");
  enum Ask { Play, Pause, Seek3, Rate05 };
  struct Case {
    const char *name;
    std::vector<Ask> asked;
    std::vector<std::string> calls;  ///< what the decoder is given at readiness
    bool plays;
    double rate;  ///< of the frames delivered
  } cases[] = {
      {"play, seek and rate", {Play, Seek3, Rate05}, {"rate 0.500000", "seek 3.000000"}, true, 0.5},
      {"play, then pause", {Play, Pause}, {"rate 1.000000"}, false, 1},
      {"pause, then play", {Pause, Play}, {"rate 1.000000"}, true, 1},
      {"seek alone", {Seek3}, {"rate 1.000000", "seek 3.000000"}, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KyrVideo video = makeFakePlayer();
    ASSERT_TRUE(video);
    for (Ask ask : c.asked) {
      switch (ask) {
        case Play: KyrVideo_play(video); break;
        case Pause: KyrVideo_pause(video); break;
        case Seek3: EXPECT_FALSE(KyrVideo_seekToSecond(video, 3)); break;
        case Rate05: KyrVideo_setPlaybackRate(video, 0.5); break;
      }
    }
    EXPECT_FALSE(KyrVideo_isPlaying(video));
    EXPECT_TRUE(FakeDecoder::made->Calls().empty());
    becomeReady(video);
    // The reader gives the decoder what was asked.
    while (FakeDecoder::made->Calls().size() < c.calls.size())
      std::this_thread::yield();
    EXPECT_EQ(FakeDecoder::made->Calls(), c.calls);
    // A run ends by telling the end before it stops playing.
    bool started = KyrVideo_isPlaying(video);
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      started = started || recorder.finished > 0;
    }
    ASSERT_EQ(started, c.plays) << "whether playback started at readiness";
    if (c.plays) {
      recorder.waitFor([] { return recorder.finished > 0; });
      waitUntilStopped(video);
      std::vector<Delivered> frames = recorder.delivered();
      // After a seek the frame there comes first; else the one after the first.
      bool sought = c.calls.size() > 1;
      double start = sought ? 3 : 0;
      ASSERT_GE(frames.size(), 2u);
      EXPECT_NEAR(frames[0].timestamp, sought ? 3 : 1 / 30.0, 1e-9);
      for (const Delivered &d : frames)
        EXPECT_NEAR(double(d.due), double(fixedStart) + (d.timestamp - start) / c.rate * 1e9, 2)
            << "frame " << d.number;
    }
    KyrRelease(video);
  }
}

// A movie whose decoder is slow to open: the factory holds each opening until the test opens
// the gate. Decoders made and deleted are counted.
struct SlowOpening {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0, made = 0, deleted = 0;  ///< openings that reached the gate; decoders
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
    waiting = made = deleted = 0;
  }
} slowOpening;

class SlowDecoder : public FakeDecoder {
 public:
  ~SlowDecoder() override {
    std::lock_guard<std::mutex> lock(slowOpening.mutex);
    ++slowOpening.deleted;
    slowOpening.changed.notify_all();
  }
  static KyrVideoDecoder *make(bool, KyrText, bool *) {
    std::unique_lock<std::mutex> lock(slowOpening.mutex);
    ++slowOpening.waiting;
    slowOpening.changed.notify_all();
    slowOpening.changed.wait(lock, [] { return slowOpening.open; });
    ++slowOpening.made;
    auto *decoder = new SlowDecoder();
    decoder->BecomeReady();
    return decoder;
  }
};

void openTheGate() {
  std::lock_guard<std::mutex> lock(slowOpening.mutex);
  slowOpening.open = true;
  slowOpening.changed.notify_all();
}

// A movie whose file answered but that has not opened within its bound (a share that stalls
// after the first bytes) is given up with one line, whether or not its caller waited for it,
// and what opens late is closed, never played. The caller that does not wait has the player
// at once, and lets it go at once.
TEST(KyrVideoPlayer, AMovieThatDoesNotOpenInTimeIsGivenUpWithOneLine) {
  KyrTestWatchdog watchdog("an opening that never ends");
  KyrVideoPlayer::openingSeconds = 1;
  for (bool waitForOpening : {true, false}) {
    SCOPED_TRACE(waitForOpening);
    slowOpening.reset();
    KyrTestLogCapture log;
    KyrVideoPlayer::decoderFactory = SlowDecoder::make;
    KyrText path = kyrtest::movieText("slow.mov");
    KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward, true, waitForOpening);
    KyrText_release(path);
    std::string line = "slow.mov' was given up: it answered but did not open within 1 s.";
    if (waitForOpening) {
      EXPECT_EQ(video, nullptr);
    } else {
      ASSERT_NE(video, nullptr);
      KyrRetain(video);
      KyrVideo_play(video);
      EXPECT_FALSE(KyrVideo_isReady(video));
      // The wait ends at the bound: the movie is given up by then.
      EXPECT_EQ(KyrVideo_getDuration(video), 0);
      EXPECT_FALSE(KyrVideo_isReady(video));
    }
    EXPECT_EQ(log.count(line), 1u) << log.all();
    openTheGate();
    {
      std::unique_lock<std::mutex> lock(slowOpening.mutex);
      slowOpening.changed.wait(lock, [] { return slowOpening.deleted == slowOpening.made && slowOpening.made > 0; });
    }
    if (video) {
      EXPECT_FALSE(KyrVideo_isReady(video)) << "a movie given up played when it opened late";
      EXPECT_FALSE(KyrVideo_isPlaying(video));
      KyrRelease(video);
    }
    KyrVideoPlayer::decoderFactory = nullptr;
    EXPECT_EQ(log.count(line), 1u) << log.all();
  }
  KyrVideoPlayer::openingSeconds = 30;
}

// A movie that opens after its caller went on plays then, with what was asked meanwhile; one
// let go while its decoder still opens is closed when its opening ends.
TEST(KyrVideoPlayer, AMovieThatOpensAfterItsCallerWentOnPlaysThen) {
  KyrTestWatchdog watchdog("an opening that ends late");
  slowOpening.reset();
  KyrVideoPlayer::decoderFactory = SlowDecoder::make;
  KyrText path = kyrtest::movieText("slow.mov");
  KyrVideo playing = KyrVideo_make(path, KyrVideoOptimization_Forward, true, false);
  KyrVideo dropped = KyrVideo_make(path, KyrVideoOptimization_Forward, true, false);
  KyrText_release(path);
  ASSERT_TRUE(playing && dropped);
  KyrRetain(playing);
  KyrRetain(dropped);
  {
    // Both decoders open (a movie let go before would open none).
    std::unique_lock<std::mutex> lock(slowOpening.mutex);
    slowOpening.changed.wait(lock, [] { return slowOpening.waiting == 2; });
  }
  KyrRelease(dropped);  // still opening: nothing is waited for
  recorder.reset(playing);
  playing->clock = [] { return fixedStart; };
  KyrVideo_setVideoDelegate(playing, onFakeVideo);
  KyrVideo_setPlaybackFinishedDelegate(playing, onFinished);
  KyrVideo_setPlaybackRate(playing, 2);
  KyrVideo_play(playing);
  openTheGate();
  recorder.waitFor([] { return recorder.finished > 0; });
  {
    std::unique_lock<std::mutex> lock(slowOpening.mutex);
    slowOpening.changed.wait(lock, [] { return slowOpening.made == 2 && slowOpening.deleted == 1; });
  }
  std::vector<Delivered> frames = recorder.delivered();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_NEAR(double(frames[1].due - frames[0].due), 1e9 / 30 / 2, 2) << "the rate asked while it opened";
  KyrVideo_pause(playing);
  KyrRelease(playing);
  KyrVideoPlayer::decoderFactory = nullptr;
}

// A decoder that opens once the gate of slowOpening opens, then goes on loading for ever (the
// asset reader still loading after the header, on a file that stalls): never ready.
struct LoadingDecoder {
  static KyrVideoDecoder *make(bool, KyrText, bool *) {
    std::unique_lock<std::mutex> lock(slowOpening.mutex);
    ++slowOpening.waiting;
    slowOpening.changed.wait(lock, [] { return slowOpening.open; });
    ++slowOpening.made;
    slowOpening.changed.notify_all();
    return FakeDecoder::made = new FakeDecoder();
  }
};

// A movie the caller did not wait for is given up with one line, and never plays, whatever it
// waits for: the places of its file all held by earlier openings that still wait for it (no
// decoder is made), or a decoder that opened but whose loading goes on past the opening's bound.
TEST(KyrVideoPlayer, AMovieThatCanNotOpenInTimeIsGivenUpWhateverItWaitsFor) {
  KyrTestWatchdog watchdog("movies given up", 60);
  KyrVideoPlayer::openingSeconds = 1;
  KyrVideoPlayer::decoderFactory = LoadingDecoder::make;
  struct Case {
    const char *what;
    const char *name;
    bool placesHeld;
    const char *why;
    int decodersMade;
  } cases[] = {
      {"the file's places held", "crowded.mov", true, "its earlier openings still wait for its file", 0},
      {"loading past the bound", "loading.mov", false, "it answered but did not open within 1 s", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    slowOpening.reset();
    KyrText path = kyrtest::movieText(c.name);
    for (int i = 0; c.placesHeld && i < KyrMovieFile_openingsAtMost; ++i)
      ASSERT_TRUE(KyrMovieFile_takeOpeningPlace(path));
    KyrTestLogCapture log;
    KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward, true, false);
    openTheGate();
    if (video) {  // a refusal may come before the caller has gone on: no player then
      KyrRetain(video);
      KyrVideo_play(video);
    }
    std::string line = std::string(c.name) + "' was given up: " + c.why + ".";
    auto givenUp = [&] { return log.count(line) > 0; };
    EXPECT_TRUE(kyrtest::serveUntil(givenUp, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 15))
        << log.all();
    EXPECT_EQ(log.count(line), 1u) << log.all();
    {
      std::lock_guard<std::mutex> lock(slowOpening.mutex);
      EXPECT_EQ(slowOpening.made, c.decodersMade);
    }
    if (video) {
      EXPECT_FALSE(KyrVideo_isReady(video));
      if (c.decodersMade)
        FakeDecoder::made->BecomeReady();  // too late: the movie was given up
      EXPECT_FALSE(KyrVideo_isReady(video)) << "a movie given up became ready";
      EXPECT_FALSE(KyrVideo_isPlaying(video));
      KyrRelease(video);
    }
    for (int i = 0; c.placesHeld && i < KyrMovieFile_openingsAtMost; ++i)
      KyrMovieFile_giveOpeningPlace(path);
    KyrText_release(path);
  }
  KyrVideoPlayer::decoderFactory = nullptr;
  KyrVideoPlayer::openingSeconds = 30;
}

// A first decoder that turns out, once loaded, unable to play the sound: the player opens the
// other one, which may read a file that stalls. Meanwhile Play and Pause answer at once (the
// other decoder opens off the player's lock), and the other plays once it has opened.
class SoundlessDecoder : public FakeDecoder {
 public:
  bool CanPlayAudio() override { return !IsReady(); }  // known only once loaded
  static KyrVideoDecoder *make(bool ffmpeg, KyrText url, bool *refused) {
    return ffmpeg ? SlowDecoder::make(ffmpeg, url, refused) : made = new SoundlessDecoder();
  }
};

TEST(KyrVideoPlayer, TheOtherDecoderOpensWithoutHoldingThePlayer) {
  KyrTestWatchdog watchdog("a player held by its other decoder's opening");
  slowOpening.reset();
  KyrVideoPlayer::decoderFactory = SoundlessDecoder::make;
  KyrText path = kyrtest::movieText("soundless.mov");
  KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward);
  KyrText_release(path);
  ASSERT_TRUE(video);
  KyrRetain(video);
  FakeDecoder::made->BecomeReady();  // the other decoder now opens, and waits at the gate
  {
    std::unique_lock<std::mutex> lock(slowOpening.mutex);
    slowOpening.changed.wait(lock, [] { return slowOpening.waiting > 0; });
  }
  KyrVideo_play(video);
  KyrVideo_pause(video);
  KyrVideo_play(video);
  EXPECT_FALSE(KyrVideo_isReady(video));
  openTheGate();
  while (!KyrVideo_isReady(video))
    std::this_thread::yield();
  EXPECT_STREQ(video->DecoderName(), "FFmpeg");
  EXPECT_TRUE(KyrVideo_isPlaying(video));
  KyrVideo_pause(video);
  KyrRelease(video);
  KyrVideoPlayer::decoderFactory = nullptr;
}

// A decoder that was ready before its player adopted it (the player went on while it opened)
// and turns out unable to play the sound once asked again: the other decoder opens once,
// though the first one's readiness reaches the player twice (at adoption, and as the report
// it made before).
class SoundlessOnSecondLook : public FakeDecoder {
 public:
  bool CanPlayAudio() override { return looks++ == 0; }
  static KyrVideoDecoder *make(bool ffmpeg, KyrText url, bool *refused) {
    if (ffmpeg)
      return SlowDecoder::make(ffmpeg, url, refused);
    auto *decoder = new SoundlessOnSecondLook();
    made = decoder;
    decoder->BecomeReady();
    return decoder;
  }

 private:
  std::atomic<int> looks{0};
};

TEST(KyrVideoPlayer, TheOtherDecoderOpensOnceForADecoderReadyBeforeItWasAdopted) {
  KyrTestWatchdog watchdog("the other decoder's opening");
  KyrVideoPlayer::decoderFactory = SoundlessOnSecondLook::make;
  // The caller that waits adopts the opened decoder itself; the one that went on has it
  // handed over (or adopts it itself, when the opening was quicker than its look).
  for (bool callerWaits : {true, false}) {
    SCOPED_TRACE(callerWaits ? "the caller waited for the opening" : "the caller went on");
    slowOpening.reset();
    KyrText path = kyrtest::movieText("soundless.mov");
    KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward, true, callerWaits);
    KyrText_release(path);
    ASSERT_TRUE(video);
    KyrRetain(video);
    {
      std::unique_lock<std::mutex> lock(slowOpening.mutex);
      slowOpening.changed.wait(lock, [] { return slowOpening.waiting > 0; });
      EXPECT_FALSE(
          slowOpening.changed.wait_for(lock, std::chrono::seconds(1), [] { return slowOpening.waiting > 1; }))
          << "the other decoder was opened twice";
    }
    EXPECT_FALSE(KyrVideo_isReady(video));
    openTheGate();
    while (!KyrVideo_isReady(video))
      std::this_thread::yield();
    EXPECT_STREQ(video->DecoderName(), "FFmpeg");
    KyrRelease(video);
  }
  KyrVideoPlayer::decoderFactory = nullptr;
}

// A movie whose file gives its pictures slower than it plays (a share that trickles) is named
// once, as the list names it, while it plays.
class TricklingDecoder : public FakeDecoder {
 public:
  bool ReadsSlowerThanItPlays() override { return true; }
  static KyrVideoDecoder *make(bool, KyrText, bool *) {
    auto *decoder = new TricklingDecoder();
    made = decoder;
    decoder->BecomeReady();
    return decoder;
  }
};

TEST(KyrVideoPlayer, AFileReadSlowerThanTheMoviePlaysIsNamedOnce) {
  KyrTestWatchdog watchdog("a trickling movie");
  KyrTestLogCapture log;
  KyrVideo video = makeFakePlayer(true, TricklingDecoder::make, "trickle.mov");
  ASSERT_TRUE(video);
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.finished > 0; });
  waitUntilStopped(video);
  EXPECT_EQ(log.count("trickle.mov' is read slower than it plays"), 1u) << log.all();
  KyrRelease(video);
}

// A rate of 0 reaches the decoder as 0, while the player times with the smallest rate: it
// stays playing with no frame due; a rate of 1 resumes the frames where they stopped.
TEST(KyrVideoPlayer, RateZeroHoldsTheFramesUntilARateResumesThem) {
  KyrTestWatchdog watchdog("rate 0");
  KyrVideo video = makeFakePlayer(false);
  ASSERT_TRUE(video);
  becomeReady(video);
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.frames.size() >= 2; });
  KyrVideo_setPlaybackRate(video, 0);
  // The reader gives the decoder its rate.
  while (FakeDecoder::made->Calls().back() != "rate 0.000000")
    std::this_thread::yield();
  EXPECT_TRUE(KyrVideo_isPlaying(video));
  size_t held;
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    held = recorder.frames.size();
  }
  KyrVideo_setPlaybackRate(video, 1);
  recorder.waitFor([&] { return recorder.frames.size() >= held + 5; });
  KyrVideo_pause(video);
  std::vector<Delivered> frames = recorder.delivered();
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << "frame " << i;
  KyrRelease(video);
}

// Playing backward from the very start ends at once and tells no end; from further on, the
// end at the start is told once.
TEST(KyrVideoPlayer, ABackwardRunFromTheStartTellsNoEnd) {
  KyrTestWatchdog watchdog("backward from the start");
  struct Case {
    double start;
    int finished;
    size_t frames;
  } cases[] = {{0, 0, 1}, {1, 1, 31}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    KyrVideo video = makeFakePlayer();
    ASSERT_TRUE(video);
    becomeReady(video);
    ASSERT_TRUE(KyrVideo_seekToSecond(video, c.start));
    KyrVideo_setPlaybackRate(video, -1);
    KyrVideo_play(video);
    recorder.waitFor([&] { return recorder.frames.size() >= c.frames; });
    waitUntilStopped(video);
    std::vector<Delivered> frames = recorder.delivered();
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      EXPECT_EQ(recorder.finished, c.finished);
    }
    EXPECT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames.back().number, 0);
    KyrRelease(video);
  }
}

// The loop mode changed from another thread while the player handles the movie's end (here
// while it waits for its audio timer, held by the decoder) applies at the next end: the run
// that ends loops as it was asked to, and never turns backward as a mirror would.
TEST(KyrVideoPlayer, ALoopModeChangedAtTheEndAppliesAtTheNextEnd) {
  KyrTestWatchdog watchdog("loop mode changed at the end");
  KyrVideo video = makeFakePlayer();
  ASSERT_TRUE(video);
  KyrVideo_setPlaybackLooping(video, KyrLoopType_Loop);
  becomeReady(video);
  ASSERT_TRUE(KyrVideo_seekToSecond(video, 4.5));
  FakeDecoder::made->HoldAudio();
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.finished > 0; });
  KyrVideo_setPlaybackLooping(video, KyrLoopType_None);
  FakeDecoder::made->ReleaseAudio();
  waitUntilStopped(video);
  // Almost always the change comes while the player waits for the audio timer, and the movie
  // loops once more; should it come before the player read the mode, the movie stops here.
  std::vector<std::string> calls = FakeDecoder::made->Calls();
  for (const std::string &call : calls)
    EXPECT_EQ(call.find("rate -"), std::string::npos) << ::testing::PrintToString(calls);
  auto loops = std::count(calls.begin(), calls.end(), "seek 0.000000");
  EXPECT_LE(loops, 1) << ::testing::PrintToString(calls);
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.finished, 1 + loops) << "an end told for each run";
  }
  KyrRelease(video);
}

// A fake decoder whose reads hang from when the test says so until it lets them go, as a
// movie's reads do on a share that dies while it plays.
class HangingDecoder : public FakeDecoder {
 public:
  static std::atomic<int> alive;
  HangingDecoder() { ++alive; }
  ~HangingDecoder() override { --alive; }
  static KyrVideoDecoder *make(bool, KyrText, bool *) {
    auto *decoder = new HangingDecoder();
    made = decoder;
    return decoder;
  }
  void Hang() {
    std::lock_guard<std::mutex> lock(gate);
    hanging = true;
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(gate);
    hanging = false;
    opened.notify_all();
  }
  /// Waits until a read hangs.
  void WaitForAHangingRead() {
    std::unique_lock<std::mutex> lock(gate);
    opened.wait(lock, [this] { return inside > 0; });
  }

  bool NextVideoFrame(KyrVideoFrame *frame) override {
    Wait();
    return FakeDecoder::NextVideoFrame(frame);
  }
  bool NextAudioFrame(KyrAudioFrame *frame) override {
    Wait();
    return FakeDecoder::NextAudioFrame(frame);
  }
  bool SeekToSecond(double second, KyrVideoFrame *frame) override {
    Wait();
    return FakeDecoder::SeekToSecond(second, frame);
  }
  void SetPlaybackRate(double rate) override {
    Wait();
    FakeDecoder::SetPlaybackRate(rate);
  }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(gate);
    ++inside;
    opened.notify_all();
    opened.wait(lock, [this] { return !hanging; });
    --inside;
  }
  std::mutex gate;
  std::condition_variable opened;
  bool hanging = false;
  int inside = 0;
};
std::atomic<int> HangingDecoder::alive{0};

// A player whose file stops answering while it plays: every operation, the release
// included, returns while the read still hangs, and the decoder is closed by its reader once
// the read returns. The read hangs until the test's end, and the bound of the waiting
// operations is far beyond the watchdogs: an operation that waited for the read, even within
// that bound, would not return, and its own watchdog names it.
TEST(KyrVideoPlayer, NothingWaitsForAReadThatHangs) {
  KyrTestWatchdog watchdog("operations on a player whose read hangs");
  double bound = KyrVideoPlayer::readSeconds;
  KyrVideoPlayer::readSeconds = 3600;
  struct Case {
    const char *operation;
    std::function<void(KyrVideo)> run;
  } cases[] = {
      {"pause", [](KyrVideo video) {
         KyrVideo_pause(video);
         EXPECT_FALSE(KyrVideo_isPlaying(video));
       }},
      {"play", [](KyrVideo video) {
         KyrVideo_play(video);
         EXPECT_TRUE(KyrVideo_isPlaying(video));
       }},
      {"seek", [](KyrVideo video) { EXPECT_TRUE(KyrVideo_seekToSecond(video, 2)); }},
      {"seek looped", [](KyrVideo video) { KyrVideo_seekLooped(video, 7, 1); }},
      {"rate", [](KyrVideo video) { KyrVideo_setPlaybackRate(video, 2); }},
      {"reverse", [](KyrVideo video) { KyrVideo_setPlaybackRate(video, -1); }},
      {"the stop", [](KyrVideo video) {
         KyrVideo_pause(video);
         KyrVideo_setVideoDelegate(video, nullptr);
         KyrVideo_setPlaybackFinishedDelegate(video, nullptr);
         EXPECT_FALSE(KyrVideo_isPlaying(video));
       }},
      {"length", [](KyrVideo video) { EXPECT_DOUBLE_EQ(KyrVideo_getDuration(video), 5.0); }},
  };
  KyrVideo video = makeFakePlayer(false, HangingDecoder::make);
  ASSERT_TRUE(video);
  auto *decoder = static_cast<HangingDecoder *>(FakeDecoder::made);
  becomeReady(video);
  KyrVideo_setPlaybackLooping(video, KyrLoopType_Loop);
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.frames.size() >= 3; });
  decoder->Hang();
  decoder->WaitForAHangingRead();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    KyrTestWatchdog each(c.operation, 10);  // generous, and far below the hang
    c.run(video);
  }
  {
    KyrTestWatchdog each("the release", 10);
    KyrRelease(video);
  }
  EXPECT_EQ(HangingDecoder::alive, 1) << "the decoder is closed after its read, not before";
  decoder->LetGo();
  while (HangingDecoder::alive > 0)
    std::this_thread::yield();
  KyrVideoPlayer::readSeconds = bound;
}

// A read that does not answer while the movie plays names the movie once, however long it
// hangs; once its file has answered again, a new hang is named again.
TEST(KyrVideoPlayer, AReadThatDoesNotAnswerNamesTheMovieOnce) {
  KyrTestWatchdog watchdog("a read that does not answer");
  KyrTestLogCapture log;
  double bound = KyrVideoPlayer::readSeconds;
  KyrVideoPlayer::readSeconds = 0.2;
  KyrVideo video = makeFakePlayer(false, HangingDecoder::make, "dead share.mov");
  ASSERT_TRUE(video);
  auto *decoder = static_cast<HangingDecoder *>(FakeDecoder::made);
  becomeReady(video);
  KyrVideo_setPlaybackLooping(video, KyrLoopType_Loop);
  KyrVideo_play(video);
  const std::string line = "dead share.mov' stopped answering: a read did not answer within 0.2 s";
  for (int hang = 1; hang <= 2; ++hang) {
    SCOPED_TRACE(hang);
    recorder.waitFor([] { return recorder.frames.size() >= 3; });
    decoder->Hang();
    decoder->WaitForAHangingRead();
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    ASSERT_TRUE(kyrtest::serveUntil([&] { return log.count(line) >= size_t(hang); }, pause, 20)) << log.all();
    // Five times the bound more of the same hang say nothing more.
    kyrtest::serveUntil([] { return false; }, pause, 5 * KyrVideoPlayer::readSeconds);
    EXPECT_EQ(log.count(line), size_t(hang)) << log.all();
    recorder.reset(video);
    decoder->LetGo();
  }
  KyrRelease(video);
  KyrVideoPlayer::readSeconds = bound;
}

// A read that hangs is named once it has hung its while, whether the movie still plays, was
// paused at once, or was left at once (the operator leaves a dead movie soonest).
TEST(KyrVideoPlayer, AReadThatHangsIsNamedWhenTheMovieWasPausedOrLeft) {
  KyrTestWatchdog watchdog("a hanging read after a pause or a leave");
  double bound = KyrVideoPlayer::readSeconds;
  KyrVideoPlayer::readSeconds = 0.2;
  struct Case {
    const char *movie;
    bool leave;  ///< let go of the player, else pause it
  } cases[] = {{"paused dead.mov", false}, {"left dead.mov", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.movie);
    KyrTestLogCapture log;
    KyrVideo video = makeFakePlayer(false, HangingDecoder::make, c.movie);
    ASSERT_TRUE(video);
    auto *decoder = static_cast<HangingDecoder *>(FakeDecoder::made);
    becomeReady(video);
    KyrVideo_setPlaybackLooping(video, KyrLoopType_Loop);
    KyrVideo_play(video);
    recorder.waitFor([] { return recorder.frames.size() >= 3; });
    decoder->Hang();
    decoder->WaitForAHangingRead();
    if (c.leave)
      KyrRelease(video);
    else
      KyrVideo_pause(video);
    const std::string line = std::string(c.movie) + "' stopped answering: a read did not answer within 0.2 s";
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    EXPECT_TRUE(kyrtest::serveUntil([&] { return log.count(line) >= 1; }, pause, 5)) << log.all();
    kyrtest::serveUntil([] { return false; }, pause, 5 * KyrVideoPlayer::readSeconds);
    EXPECT_EQ(log.count(line), 1u) << log.all();
    if (!c.leave)
      KyrRelease(video);
    decoder->LetGo();
    while (HangingDecoder::alive > 0)
      std::this_thread::yield();
  }
  KyrVideoPlayer::readSeconds = bound;
}

// A decoder that notes the thread it is closed on; each one made plays the sound or not as the
// script says (a decoder that can't open the movie: none).
class ClosingDecoder : public FakeDecoder {
 public:
  enum Kind { None, Soundless, WithSound };
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::deque<Kind> script;
  static std::vector<std::string> closedOn;

  explicit ClosingDecoder(bool sound) : sound(sound) {}
  ~ClosingDecoder() override {
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(mutex);
    closedOn.push_back(name);
    changed.notify_all();
  }
  bool IsReady() override { return true; }
  bool CanPlayAudio() override { return sound; }
  static KyrVideoDecoder *make(bool, KyrText, bool *) {
    std::lock_guard<std::mutex> lock(mutex);
    Kind kind = script.empty() ? None : script.front();
    if (!script.empty())
      script.pop_front();
    return kind == None ? nullptr : made = new ClosingDecoder(kind == WithSound);
  }
  /// Waits until `count` decoders were closed; where they were.
  static std::vector<std::string> waitForClosed(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [count] { return closedOn.size() >= count; });
    return closedOn;
  }

 private:
  const bool sound;
};
std::mutex ClosingDecoder::mutex;
std::condition_variable ClosingDecoder::changed;
std::deque<ClosingDecoder::Kind> ClosingDecoder::script;
std::vector<std::string> ClosingDecoder::closedOn;

// A decoder is only ever closed on its movie's picture reader (closing it may wait for its
// file): the one replaced by the other decoder that plays the sound, the other decoder when it
// can't either, and the one in use when the player goes. Posts wait for their job here, so that
// a reference the poster kept would be the last.
TEST(KyrVideoPlayer, DecodersAreClosedOnTheirReader) {
  KyrTestWatchdog watchdog("decoders closed on their reader", 60);
  using Kind = ClosingDecoder::Kind;
  struct Case {
    const char *path;
    std::deque<Kind> script;  ///< the first choice, its alternative, the other for the sound
    size_t closedBeforeRelease;
  } cases[] = {
      {"retired: the other plays the sound", {Kind::Soundless, Kind::None, Kind::WithSound}, 1},
      {"closed: the other can't either", {Kind::Soundless, Kind::None, Kind::Soundless}, 1},
      {"the player goes", {Kind::WithSound}, 0},
  };
  KyrMovieReader::postsWaitForTheirRun = true;
  KyrVideoPlayer::decoderFactory = ClosingDecoder::make;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    {
      std::lock_guard<std::mutex> lock(ClosingDecoder::mutex);
      ClosingDecoder::script = c.script;
      ClosingDecoder::closedOn.clear();
    }
    KyrText path = kyrtest::movieText("closing.mov");
    KyrVideo video = KyrVideo_make(path, KyrVideoOptimization_Forward);
    KyrText_release(path);
    ASSERT_TRUE(video);
    KyrRetain(video);
    while (!KyrVideo_isReady(video))  // after the other decoder's opening, if any
      std::this_thread::yield();
    EXPECT_EQ(ClosingDecoder::waitForClosed(c.closedBeforeRelease).size(), c.closedBeforeRelease);
    KyrRelease(video);
    std::vector<std::string> closedOn = ClosingDecoder::waitForClosed(c.closedBeforeRelease + 1);
    EXPECT_EQ(closedOn, std::vector<std::string>(c.closedBeforeRelease + 1, "movie pictures"));
  }
  KyrVideoPlayer::decoderFactory = nullptr;
  KyrMovieReader::postsWaitForTheirRun = false;
}

// A movie paused while it opens shows the picture its seek finds once it has opened, paused
// (else the picture of the movie before stays under its name); Play then goes on from there.
TEST(KyrVideoPlayer, AMoviePausedWhileItOpensShowsItsOwnPicture) {
  KyrTestWatchdog watchdog("a movie paused while it opens");
  KyrVideo video = makeFakePlayer();
  ASSERT_TRUE(video);
  // As the movie node asks of a movie chosen while another plays, then the pause.
  KyrVideo_showPictureOpenedPaused(video);
  EXPECT_FALSE(KyrVideo_seekToSecond(video, 0));
  KyrVideo_play(video);
  KyrVideo_pause(video);
  becomeReady(video);
  EXPECT_TRUE(kyrtest::serveUntil([] { return !recorder.delivered().empty(); },
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, 5))
      << "no picture of the movie paused while it opened";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<Delivered> frames = recorder.delivered();
  ASSERT_EQ(frames.size(), 1u) << "a paused movie shows one picture";
  EXPECT_EQ(frames[0].number, 0);
  EXPECT_FALSE(KyrVideo_isPlaying(video));
  KyrVideo_play(video);
  recorder.waitFor([] { return recorder.frames.size() >= 3; });
  frames = recorder.delivered();
  EXPECT_LE(frames[1].number, 1) << "playback goes on from the picture shown";
  KyrVideo_pause(video);
  KyrRelease(video);
}

// On a pool two threads wide, as on a 2-core machine, two movies whose reads hang leave the
// pool free: a third movie plays, and other work on the pool runs.
TEST(KyrVideoPlayer, ReadsThatHangLeaveThePoolFree) {
  KyrTestWatchdog watchdog("hanging reads on a narrow pool");
  if (const char *width = getenv("KYR_TEST_POOL_WIDTH")) {
    ASSERT_EQ(KyrDispatchPool::shared().Width(), atoi(width));
  }
  std::vector<std::pair<KyrVideo, HangingDecoder *>> stuck;
  for (int i = 0; i < 2; ++i) {
    KyrVideo video = makeFakePlayer(false, HangingDecoder::make);
    ASSERT_TRUE(video);
    auto *decoder = static_cast<HangingDecoder *>(FakeDecoder::made);
    becomeReady(video);
    KyrVideo_play(video);
    recorder.waitFor([] { return recorder.frames.size() >= 2; });
    decoder->Hang();
    decoder->WaitForAHangingRead();
    stuck.push_back({video, decoder});
  }
  // Pool work, as drawing is.
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i)
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&ran] { ++ran; });
  // A new choice.
  KyrVideo healthy = makePlayer("ramp.mp4");
  ASSERT_TRUE(healthy);
  ASSERT_TRUE(KyrVideo_seekToSecond(healthy, 0));
  KyrVideo_play(healthy);
  recorder.waitFor([] { return recorder.frames.size() >= 10; });
  EXPECT_TRUE(kyrtest::serveUntil([&] { return ran == 8; }, [] { std::this_thread::yield(); }, 20));
  KyrRelease(healthy);
  for (auto &[video, decoder] : stuck) {
    KyrRelease(video);
    decoder->LetGo();
  }
  while (HangingDecoder::alive > 0)
    std::this_thread::yield();
}

TEST(KyrVideo, TimesMapIntoTheMovieByLoopType) {
  struct Case {
    double t, d;
    KyrLoopType loop;
    double expected;
    int direction;
  } cases[] = {
      {25, 10, KyrLoopType_Loop, 5, 1},     {-1, 10, KyrLoopType_Loop, 9, 1},
      {20, 10, KyrLoopType_Loop, 0, 1},     {15, 10, KyrLoopType_Mirror, 5, -1},
      {25, 10, KyrLoopType_Mirror, 5, 1},   {25, 10, KyrLoopType_None, 25, 1},
      {10, 10, KyrLoopType_Loop, 10, 1},    {10, 10, KyrLoopType_Mirror, 10, -1},
      {0, 10, KyrLoopType_Mirror, 0, 1},    {9.5, 10, KyrLoopType_Mirror, 9.5, 1},
      {20, 10, KyrLoopType_Mirror, 0, 1},
      {10, 10, KyrLoopType_None, 10, 1},    {5, 0, KyrLoopType_Loop, 0, 1},
      {5, 0, KyrLoopType_Mirror, 0, 1},     {1e300, 1, KyrLoopType_Mirror, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " in " << c.d << " loop " << c.loop);
    int direction = 0;
    double mapped = KyrVideo_validateTimestamp(c.t, c.d, c.loop, &direction);
    EXPECT_FALSE(std::isnan(mapped));
    EXPECT_NEAR(mapped, c.expected, 1e-5);
    EXPECT_EQ(direction, c.direction);
  }
}

// A time whose mapping doesn't need the movie's length maps the same with any length, the
// unknown one (0) included; one that needs it maps differently with some length.
TEST(KyrVideo, OnlyTimesThatNeedTheLengthMapDifferentlyWithoutIt) {
  const KyrLoopType loops[] = {KyrLoopType_None, KyrLoopType_Loop, KyrLoopType_Mirror};
  const double times[] = {0, -0.0, 2, 7, 12, 25, -3};
  const double lengths[] = {0.5, 5, 10, 1e6};
  for (KyrLoopType loop : loops)
    for (double t : times) {
      SCOPED_TRACE(testing::Message() << t << " loop " << loop);
      int unknownDirection = 0;
      double unknown = KyrVideo_validateTimestamp(t, 0, loop, &unknownDirection);
      bool anyDiffers = false;
      for (double d : lengths) {
        int direction = 0;
        double mapped = KyrVideo_validateTimestamp(t, d, loop, &direction);
        anyDiffers = anyDiffers || mapped != unknown || direction != unknownDirection;
      }
      EXPECT_EQ(KyrVideo_timestampNeedsDuration(t, loop), anyDiffers);
    }
}

}  // namespace
