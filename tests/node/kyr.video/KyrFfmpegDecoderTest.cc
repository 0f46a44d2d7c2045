// The FFmpeg decoder over movies made for the test: opening, duration, frame rate, pixels,
// seeking, forward and backward stepping, audio buffers, odd heights, undeclared channel
// layouts, audio that ends early, pictures kept with the sound, timestamps estimated across
// a jump, the file that a file URL's escapes name, and files that are no movies.

#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrFfmpegUtility.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.video/KyrVideoTestMedia.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using kyrtest::FrameHolder;
using kyrtest::handOutAudioUntil;
using kyrtest::moviePath;
using kyrtest::pixelAt;
using kyrtest::rampFrameNumber;
using kyrtest::rampFrameNumbersToTheEnd;
using kyrtest::Rgba;

constexpr auto open = &kyrtest::openMovie<KyrFfmpegDecoder>;

TEST(KyrFfmpegDecoder, OpensMoviesWithTheirDurationFrameRateAndChannels) {
  KyrTestWatchdog watchdog("open");
  struct Case {
    const char *name;
    double duration;
    double frameRate;
    unsigned channels;
  } cases[] = {
      {"red.mp4", 1, 30, 0},
      {"ramp.mp4", 3, 30, 0},
      {"ramp_audio.mp4", 3, 30, 2},
      {"ramp.mkv", 3 - 1 / 30.0, 30, 0},  // found by reading to the last frame
      {"odd.mkv", 0.4, 10, 0},
      {"undeclared.avi", 1, 30, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = open(c.name);
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(decoder->IsReady());
    EXPECT_NEAR(decoder->GetDuration(), c.duration, 0.02);
    EXPECT_DOUBLE_EQ(decoder->GetFrameRate(), c.frameRate);
    EXPECT_EQ(decoder->GetAudioChannelCount(), c.channels);
    EXPECT_TRUE(decoder->CanPlayAudio());
    EXPECT_DOUBLE_EQ(decoder->GetLastDecodedVideoTimeStamp(), 0);
  }
}

TEST(KyrFfmpegDecoder, DurationScanLeavesThePositionAlone) {
  KyrTestWatchdog watchdog("scan");
  auto decoder = open("ramp.mkv");
  ASSERT_TRUE(decoder);
  FrameHolder first;
  ASSERT_TRUE(decoder->NextVideoFrame(&first.frame));
  EXPECT_NEAR(decoder->GetDuration(), 3 - 1 / 30.0, 0.02);
  FrameHolder next;
  ASSERT_TRUE(decoder->NextVideoFrame(&next.frame));
  EXPECT_NEAR(next.frame.timestamp, first.frame.timestamp + 1 / 30.0, 1e-3);
  EXPECT_EQ(rampFrameNumber(next.frame.image), rampFrameNumber(first.frame.image) + 1);
}

TEST(KyrFfmpegDecoder, FirstFrameShowsTheMoviesColourUpright) {
  KyrTestWatchdog watchdog("colour");
  auto decoder = open("red.mp4");
  ASSERT_TRUE(decoder);
  FrameHolder frame;
  ASSERT_TRUE(decoder->SeekToSecond(0, &frame.frame));
  ASSERT_TRUE(frame.frame.image);
  EXPECT_EQ(frame.frame.image->pixelsWide, 64u);
  EXPECT_EQ(frame.frame.image->pixelsHigh, 48u);
  EXPECT_DOUBLE_EQ(frame.frame.timestamp, 0);
  EXPECT_NEAR(frame.frame.duration, 1 / 30.0, 1e-3);
  Rgba pixel = pixelAt(frame.frame.image, 10, 10);
  EXPECT_NEAR(pixel.r, 255, 6);
  EXPECT_NEAR(pixel.g, 0, 6);
  EXPECT_NEAR(pixel.b, 0, 6);
  EXPECT_EQ(pixel.a, 255);
}

// A movie whose name has a blank, named by its file URL (".../a%20b.mov"), beside a file
// literally named "a%20b.mov": the movie that the URL names opens, not its neighbour.
TEST(KyrFfmpegDecoder, AFileUrlOpensTheFileItsEscapesName) {
  KyrTestWatchdog watchdog("file URL");
  namespace fs = std::filesystem;
  const fs::path folder = kyrtest::mediaFolder() + "/escaped";
  fs::create_directories(folder);
  fs::copy_file(moviePath("red.mp4"), folder / "a b.mov", fs::copy_options::overwrite_existing);
  fs::copy_file(moviePath("ramp.mp4"), folder / "a%20b.mov", fs::copy_options::overwrite_existing);
  KyrText path = KyrText_make((folder / "a b.mov").c_str());
  KyrText_retain(path);
  KyrText url = KyrUrl_normalize(path, 0);
  KyrText_retain(url);
  KyrText_release(path);
  ASSERT_NE(std::string(url).find("/a%20b.mov"), std::string::npos) << url;
  std::unique_ptr<KyrFfmpegDecoder> decoder(KyrFfmpegDecoder::Create(url));
  KyrText_release(url);
  ASSERT_TRUE(decoder);
  EXPECT_NEAR(decoder->GetDuration(), 1, 0.02) << "the 3 s ramp beside it opened";
  FrameHolder frame;
  ASSERT_TRUE(decoder->NextVideoFrame(&frame.frame));
  EXPECT_NEAR(pixelAt(frame.frame.image, 10, 10).r, 255, 6);
}

TEST(KyrFfmpegDecoder, OddHeightConvertsEveryRowFromItsOwnPlaneRows) {
  KyrTestWatchdog watchdog("odd height");
  auto decoder = open("odd.mkv");
  ASSERT_TRUE(decoder);
  FrameHolder frame;
  ASSERT_TRUE(decoder->SeekToSecond(0, &frame.frame));
  ASSERT_TRUE(frame.frame.image);
  EXPECT_EQ(frame.frame.image->pixelsHigh, 47u);
  for (uint64_t y : {uint64_t(0), uint64_t(1), uint64_t(18)}) {
    Rgba top = pixelAt(frame.frame.image, 5, y);
    EXPECT_NEAR(top.r, 255, 8) << "row " << y;
    EXPECT_NEAR(top.b, 0, 8) << "row " << y;
  }
  for (uint64_t y : {uint64_t(22), uint64_t(45), uint64_t(46)}) {
    Rgba bottom = pixelAt(frame.frame.image, 5, y);
    EXPECT_NEAR(bottom.r, 0, 8) << "row " << y;
    EXPECT_NEAR(bottom.b, 255, 8) << "row " << y;
  }
}

// Every pixel as FFmpeg's own tool converts the picture, turned upright for GL: the
// conversion is the tool's, whichever way FFmpeg takes for the pixel format.
TEST(KyrFfmpegDecoder, ConvertsEveryPixelFormatAsFfmpegsOwnTool) {
  KyrTestWatchdog watchdog("formats");
  for (const char *name : {"card_yuv420p.mkv", "card_yuv444p.mkv", "card_yuv420p10le.mkv",
                           "card_yuv422p10le.mkv", "card_gbrp.mkv"}) {
    SCOPED_TRACE(name);
    auto decoder = open(name);
    ASSERT_TRUE(decoder);
    FrameHolder frame;
    ASSERT_TRUE(decoder->SeekToSecond(0, &frame.frame));
    KyrImage image = frame.frame.image;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelsWide, 64u);
    ASSERT_EQ(image->pixelsHigh, 48u);
    size_t rowBytes = 64 * 4;
    std::vector<unsigned char> reference = kyrtest::referenceRgba(name, rowBytes * 48);
    ASSERT_FALSE(reference.empty());
    const unsigned char *pixels = KyrImage_getBuffer(image, GL_RGBA);
    ASSERT_TRUE(pixels);
    int differing = 0, largest = 0;
    for (size_t row = 0; row < 48; ++row)
      for (size_t i = 0; i < rowBytes; ++i) {
        int difference = std::abs(pixels[(47 - row) * rowBytes + i] - reference[row * rowBytes + i]);
        differing += difference != 0;
        largest = std::max(largest, difference);
      }
    EXPECT_EQ(differing, 0) << "largest difference " << largest;
  }
}

TEST(KyrFfmpegDecoder, SeeksGiveTheFrameAtTheirTimeAndStepOnFromThere) {
  KyrTestWatchdog watchdog("seek");
  auto decoder = open("ramp.mp4");
  ASSERT_TRUE(decoder);
  struct Case {
    double second;
    int frame;
  } cases[] = {{1.0, 30}, {2.5, 75}, {0, 0}, {-3, 0}, {2.95, 88}, {0.52, 15}, {80 / 30.0, 80}, {2 / 30.0, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.second);
    FrameHolder frame;
    ASSERT_TRUE(decoder->SeekToSecond(c.second, &frame.frame));
    EXPECT_EQ(rampFrameNumber(frame.frame.image), c.frame);
    EXPECT_NEAR(frame.frame.timestamp, c.frame / 30.0, 1e-3);
    EXPECT_NEAR(decoder->GetLastDecodedVideoTimeStamp(), c.frame / 30.0, 1e-3);
    FrameHolder next;
    ASSERT_TRUE(decoder->NextVideoFrame(&next.frame));
    EXPECT_EQ(rampFrameNumber(next.frame.image), c.frame + 1);
  }
}

TEST(KyrFfmpegDecoder, SeekPastTheEndStandsOnTheLastFrame) {
  KyrTestWatchdog watchdog("seek past end");
  auto decoder = open("ramp.mp4");
  ASSERT_TRUE(decoder);
  FrameHolder frame;
  EXPECT_TRUE(decoder->SeekToSecond(100, &frame.frame));
  EXPECT_EQ(rampFrameNumber(frame.frame.image), 89);
  FrameHolder next;
  EXPECT_FALSE(decoder->NextVideoFrame(&next.frame));
  EXPECT_EQ(next.frame.image, nullptr);
}

TEST(KyrFfmpegDecoder, PlaysForwardToTheEndAndBackwardToTheFirstFrame) {
  KyrTestWatchdog watchdog("directions");
  auto decoder = open("ramp.mp4");
  ASSERT_TRUE(decoder);
  // Forward from the start: the decoder stands on frame 0, so frame 1 comes first.
  std::vector<int> forward = rampFrameNumbersToTheEnd(*decoder, 200);
  ASSERT_EQ(forward.size(), 89u);
  for (size_t i = 0; i < forward.size(); ++i)
    EXPECT_EQ(forward[i], int(i) + 1);

  // Backward from frame 80 down to the movie's first frame.
  FrameHolder start;
  ASSERT_TRUE(decoder->SeekToSecond(80 / 30.0, &start.frame));
  decoder->SetPlaybackRate(-1);
  std::vector<int> backward = rampFrameNumbersToTheEnd(*decoder, 200);
  ASSERT_EQ(backward.size(), 80u);
  for (size_t i = 0; i < backward.size(); ++i)
    EXPECT_EQ(backward[i], 79 - int(i));
}

TEST(KyrFfmpegDecoder, AudioComesIn512SampleBuffersAt48kHzThatFollowTheVideo) {
  KyrTestWatchdog watchdog("audio");
  for (const char *name : {"ramp_audio.mp4", "undeclared.avi"}) {
    SCOPED_TRACE(name);
    auto decoder = open(name);
    ASSERT_TRUE(decoder);
    FrameHolder frame;
    double second = std::string(name) == "ramp_audio.mp4" ? 2.0 : 0.5;
    ASSERT_TRUE(decoder->SeekToSecond(second, &frame.frame));
    double previous = -1;
    double peak = 0;
    for (int i = 0; i < 20; ++i) {
      KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
      KyrList_KyrAudioSamples_retain(audio.channels);
      ASSERT_TRUE(decoder->NextAudioFrame(&audio));
      ASSERT_EQ(KyrListGetCount_KyrAudioSamples(audio.channels), 2u);
      for (uint64_t c = 1; c <= 2; ++c) {
        KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(audio.channels, c);
        ASSERT_EQ(samples.sampleCount, 512u);
        EXPECT_EQ(samples.samplesPerSecond, 48000);
        for (uint64_t s = 0; s < samples.sampleCount; ++s)
          peak = std::max(peak, std::fabs(samples.samples[s]));
      }
      EXPECT_GE(audio.timestamp, previous);
      EXPECT_NEAR(audio.timestamp, second, 0.35);
      previous = audio.timestamp;
      KyrList_KyrAudioSamples_release(audio.channels);
    }
    EXPECT_GT(peak, 0.05);  // a sine, not silence

    // At another rate no audio is delivered.
    decoder->SetPlaybackRate(2);
    KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
    KyrList_KyrAudioSamples_retain(audio.channels);
    EXPECT_FALSE(decoder->NextAudioFrame(&audio));
    KyrList_KyrAudioSamples_release(audio.channels);
  }
}

TEST(KyrFfmpegDecoder, AudioThatEndsEarlyStopsWhileTheVideoPlaysOn) {
  KyrTestWatchdog watchdog("short audio");
  auto decoder = open("short_audio.mp4");
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->GetAudioChannelCount(), 2u);
  int buffers = 0;
  for (;;) {
    KyrAudioFrame audio = {KyrListCreate_KyrAudioSamples(), 0};
    KyrList_KyrAudioSamples_retain(audio.channels);
    bool more = decoder->NextAudioFrame(&audio);
    KyrList_KyrAudioSamples_release(audio.channels);
    if (!more)
      break;
    ++buffers;
    ASSERT_LT(buffers, 200);
  }
  EXPECT_NEAR(buffers, 48000 / 512, 3);  // one second of sound
  int frames = 0;
  for (;;) {
    FrameHolder frame;
    if (!decoder->NextVideoFrame(&frame.frame))
      break;
    ++frames;
  }
  EXPECT_EQ(frames, 89);
}

// The picture is kept with the sound handed out: with the sound more than 22 ms ahead, the
// next decode drops one picture (never more) that ends less than 45 ms after the sound;
// with the picture more than 45 ms ahead of the sound, the same frame comes again. The
// decoder stands on frame 0 at first; the ramp's frames are 1/30 s apart.
TEST(KyrFfmpegDecoder, KeepsThePictureWithTheSound) {
  KyrTestWatchdog watchdog("audio sync");
  struct Case {
    const char *name;
    double audioUntil;         ///< sound handed out until its time is at least this
    double lowest, highest;    ///< the time of the sound handed out, as the movie has it
    double rate;
    std::vector<int> next;     ///< the ramp numbers of the next frames handed out
  } cases[] = {
      // The sound's buffers are 23.2 ms apart. 23.2 ms ahead of frame 0: frame 1 ends 43.5 ms
      // after the sound and goes; frame 2 is 43.5 ms ahead and comes once, frame 3 (77 ms
      // ahead) waits for the sound.
      {"sound 23 ms ahead", 0.02, 0.0232, 0.0233, 1, {2, 3, 3}},
      {"sound 46 ms ahead", 0.04, 0.0464, 0.0465, 1, {2, 3, 3, 3}},
      // Frames 1 and 3 go, one a decode; frame 5 then waits for the sound.
      {"sound 93 ms ahead", 0.09, 0.0928, 0.0929, 1, {2, 4, 5, 5}},
      {"sound far ahead", 1.0, 1.0, 1.03, 1, {2, 4, 6, 8}},
      // No sound is delivered at another rate, so none is waited for or caught up with.
      {"rate 2", 1.0, 1.0, 1.03, 2, {1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = open("ramp_audio.mp4");
    ASSERT_TRUE(decoder);
    decoder->SetPlaybackRate(1);
    double audio = handOutAudioUntil(*decoder, c.audioUntil);
    ASSERT_GE(audio, c.lowest);
    ASSERT_LE(audio, c.highest);
    decoder->SetPlaybackRate(c.rate);
    std::vector<int> numbers;
    for (size_t i = 0; i < c.next.size(); ++i) {
      FrameHolder frame;
      ASSERT_TRUE(decoder->NextVideoFrame(&frame.frame));
      int number = rampFrameNumber(frame.frame.image);
      EXPECT_NEAR(frame.frame.timestamp, number / 30.0, 1e-3) << "frame " << number;
      numbers.push_back(number);
    }
    EXPECT_EQ(numbers, c.next);
  }
}

// Timestamps that jump by more than 100 frame durations are replaced by estimates that go on
// from the frame before, one frame duration a frame; the warning comes once.
TEST(KyrFfmpegDecoder, EstimatesTimestampsAcrossAJump) {
  KyrTestWatchdog watchdog("timestamp jump");
  KyrTestLogCapture log;
  auto decoder = open("ramp_jump.mp4");
  ASSERT_TRUE(decoder);
  FrameHolder first;
  ASSERT_TRUE(decoder->SeekToSecond(0, &first.frame));
  int frames = 1;
  for (;;) {
    FrameHolder frame;
    if (!decoder->NextVideoFrame(&frame.frame))
      break;
    int number = rampFrameNumber(frame.frame.image);
    ASSERT_EQ(number, frames);
    EXPECT_NEAR(frame.frame.timestamp, number / 30.0, 1e-3) << "frame " << number;
    ++frames;
  }
  EXPECT_EQ(frames, 60);
  EXPECT_EQ(log.count("The video stream has a large timestamp gap.  Using estimated timestamps "
                      "instead."),
            1u)
      << log.all();
}

TEST(KyrFfmpegDecoder, FilesThatAreNoMoviesOpenNothingAndSaySo) {
  KyrTestWatchdog watchdog("bad files");
  KyrFfmpegDecoder::SetIoTimeout(2);
  struct Case {
    std::string path;
    const char *logged;
  } cases[] = {
      {moviePath("truncated.mp4"), "FFmpeg could not open"},
      {moviePath("empty.mov"), "FFmpeg could not open"},
      {moviePath("text.mov"), "FFmpeg could not open"},
      {moviePath("missing.mov"), "FFmpeg could not open"},
      {"file:///nonexistent/folder/movie.mov", "FFmpeg could not open"},
      {"rtsp://127.0.0.1:9/movie", "FFmpeg could not open"},
      {"http://192.0.2.1:9/movie.mp4", "FFmpeg could not open"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    KyrTestLogCapture log;
    KyrText path = KyrText_make(c.path.c_str());
    KyrText_retain(path);
    KyrFfmpegDecoder *decoder = KyrFfmpegDecoder::Create(path);
    KyrText_release(path);
    EXPECT_EQ(decoder, nullptr);
    delete decoder;
    EXPECT_TRUE(log.contains(c.logged));
  }
  KyrFfmpegDecoder::SetIoTimeout(10);
}

TEST(KyrFfmpegUtility, TimesInSeconds) {
  AVStream stream{};
  stream.time_base = AVRational{1, 30000};
  EXPECT_DOUBLE_EQ(KyrFfmpegUtility::AvTimeToSecond(&stream, 45000), 1.5);
  EXPECT_DOUBLE_EQ(KyrFfmpegUtility::AvTimeToSecond(&stream, INT64_MAX), DBL_MAX);
  EXPECT_DOUBLE_EQ(KyrFfmpegUtility::AvTimeToSecond(&stream, -30000), -1);
}

TEST(KyrFfmpegUtility, FfmpegMessagesReachTheLogWithTheirLevelAndClass) {
  KyrTestLogCapture log;
  av_log(nullptr, AV_LOG_WARNING, "a plain warning\n");
  av_log(nullptr, AV_LOG_DEBUG, "a debug message\n");
  av_log(nullptr, AV_LOG_ERROR, "an error %d\n", 7);
  AVFormatContext *context = avformat_alloc_context();
  av_log(context, AV_LOG_INFO, "some information\n");
  avformat_free_context(context);
  EXPECT_TRUE(log.contains("KyrFFmpeg_log: Warning: a plain warning"));
  EXPECT_FALSE(log.contains("a debug message"));
  EXPECT_TRUE(log.contains("KyrFFmpeg_log: Error: an error 7"));
  EXPECT_TRUE(log.contains("KyrFFmpeg_log: [AVFormatContext] some information"));
}

}  // namespace
