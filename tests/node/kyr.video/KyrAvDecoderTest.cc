// The asset-reader decoder: its player's plain-function interface (made without waiting for
// the load, readiness by callback, a callback detached while the load runs or while it is
// told), the same frames as the FFmpeg decoder, forward and backward play,
// audio, pictures dropped while the sound is ahead, seeks past the end, the player's fallback between the decoders, and Hap movies
// through compressed textures or, where the GL lacks them, decoded on the CPU: their colours and
// which way up and round they come out.

#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrAvPlayerInterface.h"
#include "node/kyr.video/KyrAvPlayerObject.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrVideo.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/media/KyrMediaHap.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using kyrtest::FrameHolder;
using kyrtest::handOutAudio;
using kyrtest::handOutAudioUntil;
using kyrtest::pixelAt;
using kyrtest::rampFrameNumber;
using kyrtest::rampFrameNumbersToTheEnd;
using kyrtest::Rgba;

constexpr auto openAv = &kyrtest::openMovie<KyrAvDecoder>;
constexpr auto openFfmpeg = &kyrtest::openMovie<KyrFfmpegDecoder>;

// What a player's ready callback was told, and whether it was called after its target was
// let go.
struct ReadyTarget {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool ready = false;
  bool gone = false;
  int callsAfterGone = 0;
  /// While set, the callback waits for it to be cleared before it returns.
  bool holdCallback = false;
  bool inCallback = false;

  static void onReady(void *target, bool isReady) {
    auto *self = static_cast<ReadyTarget *>(target);
    std::unique_lock<std::mutex> lock(self->mutex);
    ++self->calls;
    self->callsAfterGone += self->gone;
    self->ready = isReady;
    self->inCallback = true;
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return !self->holdCallback; });
    self->inCallback = false;
  }
  void waitFor(const std::function<bool()> &condition) {
    kyrtest::waitFor(mutex, changed, condition);
  }
  void set(bool ReadyTarget::*field, bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    this->*field = value;
    changed.notify_all();
  }
};

KyrAvDecoder *openAvWithoutWaiting(const char *movie) {
  KyrText path = kyrtest::movieText(movie);
  KyrAvDecoder *decoder = KyrAvDecoder::Create(path);
  KyrText_release(path);
  return decoder;
}

void *makeAvPlayer(const char *movie) {
  return KyrAvPlayer_make(kyrtest::moviePath(movie).c_str());
}

// The load decodes the first frames into images, which waits for the GL: with the GL held,
// a player made must already answer, as a movie not yet loaded; readiness then comes by
// the callback, and a rate set meanwhile applies. The GL is held from before the process's
// first movie, so the check of its picture size against the texture limit waits for nothing
// either.
TEST(KyrAvPlayerInterface, MakingDoesNotWaitForTheLoad) {
  KyrTestWatchdog watchdog("make without the load");
  kyrtest::GlHolder drawing;
  void *player = makeAvPlayer("ramp.mp4");
  ASSERT_TRUE(player);
  ReadyTarget target;
  KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, ReadyTarget::onReady, &target);
  EXPECT_FALSE(KyrAvPlayer_isReady(player));
  EXPECT_TRUE(KyrAvPlayer_canPlayAudio(player));
  EXPECT_EQ(KyrAvPlayer_getDuration(player), 0);
  FrameHolder frame;
  EXPECT_FALSE(KyrAvPlayer_seekToSecond(player, 1, &frame.frame));
  EXPECT_FALSE(KyrAvPlayer_nextVideoFrame(player, &frame.frame));
  KyrAvPlayer_setPlaybackRate(player, -1);
  EXPECT_EQ(target.calls, 0);

  drawing.letGo();
  target.waitFor([&] { return target.calls > 0; });
  EXPECT_EQ(target.calls, 1);
  EXPECT_TRUE(target.ready);
  EXPECT_TRUE(KyrAvPlayer_isReady(player));
  EXPECT_NEAR(KyrAvPlayer_getDuration(player), 3, 0.02);
  EXPECT_NEAR(KyrAvPlayer_getFrameRate(player), 30, 1e-3);
  // Backward from the first frame: nothing precedes it. Forward again: the first frame.
  EXPECT_FALSE(KyrAvPlayer_nextVideoFrame(player, &frame.frame));
  KyrAvPlayer_setPlaybackRate(player, 1);
  ASSERT_TRUE(KyrAvPlayer_nextVideoFrame(player, &frame.frame));
  EXPECT_EQ(rampFrameNumber(frame.frame.image), 0);
  KyrAvPlayer_release(player);
}

TEST(KyrAvPlayerInterface, MoviesItCantReadMakeNoPlayer) {
  for (const char *movie : {"missing.mov", "text.mov", "empty.mov"}) {
    SCOPED_TRACE(movie);
    EXPECT_EQ(makeAvPlayer(movie), nullptr);
  }
  EXPECT_EQ(KyrAvPlayer_make(nullptr), nullptr);
  bool refused = false;
  EXPECT_EQ(KyrAvPlayer_make(kyrtest::moviePath("huge.mp4").c_str(), &refused), nullptr);
  EXPECT_TRUE(refused);
}

// A callback detached while the load runs is never called; one detached while it is being
// told is waited for: the detaching returns only after it, so its target may go then.
TEST(KyrAvPlayerInterface, ADetachedCallbackIsNotCalledOnceDetachingReturns) {
  KyrTestWatchdog watchdog("detach");
  {
    SCOPED_TRACE("detached during the load");
    kyrtest::GlHolder drawing;
    void *player = makeAvPlayer("ramp.mp4");
    ASSERT_TRUE(player);
    auto *object = static_cast<KyrAvPlayerObject *>(player);
    object->retain();  // the test's own, to see the load end
    ReadyTarget target;
    KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, ReadyTarget::onReady, &target);
    KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, nullptr, nullptr);
    KyrAvPlayer_release(player);
    target.set(&ReadyTarget::gone, true);
    drawing.letGo();
    while (!object->hasLoadingEnded())
      std::this_thread::yield();
    // A listener that comes after the load is told at once, unless someone was told: the
    // movie was let go, so its load stopped short of its pictures.
    ReadyTarget late;
    KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, ReadyTarget::onReady, &late);
    EXPECT_EQ(late.calls, 1);
    EXPECT_FALSE(late.ready);
    EXPECT_EQ(target.calls, 0);
    object->release();
  }
  {
    SCOPED_TRACE("detached while told");
    ReadyTarget target;
    target.holdCallback = true;
    void *player = nullptr;
    {
      kyrtest::GlHolder drawing;  // the load ends only after the callback is set
      player = makeAvPlayer("ramp.mp4");
      ASSERT_TRUE(player);
      KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, ReadyTarget::onReady, &target);
    }
    target.waitFor([&] { return target.inCallback; });
    std::atomic<bool> detached{false};
    std::atomic<bool> callbackLeftFirst{false};
    std::thread detacher([&] {
      KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, nullptr, nullptr);
      std::lock_guard<std::mutex> lock(target.mutex);
      callbackLeftFirst = !target.inCallback;
      detached = true;
    });
    // A detaching that doesn't wait returns at once; give it a second to show it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!detached && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    target.set(&ReadyTarget::holdCallback, false);
    detacher.join();
    EXPECT_TRUE(callbackLeftFirst) << "the detaching returned while the callback ran";
    EXPECT_EQ(target.calls, 1);
    KyrAvPlayer_release(player);
  }
}

// A decoder destroyed while its movie loads: the load runs to its end and reaches nothing
// freed (ThreadSanitizer sees to it in its build); one destroyed while its readiness is
// being relayed to the player that adopted it likewise.
TEST(KyrAvDecoder, DestroyedWhileLoadingTouchesNothingFreed) {
  KyrTestWatchdog watchdog("destroyed while loading");
  {
    kyrtest::GlHolder drawing;
    for (int i = 0; i < 4; ++i)
      delete openAvWithoutWaiting("ramp_audio.mp4");
  }
  auto link = std::make_shared<KyrVideoPlayerLink>();  // a player already gone
  for (int i = 0; i < 20; ++i) {
    KyrAvDecoder *decoder = openAvWithoutWaiting(i % 2 ? "ramp.mp4" : "ramp_audio.mp4");
    ASSERT_TRUE(decoder);
    if (i % 4 < 2)
      decoder->Adopt(link);
    delete decoder;
  }
  // The loads still under way end before this one is ready (the global queue grows).
  auto last = openAv("ramp.mp4");
  EXPECT_TRUE(last && last->IsReady());
}

TEST(KyrAvDecoder, GivesTheSameFramesAsTheFfmpegDecoder) {
  KyrTestWatchdog watchdog("same frames");
  auto av = openAv("ramp.mp4");
  auto ffmpeg = openFfmpeg("ramp.mp4");
  ASSERT_TRUE(av && ffmpeg);
  ASSERT_TRUE(av->IsReady());
  EXPECT_NEAR(av->GetDuration(), 3, 0.02);
  EXPECT_NEAR(av->GetFrameRate(), 30, 1e-3);
  for (double second : {0.0, 1.0, 2.5, 80 / 30.0}) {
    SCOPED_TRACE(second);
    FrameHolder a, b;
    ASSERT_TRUE(av->SeekToSecond(second, &a.frame));
    ASSERT_TRUE(ffmpeg->SeekToSecond(second, &b.frame));
    EXPECT_EQ(rampFrameNumber(a.frame.image), rampFrameNumber(b.frame.image));
    EXPECT_NEAR(a.frame.timestamp, b.frame.timestamp, 1e-4);
    EXPECT_TRUE(KyrImage_areEqualWithinTolerance(a.frame.image, b.frame.image, 3));
    for (int i = 0; i < 3; ++i) {
      FrameHolder c, d;
      ASSERT_TRUE(av->NextVideoFrame(&c.frame));
      ASSERT_TRUE(ffmpeg->NextVideoFrame(&d.frame));
      EXPECT_EQ(rampFrameNumber(c.frame.image), rampFrameNumber(d.frame.image));
    }
  }
}

// Both decoders convert every picture in one buffer of their own; a frame handed out must
// keep its pixels however many frames come after it. Its pixels are read only at the end,
// so that nothing read earlier stands in for them, in both layouts (the decoders upload
// RGBA and BGRA).
TEST(KyrMovieDecoders, FramesKeepTheirPixelsWhileLaterFramesDecode) {
  KyrTestWatchdog watchdog("own pixels");
  struct Case {
    const char *decoder;
    std::function<std::unique_ptr<KyrVideoDecoder>()> open;
  } cases[] = {
      {"asset reader", [] { return std::unique_ptr<KyrVideoDecoder>(openAv("ramp.mp4")); }},
      {"FFmpeg", [] { return std::unique_ptr<KyrVideoDecoder>(openFfmpeg("ramp.mp4")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decoder);
    auto decoder = c.open();
    ASSERT_TRUE(decoder && decoder->IsReady());
    std::vector<std::unique_ptr<FrameHolder>> frames;
    for (int i = 0; i < 6; ++i) {
      frames.push_back(std::make_unique<FrameHolder>());
      ASSERT_TRUE(decoder->NextVideoFrame(&frames.back()->frame));
    }
    int first = rampFrameNumber(frames.front()->frame.image);
    for (GLenum format : {GL_RGBA, GL_BGRA})
      for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(rampFrameNumber(frames[i]->frame.image, format), first + int(i))
            << "frame " << i << (format == GL_RGBA ? " as RGBA" : " as BGRA");
  }
}

TEST(KyrAvDecoder, BackwardPlayNearTheStartShowsOnlyEarlierFrames) {
  KyrTestWatchdog watchdog("backward");
  auto av = openAv("ramp.mp4");
  ASSERT_TRUE(av && av->IsReady());
  FrameHolder start;
  ASSERT_TRUE(av->SeekToSecond(5 / 30.0, &start.frame));
  ASSERT_EQ(rampFrameNumber(start.frame.image), 5);
  av->SetPlaybackRate(-1);
  std::vector<int> numbers = rampFrameNumbersToTheEnd(*av, 20);
  EXPECT_EQ(numbers, (std::vector<int>{4, 3, 2, 1, 0}));
}

// The track output converts the pictures of a load or a seek through a buffer of its own and
// keeps it for the next; once pictures are read into the caller's picture, as in play, its
// own goes (resident for nothing), and the next seek makes it again. A picture's decoded
// frame goes back to the decoder as soon as its image is made.
TEST(KyrAvTrackOutput, LetsItsPictureBufferGoOncePicturesAreReadForTheCaller) {
  KyrTestWatchdog watchdog("track output buffer");
  std::string error;
  auto asset = KyrMediaAsset::make(kyrtest::moviePath("ramp.mp4"), &error);
  ASSERT_TRUE(asset && asset->load(&error)) << error;
  auto reader = KyrMediaAssetReader::make(asset, &error);
  ASSERT_TRUE(reader) << error;
  std::vector<KyrMediaTrack> video = asset->tracks(true);
  ASSERT_FALSE(video.empty());
  auto output = KyrAvTrackOutput::make(reader.get(), video[0]);
  ASSERT_TRUE(output && reader->startReading());
  // The ramp's pictures are small enough to go to the texture in one band.
  const size_t pictureBytes = size_t(video[0].width) * size_t(video[0].height) * 4;

  FrameHolder loaded;
  bool failed = false;
  ASSERT_TRUE(output->copyNextFrame(&loaded.frame, &failed));
  EXPECT_EQ(rampFrameNumber(loaded.frame.image), 0);
  EXPECT_GE(output->bufferedPictureBytes(), pictureBytes);

  KyrAvPicture played;
  ASSERT_TRUE(output->readNextPicture(&played));
  EXPECT_EQ(played.sample.picture.width(), video[0].width);
  EXPECT_EQ(output->bufferedPictureBytes(), 0u);
  KyrImage image = KyrAvTrackOutput::makeImage(played);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rampFrameNumber(image), 1);
  KyrImage_release(image);
  EXPECT_TRUE(played.sample.picture.empty());

  FrameHolder sought;
  ASSERT_TRUE(output->copyNextFrame(&sought.frame, &failed));
  EXPECT_EQ(rampFrameNumber(sought.frame.image), 2);
  EXPECT_GE(output->bufferedPictureBytes(), pictureBytes);
}

// A movie just loaded stands at its start with its first frames decoded: a seek there goes on
// from them, without a new reader (one decodes again from the key frame, most of a second at
// 4096 x 4096); a seek elsewhere, or back to the frame just handed out, reads the movie anew.
TEST(KyrAvPlayerInterface, ASeekToTheFrameQueuedKeepsTheReader) {
  KyrTestWatchdog watchdog("seek to the frame queued");
  void *player = makeAvPlayer("ramp.mp4");
  ASSERT_TRUE(player);
  ReadyTarget target;
  KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, ReadyTarget::onReady, &target);
  target.waitFor([&] { return target.calls > 0; });
  ASSERT_TRUE(target.ready);
  KyrAvPlayer_setPlaybackRate(player, 1);
  EXPECT_EQ(KyrAvPlayer_getReaderCount(player), 1u);

  struct Step {
    const char *what;
    double second;
    std::vector<int> frames;  ///< the frame the seek hands out, then the next ones
    uint64_t readers;
  };
  const Step steps[] = {
      {"the start, just loaded", 0, {0, 1, 2, 3, 4}, 1},
      {"elsewhere", 1, {30, 31}, 2},
      {"back to the frame handed out", 31 / 30.0, {31, 32}, 3},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<int> frames;
    FrameHolder sought;
    ASSERT_TRUE(KyrAvPlayer_seekToSecond(player, step.second, &sought.frame));
    frames.push_back(rampFrameNumber(sought.frame.image));
    while (frames.size() < step.frames.size()) {
      FrameHolder next;
      ASSERT_TRUE(KyrAvPlayer_nextVideoFrame(player, &next.frame));
      frames.push_back(rampFrameNumber(next.frame.image));
    }
    EXPECT_EQ(frames, step.frames);
    EXPECT_EQ(KyrAvPlayer_getReaderCount(player), step.readers);
  }
  KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, nullptr, nullptr);
  KyrAvPlayer_release(player);
}

TEST(KyrAvDecoder, SeekPastTheEndFindsNoFrame) {
  KyrTestWatchdog watchdog("past the end");
  auto av = openAv("ramp.mp4");
  ASSERT_TRUE(av && av->IsReady());
  FrameHolder frame;
  EXPECT_FALSE(av->SeekToSecond(10, &frame.frame));
  EXPECT_EQ(frame.frame.image, nullptr);
  EXPECT_NEAR(av->GetLastDecodedVideoTimeStamp(), 3, 0.02);
}

TEST(KyrAvDecoder, AudioComesIn512SampleBuffersAtRateOne) {
  KyrTestWatchdog watchdog("audio");
  auto av = openAv("ramp_audio.mp4");
  ASSERT_TRUE(av && av->IsReady());
  EXPECT_EQ(av->GetAudioChannelCount(), 2u);
  EXPECT_TRUE(av->CanPlayAudio());
  av->SetPlaybackRate(1);
  double peak = 0;
  for (int i = 0; i < 10; ++i) {
    KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
    KyrList_KyrAudioSamples_retain(audio.channels);
    ASSERT_TRUE(av->NextAudioFrame(&audio));
    ASSERT_EQ(KyrListGetCount_KyrAudioSamples(audio.channels), 2u);
    KyrAudioSamples left = KyrListGetValue_KyrAudioSamples(audio.channels, 1);
    EXPECT_EQ(left.sampleCount, 512u);
    EXPECT_EQ(left.samplesPerSecond, 48000);
    for (uint64_t s = 0; s < left.sampleCount; ++s)
      peak = std::max(peak, std::fabs(left.samples[s]));
    KyrList_KyrAudioSamples_release(audio.channels);
  }
  EXPECT_GT(peak, 0.05);
  av->SetPlaybackRate(2);
  KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
  KyrList_KyrAudioSamples_retain(audio.channels);
  EXPECT_FALSE(av->NextAudioFrame(&audio));
  KyrList_KyrAudioSamples_release(audio.channels);
}

}  // namespace

// Stands for a picture that takes long to decode: holds the decoder's queue until released.
struct KyrAvDecoderProbe {
  static void hold(KyrAvDecoder &decoder, std::atomic<bool> &holding, std::atomic<bool> &release) {
    dispatch_async(decoder.queue, [&holding, &release] {
      holding = true;
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
};

namespace {

// Decoding a picture runs on the decoder's queue, 20 to 200 ms under load; the sound is read
// on, at its own pace, meanwhile.
TEST(KyrAvDecoder, SoundGoesOnWhileAPictureDecodes) {
  KyrTestWatchdog watchdog("sound while a picture decodes");
  auto av = openAv("ramp_audio.mp4");
  ASSERT_TRUE(av && av->IsReady());
  av->SetPlaybackRate(1);
  std::atomic<bool> holding{false}, release{false};
  KyrAvDecoderProbe::hold(*av, holding, release);
  while (!holding)
    std::this_thread::yield();
  // A second of the three the movie sounds; the limit is generous.
  const int second = 48000 / 512;
  std::atomic<int> buffers{0};
  std::thread sound([&] {
    while (buffers < second && handOutAudio(*av))
      ++buffers;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (buffers < second && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(buffers, second) << "audio buffers read while the decoder's queue was held";
  release = true;
  sound.join();
}

// The sound starts where the picture stands: after a seek, and when it is turned on again
// after another rate, or after backward play.
TEST(KyrAvDecoder, SoundStartsAtThePicture) {
  KyrTestWatchdog watchdog("sound at the picture");
  enum Then { Seek, RateTwo, Backwards };
  struct Case {
    const char *name;
    Then then;
  } cases[] = {{"after a seek", Seek}, {"after rate 2", RateTwo}, {"after backward play", Backwards}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto av = openAv("ramp_audio.mp4");
    ASSERT_TRUE(av && av->IsReady());
    av->SetPlaybackRate(1);
    ASSERT_GE(handOutAudioUntil(*av, 0.2), 0.2);
    FrameHolder start;
    ASSERT_TRUE(av->SeekToSecond(1.5, &start.frame));
    if (c.then != Seek) {
      av->SetPlaybackRate(c.then == RateTwo ? 2 : -1);
      for (int i = 0; i < 10; ++i) {
        FrameHolder frame;
        ASSERT_TRUE(av->NextVideoFrame(&frame.frame));
      }
      av->SetPlaybackRate(1);
    }
    double picture = av->GetLastDecodedVideoTimeStamp();
    EXPECT_NEAR(handOutAudio(*av).value_or(-1), picture, 0.05) << "the picture at " << picture;
  }
}

// With the picture behind the sound handed out, the next frame passes over one picture (the
// frames keep their own times); never more than one a frame, and never where the sound is
// not delivered or not ahead.
TEST(KyrAvDecoder, DropsOnePictureAFrameWhileTheSoundIsAhead) {
  KyrTestWatchdog watchdog("audio sync");
  enum Then { Nothing, RateTwo, Backwards, SeekToStart };
  struct Case {
    const char *name;
    const char *movie;
    double audioLead;  ///< audio handed out until this far ahead of the last frame
    bool ahead;        ///< the audio is past the skip threshold
    Then then;
    std::vector<int> next;  ///< the ramp numbers of the next frames handed out
  } cases[] = {
      {"sound ahead", "ramp_audio.mp4", 0.1, true, Nothing, {4}},
      {"sound far ahead", "ramp_audio.mp4", 1.0, true, Nothing, {4, 6, 8}},
      {"sound with the picture", "ramp_audio.mp4", -0.01, false, Nothing, {3, 4, 5}},
      {"no sound", "ramp.mp4", 1.0, false, Nothing, {3, 4, 5}},
      {"rate 2", "ramp_audio.mp4", 1.0, true, RateTwo, {3, 4, 5}},
      {"backwards", "ramp_audio.mp4", 1.0, true, Backwards, {1, 0}},
      {"after a seek back", "ramp_audio.mp4", 1.0, true, SeekToStart, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto av = openAv(c.movie);
    ASSERT_TRUE(av && av->IsReady());
    av->SetPlaybackRate(1);
    // The frames decoded while loading first: then every frame is decoded when asked for.
    double video = 0;
    for (int i = 0; i < 3; ++i) {
      FrameHolder frame;
      ASSERT_TRUE(av->NextVideoFrame(&frame.frame));
      ASSERT_EQ(rampFrameNumber(frame.frame.image), i);
      video = frame.frame.timestamp;
    }
    double audio = handOutAudioUntil(*av, video + c.audioLead);
    if (c.ahead)
      ASSERT_GT(audio - video, 0.022);
    else
      ASSERT_LE(audio - video, 0.022);
    switch (c.then) {
      case Nothing:
        break;
      case RateTwo:
        av->SetPlaybackRate(2);
        break;
      case Backwards:
        av->SetPlaybackRate(-1);
        break;
      case SeekToStart: {
        FrameHolder start;
        ASSERT_TRUE(av->SeekToSecond(0, &start.frame));
        ASSERT_EQ(rampFrameNumber(start.frame.image), 0);
        break;
      }
    }
    std::vector<int> numbers;
    for (size_t i = 0; i < c.next.size(); ++i) {
      FrameHolder frame;
      ASSERT_TRUE(av->NextVideoFrame(&frame.frame));
      int number = rampFrameNumber(frame.frame.image);
      EXPECT_NEAR(frame.frame.timestamp, number / 30.0, 1e-3);
      numbers.push_back(number);
    }
    EXPECT_EQ(numbers, c.next);
  }
}

// The peak of the sound in the decoder's next `buffers` audio buffers of `channels`
// channels; -1 when it gives fewer.
double audioPeak(KyrVideoDecoder &decoder, int buffers, uint64_t channels) {
  double peak = 0;
  for (int i = 0; i < buffers; ++i) {
    KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
    KyrList_KyrAudioSamples_retain(audio.channels);
    bool got = decoder.NextAudioFrame(&audio) &&
               KyrListGetCount_KyrAudioSamples(audio.channels) == channels;
    for (uint64_t c = 1; got && c <= channels; ++c) {
      KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(audio.channels, c);
      for (uint64_t s = 0; s < samples.sampleCount; ++s)
        peak = std::max(peak, std::fabs(samples.samples[s]));
    }
    KyrList_KyrAudioSamples_release(audio.channels);
    if (!got)
      return -1;
  }
  return peak;
}

// A file of sound with a cover picture: its sound plays through each decoder that takes it,
// from the start and after a seek. The asset reader takes no file without a video track; the
// player falls back on FFmpeg for it (below).
TEST(KyrMovieDecoders, ACoverPictureLeavesTheSoundPlaying) {
  KyrTestWatchdog watchdog("cover");
  std::vector<std::pair<const char *, std::function<std::unique_ptr<KyrVideoDecoder>()>>> decoders = {
      {"FFmpeg", [] { return std::unique_ptr<KyrVideoDecoder>(openFfmpeg("cover.mp3")); }},
      {"asset reader", [] { return std::unique_ptr<KyrVideoDecoder>(openAv("cover.mp3")); }},
  };
  for (auto &[name, make] : decoders) {
    SCOPED_TRACE(name);
    std::unique_ptr<KyrVideoDecoder> decoder = make();
    if (!decoder || !decoder->IsReady()) {
      EXPECT_STRNE(name, "FFmpeg") << "FFmpeg plays it";
      continue;
    }
    EXPECT_EQ(decoder->GetAudioChannelCount(), 1u);
    EXPECT_TRUE(decoder->CanPlayAudio());
    decoder->SetPlaybackRate(1);
    EXPECT_GT(audioPeak(*decoder, 20, 1), 0.05) << "from the start";
    FrameHolder frame;
    decoder->SeekToSecond(0.5, &frame.frame);
    EXPECT_GT(audioPeak(*decoder, 20, 1), 0.05) << "after a seek to 0.5 s";
  }
}

TEST(KyrVideoPlayerDecoders, ChosenByOptimizationWithFallbackThatSaysWhy) {
  KyrTestWatchdog watchdog("fallback");
  struct Case {
    const char *movie;
    KyrVideoOptimization optimization;
    const char *decoder;
    const char *logged;
  } cases[] = {
      {"ramp.mp4", KyrVideoOptimization_Forward, "AVFoundation",
       "Using first choice video decoder AVFoundation"},
      {"ramp.mp4", KyrVideoOptimization_Random, "FFmpeg", "Using first choice video decoder FFmpeg"},
      // The asset reader sees no video track beside a cover picture; FFmpeg shows the picture.
      {"cover.mp3", KyrVideoOptimization_Forward, "FFmpeg",
       "On second thought, AVFoundation decided it couldn't play this video.  Fell back on "
       "FFmpeg successfully."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.movie);
    KyrTestLogCapture log;
    KyrText path = kyrtest::movieText(c.movie);
    KyrVideo video = KyrVideo_make(path, c.optimization);
    KyrText_release(path);
    ASSERT_TRUE(video);
    KyrRetain(video);
    EXPECT_GT(KyrVideo_getDuration(video), 0.5);  // waits for readiness
    EXPECT_TRUE(KyrVideo_isReady(video));
    EXPECT_STREQ(video->DecoderName(), c.decoder);
    EXPECT_TRUE(log.contains(c.logged));
    KyrRelease(video);
  }
}

TEST(KyrAvDecoder, HapMoviesShowTheirColours) {
  KyrTestWatchdog watchdog("hap");
  struct Case {
    const char *movie;
    Rgba colour;
    int tolerance;
  } cases[] = {
      {"hap.mov", {255, 0, 0, 255}, 12},
      {"hap_chunks.mov", {255, 0, 0, 255}, 12},
      {"hap_alpha.mov", {255, 0, 0, 128}, 12},
      {"hap_q.mov", {0x33, 0x66, 0xcc, 255}, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.movie);
    KyrTestLogCapture log;
    auto av = openAv(c.movie);
    ASSERT_TRUE(av && av->IsReady());
    EXPECT_TRUE(log.contains("Hap"));
    FrameHolder frame;
    ASSERT_TRUE(av->SeekToSecond(0.2, &frame.frame));
    ASSERT_TRUE(frame.frame.image);
    EXPECT_EQ(frame.frame.image->pixelsWide, 64u);
    EXPECT_EQ(frame.frame.image->pixelsHigh, 48u);
    EXPECT_NEAR(frame.frame.timestamp, 0.2, 1e-3);
    for (uint64_t y : {uint64_t(2), uint64_t(45)}) {
      Rgba pixel = pixelAt(frame.frame.image, 30, y);
      EXPECT_NEAR(pixel.r, c.colour.r, c.tolerance);
      EXPECT_NEAR(pixel.g, c.colour.g, c.tolerance);
      EXPECT_NEAR(pixel.b, c.colour.b, c.tolerance);
      EXPECT_NEAR(pixel.a, c.colour.a, c.tolerance);
    }
  }
}

// The centres of the four quarters of a 64×48 picture, with the colour each should show.
struct Quarter {
  const char *name;
  uint64_t x, y;  ///< y from the top
  Rgba colour;
};

void expectQuarters(KyrImage image, const std::vector<Quarter> &quarters, int tolerance) {
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixelsWide, 64u);
  ASSERT_EQ(image->pixelsHigh, 48u);
  for (const Quarter &q : quarters) {
    SCOPED_TRACE(q.name);
    Rgba pixel = pixelAt(image, q.x, q.y);
    EXPECT_NEAR(pixel.r, q.colour.r, tolerance);
    EXPECT_NEAR(pixel.g, q.colour.g, tolerance);
    EXPECT_NEAR(pixel.b, q.colour.b, tolerance);
    EXPECT_NEAR(pixel.a, q.colour.a, tolerance);
  }
}

// Whether the GL takes S3TC textures, so that Hap frames go up compressed (else the reader
// decodes them on the CPU).
bool glHasS3tc() {
  bool has = false;
  KyrGlContext_perform(
      [&](KyrGlContextObj) { has = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"); });
  return has;
}

// A picture of one colour would come out right upside down or mirrored; this one has four
// quarters. Run twice: on Mesa as it is (compressed textures), and with S3TC hidden from it
// (KYR_TEST_HAP_PATH=cpu), where the reader decodes the frames to BGRA.
TEST(KyrAvDecoder, HapMoviesKeepTheirTopAndLeft) {
  KyrTestWatchdog watchdog("hap orientation");
  const char *path = getenv("KYR_TEST_HAP_PATH");
  bool cpu = path && strcmp(path, "cpu") == 0;
  ASSERT_EQ(glHasS3tc(), !cpu) << "the GL doesn't offer the path this run is for";
  const std::vector<Quarter> quarters = {
      {"top left", 16, 12, {255, 0, 0, 255}},
      {"top right", 48, 12, {0, 255, 0, 255}},
      {"bottom left", 16, 36, {0, 0, 255, 255}},
      {"bottom right", 48, 36, {255, 255, 255, 255}},
  };
  for (const char *movie : {"quarters_hap.mov", "quarters_hap_alpha.mov", "quarters_hap_q.mov"}) {
    SCOPED_TRACE(movie);
    auto av = openAv(movie);
    ASSERT_TRUE(av && av->IsReady());
    FrameHolder frame;
    ASSERT_TRUE(av->SeekToSecond(0.2, &frame.frame));
    expectQuarters(frame.frame.image, quarters, 16);
  }
}

// Where the GL renders on the CPU, Hap colour planes are decompressed on the CPU instead of
// sampled from compressed textures: the pixels must be the very ones the GL samples from the
// same blocks. Random blocks, half of them with the first colour (and DXT5 alpha) the larger,
// half not, so that both forms of each block show; 18×14 leaves partial blocks at the right
// and bottom edges; bands over one thread and over three.
TEST(KyrAvDecoder, HapColourPlanesDecompressToTheColoursTheGlSamples) {
  if (!glHasS3tc())
    GTEST_SKIP() << "machine lacks: S3TC textures in the GL, to compare with";
  const int width = 18, height = 14;
  std::mt19937 random(35);
  struct Case {
    KyrHapTextureFormat format;
    uint32_t subType;
  } cases[] = {{KyrHap_RgbDxt1, KyrMedia_fourCc("Hap1")}, {KyrHap_RgbaDxt5, KyrMedia_fourCc("Hap5")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format == KyrHap_RgbDxt1 ? "DXT1" : "DXT5");
    KyrHapPlane plane{c.format, std::vector<uint8_t>(KyrHap_textureSize(c.format, width, height))};
    size_t blockBytes = c.format == KyrHap_RgbDxt1 ? 8 : 16;
    for (size_t at = 0; at < plane.data.size(); at += blockBytes) {
      for (size_t i = 0; i < blockBytes; ++i)
        plane.data[at + i] = uint8_t(random());
      bool firstLarger = at / blockBytes % 2 == 0;
      uint8_t *colours = &plane.data[at + blockBytes - 8];
      if (((colours[0] | colours[1] << 8) > (colours[2] | colours[3] << 8)) != firstLarger) {
        std::swap(colours[0], colours[2]);
        std::swap(colours[1], colours[3]);
      }
      if (blockBytes == 16 && (plane.data[at] > plane.data[at + 1]) != firstLarger)
        std::swap(plane.data[at], plane.data[at + 1]);
    }
    KyrImage sampled = KyrAvPlayerObject_makeHapImage({plane}, width, height, c.subType);
    ASSERT_TRUE(sampled);
    const unsigned char *expected = KyrImage_getBuffer(sampled, GL_BGRA);
    ASSERT_TRUE(expected);
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(threads);
      std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xEE);
      ASSERT_TRUE(KyrHap_decompressPlane(plane, width, height, pixels.data(), threads));
      int differing = 0;
      for (size_t i = 0; i < pixels.size(); i += 4)
        if (memcmp(&pixels[i], expected + i, 4) != 0 && differing++ < 3)
          ADD_FAILURE() << "pixel " << i / 4 % width << "," << i / 4 / width << " (from the bottom): "
                        << int(pixels[i]) << " " << int(pixels[i + 1]) << " " << int(pixels[i + 2])
                        << " " << int(pixels[i + 3]) << ", the GL samples " << int(expected[i])
                        << " " << int(expected[i + 1]) << " " << int(expected[i + 2]) << " "
                        << int(expected[i + 3]);
      EXPECT_EQ(differing, 0);
    }
    KyrImage_release(sampled);
  }
}

// One 4×4 block of a plane per value: an S3TC DXT5 block of scaled YCoCg, grey of luma `y`
// (Co and Cg at their middle, scale 1), or an RGTC1 block of `alpha`.
std::vector<uint8_t> yCoCgBlock(uint8_t y) {
  return {y, y, 0, 0, 0, 0, 0, 0, 0x00, 0x84, 0x00, 0x84, 0, 0, 0, 0};
}
std::vector<uint8_t> rgtcBlock(uint8_t alpha) { return {alpha, alpha, 0, 0, 0, 0, 0, 0}; }

// A 64×48 plane whose blocks (rows of blocks from the top, as Hap stores them) take the
// value of their quarter: top left, top right, bottom left, bottom right.
KyrHapPlane quarterPlane(KyrHapTextureFormat format,
                         std::vector<uint8_t> (*block)(uint8_t), const uint8_t values[4]) {
  KyrHapPlane plane{format, {}};
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 16; ++column) {
      std::vector<uint8_t> b = block(values[(row < 6 ? 0 : 2) + (column < 8 ? 0 : 1)]);
      plane.data.insert(plane.data.end(), b.begin(), b.end());
    }
  return plane;
}

// FFmpeg has no encoder of Hap Q Alpha: its two planes are made here, each different in
// every quarter, so that either plane turned over shows.
TEST(KyrAvDecoder, HapQAlphaFramesKeepTheirTopAndLeft) {
  const uint8_t luma[4] = {240, 180, 120, 60};
  const uint8_t alpha[4] = {255, 170, 85, 20};
  std::vector<KyrHapPlane> planes = {quarterPlane(KyrHap_YCoCgDxt5, yCoCgBlock, luma),
                                     quarterPlane(KyrHap_AlphaRgtc1, rgtcBlock, alpha)};
  for (const KyrHapPlane &plane : planes)
    ASSERT_EQ(plane.data.size(), KyrHap_textureSize(plane.format, 64, 48));
  KyrImage image = KyrAvPlayerObject_makeHapImage(planes, 64, 48, KyrMedia_fourCc("HapM"));
  expectQuarters(image,
                 {{"top left", 16, 12, {240, 240, 240, 255}},
                  {"top right", 48, 12, {180, 180, 180, 170}},
                  {"bottom left", 16, 36, {120, 120, 120, 85}},
                  {"bottom right", 48, 36, {60, 60, 60, 20}}},
                 8);
  KyrImage_release(image);
}

}  // namespace
