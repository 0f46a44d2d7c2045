// The process-wide GL lock under contention: blocks from several threads, nested, never
// overlap, and every thread finds the context current inside its blocks.

#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlEgl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(KyrGlContextThreads, NestedBlocksFromManyThreadsNeverOverlap) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  constexpr int threadCount = 6;
  constexpr int rounds = 200;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> notCurrent{0};
  int counter = 0;  // guarded by the GL lock alone

  auto work = [&] {
    for (int i = 0; i < rounds; ++i) {
      KyrGlContext_perform([&](KyrGlContextObj) {
        if (inside.fetch_add(1) != 0)
          ++overlaps;
        if (eglGetCurrentContext() != KyrGlEgl_getContext())
          ++notCurrent;
        ++counter;
        KyrGlContext_perform([&](KyrGlContextObj) {
          ++counter;
          if (glGetError() != GL_NO_ERROR || eglGetCurrentContext() != KyrGlEgl_getContext())
            ++notCurrent;
        });
        inside.fetch_sub(1);
      });
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back(work);
  for (auto &thread : threads)
    thread.join();

  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(notCurrent, 0);
  EXPECT_EQ(counter, threadCount * rounds * 2);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

}  // namespace
