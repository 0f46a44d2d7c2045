// The graphics types under several threads: shader uniforms set while others draw, one
// image read back by many threads at once, one mesh's GL side rebuilt into arrays by many.

#include "library/KyrImageRenderer.h"
#include "tests/type/KyrImageTestSupport.h"
#include "type/KyrMesh.h"
#include "type/KyrShader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kyrtest::HeldImage;

namespace {

// Runs work on count threads, each with its own copy of it and an index from 0 to count - 1, so
// only what work captures by reference is shared. It returns after the last join, which lets the
// caller read the results without a lock.
template <typename Work>
void onThreads(int count, Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t)
    threads.emplace_back(work, t);
  for (auto &thread : threads)
    thread.join();
}

// A setter thread flips the colour's green between 0 and 1 while three threads render. The shader
// paints one flat colour, so a pixel whose green byte differs from the first pixel's means the
// uniform changed in the middle of a draw.
TEST(KyrGraphicsThreads, UniformsChangeOnlyBetweenDraws) {
  KyrShader shader = KyrShader_makeUnlitColorShader(KyrColor{1, 0, 0, 1});
  KyrShader_retain(shader);
  std::atomic<bool> drawing{true};
  std::atomic<int> torn{0};
  std::thread setter([&] {
    for (int i = 0; drawing; ++i)
      KyrShader_setUniform_KyrColor(shader, "color", KyrColor{1, float(i % 2), 0, 1});
  });
  onThreads(3, [&](int) {
    for (int i = 0; i < 15; ++i) {
      HeldImage image(KyrImageRenderer_render(shader, 8, 8, KyrImageColorDepth_8));
      std::vector<uint8_t> pixels = kyrtest::readBgra(image);
      for (size_t p = 4; p < pixels.size(); p += 4)
        if (pixels[p + 1] != pixels[1])
          ++torn;
    }
  });
  // The setter loops until this is false, so clearing it must come before the join.
  drawing = false;
  setter.join();
  EXPECT_EQ(torn, 0);
  KyrShader_release(shader);
}

TEST(KyrGraphicsThreads, OneImageIsReadBackOncePerFormat) {
  HeldImage image(kyrtest::makeSolidImage(3, 2, 1, 255, 16, 16));
  // Sized up front, so each thread writes just its own element.
  std::vector<const unsigned char *> buffers(6);
  onThreads(6, [&](int t) { buffers[size_t(t)] = KyrImage_getBuffer(image, GL_RGBA); });
  for (const unsigned char *buffer : buffers) {
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, buffers[0]);
  }
  EXPECT_EQ(buffers[0][0], 1);
}

TEST(KyrGraphicsThreads, OneMeshDownloadsOnce) {
  KyrMesh plane = KyrMesh_makePlane(8, 8);
  KyrMesh_retain(plane);
  KyrMesh gpuOnly = KyrMesh_copyShallow(plane);
  KyrMesh_retain(gpuOnly);
  std::vector<float *> positions(5);
  onThreads(5, [&](int t) {
    KyrMesh_getCPUBuffers(gpuOnly, nullptr, &positions[size_t(t)], nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  // Equal pointers show that one set of arrays was built and shared.
  for (float *p : positions) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, positions[0]);
  }
  EXPECT_EQ(positions[0][0], -.5f);
  KyrMesh_release(gpuOnly);
  KyrMesh_release(plane);
}

}  // namespace
