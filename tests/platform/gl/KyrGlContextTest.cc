/*
 * Runs GL work through KyrGlContext_perform, which makes one shared context current on the calling
 * thread, runs the block before it returns and leaves no context current afterwards. Blocks may
 * nest, and performOnSurface lends the context a surface for the length of its block. The tests
 * issue their GL calls inside such blocks, copy results into locals and check many of them after
 * the block. They also cover the drawing state a block starts with, pixel formats, the renderer's
 * number and the display factory.
 */
#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/gl/KyrGlPixelFormat.h"
#include "platform/gl/KyrGlPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KyrGlContext, RunsBlocksWithTheContextCurrentAndReleasesItAfterwards) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  bool ran = false;
  // Capturing locals by reference is fine here because perform doesn't return before the block has
  // run.
  KyrGlContext_perform([&](KyrGlContextObj context) {
    ran = true;
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), KyrGlEgl_getContext());
    EXPECT_TRUE(KyrGlContext_isCurrentThreadInside());
    EXPECT_FALSE(KyrGlContext_isOpenGL32Core(context));
    EXPECT_GE(KyrGlContext_getMaximumSupportedMultisampling(context), 1);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_FALSE(KyrGlContext_isCurrentThreadInside());
}

TEST(KyrGlContext, NestedBlocksRunAtOnceAndKeepTheContext) {
  std::vector<int> order;
  KyrGlContext_perform([&](KyrGlContextObj outer) {
    order.push_back(1);
    // The same thread already holds the context, so the inner call must neither block on itself
    // nor put its block off: a deferred block would give the order 1, 3, 2.
    KyrGlContext_perform([&](KyrGlContextObj inner) {
      order.push_back(2);
      EXPECT_EQ(inner, outer);
    });
    // The nested block's end must not take the context away from the outer one.
    EXPECT_EQ(eglGetCurrentContext(), KyrGlEgl_getContext());
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(KyrGlContext, HandsOutTheDefaultDrawingState) {
  KyrGlContext_perform([](KyrGlContextObj) {
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
    GLint value = 0;
    // Source factor ONE with ONE_MINUS_SRC_ALPHA is blending for premultiplied colours; code that
    // draws in a block counts on it without setting it.
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
  });
}

// The whole road of the layer: a pooled texture, rendered into, read back headless.
TEST(KyrGlContext, RendersIntoAPooledTextureAndReadsItBack) {
  // Filled with 0xEE, a value no expected pixel contains, so a readback that writes nothing can't
  // pass.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0xEE);
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                          GL_RGBA8, 4, 4, GL_BGRA, nullptr);
    ASSERT_NE(texture, 0u);
    // The pool hands the texture out without a holder. This retain makes the first, and the
    // release at the end of the block drops it and gives the texture back under the key it was
    // requested with.
    KyrGlTexture_retain(texture, nullptr, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 4, 4);
    // Half of 255 is 127.5, which is stored as 128, the green value expected below.
    glClearColor(1, 0.5, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor limits the second clear to x and y from 0 to 1, counted from the bottom left. It
    // is switched off again because the context is shared and later blocks would otherwise clear
    // only that corner.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 2);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    KyrGlTexture_release(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA8, 4, 4, texture);
    KYR_VGL(context);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  });
  auto pixel = [&](int x, int y) {
    // Rows are tightly packed, 4 pixels of 4 bytes, with the bottom row first: pixel (3, 3) starts
    // at (3 * 4 + 3) * 4 = byte 60.
    const uint8_t *p = &pixels[(y * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // BGRA bytes; the bottom-left quarter was cleared blue.
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(3, 3), (std::vector<int>{0, 128, 255, 255}));
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{0, 128, 255, 255}));
}

TEST(KyrGlContext, DescribesThePixelFormatOfWindows) {
  KyrGlPixelFormatObj pixelFormat = KyrGlContext_makePlatformPixelFormat(false, false, -1);
  ASSERT_NE(pixelFormat, nullptr);
  int red = 0;
  const char *error = nullptr;
  // Both outcomes are valid: a display with window configs reports 8 bits of red, one without them
  // must name the EGL error.
  if (KyrGlPixelFormat_describe(pixelFormat, EGL_RED_SIZE, &red, &error))
    EXPECT_EQ(red, 8);
  else
    EXPECT_STREQ(error, "EGL_BAD_CONFIG");  // a display without such configs
  EXPECT_FALSE(KyrGlPixelFormat_describe(pixelFormat, 0x7fff, &red, &error));
  EXPECT_NE(error, nullptr);
  KyrGlPixelFormat_release(pixelFormat);
}

TEST(KyrGlContext, KnowsItsRenderer) {
  KyrGlContext_perform([](KyrGlContextObj context) {
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    // glGetString may return null, so the pointer is tested before strstr reads it. On other
    // renderers only a nonzero number can be expected.
    if (renderer && strstr(renderer, "llvmpipe"))
      EXPECT_EQ(KyrGlContext_getRendererId(context), uint32_t(KyrGlRendererId_MesaLlvmpipe));
    else
      EXPECT_NE(KyrGlContext_getRendererId(context), 0u);
  });
}

// The seam for windows: the context made current on a surface, and back without one.
TEST(KyrGlContext, RunsBlocksOnASurface) {
  EGLConfig config = KyrGlEgl_getWindowConfig();
  if (!config)
    GTEST_SKIP() << "machine lacks: an RGBA8 pbuffer config on the EGL display";
  const EGLint attributes[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(KyrGlEgl_getDisplay(), config, attributes);
  ASSERT_NE(surface, EGL_NO_SURFACE);
  uint8_t pixel[4] = {};
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // Left bound on purpose. performOnSurface has to bind framebuffer 0 itself, or the clear in
    // its block would go to this object and never reach the surface.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    KyrGlContext_performOnSurface(surface, [&](KyrGlContextObj) {
      EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), surface);
      GLint bound = -1, drawBuffer = 0;
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
      glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
      EXPECT_EQ(bound, 0);
      EXPECT_EQ(drawBuffer, GL_BACK);
      glClearColor(0, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      // Read inside the block, because the surface is no longer current once it ends. (3, 3) lies
      // well within the 8 x 8 surface.
      glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    });
    // The outer block keeps its context, without the surface.
    EXPECT_EQ(eglGetCurrentContext(), KyrGlEgl_getContext());
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
  });
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  // Destroyed only after the outer block, when no context is current on it any more.
  eglDestroySurface(KyrGlEgl_getDisplay(), surface);
}

TEST(KyrGlContext, LaterDisplayFactoriesAreRefused) {
  // Brings the display up first; from then on a new factory could no longer apply and must be
  // turned down.
  ASSERT_TRUE(KyrGlContext_isAvailable());
  EXPECT_FALSE(KyrGlEgl_setDisplayFactory([] { return EGL_NO_DISPLAY; }));
}

}  // namespace
