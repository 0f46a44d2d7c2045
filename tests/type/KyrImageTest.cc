/*
 * Checks how images are made from memory, read back, compared, described and released. Most checks
 * follow one path: pixels go into a pooled GL texture, KyrImage_getBuffer reads them out in a
 * requested format, and the bytes are compared with values worked out on the CPU. Others cover
 * what surrounds that path: refusals and their log lines, the reference count a JSON pointer
 * carries, and textures that return to the pool or to their client. Direct GL calls run inside
 * KyrGlContext_perform, and a KyrTestLogCapture is created before the call whose log line it looks
 * for.
 */
#include "type/KyrImage.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrImageTestSupport.h"
#include "type/list/KyrList_KyrImageColorDepth.h"
#include "type/list/KyrList_KyrImageWrapMode.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <string>
#include <vector>

using kyrtest::HeldImage;

namespace {

// Takes over a heap string, copies it and frees it, so a returned string can be compared in one
// expression without leaking. Null becomes "(null)", because building a std::string from a null
// pointer is undefined.
std::string text(char *heap) {
  std::string s = heap ? heap : "(null)";
  free(heap);
  return s;
}

// Converts a float to half precision by moving the exponent from bias 127 to bias 15 and keeping
// the top 10 of 23 mantissa bits. The sign is dropped and the exponent is not checked, so the
// value must be zero or a positive number in the normal half range. The test's values run from
// 1/255, which gives 0x1C04, to 1, which gives 0x3C00.
uint16_t toHalf(float value) {
  if (value == 0)
    return 0;
  uint32_t bits;
  memcpy(&bits, &value, 4);
  int exponent = int((bits >> 23) & 0xff) - 127 + 15;
  uint32_t mantissa = bits & 0x7fffff;
  uint32_t half = (uint32_t(exponent) << 10) | (mantissa >> 13);
  // The highest dropped bit decides the rounding. If the mantissa is all ones, the carry runs into
  // the exponent, which is the correct next value.
  if (mantissa & 0x1000)  // round to nearest
    ++half;
  return uint16_t(half);
}

// An image over a real pooled texture of that size (its pixels undefined).
KyrImage makeBlankImage(GLenum internalFormat, uint64_t width, uint64_t height) {
  // Used by the tests of ordering, depth and summary text, which check no pixel values.
  GLuint texture = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat,
                                   width, height, GL_BGRA, nullptr);
  });
  return KyrImage_make(texture, internalFormat, width, height);
}

// Neighbouring pixels, rows and channels get different bytes, so a shifted row or swapped channel
// shows up in a comparison. For x = 2, y = 1, c = 1 it is 74 + 91 + 53 + 11 = 229.
uint8_t channelByte(uint64_t x, uint64_t y, int c) {
  return uint8_t((x * 37 + y * 91 + uint64_t(c) * 53 + 11) % 256);
}

// One upload to try. The channel count must match the format, since the test computes pixel sizes
// and offsets from it, and layout selects how the rows are padded.
struct UploadCase {
  GLenum format;
  int channels;
  KyrImageColorDepth depth;
  const char *layout;  // "tight", "rowLength", "alignment", "repack"
};

// Test names must be unique and may hold only letters, digits and underscores. Skipping three
// characters drops the "GL_" of the constant's name, and the shift turns depths 0, 1 and 2 into 8,
// 16 and 32.
std::string caseName(const testing::TestParamInfo<UploadCase> &info) {
  char *format = KyrGl_stringForConstant(info.param.format);
  std::string name = std::string(format + 3) + "_" + std::to_string(8 << info.param.depth) + "_" + info.param.layout;
  free(format);
  return name;
}

class KyrImageUpload : public testing::TestWithParam<UploadCase> {};

// Pixels in every format and depth, with every kind of row padding, come back exactly.
TEST_P(KyrImageUpload, ReadsBackTheSamePixels) {
  const UploadCase &c = GetParam();
  const uint64_t width = 5, height = 3;
  const uint64_t bytesPerChannel = c.depth == KyrImageColorDepth_32 ? 4 : c.depth == KyrImageColorDepth_16 ? 2 : 1;
  const uint64_t bytesPerPixel = bytesPerChannel * uint64_t(c.channels);
  const uint64_t rowBytes = width * bytesPerPixel;
  // The stride is the distance in bytes from one row to the next. For five 8-bit BGRA pixels it is
  // 20 when tight, 28 with two spare pixels for "rowLength", and 30 for "repack", which is no
  // whole number of pixels. Five 8-bit BGR pixels take 15 bytes, which "alignment" rounds up to
  // 16.
  uint64_t stride = rowBytes;
  std::string layout = c.layout;
  if (layout == "rowLength")
    stride = rowBytes + 2 * bytesPerPixel;
  else if (layout == "alignment")
    stride = (rowBytes + 7) / 8 * 8 == rowBytes ? rowBytes + 8 : (rowBytes + 7) / 8 * 8;
  else if (layout == "repack")
    stride = rowBytes + (bytesPerPixel > 1 ? 1 : 0) + 8 + 1;
  if (layout == "alignment") {
    ASSERT_NE(stride % bytesPerPixel, 0u) << "an alignment case must pad to part of a pixel";
  }
  // One more byte when the padding happened to end on a whole pixel: 8-bit GL_LUMINANCE_ALPHA rows
  // of 10 bytes are padded to 20 and then to 21.
  if (layout == "repack" && stride % bytesPerPixel == 0)
    stride += 1;

  std::vector<uint8_t> buffer(stride * height, 0xAB);  // padding bytes must not show
  std::vector<uint8_t> expected;
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x)
      for (int ch = 0; ch < c.channels; ++ch) {
        // The byte is what the image must read back at any depth. The deeper formats store it
        // divided by 255, and converting back to 8 bits has to round to the same byte.
        uint8_t b = channelByte(x, y, ch);
        expected.push_back(b);
        // Row start plus channel position: in 8-bit BGRA with a stride of 28, channel 2 of pixel
        // (1, 2) lies at 56 + (4 + 2) = 62.
        uint8_t *at = buffer.data() + y * stride + (x * uint64_t(c.channels) + uint64_t(ch)) * bytesPerChannel;
        if (c.depth == KyrImageColorDepth_8) {
          *at = b;
        } else if (c.depth == KyrImageColorDepth_16) {
          uint16_t h = toHalf(float(b) / 255.f);
          // Copied with memcpy because an odd stride puts values at addresses not aligned for
          // their type.
          memcpy(at, &h, 2);
        } else {
          float f = float(b) / 255.f;
          memcpy(at, &f, 4);
        }
      }

  // A stride of 0 stands for tightly packed rows, so the tight layout also covers that default.
  HeldImage image(KyrImage_makeFromBufferWithStride(buffer.data(), c.format, width, height,
                                                    stride == rowBytes ? 0 : stride, c.depth, nullptr));
  ASSERT_NE(image.image, nullptr);
  EXPECT_EQ(image->glInternalFormat, KyrImageColorDepth_getGlInternalFormat(c.format, c.depth));
  EXPECT_EQ(KyrImage_getColorDepth(image), c.depth);
  // Asked for in the 8-bit format even when the image is deeper, so this also tests the conversion
  // down.
  const unsigned char *pixels = KyrImage_getBuffer(image, c.format);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected);

  // Float uploads must come back without any loss. Although requested as GL_RGBA32F_ARB, the
  // floats are expected in the uploaded blue-first order, so index i is the same channel in both
  // arrays.
  if (c.depth == KyrImageColorDepth_32 && c.format == GL_BGRA) {
    const float *floats = reinterpret_cast<const float *>(KyrImage_getBuffer(image, GL_RGBA32F_ARB));
    ASSERT_NE(floats, nullptr);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(floats[i], float(expected[i]) / 255.f) << i;
  }
}

// The two three-channel formats get four layouts and the other four formats three, which makes 2 ×
// 3 × 4 + 4 × 3 × 3 = 60 cases.
std::vector<UploadCase> uploadCases() {
  const std::pair<GLenum, int> formats[] = {{GL_BGRA, 4}, {GL_RGBA, 4}, {GL_BGR, 3}, {GL_RGB, 3},
                                            {GL_LUMINANCE, 1}, {GL_LUMINANCE_ALPHA, 2}};
  std::vector<UploadCase> cases;
  for (auto [format, channels] : formats)
    for (KyrImageColorDepth depth : {KyrImageColorDepth_8, KyrImageColorDepth_16, KyrImageColorDepth_32})
      for (const char *layout : {"tight", "rowLength", "alignment", "repack"}) {
        // Padding a row to 8 bytes gives part of a pixel only for three-channel pixels; with
        // power-of-two pixel sizes it is whole pixels, which the row-length cases cover.
        if (std::string(layout) == "alignment" && channels != 3)
          continue;
        cases.push_back({format, channels, depth, layout});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, KyrImageUpload, testing::ValuesIn(uploadCases()), caseName);

// The image hands out the uploaded buffer itself for the format it came in, and converts once for
// another format, so asking again returns the same pointer. The uploaded buffer must therefore
// stay alive as long as the image, and its free function runs once, when the image goes.
TEST(KyrImage, ATightBufferAnswersForItsOwnFormatAndReadsAreCached) {
  auto *pixels = static_cast<uint8_t *>(malloc(4 * 4));
  for (int i = 0; i < 16; ++i)
    pixels[i] = uint8_t(i * 16);
  int freed = 0;
  {
    HeldImage image(KyrImage_makeFromBuffer(pixels, GL_BGRA, 2, 2, KyrImageColorDepth_8, [&](void *buffer) {
      ++freed;
      free(buffer);
    }));
    EXPECT_EQ(KyrImage_getBuffer(image, GL_BGRA), pixels);
    const unsigned char *rgba = KyrImage_getBuffer(image, GL_RGBA);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(KyrImage_getBuffer(image, GL_RGBA), rgba);
    EXPECT_EQ(rgba[0], pixels[2]);  // red and blue swapped
    EXPECT_EQ(rgba[2], pixels[0]);
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 1);
}

TEST(KyrImage, RefusesWhatCantBeMade) {
  uint8_t pixel[4] = {};
  EXPECT_EQ(KyrImage_make(0, GL_RGBA, 4, 4), nullptr);
  EXPECT_EQ(KyrImage_make(1, GL_RGBA, 0, 4), nullptr);
  EXPECT_EQ(KyrImage_make(1, GL_RGBA, 4, 0), nullptr);
  EXPECT_EQ(KyrImage_makeFromBuffer(pixel, GL_BGRA, 0, 1, KyrImageColorDepth_8, nullptr), nullptr);
  EXPECT_EQ(KyrImage_makeFromBuffer(pixel, GL_BGRA, 1, 0, KyrImageColorDepth_8, nullptr), nullptr);
  KyrTestLogCapture log;
  // Two BGRA pixels need 8 bytes, so a stride of 7 would make rows overlap.
  EXPECT_EQ(KyrImage_makeFromBufferWithStride(pixel, GL_BGRA, 2, 1, 7, KyrImageColorDepth_8, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Not sure how to handle this stride:"));
  EXPECT_EQ(KyrImage_makeFromBuffer(pixel, GL_DEPTH_COMPONENT, 1, 1, KyrImageColorDepth_8, nullptr), nullptr);
}

// An image made band by band from the top down holds what the same pixels give uploaded at
// once, bands of any height (the last one shorter), rows packed or padded; a band not filled
// gives no image, and its texture goes back to the pool; rows shorter than the width none.
TEST(KyrImage, BandsUploadedFromTheTopMakeTheWholeImage) {
  // Seven rows divide evenly by none of the band heights 2, 3 and 9, so short bands get tested
  // along with exact ones.
  const uint64_t width = 5, height = 7;
  std::vector<uint8_t> pixels(width * height * 4);  // bottom row first, as GL reads them
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[(y * width + x) * 4 + uint64_t(c)] = channelByte(x, y, c);
  HeldImage whole(KyrImage_makeFromBuffer(pixels.data(), GL_BGRA, width, height,
                                          KyrImageColorDepth_8, nullptr));
  ASSERT_NE(whole.image, nullptr);

  // The same rows padded to 32 bytes, as a converter that writes 8 pixels at a time leaves them.
  const uint64_t paddedRowBytes = 32;
  // The filler would show up in the comparison if padding were taken for pixels.
  std::vector<uint8_t> padded(paddedRowBytes * height, 0x55);
  for (uint64_t y = 0; y < height; ++y)
    std::copy_n(pixels.begin() + ptrdiff_t(y * width * 4), width * 4,
                padded.begin() + ptrdiff_t(y * paddedRowBytes));

  // Here 0 again means packed rows of width × 4 = 20 bytes.
  for (uint64_t bytesPerRow : {uint64_t(0), paddedRowBytes})
  for (uint64_t bandRows : {1, 2, 3, 7, 9}) {
    SCOPED_TRACE("bands of " + std::to_string(bandRows) + ", rows of " + std::to_string(bytesPerRow));
    const uint8_t *rows = bytesPerRow ? padded.data() : pixels.data();
    const uint64_t stride = bytesPerRow ? bytesPerRow : width * 4;
    std::vector<uint64_t> tops;
    HeldImage banded(KyrImage_makeFromRows(
        GL_BGRA, width, height, bytesPerRow, KyrImageColorDepth_8, bandRows,
        [&](uint64_t top, uint64_t count) -> const void * {
          // Bands are counted from the top, but the buffer starts with the bottom row, so a band
          // begins at row height - top - count. With bands of 2, the first starts at row 7 - 0 - 2
          // = 5 and the last, with one row, at 7 - 6 - 1 = 0. The count must be cut to the rows
          // left, or this subtraction would wrap around.
          tops.push_back(top);
          // The band's rows lie together in the bottom-first buffer, its bottom row first.
          return rows + (height - top - count) * stride;
        }));
    ASSERT_NE(banded.image, nullptr);
    // Rounded up: bands of 2 need (7 + 1) / 2 = 4 calls, bands of 9 need one.
    EXPECT_EQ(tops.size(), (height + bandRows - 1) / bandRows);
    EXPECT_EQ(tops.front(), 0u);
    const unsigned char *read = KyrImage_getBuffer(banded, GL_BGRA);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read, read + pixels.size()), pixels);
  }

  // Taken before the failed upload, to compare how many textures of this size are held afterwards.
  KyrGlTextureHeldCount before = KyrGlTexturePool_getHeldCount(width, height);
  int bands = 0;
  EXPECT_EQ(KyrImage_makeFromRows(GL_BGRA, width, height, 0, KyrImageColorDepth_8, 2,
                                  [&](uint64_t, uint64_t) -> const void * {
                                    return ++bands < 3 ? pixels.data() : nullptr;
                                  }),
            nullptr);
  // Seven rows in bands of 2 would take four calls. The third returned null, and no call may
  // follow it.
  EXPECT_EQ(bands, 3);
  EXPECT_EQ(KyrGlTexturePool_getHeldCount(width, height).now, before.now);
  auto allRows = [&](uint64_t, uint64_t) -> const void * { return pixels.data(); };
  // A band height of 0 would never advance, so it gives no image.
  EXPECT_EQ(KyrImage_makeFromRows(GL_BGRA, width, height, 0, KyrImageColorDepth_8, 0, allRows),
            nullptr);
  KyrTestLogCapture log;
  // One byte short of a 20-byte row.
  EXPECT_EQ(KyrImage_makeFromRows(GL_BGRA, width, height, width * 4 - 1, KyrImageColorDepth_8, 2,
                                  allRows),
            nullptr);
  EXPECT_TRUE(log.contains("Can't upload rows of 19 bytes"));
}

// makeSolidImage takes its channels in the order they read back: blue, green, red, alpha.
TEST(KyrImage, ReadsBackWhatWasRendered) {
  HeldImage image(kyrtest::makeSolidImage(10, 20, 30, 40, 3, 2));
  EXPECT_EQ(kyrtest::pixelAt(image, 2, 1), (std::vector<int>{10, 20, 30, 40}));
  const unsigned char *luminance = KyrImage_getBuffer(image, GL_LUMINANCE);
  ASSERT_NE(luminance, nullptr);
  KyrTestLogCapture log;
  // A GL type rather than a pixel format, so it is logged and answered with null.
  EXPECT_EQ(KyrImage_getBuffer(image, GL_UNSIGNED_BYTE), nullptr);
  EXPECT_TRUE(log.contains("Error: Unknown format GL_UNSIGNED_BYTE."));
  EXPECT_EQ(KyrImage_getBuffer(nullptr, GL_BGRA), nullptr);
}

// Depth values have no colour channels to convert, so a colour request is refused with a log line
// that names the accepted format. The image counts as 16 bits deep.
TEST(KyrImage, DepthImagesReadOnlyAsDepth) {
  GLuint texture = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_DEPTH_COMPONENT,
                                   4, 4, GL_DEPTH_COMPONENT, nullptr);
  });
  HeldImage depth(KyrImage_make(texture, GL_DEPTH_COMPONENT, 4, 4));
  KyrTestLogCapture log;
  EXPECT_EQ(KyrImage_getBuffer(depth, GL_BGRA), nullptr);
  EXPECT_TRUE(log.contains(
      "Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16."));
  EXPECT_NE(KyrImage_getBuffer(depth, GL_DEPTH_COMPONENT16), nullptr);
  EXPECT_EQ(KyrImage_getColorDepth(depth), KyrImageColorDepth_16);
}

// Emptiness goes by alpha: grey 200 with alpha 0 is empty, while nearly black but opaque is not.
// Darkness allows channels up to a limit, so 5 passes with 10 and fails with 4. No image counts as
// empty, yet not as black or transparent.
TEST(KyrImage, EmptinessAndDarkness) {
  HeldImage clear(kyrtest::makeSolidImage(200, 200, 200, 0, 4, 4));
  HeldImage dim(kyrtest::makeSolidImage(5, 5, 5, 255, 4, 4));
  HeldImage bright(kyrtest::makeSolidImage(0, 0, 250, 255, 4, 4));
  EXPECT_TRUE(KyrImage_isEmpty(nullptr));
  EXPECT_TRUE(KyrImage_isEmpty(clear));
  EXPECT_FALSE(KyrImage_isEmpty(dim));
  EXPECT_FALSE(KyrImage_isBlackOrTransparent(nullptr, 10));
  EXPECT_TRUE(KyrImage_isBlackOrTransparent(dim, 10));
  EXPECT_FALSE(KyrImage_isBlackOrTransparent(dim, 4));
  EXPECT_FALSE(KyrImage_isBlackOrTransparent(bright, 100));
  EXPECT_TRUE(KyrImage_isPopulated(dim));
  EXPECT_FALSE(KyrImage_isPopulated(nullptr));
}

// Different sizes are unequal whatever their pixels. The tolerance includes its own value: blue 10
// and 12 differ by 2, which passes with 2 and fails with 1.
TEST(KyrImage, Comparisons) {
  HeldImage a(kyrtest::makeSolidImage(10, 20, 30, 255, 3, 3));
  HeldImage b(kyrtest::makeSolidImage(12, 20, 30, 255, 3, 3));
  HeldImage wide(kyrtest::makeSolidImage(10, 20, 30, 255, 4, 3));
  EXPECT_TRUE(KyrImage_areEqual(nullptr, nullptr));
  EXPECT_FALSE(KyrImage_areEqual(a, nullptr));
  EXPECT_FALSE(KyrImage_areEqual(a, wide));
  EXPECT_FALSE(KyrImage_areEqual(a, b));
  EXPECT_TRUE(KyrImage_areEqualWithinTolerance(a, b, 2));
  EXPECT_FALSE(KyrImage_areEqualWithinTolerance(a, b, 1));
  // Images over the same texture are equal without looking at pixels.
  HeldImage alias(KyrImage_make(a->glTextureName, a->glInternalFormat, 3, 3));
  EXPECT_TRUE(KyrImage_areEqual(a, alias));

  // A grey colour image equals an intensity image of the same grey.
  std::vector<uint8_t> grey(9, 77);
  HeldImage intensity(KyrImage_makeFromBuffer(grey.data(), GL_LUMINANCE, 3, 3, KyrImageColorDepth_8, nullptr));
  HeldImage colour(kyrtest::makeSolidImage(77, 77, 77, 255, 3, 3));
  // Checked in both directions, since the two images have different formats and the result must
  // not depend on which comes first.
  EXPECT_TRUE(KyrImage_areEqual(colour, intensity));
  EXPECT_TRUE(KyrImage_areEqual(intensity, colour));
  EXPECT_FALSE(KyrImage_areEqual(a, intensity));
}

// Orders by width first and then by height, not by area: 641 × 1 comes after 640 × 481. No image
// sorts after any image, and two nulls are not less than each other, as a strict ordering
// requires.
TEST(KyrImage, Ordering) {
  HeldImage a(makeBlankImage(GL_RGBA, 640, 480));
  HeldImage b(makeBlankImage(GL_RGBA, 640, 481));
  HeldImage c(makeBlankImage(GL_RGBA, 641, 1));
  EXPECT_FALSE(KyrImage_isLessThan(nullptr, nullptr));
  EXPECT_TRUE(KyrImage_isLessThan(a, nullptr));
  EXPECT_FALSE(KyrImage_isLessThan(nullptr, a));
  EXPECT_TRUE(KyrImage_isLessThan(a, b));
  EXPECT_TRUE(KyrImage_isLessThan(a, c));
  EXPECT_TRUE(KyrImage_isLessThan(b, c));
  EXPECT_FALSE(KyrImage_isLessThan(b, a));
}

// The mode is read from the texture's own GL parameters, not remembered in the record, as the last
// check shows by changing the texture directly.
TEST(KyrImage, WrapModes) {
  HeldImage image(kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2));
  for (KyrImageWrapMode mode : {KyrImageWrapMode_Repeat, KyrImageWrapMode_MirroredRepeat,
                                KyrImageWrapMode_ClampEdge, KyrImageWrapMode_None}) {
    KyrImage_setWrapMode(image, mode);
    EXPECT_EQ(KyrImage_getWrapMode(image), mode);
  }
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_2D, image->glTextureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);  // not one of ours
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  // Just the S direction was changed, and that is enough for the mode to be reported as none.
  EXPECT_EQ(KyrImage_getWrapMode(image), KyrImageWrapMode_None);
}

// Unknown input falls back instead of failing. An unlisted depth name, or a number in place of a
// string, becomes 8 bits, and a missing wrap mode becomes none. Enumeration values out of range
// give an empty string or a zero in the text.
TEST(KyrImage, EnumerationsJsonAndSummaries) {
  auto depthFrom = [](const char *json) {
    json_object *js = json_tokener_parse(json);
    KyrImageColorDepth depth = KyrImageColorDepth_makeFromJson(js);
    json_object_put(js);
    return depth;
  };
  EXPECT_EQ(depthFrom("\"16bpc\""), KyrImageColorDepth_16);
  EXPECT_EQ(depthFrom("\"32bpc\""), KyrImageColorDepth_32);
  EXPECT_EQ(depthFrom("\"24bpc\""), KyrImageColorDepth_8);
  EXPECT_EQ(depthFrom("16"), KyrImageColorDepth_8);
  EXPECT_EQ(text(KyrImageColorDepth_getString(KyrImageColorDepth_32)), "\"32bpc\"");
  EXPECT_EQ(text(KyrImageColorDepth_getString(KyrImageColorDepth(7))), "\"\"");
  EXPECT_EQ(text(KyrImageColorDepth_getSummary(KyrImageColorDepth_16)), "16 bits per channel");
  EXPECT_EQ(text(KyrImageColorDepth_getSummary(KyrImageColorDepth(7))), "0 bits per channel");
  KyrList_KyrImageColorDepth depths = KyrImageColorDepth_getAllowedValues();
  // The returned list is retained before use, so that the release below is the matching one that
  // frees it.
  KyrList_KyrImageColorDepth_retain(depths);
  EXPECT_EQ(text(KyrList_KyrImageColorDepth_getString(depths)), "[\"8bpc\",\"16bpc\",\"32bpc\"]");
  KyrList_KyrImageColorDepth_release(depths);

  json_object *mirror = json_tokener_parse("\"mirror\"");
  EXPECT_EQ(KyrImageWrapMode_makeFromJson(mirror), KyrImageWrapMode_MirroredRepeat);
  json_object_put(mirror);
  EXPECT_EQ(KyrImageWrapMode_makeFromJson(nullptr), KyrImageWrapMode_None);
  EXPECT_EQ(text(KyrImageWrapMode_getSummary(KyrImageWrapMode_ClampEdge)), "Clamp Edge");
  EXPECT_EQ(text(KyrImageWrapMode_getSummary(KyrImageWrapMode(9))), "");
  KyrList_KyrImageWrapMode modes = KyrImageWrapMode_getAllowedValues();
  KyrList_KyrImageWrapMode_retain(modes);
  EXPECT_EQ(text(KyrList_KyrImageWrapMode_getString(modes)), "[\"none\",\"clamp\",\"repeat\",\"mirror\"]");
  KyrList_KyrImageWrapMode_release(modes);
}

// Each base format maps to one internal format per depth. Channel order does not matter to
// storage, so GL_RGB and GL_BGR share theirs.
TEST(KyrImage, InternalFormatsAndDepths) {
  struct Case {
    GLenum base;
    GLenum eight, sixteen, thirtyTwo;
  };
  const Case cases[] = {
      {GL_RGB, GL_RGB, GL_RGB16F_ARB, GL_RGB32F_ARB},
      {GL_BGR, GL_RGB, GL_RGB16F_ARB, GL_RGB32F_ARB},
      {GL_BGRA, GL_RGBA, GL_RGBA16F_ARB, GL_RGBA32F_ARB},
      {GL_LUMINANCE, GL_LUMINANCE8, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB},
      {GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrImageColorDepth_getGlInternalFormat(c.base, KyrImageColorDepth_8), c.eight);
    EXPECT_EQ(KyrImageColorDepth_getGlInternalFormat(c.base, KyrImageColorDepth_16), c.sixteen);
    EXPECT_EQ(KyrImageColorDepth_getGlInternalFormat(c.base, KyrImageColorDepth_32), c.thirtyTwo);
  }
  KyrTestLogCapture log;
  // An unknown base format gives GL_RGB with a log line, even though 16 bits were asked for.
  EXPECT_EQ(KyrImageColorDepth_getGlInternalFormat(GL_RED, KyrImageColorDepth_16), GLenum(GL_RGB));
  EXPECT_TRUE(log.contains("Error: Unknown baseFormat 1903 (GL_RED)"));
  // GL_R8 is not among the formats whose depth is known, so the answer falls back to 8 bits and is
  // logged.
  HeldImage odd(makeBlankImage(GL_R8, 1, 1));
  EXPECT_EQ(KyrImage_getColorDepth(odd), KyrImageColorDepth_8);
  EXPECT_TRUE(log.contains("Error: Unknown glInternalFormat"));
  EXPECT_EQ(KyrImage_getColorDepth(nullptr), KyrImageColorDepth_8);
}

// The summary names the texture, so the expected text is built with the ID that the pool handed
// out. Null images have fixed texts.
TEST(KyrImage, Summaries) {
  HeldImage image(makeBlankImage(GL_RGBA, 1920, 1080));
  image->scaleFactor = 2;
  EXPECT_EQ(text(KyrImage_getSummary(image)),
            "<div>1920×1080 pixels @ 2x</div>\n<div>RGBA, each channel 8-bit unsigned integer</div>\n"
            "<div>OpenGL: GL_TEXTURE_2D, GL_RGBA, ID " + std::to_string(image->glTextureName) + "</div>");
  EXPECT_EQ(text(KyrImage_getSummary(nullptr)), "No image");
  EXPECT_EQ(text(KyrImage_getString(nullptr)), "null");
  EXPECT_EQ(text(KyrImage_getInterprocessString(nullptr)), "null");
  KyrRectangle r = KyrImage_getRectangle(image);
  EXPECT_FLOAT_EQ(r.size.x, 2);
  // The rectangle is always 2 wide here and keeps the picture's proportions, so its height is 2 ×
  // 1080 / 1920 = 1.125 whatever the scale factor.
  EXPECT_FLOAT_EQ(r.size.y, 2.f * 1080 / 1920);
}

// The JSON form holds a pointer and one reference for whoever reads it. The images are held by
// hand instead of with HeldImage, because the test checks exact reference counts.
TEST(KyrImage, PointerJsonCarriesOneReference) {
  KyrImage image = kyrtest::makeSolidImage(1, 2, 3, 255, 4, 2);
  KyrImage_retain(image);
  json_object *js = KyrImage_getJson(image);
  // One reference from the retain above and one carried by the JSON.
  EXPECT_EQ(KyrHeap_getReferenceCount(image), 2);
  // Read twice from the same object: its one reference is given back once.
  EXPECT_EQ(KyrImage_makeFromJson(js), image);
  EXPECT_EQ(KyrImage_makeFromJsonWithDimensions(js, 4, 2), image);
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), 1);

  // Another size: a new image over the same texture; the JSON's reference still goes once.
  js = KyrImage_getJson(image);
  // The size differs from the 4 × 2 original, so a new record is made instead of returning the
  // same pointer.
  KyrImage resized = KyrImage_makeFromJsonWithDimensions(js, 2, 1);
  ASSERT_NE(resized, nullptr);
  KyrImage_retain(resized);
  EXPECT_NE(resized, image);
  EXPECT_EQ(resized->glTextureName, image->glTextureName);
  EXPECT_EQ(resized->pixelsWide, 2u);
  // A second read of the same JSON makes and drops another record, which must not take a further
  // reference from the original.
  KyrImage again = KyrImage_makeFromJsonWithDimensions(js, 2, 1);
  KyrImage_retain(again);
  KyrImage_release(again);
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), 1);
  // The texture's real size wins over the resized record: no read past its storage.
  KyrTestLogCapture log;
  EXPECT_EQ(KyrImage_getBuffer(resized, GL_BGRA), nullptr);
  EXPECT_TRUE(log.contains("but its image says 2x1"));
  // The original goes first, so the resized record is the last holder of the texture and the one
  // that sends it back to the pool.
  KyrImage_release(image);
  KyrImage_release(resized);
  // Released last under the wrong size, the texture still went back under its real key.
  GLuint reused = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    // Asks the pool for the size that the resized record claimed.
    reused = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 2, 1,
                                  GL_BGRA, nullptr);
  });
  GLint width = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_2D, reused);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  // A width of 4 would mean that the 4 × 2 texture had been filed as 2 × 1 and handed out to a
  // user expecting the smaller size.
  EXPECT_EQ(width, 2);
  // Goes back with the same target, format and size it was taken with, since these are the key the
  // pool files it under.
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 2, 1, reused);

  json_object *forged = json_tokener_parse("{\"pointer\": 4096}");
  // The number belongs to no image, so it must give null and not be used as a pointer.
  EXPECT_EQ(KyrImage_makeFromJson(forged), nullptr);
  json_object_put(forged);
  EXPECT_EQ(KyrImage_makeFromJson(nullptr), nullptr);
}

// At namespace scope because the callback is a plain function that receives only the record and so
// has nowhere else to count.
int clientFrees = 0;
void countClientFree(KyrImage record) {
  // Adds 1 only while the record still carries its texture name, so a callback that came after the
  // name was cleared would not count.
  clientFrees += record->glTextureName != 0;
}

TEST(KyrImage, ClientOwnedTexturesGoBackToTheirOwner) {
  GLuint texture = 0;
  KyrGlContext_perform([&](KyrGlContextObj) { glGenTextures(1, &texture); });
  KyrImage image = KyrImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA8, 8, 8, countClientFree, nullptr);
  EXPECT_EQ(image->glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE));
  KyrImage_retain(image);
  // Drops the only reference, which must run the client's callback exactly once.
  KyrImage_release(image);
  EXPECT_EQ(clientFrees, 1);
}

}  // namespace
