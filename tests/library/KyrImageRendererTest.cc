/*
 * Renders small shaders into images and checks the texture format, the pixels, and the OpenGL
 * state left behind. Typically a shader is held, rendered at a given size and depth, and the image
 * is held while its bytes are read back in BGRA order. The tests share the process-wide texture
 * pool: a texture goes back to it when its image is released, so several tests depend on one image
 * going out of scope before the next render. Others cover null results, shared surfaces, nested
 * rendering and starting again after a shutdown.
 */
#include "library/KyrImageRenderer.h"

#include "platform/gl/KyrGlPool.h"
#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using kyrtest::HeldImage;
using kyrtest::pixelAt;

namespace {

// Retains on construction and releases on destruction, also when an ASSERT leaves the test early.
// The conversion lets it be passed straight to calls that take a KyrShader.
struct HeldShader {
  KyrShader shader;
  explicit HeldShader(KyrShader s) : shader(s) { KyrShader_retain(shader); }
  ~HeldShader() { KyrShader_release(shader); }
  operator KyrShader() const { return shader; }
};

TEST(KyrImageRenderer, ChoosesTheFormatByOpacityAndDepth) {
  struct Case {
    KyrColor color;
    KyrImageColorDepth depth;
    GLenum internalFormat;
  };
  // Alpha 0.5 calls for a format with an alpha channel and alpha 1 for one without; the depth then
  // picks 8-bit, half-float or float storage.
  const Case cases[] = {
      {{1, 0, 0, .5f}, KyrImageColorDepth_8, GL_RGBA},  {{1, 0, 0, .5f}, KyrImageColorDepth_16, GL_RGBA16F_ARB},
      {{1, 0, 0, .5f}, KyrImageColorDepth_32, GL_RGBA32F_ARB}, {{1, 0, 0, 1}, KyrImageColorDepth_8, GL_RGB},
      {{1, 0, 0, 1}, KyrImageColorDepth_16, GL_RGB16F_ARB}, {{1, 0, 0, 1}, KyrImageColorDepth_32, GL_RGB32F_ARB},
  };
  for (const Case &c : cases) {
    HeldShader shader(KyrShader_makeUnlitColorShader(c.color));
    HeldImage image(KyrImageRenderer_render(shader, 6, 4, c.depth));
    ASSERT_NE(image.image, nullptr);
    EXPECT_EQ(image->glInternalFormat, c.internalFormat);
    EXPECT_EQ(image->glTextureTarget, uint64_t(GL_TEXTURE_2D));
    EXPECT_EQ(KyrImage_getColorDepth(image), c.depth);
    // Asking for 32-bit floats whatever the texture's own format lets one comparison serve all six
    // cases. For the formats without alpha, the fourth value must read as 1.
    const float *floats = reinterpret_cast<const float *>(KyrImage_getBuffer(image, GL_RGBA32F_ARB));
    ASSERT_NE(floats, nullptr);
    // BGRA floats of the premultiplied colour.
    EXPECT_NEAR(floats[2], c.color.r * c.color.a, c.depth == KyrImageColorDepth_8 ? .003 : 1e-3);
    EXPECT_NEAR(floats[3], c.color.a, c.depth == KyrImageColorDepth_8 ? .003 : 1e-3);
  }
}

TEST(KyrImageRenderer, ATransparentShaderClearsFirstAnOpaqueOneDoesNot) {
  // Render a red image, give its texture back, and render a shader into the same pooled
  // texture: a see-through shader must not show the red.
  HeldShader red(KyrShader_makeUnlitColorShader(KyrColor{1, 0, 0, 1}));
  HeldShader clear(KyrShader_makeUnlitColorShader(KyrColor{0, 0, 0, 0}));
  // An opaque red would get a texture without alpha, and the pool could not hand that one to the
  // see-through shader.
  KyrShader_setTransparent(red, true);  // both into RGBA textures
  GLuint redTexture;
  {
    // The inner scope releases the image, and so its texture, before the second render. The name
    // is kept as a plain number because the image is gone by then.
    HeldImage first(KyrImageRenderer_render(red, 5, 5, KyrImageColorDepth_8));
    redTexture = first->glTextureName;
  }
  HeldImage second(KyrImageRenderer_render(clear, 5, 5, KyrImageColorDepth_8));
  // Without this the next check would prove little: a different texture might be blank anyway.
  EXPECT_EQ(second->glTextureName, redTexture);  // the pool handed the texture back
  EXPECT_EQ(pixelAt(second, 2, 2), (std::vector<int>{0, 0, 0, 0}));
}

TEST(KyrImageRenderer, TakesTheScaleFactorOfTheFirstImage) {
  HeldImage source(kyrtest::makeSolidImage(1, 2, 3, 255, 2, 2));
  // The shader's source image is the only place the 2 can come from, as the render call takes no
  // scale factor.
  source->scaleFactor = 2;
  HeldShader shader(KyrShader_makeUnlitImageShader(source, 1));
  HeldImage image(KyrImageRenderer_render(shader, 4, 4, KyrImageColorDepth_8));
  EXPECT_EQ(image->scaleFactor, 2.f);
  HeldShader colour(KyrShader_makeUnlitColorShader(KyrColor{1, 1, 1, 1}));
  // A shader without an image falls back to 1. The renderer passed here is null, as the last check
  // of this test shows, and draw works with it.
  HeldImage plain(KyrImageRenderer_draw(KyrImageRenderer_make(), colour, 4, 4, KyrImageColorDepth_8));
  EXPECT_EQ(plain->scaleFactor, 1.f);
  EXPECT_EQ(KyrImageRenderer_make(), nullptr);
}

TEST(KyrImageRenderer, ZeroSizesAndBrokenShadersGiveNull) {
  HeldShader colour(KyrShader_makeUnlitColorShader(KyrColor{1, 1, 1, 1}));
  EXPECT_EQ(KyrImageRenderer_render(colour, 0, 4, KyrImageColorDepth_8), nullptr);
  EXPECT_EQ(KyrImageRenderer_render(colour, 4, 0, KyrImageColorDepth_8), nullptr);
  EXPECT_EQ(KyrImageRenderer_render(nullptr, 4, 4, KyrImageColorDepth_8), nullptr);
  // A failed draw gives its texture back.
  KyrShader broken = KyrShader_make("Broken");
  KyrShader_retain(broken);
  // The fragment source does not compile, so the failure comes while drawing and not from the
  // arguments.
  KyrShader_addSource(broken, KyrMesh_IndividualTriangles, nullptr, nullptr, "#version 120\nnot glsl\n");
  uint64_t freeBefore = KyrGlPool_getStatistics().texturesFree;
  EXPECT_EQ(KyrImageRenderer_render(broken, 4, 4, KyrImageColorDepth_8), nullptr);
  // A texture taken for the failed draw and kept would lower the count. It may rise, since a newly
  // created texture also ends up in the pool.
  EXPECT_GE(KyrGlPool_getStatistics().texturesFree, freeBefore);
  KyrShader_release(broken);
}

TEST(KyrImageRenderer, DrawsWithoutATextureCoordinateAttribute) {
  KyrShader shader = KyrShader_make("Position only");
  KyrShader_retain(shader);
  // The vertex stage declares only a position, so the renderer must cope with a texture coordinate
  // attribute that cannot be found.
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles,
                      "#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n", nullptr,
                      "#version 120\nuniform float aspectRatio;\nvoid main() { gl_FragColor = vec4(aspectRatio / 4., 0., 0., 1.); }\n");
  HeldImage image(KyrImageRenderer_render(shader, 8, 4, KyrImageColorDepth_8));
  ASSERT_NE(image.image, nullptr);
  // The uniform is width over height, 8 / 4 = 2, so red is 0.5 and stored as 128. Index 2 is red
  // in BGRA, and (7, 3) is the far corner, which shows that the drawing covers the image.
  EXPECT_EQ(pixelAt(image, 7, 3)[2], 128);  // aspect 2 / 4
  KyrShader_release(shader);
}

TEST(KyrImageRenderer, FramesAfterWarmUpReuseTheirTextures) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{0, 1, 0, 1}));
  // The image lives only inside the lambda, so its texture is back in the pool before the next
  // frame starts.
  auto frame = [&] { HeldImage image(KyrImageRenderer_render(shader, 320, 180, KyrImageColorDepth_8)); };
  frame();
  frame();
  // Taken after two warm-up frames; from here on, even one new texture in 50 frames fails the
  // test.
  uint64_t created = KyrGlPool_getStatistics().texturesCreated;
  for (int i = 0; i < 50; ++i)
    frame();
  EXPECT_EQ(KyrGlPool_getStatistics().texturesCreated, created);
}

TEST(KyrImageRenderer, RendersIntoSharedSurfacesAndRectangles) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{0, 0, 1, 1}));
  // With the first flag set, the return value identifies a shared surface and is not a texture
  // name, so it has to be looked up.
  GLuint identifier = KyrImageRenderer_draw_internal(shader, 3, 3, KyrImageColorDepth_8, true, true, 0, nullptr);
  ASSERT_NE(identifier, 0u);
  KyrIoSurfaceRef surface = KyrIoSurface_lookup(identifier);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(KyrIoSurfacePool_getWidth(surface), 3u);
  // Signal still uses the surface, so the reference from the lookup is released only afterwards.
  KyrIoSurfacePool_signal(surface);
  KyrIoSurface_release(surface);
  GLuint internalFormat = 0;
  GLuint texture = KyrImageRenderer_draw_internal(shader, 3, 3, KyrImageColorDepth_8, false, true, 0, &internalFormat);
  HeldImage rectangle(KyrImage_make(texture, internalFormat, 3, 3));
  // KyrImage_make is given no target, so it has to be set by hand before the pixels are read from
  // a rectangle texture.
  rectangle->glTextureTarget = GL_TEXTURE_RECTANGLE;
  EXPECT_EQ(pixelAt(rectangle, 1, 1), (std::vector<int>{255, 0, 0, 255}));
}

TEST(KyrImageRenderer, ANestedRenderLeavesTheOuterBlocksBindingsAlone) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{1, 1, 1, 1}));
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A viewport unlike the 4 × 4 image, so that one left over from the nested render would show.
    glViewport(1, 2, 30, 40);
    HeldImage image(KyrImageRenderer_render(shader, 4, 4, KyrImageColorDepth_8));
    // EXPECT and not ASSERT: an early return would skip the unbinding and deletion at the end of
    // the block.
    EXPECT_NE(image.image, nullptr);
    GLint bound = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(bound), framebuffer);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(viewport[3], 40);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
  });
}

TEST(KyrImageRenderer, LeavesBlendingAsItFoundIt) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{1, 0, 0, .5f}));
  KyrGlContext_perform([&](KyrGlContextObj) {
    // Both states are tried because a renderer that simply switched blending on or off at the end
    // would pass one of them.
    for (bool enabled : {true, false}) {
      if (enabled)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
      HeldImage image(KyrImageRenderer_render(shader, 4, 4, KyrImageColorDepth_8));
      EXPECT_NE(image.image, nullptr);
      EXPECT_EQ(glIsEnabled(GL_BLEND), enabled ? GL_TRUE : GL_FALSE);
    }
    // The loop ends with blending disabled, so it has to be switched back on before the context is
    // given up.
    glEnable(GL_BLEND);  // as every block expects it
  });
}

TEST(KyrImageRenderer, AnOpaqueShaderReplacesARecycledTexturesPixels) {
  // A shader taken for opaque may still give an alpha below 1; what the pooled texture held
  // before must not show through it.
  HeldShader red(KyrShader_makeUnlitColorShader(KyrColor{1, 0, 0, 1}));
  KyrShader stray = KyrShader_make("Stray alpha");
  KyrShader_retain(stray);
  KyrShader_addSource(stray, KyrMesh_IndividualTriangles, nullptr, nullptr,
                      "#version 120\nvoid main() { gl_FragColor = vec4(0., 0., 1., .5); }\n");
  // Nothing marks the shader as transparent, so it shares red's format without alpha and can
  // receive the same texture.
  ASSERT_TRUE(KyrShader_isOpaque(stray));
  GLuint redTexture;
  {
    HeldImage first(KyrImageRenderer_render(red, 5, 5, KyrImageColorDepth_8));
    redTexture = first->glTextureName;
  }
  HeldImage second(KyrImageRenderer_render(stray, 5, 5, KyrImageColorDepth_8));
  EXPECT_EQ(second->glTextureName, redTexture);  // the pool handed the texture back
  // Blended over the old pixels at alpha 0.5, about half of the red would remain. Expected is pure
  // blue, with alpha read as 255 because the texture stores none.
  EXPECT_EQ(pixelAt(second, 2, 2), (std::vector<int>{255, 0, 0, 255}));
  KyrShader_release(stray);
}

TEST(KyrImageRenderer, FinishesAndStartsAgain) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{1, 1, 1, 1}));
  KyrImageRenderer_fini();
  // A second shutdown in a row must do no harm, and the render after it must set up again by
  // itself, as no start call is made.
  KyrImageRenderer_fini();
  HeldImage image(KyrImageRenderer_render(shader, 2, 2, KyrImageColorDepth_8));
  EXPECT_EQ(pixelAt(image, 1, 1), (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
