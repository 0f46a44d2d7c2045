// Gradient and frosted-glass shaders: the gradient strip (premultiplied interpolation, 16
// pixels per step, 3 or 4 bytes), the uniform values the set functions derive, linear and
// radial gradients rendered against their formulas, and the frosted glass's programs.

#include "library/KyrImageRenderer.h"
#include "library/KyrShaderGradient.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrFloatImageTestSupport.h"
#include "type/list/KyrList_KyrColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using kyrtest::Rgba;

/// A colour list held for a test.
struct Colors {
  // Created by the member initializer, so the list exists before the constructor body retains and
  // fills it.
  KyrList_KyrColor list = KyrListCreate_KyrColor();
  Colors(std::initializer_list<KyrColor> colors) {
    KyrRetain(list);
    for (KyrColor c : colors)
      KyrListAppendValue_KyrColor(list, c);
  }
  ~Colors() { KyrRelease(list); }
};

/// A shader held for a test.
struct Held {
  KyrShader shader;
  // Retaining here and releasing in the destructor keeps the shader alive across several set calls
  // within one test.
  explicit Held(KyrShader s) : shader(s) { KyrShader_retain(shader); }
  ~Held() { KyrShader_release(shader); }
};

// Searches by name and gives null when there is no such entry. A gradient shader starts with no
// uniforms, so names are found only after a set function has run. The pointer leads into the
// shader's own array, so read it before setting values again.
const KyrShaderUniformEntry *uniform(KyrShader shader, const char *name) {
  for (uint32_t i = 0; i < shader->uniformCount; ++i)
    if (strcmp(shader->uniforms[i].name, name) == 0)
      return &shader->uniforms[i];
  return nullptr;
}

// A missing uniform is reported by name, and the NAN returned then fails the caller's equality
// check too, without a null pointer being followed.
double real(KyrShader shader, const char *name) {
  const KyrShaderUniformEntry *entry = uniform(shader, name);
  EXPECT_NE(entry, nullptr) << name;
  return entry ? entry->value.real : NAN;
}

// The fallback of -1 differs from each integer expected in these tests, which are all 1 or more.
KyrInteger integer(KyrShader shader, const char *name) {
  const KyrShaderUniformEntry *entry = uniform(shader, name);
  EXPECT_NE(entry, nullptr) << name;
  return entry ? entry->value.integer : -1;
}

// NAN in both coordinates makes either comparison fail when the uniform is missing.
KyrPoint2d point(KyrShader shader, const char *name) {
  const KyrShaderUniformEntry *entry = uniform(shader, name);
  EXPECT_NE(entry, nullptr) << name;
  return entry ? entry->value.point2d : KyrPoint2d{NAN, NAN};
}

TEST(KyrShaderGradientStrip, InterpolatesInPremultipliedSpace) {
  // Two colours span one step of 16 pixels plus the closing pixel: 16 * 1 + 1 = 17.
  Colors two{{1, 0, 0, 1}, {0, 0, 1, 1}};
  KyrShaderGradientStrip strip = KyrShader_makeGradientStrip(two.list);
  EXPECT_EQ(strip.width, 17u);
  EXPECT_EQ(strip.bytesPerPixel, 3) << "all opaque: BGR";
  ASSERT_EQ(strip.bytes.size(), 17u * 3);
  // Returns pixel k in stored order, so blue comes first and red last.
  auto bgr = [&](size_t k) {
    return std::vector<int>{strip.bytes[k * 3], strip.bytes[k * 3 + 1], strip.bytes[k * 3 + 2]};
  };
  EXPECT_EQ(bgr(0), (std::vector<int>{0, 0, 255}));
  // Halfway, 0.5 * 255 = 127.5 is cut to 127, not rounded up.
  EXPECT_EQ(bgr(8), (std::vector<int>{127, 0, 127}));
  // A quarter of the way gives blue 63.75 and red 191.25, stored as 63 and 191. The strip itself
  // is linear; the easing shows up only in the rendered result.
  EXPECT_EQ(bgr(4), (std::vector<int>{63, 0, 191}));
  EXPECT_EQ(bgr(16), (std::vector<int>{255, 0, 0}));

  Colors fading{{1, 0, 0, 1}, {0, 0, 1, 0}};
  strip = KyrShader_makeGradientStrip(fading.list);
  EXPECT_EQ(strip.bytesPerPixel, 4) << "not all opaque: BGRA";
  ASSERT_EQ(strip.bytes.size(), 17u * 4);
  // Byte 32 is the start of pixel 8, the midpoint, at 4 bytes per pixel. Red 1 and alpha 1 both
  // fall to 0.5 and are stored as 127. Mixing without premultiplying would have left blue in the
  // first byte.
  EXPECT_EQ(std::vector<int>(strip.bytes.begin() + 32, strip.bytes.begin() + 36),
            (std::vector<int>{0, 0, 127, 127}))
      << "half red at half alpha: the transparent blue adds no colour";
  EXPECT_EQ(std::vector<int>(strip.bytes.end() - 4, strip.bytes.end()), (std::vector<int>{0, 0, 0, 0}));

  Colors three{{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}};
  strip = KyrShader_makeGradientStrip(three.list);
  // Three colours make two steps: 16 * 2 + 1 = 33.
  EXPECT_EQ(strip.width, 33u);
  // The + 1 picks the green byte, which is 0 for the black in the middle and 255 for the green at
  // the end.
  EXPECT_EQ(strip.bytes[16 * 3 + 1], 0) << "the middle colour sits at pixel 16";
  EXPECT_EQ(strip.bytes[32 * 3 + 1], 255);

  Colors one{{0.5f, 0.25f, 1, 1}};
  strip = KyrShader_makeGradientStrip(one.list);
  EXPECT_EQ(strip.width, 1u);
  // With nothing to interpolate, the strip is the colour itself: blue 255, green 63.75 cut to 63,
  // red 127.5 cut to 127.
  EXPECT_EQ(std::vector<int>(strip.bytes.begin(), strip.bytes.end()), (std::vector<int>{255, 63, 127}));

  Colors none{};
  // An empty list and a null list both give a strip of width 0, not an error.
  EXPECT_EQ(KyrShader_makeGradientStrip(none.list).width, 0u);
  EXPECT_EQ(KyrShader_makeGradientStrip(nullptr).width, 0u);
}

TEST(KyrShaderGradient, SetFunctionsDeriveTheirUniforms) {
  Colors two{{1, 0, 0, 1}, {0, 0, 1, 1}};
  Held linear(KyrShader_makeLinearGradientShader());
  EXPECT_STREQ(linear.shader->name, "Linear Gradient Shader");
  EXPECT_EQ(linear.shader->uniformCount, 0u);
  EXPECT_EQ(linear.shader->pointProgram.vertexSource, nullptr) << "a triangle program only";
  // Points go from the -1 to 1 range to 0 to 1 by (v + 1) / 2, so (-1, 0.5) becomes (0, 0.75) and
  // (0.5, -1) becomes (0.75, 0). The aspect ratio 2 is stored as its inverse, 0.5, and the
  // negative noise is raised to 0.
  KyrShader_setLinearGradientShaderValues(linear.shader, two.list, {-1, 0.5f}, {0.5f, -1}, 2, -5);
  EXPECT_EQ(point(linear.shader, "start").x, 0);
  EXPECT_EQ(point(linear.shader, "start").y, 0.75f);
  EXPECT_EQ(point(linear.shader, "end").x, 0.75f);
  EXPECT_EQ(point(linear.shader, "end").y, 0);
  EXPECT_EQ(real(linear.shader, "aspect"), 0.5);
  EXPECT_EQ(real(linear.shader, "noiseAmount"), 0);
  EXPECT_EQ(real(linear.shader, "inputColorCount"), 2);
  EXPECT_EQ(real(linear.shader, "stripColorCount"), 17);
  // The strip travels as an image uniform, and its width has to agree with stripColorCount.
  KyrImage strip = KyrShader_getUniform_KyrImage(linear.shader, "gradientStrip");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->pixelsWide, 17u);
  EXPECT_EQ(strip->glInternalFormat, uint32_t(GL_RGB)) << "8 bits, no alpha";

  Held radial(KyrShader_makeRadialGradientShader());
  EXPECT_STREQ(radial.shader->name, "Radial Gradient Shader");
  // The centre is mapped like the linear points. A 200 by 100 size gives the scale (1, 0.5), and
  // noise is stored as a tenth, so 20 becomes 2.
  KyrShader_setRadialGradientShaderValues(radial.shader, two.list, {0.5f, -0.5f}, -3, 200, 100, 20);
  EXPECT_EQ(point(radial.shader, "center").x, 0.75f);
  EXPECT_EQ(point(radial.shader, "center").y, 0.25f);
  EXPECT_EQ(real(radial.shader, "radius"), 0) << "a negative radius is none";
  EXPECT_EQ(point(radial.shader, "scale").x, 1);
  EXPECT_EQ(point(radial.shader, "scale").y, 0.5f);
  EXPECT_EQ(real(radial.shader, "noiseAmount"), 2);
  // The radius is halved, 3 to 1.5, in step with the points, whose range shrinks from a length of
  // 2 to a length of 1.
  KyrShader_setRadialGradientShaderValues(radial.shader, two.list, {0, 0}, 3, 100, 100, 5);
  EXPECT_EQ(real(radial.shader, "radius"), 1.5);
  EXPECT_EQ(real(radial.shader, "noiseAmount"), 0.5);

  Colors one{{0, 1, 0, 1}};
  // Setting values again replaces the earlier ones: both counts drop to 1 for a single colour.
  KyrShader_setRadialGradientShaderValues(radial.shader, one.list, {0, 0}, 3, 100, 100, 0);
  EXPECT_EQ(real(radial.shader, "inputColorCount"), 1);
  EXPECT_EQ(real(radial.shader, "stripColorCount"), 1);
}

TEST(KyrShaderGradient, FrostedGlassValuesAreLimited) {
  Held glass(KyrShader_makeFrostedGlassShader());
  EXPECT_STREQ(glass.shader->name, "Frosted Glass Shader");
  EXPECT_TRUE(glass.shader->isTransparent);
  for (KyrMesh_ElementAssemblyMethod method : {KyrMesh_Points, KyrMesh_IndividualLines})
    EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(glass.shader, method), 2);
  EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(glass.shader, KyrMesh_IndividualTriangles), 1);

  // Nearly every argument here is out of range or on an edge, so the checks below show the limits:
  // noise scale 0, levels -3, spacing -2 and iterations 0 are each raised to a smallest usable
  // value, and aberration 5 comes down to 2.
  KyrShader_setFrostedGlassShaderValues(glass.shader, {1, 0.5f, 0.25f, 0.5f}, 0.5, {0, 1}, 3, 15,
                                        0, 5, -3, 0.7, -2, 0, 2);
  const KyrShaderUniformEntry *color = uniform(glass.shader, "color");
  ASSERT_NE(color, nullptr);
  // Alpha 0.5 tells the two cases apart: brightness alone gives red 1 * 0.5 = 0.5, while
  // premultiplying as well would give 0.25.
  EXPECT_EQ(color->value.point4d.x, 0.5f) << "brightness scales, no premultiplying";
  EXPECT_EQ(color->value.point4d.y, 0.25f);
  EXPECT_EQ(color->value.point4d.z, 0.125f);
  EXPECT_EQ(color->value.point4d.w, 0.5f);
  EXPECT_EQ(point(glass.shader, "noisePosition").x, 0.5f);
  // y = 1 maps to (1 + 1) / 2 = 1 and is then multiplied by the aspect ratio 2; x is only mapped.
  EXPECT_EQ(point(glass.shader, "noisePosition").y, 2) << "y scaled by the aspect ratio";
  EXPECT_EQ(real(glass.shader, "noiseTime"), 3);
  EXPECT_EQ(real(glass.shader, "noiseAmount"), 1.5);
  // The scale is stored as an inverse, so 0 is replaced by 0.000001 to keep the quotient finite.
  EXPECT_EQ(real(glass.shader, "noiseScale"), 1 / 0.000001);
  EXPECT_EQ(real(glass.shader, "chromaticAberration"), 2);
  EXPECT_EQ(integer(glass.shader, "levels"), 1);
  EXPECT_EQ(real(glass.shader, "roughness"), 0.7);
  EXPECT_EQ(real(glass.shader, "spacing"), 0.000001);
  EXPECT_EQ(integer(glass.shader, "iterations"), 1);

  // The second round pairs the lower limit of the aberration, -1 to 0, with levels, spacing and
  // iterations that are within range and must pass unchanged. The scale is written -0.0 because a
  // plain less-than-zero test would not see its sign.
  KyrShader_setFrostedGlassShaderValues(glass.shader, {1, 1, 1, 1}, 1, {0, 0}, 0, 1, -0.0, -1, 4,
                                        0.5, 0.25, 6, 1);
  EXPECT_EQ(real(glass.shader, "noiseScale"), -1 / 0.000001) << "negative zero keeps its sign";
  EXPECT_EQ(real(glass.shader, "chromaticAberration"), 0);
  EXPECT_EQ(integer(glass.shader, "levels"), 4);
  EXPECT_EQ(real(glass.shader, "spacing"), 0.25);
  EXPECT_EQ(integer(glass.shader, "iterations"), 6);
}

TEST(KyrShaderGradient, FrostedGlassProgramsLink) {
  Held glass(KyrShader_makeFrostedGlassShader());
  // Uploading needs a GL context, so the checks run inside the callback. Each assembly method gets
  // its own issue list, which keeps a failure's text to the program that caused it.
  KyrGlContext_perform([&](KyrGlContextObj context) {
    for (KyrMesh_ElementAssemblyMethod method : {KyrMesh_Points, KyrMesh_IndividualLines, KyrMesh_IndividualTriangles}) {
      KyrShaderIssues issues;
      EXPECT_TRUE(KyrShader_upload(glass.shader, method, context, &issues))
          << "method " << method << ":\n" << issues.getText();
    }
  });
}

// The smoothstep easing of two colours: the share of the second colour at x.
double eased(double x) {
  // The clamp makes the colours hold beyond both ends. For x = 0.25 the result is 0.0625 * 2.5 =
  // 0.15625, less than the linear share.
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

TEST(KyrShaderGradient, LinearGradientRendersItsFormula) {
  Colors two{{1, 0, 0, 1}, {0, 0, 1, 1}};
  Held linear(KyrShader_makeLinearGradientShader());
  KyrShader_setLinearGradientShaderValues(linear.shader, two.list, {-1, 0}, {1, 0}, 1, 0);
  // A 32-bit image avoids a further rounding to bytes on output. The strip still holds 8-bit
  // colours, hence the tolerance of 2 / 255.
  kyrtest::HeldImage image(KyrImageRenderer_render(linear.shader, 64, 4, KyrImageColorDepth_32));
  ASSERT_NE(image.image, nullptr);
  std::vector<Rgba> pixels = kyrtest::readFloats(image);
  for (int x = 0; x < 64; ++x) {
    // Colours are sampled at pixel centres, so x = 0 stands for 0.5 / 64 and not for 0.
    double t = eased((x + 0.5) / 64);
    // Reads the second row; the gradient is horizontal, so the choice of row does not affect the
    // expected colour.
    const Rgba &p = pixels[size_t(64 + x)];
    EXPECT_NEAR(p[0], 1 - t, 2.0 / 255) << x;
    EXPECT_NEAR(p[1], 0, 1e-6) << x;
    EXPECT_NEAR(p[2], t, 2.0 / 255) << x;
    EXPECT_NEAR(p[3], 1, 1e-6) << x;
  }

  // Before the start the first colour holds; the gradient follows its direction.
  KyrShader_setLinearGradientShaderValues(linear.shader, two.list, {0, 1}, {0, -1}, 1, 0);
  // Now the gradient runs from y = 1 to y = -1 over an image 4 wide and 64 high. The expected
  // share is 1 - (y + 0.5) / 64, so row 0 lies at the end point and is almost entirely the second
  // colour.
  kyrtest::HeldImage down(KyrImageRenderer_render(linear.shader, 4, 64, KyrImageColorDepth_32));
  std::vector<Rgba> column = kyrtest::readFloats(down);
  ASSERT_EQ(column.size(), 256u);
  for (int y = 0; y < 64; ++y)
    EXPECT_NEAR(column[size_t(y * 4)][2], eased(1 - (y + 0.5) / 64), 2.0 / 255) << y;
}

TEST(KyrShaderGradient, RadialGradientRendersItsFormula) {
  // Green fading to black lets the green channel alone give the share of the first colour.
  Colors two{{0, 1, 0, 1}, {0, 0, 0, 1}};
  Held radial(KyrShader_makeRadialGradientShader());
  // Radius 1 in scene units: half the width.
  KyrShader_setRadialGradientShaderValues(radial.shader, two.list, {0, 0}, 1, 64, 64, 0);
  kyrtest::HeldImage image(KyrImageRenderer_render(radial.shader, 64, 64, KyrImageColorDepth_32));
  ASSERT_NE(image.image, nullptr);
  std::vector<Rgba> pixels = kyrtest::readFloats(image);
  // Strides of 9 and 7 sample a coarse grid that takes in the centre region as well as pixels
  // outside the circle.
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 7) {
      // Distance is measured in 0 to 1 coordinates, where radius 1 is 0.5. Pixel (0, 0) lies about
      // 1.39 radii out, so the easing clamps it to 1 and no green is expected.
      double d = std::hypot((x + 0.5) / 64 - 0.5, (y + 0.5) / 64 - 0.5) / 0.5;
      EXPECT_NEAR(pixels[size_t(y * 64 + x)][1], 1 - eased(d), 2.0 / 255) << x << ", " << y;
    }
}

TEST(KyrShaderGradient, NoiseDithersWithinItsAmount) {
  // Two equal colours make a flat gradient, so any variation between pixels comes from the noise.
  Colors grey{{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}};
  Held linear(KyrShader_makeLinearGradientShader());
  KyrShader_setLinearGradientShaderValues(linear.shader, grey.list, {-1, 0}, {1, 0}, 1, 1);
  kyrtest::HeldImage image(KyrImageRenderer_render(linear.shader, 32, 32, KyrImageColorDepth_32));
  std::vector<Rgba> pixels = kyrtest::readFloats(image);
  ASSERT_EQ(pixels.size(), 1024u);
  // Started at opposite extremes so that the first pixel replaces both.
  double lowest = 1, highest = 0;
  for (const Rgba &p : pixels) {
    lowest = std::min(lowest, double(p[0]));
    highest = std::max(highest, double(p[0]));
  }
  // Noise amount 1 stores 0.1: each channel moves by at most ±0.05.
  EXPECT_GE(lowest, 127 / 255.0 - 0.05 - 1e-5);
  // The base is 127 / 255 and not 0.5, because the strip stores 0.5 cut to a byte. The extra 1e-5
  // allows for float rounding.
  EXPECT_LE(highest, 127 / 255.0 + 0.05 + 1e-5);
  // The bounds alone would also pass with no noise at all, so the spread must exceed half of its
  // possible 0.1.
  EXPECT_GT(highest - lowest, 0.05) << "the noise is there";
}

TEST(KyrShaderGradient, EmptyListShowsNothing) {
  Colors none{};
  Held linear(KyrShader_makeLinearGradientShader());
  // The set function has to accept a list that gives a strip of width 0, and rendering must still
  // produce an image, with each pixel fully transparent black.
  KyrShader_setLinearGradientShaderValues(linear.shader, none.list, {-1, 0}, {1, 0}, 1, 0);
  kyrtest::HeldImage image(KyrImageRenderer_render(linear.shader, 8, 8, KyrImageColorDepth_32));
  ASSERT_NE(image.image, nullptr);
  for (const Rgba &p : kyrtest::readFloats(image))
    EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
}

}  // namespace
