/*
 * Checks that an image keeps its pixels, size, scale and depth when it is copied or handed to a
 * receiver. Copies are tried plain, flipped, resized, with forced alpha and through rectangle
 * textures; the handover goes through a JSON form that names a shared surface by number. Results
 * are read back as BGRA bytes and compared with the source, often the 4 × 2 gradient. HeldImage
 * keeps an image until its scope ends, while JSON objects, surfaces and raw GL textures are given
 * back by hand.
 */
#include "type/KyrImage.h"

#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <vector>

using kyrtest::gradientPixels;
using kyrtest::HeldImage;
using kyrtest::pixelAt;
using kyrtest::readBgra;

namespace {

// The caller owns the result and gives it back with json_object_put. Text that does not parse
// gives null.
json_object *parse(const char *text) {
  return json_tokener_parse(text);
}

// Pixels read back in the order blue, green, red, alpha. The colour {1, 0, .5, 1} therefore reads
// as 128, 0, 255, 255, its blue being .5 × 255 = 127.5 rounded up. A width or height of zero gives
// null.
TEST(KyrImageCopies, ColorImages) {
  HeldImage image(KyrImage_makeColorImage(KyrColor{1, 0, .5f, 1}, 3, 2));
  ASSERT_NE(image.image, nullptr);
  EXPECT_EQ(image->glInternalFormat, GLenum(GL_RGB));  // opaque: no alpha channel
  EXPECT_EQ(pixelAt(image, 2, 1), (std::vector<int>{128, 0, 255, 255}));
  HeldImage seeThrough(KyrImage_makeColorImage(KyrColor{1, 1, 1, .5f}, 2, 2));
  EXPECT_EQ(seeThrough->glInternalFormat, GLenum(GL_RGBA));
  EXPECT_EQ(pixelAt(seeThrough, 0, 0), (std::vector<int>{128, 128, 128, 128}));  // premultiplied
  EXPECT_EQ(KyrImage_makeColorImage(KyrColor{1, 1, 1, 1}, 0, 2), nullptr);
  EXPECT_EQ(KyrImage_makeColorImage(KyrColor{1, 1, 1, 1}, 2, 0), nullptr);
}

// The two numbers passed to makeCopy are the new width and height, where 0 keeps the source's own.
// Asking for (2, 0) from a 4 × 2 source gives 2 × 2; the height does not shrink along with the
// width.
TEST(KyrImageCopies, CopiesFlipResizeAndForceAlpha) {
  std::vector<uint8_t> pixels = gradientPixels();
  HeldImage source(kyrtest::makeBgraImage(pixels, 4, 2));
  source->scaleFactor = 2;

  HeldImage same(KyrImage_makeCopy(source, false, 0, 0, false));
  ASSERT_NE(same.image, nullptr);
  // A different texture name proves that the pixels were copied, not shared by a second record.
  EXPECT_NE(same->glTextureName, source->glTextureName);
  EXPECT_EQ(same->pixelsWide, 4u);
  EXPECT_EQ(same->pixelsHigh, 2u);
  EXPECT_EQ(same->scaleFactor, 2.f);
  EXPECT_EQ(readBgra(same), pixels);

  HeldImage flipped(KyrImage_makeCopy(source, true, 0, 0, false));
  EXPECT_EQ(pixelAt(flipped, 3, 0), pixelAt(source, 3, 1));
  EXPECT_EQ(pixelAt(flipped, 0, 1), pixelAt(source, 0, 0));

  HeldImage narrow(KyrImage_makeCopy(source, false, 2, 0, false));
  EXPECT_EQ(narrow->pixelsWide, 2u);
  EXPECT_EQ(narrow->pixelsHigh, 2u);

  // An opaque source copies to RGB unless alpha is forced.
  HeldImage opaque(KyrImage_makeColorImage(KyrColor{0, 1, 0, 1}, 4, 4));
  HeldImage plain(KyrImage_makeCopy(opaque, false, 0, 0, false));
  HeldImage withAlpha(KyrImage_makeCopy(opaque, false, 0, 0, true));
  EXPECT_EQ(plain->glInternalFormat, GLenum(GL_RGB));
  EXPECT_EQ(withAlpha->glInternalFormat, GLenum(GL_RGBA));
  EXPECT_EQ(pixelAt(withAlpha, 1, 1), (std::vector<int>{0, 255, 0, 255}));

  // Depth carries over.
  std::vector<float> floats(4 * 4, .25f);
  // Sixteen floats are 2 × 2 pixels of four channels. The vector is declared before the image, so
  // it outlives it.
  HeldImage deep(KyrImage_makeFromBuffer(floats.data(), GL_BGRA, 2, 2, KyrImageColorDepth_32, nullptr));
  HeldImage deepCopy(KyrImage_makeCopy(deep, false, 0, 0, false));
  EXPECT_EQ(KyrImage_getColorDepth(deepCopy), KyrImageColorDepth_32);

  EXPECT_EQ(KyrImage_makeCopy(nullptr, false, 0, 0, false), nullptr);
}

// Rectangle textures are sampled by pixel position and 2D textures by 0 to 1, so mixing the two up
// would stretch or shift the picture. Comparing every byte in both directions shows that it does
// not happen.
TEST(KyrImageCopies, RectangleCopiesAndBack) {
  std::vector<uint8_t> pixels = gradientPixels();
  HeldImage source(kyrtest::makeBgraImage(pixels, 4, 2));
  HeldImage rectangle(KyrImage_makeGlTextureRectangleCopy(source));
  ASSERT_NE(rectangle.image, nullptr);
  EXPECT_EQ(rectangle->glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(rectangle->glInternalFormat, source->glInternalFormat);
  EXPECT_EQ(readBgra(rectangle), pixels);
  HeldImage back(KyrImage_makeCopy(rectangle, false, 0, 0, false));
  EXPECT_EQ(back->glTextureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_EQ(readBgra(back), pixels);
  HeldImage backFlipped(KyrImage_makeCopy(rectangle, true, 0, 0, false));
  EXPECT_EQ(pixelAt(backFlipped, 2, 0), pixelAt(source, 2, 1));

  // A second record over the source's texture, given a target that makeCopy does not handle, to
  // reach its logged refusal.
  HeldImage odd(KyrImage_make(source->glTextureName, source->glInternalFormat, 4, 2));
  odd->glTextureTarget = GL_TEXTURE_3D;
  KyrTestLogCapture log;
  EXPECT_EQ(KyrImage_makeCopy(odd, false, 0, 0, false), nullptr);
  EXPECT_TRUE(log.contains("Error: Unknown glTextureTarget GL_TEXTURE_3D"));
}

TEST(KyrImageCopies, InterprocessJsonRoundTrips) {
  std::vector<uint8_t> pixels = gradientPixels();
  HeldImage source(kyrtest::makeBgraImage(pixels, 4, 2));
  source->scaleFactor = 2;
  json_object *js = KyrImage_getInterprocessJson(source);
  ASSERT_NE(js, nullptr);
  json_object *member;
  ASSERT_TRUE(json_object_object_get_ex(js, "ioSurface", &member));
  // Read as 64 bits first, because an unsigned 32-bit identifier can be larger than a signed int
  // holds.
  uint32_t identifier = uint32_t(json_object_get_int64(member));
  EXPECT_NE(identifier, 0u);
  ASSERT_TRUE(json_object_object_get_ex(js, "pixelsWide", &member));
  EXPECT_EQ(json_object_get_int64(member), 4);
  ASSERT_TRUE(json_object_object_get_ex(js, "scaleFactor", &member));
  EXPECT_EQ(json_object_get_double(member), 2);

  HeldImage received(KyrImage_makeFromJson(js));
  ASSERT_NE(received.image, nullptr);
  EXPECT_EQ(received->scaleFactor, 2.f);
  EXPECT_EQ(readBgra(received), pixels);
  // One JSON object can be read more than once, here a second time at twice the size, where the
  // far corner (7, 3) shows the source's corner (3, 1).
  HeldImage larger(KyrImage_makeFromJsonWithDimensions(js, 8, 4));
  EXPECT_EQ(larger->pixelsWide, 8u);
  EXPECT_EQ(pixelAt(larger, 7, 3), pixelAt(source, 3, 1));
  json_object_put(js);

  // The text form and a rectangle image's form.
  char *textForm = KyrImage_getInterprocessString(source);
  EXPECT_NE(strstr(textForm, "\"ioSurface\":"), nullptr);
  free(textForm);
  HeldImage rectangle(KyrImage_makeGlTextureRectangleCopy(source));
  json_object *rectangleJson = KyrImage_getInterprocessJson(rectangle);
  HeldImage fromRectangle(KyrImage_makeFromJson(rectangleJson));
  json_object_put(rectangleJson);
  EXPECT_EQ(readBgra(fromRectangle), pixels);
}

// Without a surface the form needs a colour and both dimensions above zero. A surface number that
// names nothing gives no image either, and neither does an array in place of an object.
TEST(KyrImageCopies, RenderedJsonFormsNeedTheirKeys) {
  struct Case {
    const char *json;
    bool makesImage;
  };
  const Case cases[] = {
      {"{\"pixelsWide\": 4, \"pixelsHigh\": 2, \"color\": {\"r\": 1, \"g\": 0, \"b\": 0, \"a\": 1}}", true},
      {"{\"pixelsWide\": 4, \"pixelsHigh\": 2}", false},
      {"{\"pixelsWide\": 4, \"color\": {\"r\": 1}}", false},
      {"{\"pixelsWide\": 0, \"pixelsHigh\": 2, \"color\": {\"r\": 1}}", false},
      {"{\"pixelsWide\": 4, \"pixelsHigh\": 2, \"ioSurface\": 4000000}", false},
      {"{\"pixelsWide\": 4, \"pixelsHigh\": 2, \"ioSurface\": -3}", false},
      {"[1, 2]", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    json_object *js = parse(c.json);
    HeldImage image(KyrImage_makeFromJson(js));
    // Put back before the image is checked, so the image must not depend on the JSON object.
    json_object_put(js);
    EXPECT_EQ(image.image != nullptr, c.makesImage);
  }
  json_object *red = parse(cases[0].json);
  HeldImage image(KyrImage_makeFromJson(red));
  json_object_put(red);
  EXPECT_EQ(pixelAt(image, 3, 1), (std::vector<int>{0, 0, 255, 255}));
}

// A receiver can take the form in three ways: into a texture its provider function names, into a
// texture it passes itself, or onto the framebuffer it has bound.
TEST(KyrImageCopies, ReceiversResolveInterprocessImages) {
  std::vector<uint8_t> pixels = gradientPixels();
  HeldImage source(kyrtest::makeBgraImage(pixels, 4, 2));

  // Gives width × height × 4 bytes, 32 for a 4 × 2 texture. Rows of four-byte pixels already meet
  // GL's default pack alignment of 4, so no padding comes between them.
  auto readRectangle = [](GLuint texture, uint64_t width, uint64_t height) {
    std::vector<uint8_t> out(width * height * 4);
    KyrGlContext_perform([&](KyrGlContextObj) {
      glBindTexture(GL_TEXTURE_RECTANGLE, texture);
      glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    });
    return out;
  };
  GLuint client = 0, stretched = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    glGenTextures(1, &client);
    glGenTextures(1, &stretched);
  });

  // Through a texture provider.
  json_object *js = KyrImage_getInterprocessJson(source);
  uint64_t width = 0, height = 0;
  KyrIoSurfaceRef surface = nullptr;
  GLuint texture = KyrImage_resolveInterprocessJsonUsingTextureProvider(
      js, [&](uint64_t, uint64_t) { return client; }, &width, &height, &surface);
  EXPECT_EQ(texture, client);
  EXPECT_EQ(width, 4u);
  EXPECT_EQ(height, 2u);
  ASSERT_NE(surface, nullptr);
  // The surface handed out carries a reference that the caller has to release.
  KyrIoSurface_release(surface);
  EXPECT_EQ(readRectangle(client, 4, 2), pixels);
  // A provider that answers 0 makes the whole call answer 0.
  EXPECT_EQ(KyrImage_resolveInterprocessJsonUsingTextureProvider(js, [](uint64_t, uint64_t) { return 0u; },
                                                                 &width, &height, nullptr),
            0u);

  // Into a client texture of another size: stretched.
  surface = nullptr;
  EXPECT_TRUE(KyrImage_resolveInterprocessJsonUsingClientTexture(js, stretched, 8, 4, &surface));
  KyrIoSurface_release(surface);
  std::vector<uint8_t> big = readRectangle(stretched, 8, 4);
  // Pixel (7, 3) of the 8 × 4 result starts at byte (3 × 8 + 7) × 4 = 124, and pixel (3, 1) of the
  // source at (1 × 4 + 3) × 4 = 28.
  EXPECT_EQ(std::vector<uint8_t>(big.begin() + (3 * 8 + 7) * 4, big.begin() + (3 * 8 + 7) * 4 + 4),
            std::vector<uint8_t>(pixels.begin() + (1 * 4 + 3) * 4, pixels.begin() + (1 * 4 + 3) * 4 + 4));
  EXPECT_FALSE(KyrImage_resolveInterprocessJsonUsingClientTexture(js, 0, 8, 4, nullptr));

  // Onto the bound framebuffer, flipped and stretched.
  HeldImage target(KyrImage_makeColorImage(KyrColor{0, 0, 0, 0}, 4, 2));
  bool drawn = false;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->glTextureName, 0);
    glViewport(0, 0, 4, 2);
    // Draws on whatever framebuffer is bound, so the binding, the attachment and the viewport must
    // be set before this call.
    drawn = KyrImage_resolveInterprocessJsonOntoFramebuffer(js, context, true, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
  });
  EXPECT_TRUE(drawn);
  // The flip swaps the two rows and leaves the columns alone, so (1, 0) shows the source's (1, 1).
  EXPECT_EQ(pixelAt(target, 1, 0), pixelAt(source, 1, 1));
  EXPECT_EQ(pixelAt(target, 2, 1), pixelAt(source, 2, 0));
  json_object_put(js);

  json_object *missing = parse("{\"pixelsWide\": 4, \"ioSurface\": 1}");
  // The form has no pixelsHigh, and the answer is false even with a null context.
  EXPECT_FALSE(KyrImage_resolveInterprocessJsonOntoFramebuffer(missing, nullptr, false, true));
  json_object_put(missing);
  KyrGlContext_perform([&](KyrGlContextObj) {
    glDeleteTextures(1, &client);
    glDeleteTextures(1, &stretched);
  });
}

}  // namespace
