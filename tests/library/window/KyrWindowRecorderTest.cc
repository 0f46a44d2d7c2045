// The window recorder without a window: frames handed in as shared surfaces go into a
// QuickTime movie with H.264 video that ffprobe reads back, at the size recording began with;
// frames of another size are fitted in; frames after finish are ignored.

#include "library/KyrWindowRecorder.h"

#include "platform/gl/KyrGlContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

std::string run(const std::string &command) {
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
      output += buffer;
    pclose(pipe);
  }
  return output;
}

TEST(KyrWindowRecorder, WritesTenFramesOfH264AtTheStartSize) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  std::string path = ::testing::TempDir() + "recording-" + std::to_string(getpid()) + ".mov";
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(320, 240, path);
  ASSERT_NE(recorder, nullptr);
  KyrIoSurfaceRef same = colouredSurface(320, 240, 1, 0, 0);
  KyrIoSurfaceRef other = colouredSurface(200, 100, 0, 1, 0);  // fitted in, with bars
  ASSERT_NE(same, nullptr);
  ASSERT_NE(other, nullptr);
  for (int i = 0; i < 10; ++i)
    recorder->saveImage(i % 3 == 2 ? other : same);
  recorder->saveImage(nullptr);  // skipped, logged
  recorder->finish();
  recorder->saveImage(same);  // after finish: ignored
  EXPECT_EQ(recorder->frameCount(), 10);
  KyrIoSurfacePool_disuse(same, false);
  KyrIoSurfacePool_disuse(other, false);

  std::string probe = run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                          "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "'");
  EXPECT_EQ(probe, "h264,320,240,10\n");
  std::string format = run("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'");
  EXPECT_NE(format.find("mov"), std::string::npos) << format;
  unlink(path.c_str());
}

TEST(KyrWindowRecorder, RefusesAWindowWithoutSizeAndAnUnwritablePlace) {
  EXPECT_EQ(KyrWindowRecorder::createWithSize(0, 240, ::testing::TempDir() + "x.mov"), nullptr);
  EXPECT_EQ(KyrWindowRecorder::createWithSize(64, 64, "/nonexistent-folder/x.mov"), nullptr);
}

TEST(KyrWindowRecorder, FinishingWithoutFramesReportsNoAverages) {
  std::string path = ::testing::TempDir() + "empty-" + std::to_string(getpid()) + ".mov";
  std::shared_ptr<KyrWindowRecorder> recorder = KyrWindowRecorder::createWithSize(64, 64, path);
  ASSERT_NE(recorder, nullptr);
  ::testing::internal::CaptureStderr();
  recorder->finish();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("nan"), std::string::npos) << log;
  EXPECT_EQ(recorder->frameCount(), 0);
  unlink(path.c_str());
}

}  // namespace
