// The asset-reader decoder: the same frames as the FFmpeg decoder, forward and backward play,
// audio, pictures dropped while the sound is ahead, seeks past the end, the player's fallback between the decoders, and Hap movies
// through compressed textures.

#include "node/kyr.video/KyrAvDecoder.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrVideo.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using kyrtest::FrameHolder;
using kyrtest::pixelAt;
using kyrtest::rampFrameNumber;
using kyrtest::rampFrameNumbersToTheEnd;
using kyrtest::Rgba;

constexpr auto openAv = &kyrtest::openMovie<KyrAvDecoder>;
constexpr auto openFfmpeg = &kyrtest::openMovie<KyrFfmpegDecoder>;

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

// Hands out audio until its timestamp is at least `until`; the last timestamp handed out,
// or -1 when the decoder gave none.
double handOutAudioUntil(KyrVideoDecoder &decoder, double until) {
  double timestamp = -1;
  for (int i = 0; i < 1000 && timestamp < until; ++i) {
    KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
    KyrList_KyrAudioSamples_retain(audio.channels);
    bool got = decoder.NextAudioFrame(&audio);
    KyrList_KyrAudioSamples_release(audio.channels);
    if (!got)
      break;
    timestamp = audio.timestamp;
  }
  return timestamp;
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

TEST(KyrAvDecoder, HapMoviesShowTheirColoursThroughCompressedTextures) {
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

}  // namespace
