// The window recorder without a window: frames handed in as shared surfaces go into a
// QuickTime movie with H.264 video that ffprobe reads back, at the size recording began with;
// frames of another size are fitted in; frames after finish are ignored. The movie is timed
// by the clock and fed in real time, lasts as long as its drawing at any drawing rate, ends
// with the picture the drawing settled on, and a recording killed half-way plays up to its
// last fragment.

#include "library/KyrWindowRecorder.h"

#include "platform/gl/KyrGlContext.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/library/window/KyrRecordedMovieSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A shared surface cleared to a colour.
KyrIoSurfaceRef colouredSurface(uint64_t width, uint64_t height, float r, float g, float b) {
  KyrIoSurfaceRef surface = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint texture = 0;
    surface = KyrIoSurfacePool_use(context, width, height, &texture);
    if (!surface)
      return;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glFinish();
  });
  return surface;
}

using kyrtest::commandOutput;

// The path of a test movie in the temporary folder, told apart by this process's id.
std::string moviePath(const std::string &name) {
  return ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".mov";
}

// Waits until the background has encoded, dropped or skipped `handed` frames.
void waitUntilTaken(const KyrWindowRecorder &recorder, int handed) {
  while (recorder.frameCount() + recorder.droppedFrameCount() + recorder.skippedFrameCount() < handed)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(KyrWindowRecorder, WritesTenFramesOfH264AtTheStartSize) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  std::string path = moviePath("recording");
  double clock = 0;  // a 60th of a second between the frames
  std::shared_ptr<KyrWindowRecorder> recorder =
      KyrWindowRecorder::createWithSize(320, 240, path, [&] { return clock; });
  ASSERT_NE(recorder, nullptr);
  KyrIoSurfaceRef same = colouredSurface(320, 240, 1, 0, 0);
  KyrIoSurfaceRef other = colouredSurface(200, 100, 0, 1, 0);  // fitted in, with bars
  ASSERT_NE(same, nullptr);
  ASSERT_NE(other, nullptr);
  for (int i = 0; i < 10; ++i) {
    clock = i / 60.0;
    recorder->saveImage(i % 3 == 2 ? other : same);
    waitUntilTaken(*recorder, i + 1);
  }
  recorder->saveImage(KyrIoSurfaceRef(nullptr));  // skipped, logged
  recorder->finish();
  recorder->saveImage(same);  // after finish: ignored
  EXPECT_EQ(recorder->frameCount(), 10);
  KyrIoSurfacePool_disuse(same, false);
  KyrIoSurfacePool_disuse(other, false);

  std::string probe = commandOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                    path + "'");
  EXPECT_EQ(probe, "h264,320,240,10\n");
  std::string format =
      commandOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'");
  EXPECT_NE(format.find("mov"), std::string::npos) << format;
  unlink(path.c_str());
}

double probeNumber(const std::string &path, const std::string &entries) {
  return atof(commandOutput("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                            " -of csv=p=0 '" + path + "'")
                  .c_str());
}

// The centre pixel (RGB) of the decoded frame `index`.
std::vector<int> centrePixel(const std::string &path, int index, int width, int height) {
  std::string pixels = kyrtest::decodedRgbFrames(path, index + 1);
  size_t at = size_t(index) * width * height * 3 + (size_t(height / 2) * width + width / 2) * 3;
  if (pixels.size() < at + 3)
    return {};
  return {(unsigned char)pixels[at], (unsigned char)pixels[at + 1], (unsigned char)pixels[at + 2]};
}

void expectColour(const std::vector<int> &pixel, int r, int g, int b, const std::string &what) {
  ASSERT_EQ(pixel.size(), 3u) << what << ": no frame";
  EXPECT_NEAR(pixel[0], r, 12) << what;
  EXPECT_NEAR(pixel[1], g, 12) << what;
  EXPECT_NEAR(pixel[2], b, 12) << what;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames handed in at 30 per second for 3 s: the movie lasts from the first frame to the last,
// its first frame is the first picture and its pixels are the pictures'.
TEST(KyrWindowRecorder, AMovieLastsAsLongAsItsFramesWereShown) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  std::string path = moviePath("timed");
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(320, 240, path);
  ASSERT_NE(recorder, nullptr);
  KyrIoSurfaceRef red = colouredSurface(320, 240, 1, 0, 0);
  KyrIoSurfaceRef blue = colouredSurface(320, 240, 0, 0, 1);
  const double frameSeconds = 1.0 / 30;
  double first = now();
  recorder->saveImage(red);
  int handed = 1;
  for (double next = first + frameSeconds; next < first + 3; next += frameSeconds, ++handed) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(next))));
    recorder->saveImage(blue);
  }
  // The last frame is one the background takes: it has finished the frames before.
  waitUntilTaken(*recorder, handed);
  double last = now();
  recorder->saveImage(blue);
  recorder->finish();
  KyrIoSurfacePool_disuse(red, false);
  KyrIoSurfacePool_disuse(blue, false);

  // The last frame lasts one tick of 1/60 s.
  double duration = probeNumber(path, "format=duration");
  EXPECT_NEAR(duration, last - first + 1.0 / 60, frameSeconds) << "last frame handed at " << last - first;
  expectColour(centrePixel(path, 0, 320, 240), 255, 0, 0, "first frame");
  expectColour(centrePixel(path, 1, 320, 240), 0, 0, 255, "second frame");
  unlink(path.c_str());
}

// Frames handed in faster than they are encoded are dropped, never waited for: the movie
// still lasts as long as they were handed in. The clock says a 60th of a second passes
// between them, however fast they come.
TEST(KyrWindowRecorder, LateFramesAreDroppedNotWaitedFor) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  std::string path = moviePath("fast");
  double clock = 0;
  std::shared_ptr<KyrWindowRecorder> recorder =
      KyrWindowRecorder::createWithSize(1920, 1080, path, [&] { return clock; });
  ASSERT_NE(recorder, nullptr);
  KyrIoSurfaceRef grey = colouredSurface(1920, 1080, 0.5f, 0.5f, 0.5f);
  double first = clock, last = first;
  const int handed = 120;
  for (int i = 0; i < handed; ++i) {
    last = clock = first + i / 60.0;
    recorder->saveImage(grey);
  }
  recorder->finish();
  KyrIoSurfacePool_disuse(grey, false);
  EXPECT_GT(recorder->droppedFrameCount(), 0);
  EXPECT_EQ(recorder->frameCount() + recorder->droppedFrameCount(), handed);
  double duration = probeNumber(path, "format=duration");
  EXPECT_LE(duration, last - first + 2.0 / 60) << "frames were handed in over " << last - first << " s";
  unlink(path.c_str());
}

// However fast a window draws, its movie lasts as long as the drawing (within a frame) and
// has at most 60 frames a second: frames handed in for 2 s at each rate, each one taken
// before the next, at the times a clock of the test's says.
TEST(KyrWindowRecorder, AMovieLastsAsLongAsItsDrawingAtAnyRate) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  KyrIoSurfaceRef grey = colouredSurface(64, 64, 0.5f, 0.5f, 0.5f);
  ASSERT_NE(grey, nullptr);
  const double seconds = 2;
  for (double framesPerSecond : {24.0, 60.0, 144.0, 300.0}) {
    SCOPED_TRACE(std::to_string(framesPerSecond) + " frames a second");
    std::string path = moviePath("rate");
    double clock = 0;
    std::shared_ptr<KyrWindowRecorder> recorder =
        KyrWindowRecorder::createWithSize(64, 64, path, [&] { return clock; });
    ASSERT_NE(recorder, nullptr);
    const int handed = int(seconds * framesPerSecond);
    for (int i = 0; i < handed; ++i) {
      clock = i / framesPerSecond;
      recorder->saveImage(grey);
      waitUntilTaken(*recorder, i + 1);
    }
    recorder->finish();
    EXPECT_EQ(recorder->droppedFrameCount(), 0);
    // Above 60 a second the last picture drawn may have been skipped: it follows a 60th later.
    EXPECT_NEAR(recorder->frameCount(), std::min(framesPerSecond, 60.0) * seconds + (framesPerSecond > 60), 1);
    EXPECT_NEAR(probeNumber(path, "format=duration"), seconds, 1.0 / 30);
    unlink(path.c_str());
  }
  KyrIoSurfacePool_disuse(grey, false);
}

// The frames of a movie as "colour@tick": each frame's centre pixel named (red, green, blue,
// else "other") and its time in 60ths of a second.
std::vector<std::string> colouredFrames(const std::string &path, int width, int height) {
  std::vector<std::string> times;
  std::string listed = commandOutput("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of default=nw=1:nk=1 '" +
                                     path + "'");
  for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
    times.push_back(std::to_string(std::lround(atof(listed.substr(at, end - at).c_str()) * 60)));
  std::string pixels = kyrtest::decodedRgbFrames(path, int(times.size()));
  const size_t frameBytes = size_t(width) * height * 3;
  std::vector<std::string> frames;
  for (size_t i = 0; i < times.size() && (i + 1) * frameBytes <= pixels.size(); ++i) {
    size_t at = i * frameBytes + (size_t(height / 2) * width + width / 2) * 3;
    int r = (unsigned char)pixels[at], g = (unsigned char)pixels[at + 1], b = (unsigned char)pixels[at + 2];
    const char *name = r > 200 && g < 50 && b < 50 ? "red" : g > 200 && r < 50 && b < 50 ? "green"
                     : b > 200 && r < 50 && g < 50 ? "blue" : "other";
    frames.push_back(std::string(name) + "@" + times[i]);
  }
  return frames;
}

// A frame skipped because its 60th of a second already had one is kept, the newest only: it
// goes in the next 60th when no later frame takes that, so the picture a window settles on
// after drawing twice within a 60th reaches the movie, at the end too.
TEST(KyrWindowRecorder, TheNewestSkippedFrameIsWrittenWhenNoLaterFrameTakesItsPlace) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  const int size = 64;
  KyrIoSurfaceRef red = colouredSurface(size, size, 1, 0, 0);
  KyrIoSurfaceRef green = colouredSurface(size, size, 0, 1, 0);
  KyrIoSurfaceRef blue = colouredSurface(size, size, 0, 0, 1);
  ASSERT_TRUE(red && green && blue);
  struct Handed {
    KyrIoSurfaceRef surface;
    double at;  // seconds by the recorder's clock
  };
  struct Case {
    const char *what;
    std::vector<Handed> handed;
    std::vector<std::string> movie;
  } cases[] = {
      {"drawn twice within a 60th, then no more", {{red, 0}, {blue, 0.004}}, {"red@0", "blue@1"}},
      {"then a frame a second later", {{red, 0}, {blue, 0.004}, {green, 1}}, {"red@0", "blue@1", "green@60"}},
      {"a later frame takes the next 60th", {{red, 0}, {blue, 0.004}, {green, 1.0 / 60}}, {"red@0", "green@1"}},
      {"only the newest skipped one is kept", {{red, 0}, {blue, 0.003}, {green, 0.006}}, {"red@0", "green@1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = moviePath("settled");
    double clock = 0;
    std::shared_ptr<KyrWindowRecorder> recorder =
        KyrWindowRecorder::createWithSize(size, size, path, [&] { return clock; });
    ASSERT_NE(recorder, nullptr);
    for (size_t i = 0; i < c.handed.size(); ++i) {
      clock = c.handed[i].at;
      recorder->saveImage(c.handed[i].surface);
      waitUntilTaken(*recorder, int(i) + 1);
    }
    recorder->finish();
    EXPECT_EQ(colouredFrames(path, size, size), c.movie);
    unlink(path.c_str());
  }
  for (KyrIoSurfaceRef surface : {red, green, blue})
    KyrIoSurfacePool_disuse(surface, false);
}

// The child of the next test: records until it is killed. Disabled: only that test runs it.
TEST(KyrWindowRecorder, DISABLED_RecordsUntilKilled) {
  const char *path = getenv("HALCYRA_TEST_RECORD_UNTIL_KILLED");
  ASSERT_NE(path, nullptr) << "run by KilledRecordingPlaysUpToItsLastFragment";
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(160, 120, path);
  ASSERT_NE(recorder, nullptr);
  KyrIoSurfaceRef green = colouredSurface(160, 120, 0, 1, 0);
  for (;;) {
    recorder->saveImage(green);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// Whole top-level boxes of an ISO/QuickTime file: how many "moof" boxes are followed by a
// whole "mdat".
int wholeFragments(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int fragments = 0;
  bool inFragment = false;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = (uint64_t((unsigned char)bytes[at]) << 24) | ((unsigned char)bytes[at + 1] << 16) |
                    ((unsigned char)bytes[at + 2] << 8) | (unsigned char)bytes[at + 3];
    std::string type = bytes.substr(at + 4, 4);
    if (size < 8 || at + size > bytes.size())
      break;
    if (type == "moof")
      inFragment = true;
    else if (type == "mdat" && inFragment)
      ++fragments, inFragment = false;
    at += size;
  }
  return fragments;
}

TEST(KyrWindowRecorder, KilledRecordingPlaysUpToItsLastFragment) {
  std::string path = moviePath("killed");
  unlink(path.c_str());
  pid_t child = fork();
  if (child == 0) {
    setenv("HALCYRA_TEST_RECORD_UNTIL_KILLED", path.c_str(), 1);
    execl("/proc/self/exe", "KyrWindowRecorderTest", "--gtest_filter=KyrWindowRecorder.DISABLED_RecordsUntilKilled",
          "--gtest_also_run_disabled_tests", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // A fragment is cut every 10 s of movie; allow a slow machine five times that.
  double deadline = now() + 60;
  int fragments = 0;
  while ((fragments = wholeFragments(path)) < 1 && now() < deadline && waitpid(child, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_GE(fragments, 1) << "no whole fragment in " << path;
  // Every frame up to the fragment decodes without an error.
  EXPECT_EQ(commandOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
  EXPECT_GE(probeNumber(path, "format=duration"), 9.0);
  expectColour(centrePixel(path, 0, 160, 120), 0, 255, 0, "first frame");
  unlink(path.c_str());
}

TEST(KyrWindowRecorder, RefusesAWindowWithoutSizeAndAnUnwritablePlace) {
  EXPECT_EQ(KyrWindowRecorder::createWithSize(0, 240, ::testing::TempDir() + "x.mov"), nullptr);
  EXPECT_EQ(KyrWindowRecorder::createWithSize(64, 64, "/nonexistent-folder/x.mov"), nullptr);
}

TEST(KyrWindowRecorder, FinishingWithoutFramesReportsNoAverages) {
  std::string path = moviePath("empty");
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(64, 64, path);
  ASSERT_NE(recorder, nullptr);
  ::testing::internal::CaptureStderr();
  recorder->finish();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("nan"), std::string::npos) << log;
  EXPECT_EQ(recorder->frameCount(), 0);
  unlink(path.c_str());
}

// A recording whose file can't be written to its end (the disk full: here the process's file
// size limit, at the size the file has) says so, and finish reports it; a whole one reports
// success, also when finished again.
TEST(KyrWindowRecorder, FinishReportsAMovieThatCouldNotBeWrittenWhole) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  KyrIoSurfaceRef red = colouredSurface(64, 64, 1, 0, 0);
  ASSERT_NE(red, nullptr);
  for (bool diskFull : {false, true}) {
    SCOPED_TRACE(diskFull ? "the disk fills" : "room enough");
    std::string path = moviePath("full");
    double clock = 0;
    std::shared_ptr<KyrWindowRecorder> recorder =
        KyrWindowRecorder::createWithSize(64, 64, path, [&] { return clock; });
    ASSERT_NE(recorder, nullptr);
    for (int i = 0; i < 5; ++i) {
      clock = i / 60.0;
      recorder->saveImage(red);
      waitUntilTaken(*recorder, i + 1);
    }
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    sighandler_t signalBefore = signal(SIGXFSZ, SIG_IGN);
    if (diskFull) {
      struct rlimit full = before;
      full.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path));
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    KyrTestLogCapture log;  // in memory: no file of its own to fill
    bool whole = recorder->finish();
    log.stop();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(whole, !diskFull) << log.all();
    EXPECT_EQ(recorder->finish(), whole);
    EXPECT_EQ(log.contains("Error"), diskFull) << log.all();
    unlink(path.c_str());
  }
  KyrIoSurfacePool_disuse(red, false);
}

}  // namespace
