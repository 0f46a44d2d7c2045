// Blending: all 27 modes on a table of colour pairs against the blend formulas computed on
// the CPU, with and without replace opacity and at two foreground opacities; missing images,
// output size and depth, and which source each mode gets.

#include "library/KyrImageBlend.h"
#include "library/KyrImageRenderer.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/library/KyrFloatImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kyrtest::Rgba;

// Also carries HSL, with hue in r, saturation in g and lightness in b. Code that mixes the two
// must keep track of which one it holds.
struct Color3 {
  double r, g, b;
};

// HSL with hue, saturation and lightness in 0 to 1; grey has hue and saturation 0.
Color3 toHsl(Color3 c) {
  double maximum = std::max({c.r, c.g, c.b}), minimum = std::min({c.r, c.g, c.b});
  double l = (maximum + minimum) / 2, delta = maximum - minimum;
  // Equal channels leave no spread to divide by, so grey returns before the saturation and hue
  // divisions.
  if (delta <= 0)
    return {0, 0, l};
  double s = l < 0.5 ? delta / (maximum + minimum) : delta / (2 - maximum - minimum);
  // Counts the hue in sixths of the circle from the largest channel. With red largest it can be
  // negative: (0.9, 0.15, 0.35) gives -0.2 / 0.75 = -0.267, which is -0.044 after the division by
  // 6 and wraps to 0.956 below.
  double h = c.r >= maximum   ? (c.g - c.b) / delta
             : c.g >= maximum ? 2 + (c.b - c.r) / delta
                              : 4 + (c.r - c.g) / delta;
  h /= 6;
  return {h - std::floor(h), s, l};
}

// Gives one channel from the hue shifted by a third for red, not at all for green, and back by a
// third for blue. The shift can leave 0 to 1, so it is wrapped first. The channel then climbs from
// p to q in the first sixth, stays at q to one half, falls back to p by two thirds and stays
// there.
double hueToChannel(double p, double q, double t) {
  t -= std::floor(t);
  if (t < 1.0 / 6)
    return p + (q - p) * 6 * t;
  if (t < 0.5)
    return q;
  if (t < 2.0 / 3)
    return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

Color3 fromHsl(Color3 hsl) {
  if (hsl.g <= 0)
    return {hsl.b, hsl.b, hsl.b};
  // q is the largest channel and p the smallest, with the lightness halfway between them.
  // Lightness 0.4 and saturation 0.5 give q = 0.6 and p = 0.2.
  double q = hsl.b < 0.5 ? hsl.b * (1 + hsl.g) : hsl.b + hsl.g - hsl.b * hsl.g;
  double p = 2 * hsl.b - q;
  return {hueToChannel(p, q, hsl.r + 1.0 / 3), hueToChannel(p, q, hsl.r),
          hueToChannel(p, q, hsl.r - 1.0 / 3)};
}

double dodge(double b, double f) { return std::min(b + f, 1.0); }
double burn(double b, double f) { return std::max(b + f - 1, 0.0); }
// Both halves give f at b = 0.5, so the switch makes no jump.
double overlay(double b, double f) { return b < 0.5 ? 2 * b * f : 1 - 2 * (1 - b) * (1 - f); }
// A full foreground returns before the division by 1 - f = 0. Colour burn does the same for f = 0.
double colorDodge(double b, double f) { return f == 1 ? f : std::min(b / (1 - f), 1.0); }
double colorBurn(double b, double f) { return f == 0 ? f : std::max(1 - (1 - b) / f, 0.0); }
// Each half of the foreground range is stretched to 0 to 1: b = 0.6, f = 0.3 burns with 0.6 and
// gives 1 - 0.4 / 0.6 = 0.333. At f = 0.5 both halves give b.
double vivid(double b, double f) { return f < 0.5 ? colorBurn(b, 2 * f) : colorDodge(b, 2 * (f - 0.5)); }

using Channel = std::function<double(double b, double f)>;

// Serves the modes that treat channels separately. Those that compare lightness or swap hue,
// saturation or lightness need the whole colour and don't go through here.
Color3 each(Color3 bg, Color3 fg, const Channel &f) {
  return {f(bg.r, fg.r), f(bg.g, fg.g), f(bg.b, fg.b)};
}

// The blended colour of each mode from unpremultiplied colours (fa: the foreground's alpha
// after the opacity), before clamping.
Color3 blendColors(int mode, Color3 bg, Color3 fg, double fa) {
  // Lightness is a property of the whole colour, so modes 3 and 8 pick one of the two colours
  // entire and never mix their channels.
  double lb = toHsl(bg).b, lf = toHsl(fg).b;
  switch (mode) {
    case 1: return each(bg, fg, [](double b, double f) { return b * f; });
    case 2: return each(bg, fg, [](double b, double f) { return std::min(b, f); });
    // May leave the range: 0.2 and 0.7 give -0.1. The caller clamps, so the sums, differences and
    // quotients here need no limits of their own.
    case 3: return lb < lf ? bg : fg;
    case 4: return each(bg, fg, [](double b, double f) { return b + f - 1; });
    case 5: return each(bg, fg, colorBurn);
    case 6: return each(bg, fg, [](double b, double f) { return 1 - (1 - b) * (1 - f); });
    case 7: return each(bg, fg, [](double b, double f) { return std::max(b, f); });
    case 8: return lb > lf ? bg : fg;
    case 9: return each(bg, fg, [](double b, double f) { return b + f; });
    // The only mode whose colour depends on the foreground's alpha. For b = 0.2 and f = 0.7 it
    // gives 0.2 / 0.3 = 0.667 at alpha 1, but 0.2 / 0.58 = 0.345 at alpha 0.6.
    case 10: return each(bg, fg, [fa](double b, double f) { return b / (1 - f * fa); });
    case 11: return each(bg, fg, overlay);
    case 12:
      return each(bg, fg, [](double b, double f) {
        // Both branches give b at f = 0.5, so a middle foreground leaves the background as it is.
        return f < 0.5 ? 2 * b * f + b * b * (1 - 2 * f) : std::sqrt(b) * (2 * f - 1) + 2 * b * (1 - f);
      });
    // Overlay with its arguments swapped, so the foreground decides which half of the formula
    // applies.
    case 13: return each(bg, fg, [](double b, double f) { return overlay(f, b); });
    case 14: return each(bg, fg, vivid);
    case 15:
      return each(bg, fg, [](double b, double f) { return f < 0.5 ? burn(b, 2 * f) : dodge(b, 2 * (f - 0.5)); });
    case 16:
      return each(bg, fg, [](double b, double f) {
        // A dark foreground can only lower the background and a light one only raise it: b = 0.2,
        // f = 0.7 gives max(0.4, 0.2) = 0.4.
        return f < 0.5 ? std::min(2 * f, b) : std::max(2 * (f - 0.5), b);
      });
    // The result jumps from 0 to 1 at the threshold, so a pair close to it would turn a rounding
    // difference into a full channel of error.
    case 17: return each(bg, fg, [](double b, double f) { return vivid(b, f) < 0.5 ? 0.0 : 1.0; });
    case 18: return each(bg, fg, [](double b, double f) { return std::fabs(b - f); });
    case 19: return each(bg, fg, [](double b, double f) { return b + f - 2 * b * f; });
    case 20: return each(bg, fg, [](double b, double f) { return b - f; });
    // A zero foreground gives 0 instead of a division by zero. Other quotients may exceed 1 and
    // are clamped later.
    case 21: return each(bg, fg, [](double b, double f) { return f == 0 ? f : b / f; });
    case 22: {
      // Modes 22 and 23 replace one component of the background's HSL, here the hue and next the
      // saturation, and keep the other two.
      Color3 hsl = toHsl(bg);
      hsl.r = toHsl(fg).r;
      return fromHsl(hsl);
    }
    case 23: {
      Color3 hsl = toHsl(bg);
      hsl.g = toHsl(fg).g;
      return fromHsl(hsl);
    }
    case 24: {
      // Here the foreground gives hue and saturation and the background its lightness. Mode 25 is
      // the reverse, with only the lightness taken from the foreground.
      Color3 hsl = toHsl(fg);
      hsl.b = lb;
      return fromHsl(hsl);
    }
    case 25: {
      Color3 hsl = toHsl(bg);
      hsl.b = lf;
      return fromHsl(hsl);
    }
    // The exponent stays just above 0 because pow(0, 0) is 1: without the limit, black over black
    // would turn white.
    case 26: return each(bg, fg, [](double b, double f) { return std::pow(b, std::max(f, 0.000001)); });
    default: return fg;
  }
}

// The premultiplied result of blending two premultiplied colours.
Rgba blend(int mode, Rgba background, Rgba foreground, bool replaceOpacity, double opacity) {
  // The opacity scales the foreground's alpha only. Its colour is divided by the alpha it was
  // stored with, not by the scaled one.
  double ba = background[3], fa = foreground[3] * opacity;
  auto unpremultiply = [](Rgba c) {
    // At alpha 0 there is nothing to divide by, so the stored colour is taken as it is.
    return c[3] > 0 ? Color3{c[0] / c[3], c[1] / c[3], c[2] / c[3]} : Color3{c[0], c[1], c[2]};
  };
  Color3 bg = unpremultiply(background), fg = unpremultiply(foreground);
  Color3 b = blendColors(mode, bg, fg, fa);
  // The clamp has to come before the mixing below. An excess such as 1.4 would otherwise leak into
  // the weighted sums and change the result.
  b = {std::clamp(b.r, 0.0, 1.0), std::clamp(b.g, 0.0, 1.0), std::clamp(b.b, 0.0, 1.0)};
  if (replaceOpacity) {
    // Where the background is transparent there is nothing to blend with, so the blended colour
    // gives way to the plain foreground in proportion. The result is then laid over the
    // background: alphas 0.6 over 0.8 give 0.6 + 0.8 * 0.4 = 0.92.
    auto mix = [ba](double x, double y) { return x * (1 - ba) + y * ba; };
    b = {mix(fg.r, b.r), mix(fg.g, b.g), mix(fg.b, b.b)};
    return {float(b.r * fa + bg.r * ba * (1 - fa)), float(b.g * fa + bg.g * ba * (1 - fa)),
            float(b.b * fa + bg.b * ba * (1 - fa)), float(fa + ba * (1 - fa))};
  }
  // Keeping the opacity returns the background's alpha unchanged and weights the foreground by it
  // too, so nothing appears where the background is transparent.
  return {float(b.r * fa * ba + bg.r * ba * (1 - fa)), float(b.g * fa * ba + bg.g * ba * (1 - fa)),
          float(b.b * fa * ba + bg.b * ba * (1 - fa)), float(ba)};
}

// Scales the colour by its alpha, the form the images store: (0.9, 0.15, 0.35) at 0.8 becomes
// (0.72, 0.12, 0.28, 0.8).
Rgba premultiplied(double r, double g, double b, double a) {
  return {float(r * a), float(g * a), float(b * a), float(a)};
}

// Pairs (unpremultiplied, then stored premultiplied) away from the modes' switching points
// and from greys, whose hue the least rounding decides.
struct Pair {
  Rgba background, foreground;
};
// The order is also the column order of the test images. The last two pairs have a fully
// transparent background and a fully transparent foreground, which reach the zero-alpha branches
// of the formulas.
const Pair pairs[] = {
    {premultiplied(0.2, 0.4, 0.6, 1), premultiplied(0.7, 0.3, 0.15, 1)},
    {premultiplied(0.9, 0.15, 0.35, 0.8), premultiplied(0.25, 0.65, 0.85, 0.6)},
    {premultiplied(0.3, 0.32, 0.36, 1), premultiplied(0.6, 0.2, 0.8, 0.9)},
    {premultiplied(0.75, 0.55, 0.05, 0.5), premultiplied(0.05, 0.45, 0.93, 1)},
    {premultiplied(0.62, 0.33, 0.81, 1), premultiplied(0.38, 0.12, 0.27, 0.4)},
    {premultiplied(0, 0, 0, 0), premultiplied(0.4, 0.6, 0.2, 0.7)},
    {premultiplied(0.6, 0.8, 0.1, 1), premultiplied(0, 0, 0, 0)},
};
constexpr size_t pairCount = sizeof pairs / sizeof pairs[0];

// Gives each test both halves of the pairs as images one pixel high, so that column i of a result
// belongs to pair i and one blend checks the whole table.
class KyrImageBlendTest : public ::testing::Test {
 protected:
  static KyrImage makeImage(bool ofBackgrounds) {
    std::vector<Rgba> pixels;
    for (const Pair &pair : pairs)
      pixels.push_back(ofBackgrounds ? pair.background : pair.foreground);
    // The default depth of 32-bit floats is needed here: 8-bit steps of about 0.004 would be far
    // wider than the 2e-4 allowed below.
    return kyrtest::makeFloatImage(pixels, pairCount, 1);
  }
  kyrtest::HeldImage background{makeImage(true)}, foreground{makeImage(false)};
};

TEST_F(KyrImageBlendTest, EveryModeMatchesItsFormula) {
  for (int mode = 0; mode <= KyrBlendMode_Power; ++mode) {
    // One shader serves all four combinations, so a blend that failed to set the replace flag or
    // the opacity anew would show up in the next one.
    KyrShader shader = KyrImageBlend_make(KyrBlendMode(mode));
    KyrShader_retain(shader);
    for (bool replaceOpacity : {true, false})
      for (double opacity : {1.0, 0.6}) {
        kyrtest::HeldImage result(
            KyrImageBlend_blend(shader, background, foreground, replaceOpacity, opacity));
        ASSERT_NE(result.image, nullptr) << "mode " << mode;
        std::vector<Rgba> pixels = kyrtest::readFloats(result);
        // Stops the test before the loop indexes past the end of a missing or wrongly sized
        // result.
        ASSERT_EQ(pixels.size(), pairCount);
        for (size_t i = 0; i < pairCount; ++i) {
          Rgba expected = blend(mode, pairs[i].background, pairs[i].foreground, replaceOpacity, opacity);
          for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(pixels[i][c], expected[c], 2e-4)
                << "mode " << mode << ", pair " << i << ", channel " << c << ", replace "
                << replaceOpacity << ", opacity " << opacity;
        }
      }
    KyrShader_release(shader);
  }
}

TEST_F(KyrImageBlendTest, ShaderIsNamedAfterItsModeAndUnknownModesAreNormal) {
  for (int mode = 0; mode <= KyrBlendMode_Power; ++mode) {
    KyrShader shader = KyrImageBlend_make(KyrBlendMode(mode));
    KyrShader_retain(shader);
    // The summary is heap text, freed only after the comparison with the shader's name.
    char *summary = KyrBlendMode_getSummary(KyrBlendMode(mode));
    EXPECT_STREQ(shader->name, summary);
    free(summary);
    EXPECT_STREQ(shader->triangleProgram.fragmentSource, KyrImageBlend_getSource(KyrBlendMode(mode)));
    KyrShader_release(shader);
    // Mode 0 is Normal itself and would only be compared with its own source.
    if (mode > 0) {
      EXPECT_STRNE(KyrImageBlend_getSource(KyrBlendMode(mode)), KyrImageBlend_getSource(KyrBlendMode_Normal));
    }
  }
  // Compares the pointers, not the characters: a mode out of range on either side gets the very
  // same source as Normal.
  EXPECT_EQ(KyrImageBlend_getSource(KyrBlendMode(99)), KyrImageBlend_getSource(KyrBlendMode_Normal));
  EXPECT_EQ(KyrImageBlend_getSource(KyrBlendMode(-1)), KyrImageBlend_getSource(KyrBlendMode_Normal));

  // An unknown mode blends as normal.
  KyrShader shader = KyrImageBlend_make(KyrBlendMode(99));
  KyrShader_retain(shader);
  kyrtest::HeldImage result(KyrImageBlend_blend(shader, background, foreground, true, 1));
  std::vector<Rgba> pixels = kyrtest::readFloats(result);
  ASSERT_EQ(pixels.size(), pairCount);
  for (size_t i = 0; i < pairCount; ++i)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(pixels[i][c], blend(0, pairs[i].background, pairs[i].foreground, true, 1)[c], 2e-4);
  KyrShader_release(shader);
}

TEST_F(KyrImageBlendTest, ReadsTexelForTexelOnlyAtTheOutputsSizeAndKeepsTheFilters) {
  KyrShader shader = KyrImageBlend_make(KyrBlendMode_Normal);
  KyrShader_retain(shader);
  // Opaque columns: black, white, black, white.
  const std::vector<Rgba> columns = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}};
  kyrtest::HeldImage stripes(kyrtest::makeFloatImage(columns, 4, 1));
  // The same texture read as a 2 × 1 image (as the pointer form read at another size gives).
  kyrtest::HeldImage halved(
      KyrImage_make(stripes->glTextureName, stripes->glInternalFormat, 2, 1));

  // At the texture's own size every pixel is its texel, the image over itself included.
  kyrtest::HeldImage same(KyrImageBlend_blend(shader, stripes, stripes, true, 1));
  // Compared without a tolerance, since a pixel read texel for texel takes no share of its
  // neighbour.
  EXPECT_EQ(kyrtest::readFloats(same), columns);
  // At half the size each pixel falls between two texels and takes their mean.
  kyrtest::HeldImage stretched(KyrImageBlend_blend(shader, halved, nullptr, true, 1));
  // The centres of the two pixels lie at 0.25 and 0.75 of the width, which is 1.0 and 3.0 in
  // texels. Each is the border between a black and a white texel, so linear filtering gives 0.5,
  // where nearest reading would give 0 or 1.
  std::vector<Rgba> pixels = kyrtest::readFloats(stretched);
  ASSERT_EQ(pixels.size(), 2u);
  for (const Rgba &p : pixels) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[c], 0.5, 1e-3);
    EXPECT_NEAR(p[3], 1, 1e-6);
  }

  // Filters belong to the texture, and several images can share one. Blends must therefore leave
  // them linear, or a later stretched read of the same texture would turn blocky. The zeros can't
  // pass for GL_LINEAR if the query fails.
  GLint minFilter = 0, magFilter = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    glBindTexture(GL_TEXTURE_2D, stripes->glTextureName);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(magFilter, GL_LINEAR);
  KyrShader_release(shader);
}

TEST_F(KyrImageBlendTest, MissingImagesAreTransparent) {
  KyrShader shader = KyrImageBlend_make(KyrBlendMode_Multiply);
  KyrShader_retain(shader);
  // With neither image there is no size to draw at, so the result is null.
  EXPECT_EQ(KyrImageBlend_blend(shader, nullptr, nullptr, true, 1), nullptr);

  // Without a foreground the background comes through as it was.
  for (bool replaceOpacity : {true, false}) {
    // Multiply would darken the result if the missing image counted as black. As transparent, its
    // weight is 0 and the background stays.
    kyrtest::HeldImage result(KyrImageBlend_blend(shader, background, nullptr, replaceOpacity, 1));
    std::vector<Rgba> pixels = kyrtest::readFloats(result);
    ASSERT_EQ(pixels.size(), pairCount);
    for (size_t i = 0; i < pairCount; ++i)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(pixels[i][c], pairs[i].background[c], 1e-6) << i;
  }
  // Without a background, replacing the opacity shows the foreground; keeping it shows nothing.
  kyrtest::HeldImage shown(KyrImageBlend_blend(shader, nullptr, foreground, true, 1));
  kyrtest::HeldImage hidden(KyrImageBlend_blend(shader, nullptr, foreground, false, 1));
  std::vector<Rgba> shownPixels = kyrtest::readFloats(shown), hiddenPixels = kyrtest::readFloats(hidden);
  ASSERT_EQ(shownPixels.size(), pairCount);
  ASSERT_EQ(hiddenPixels.size(), pairCount);
  for (size_t i = 0; i < pairCount; ++i)
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(shownPixels[i][c], pairs[i].foreground[c], 1e-6) << i;
      // Exactly 0, since each term is multiplied by the background's alpha of 0.
      EXPECT_EQ(hiddenPixels[i][c], 0) << i;
    }
  KyrShader_release(shader);
}

TEST_F(KyrImageBlendTest, OutputHasTheBackgroundsSizeAndTheDeeperDepth) {
  KyrShader shader = KyrImageBlend_make(KyrBlendMode_Normal);
  KyrShader_retain(shader);
  kyrtest::HeldImage small(kyrtest::makeSolidImage(0, 0, 255, 255, 3, 2));  // 8-bit opaque red
  // Set to something other than 1 so that the results show whether the scale is carried over.
  small->scaleFactor = 2;
  // Differs from the small image in size and depth, so the checks can tell which source each
  // property came from. The colour is premultiplied: full green at alpha 0.5.
  kyrtest::HeldImage large(kyrtest::makeSolidFloatImage({0, 0.5f, 0, 0.5f}, 30, 20));

  kyrtest::HeldImage a(KyrImageBlend_blend(shader, small, large, true, 1));
  ASSERT_NE(a.image, nullptr);
  EXPECT_EQ(a->pixelsWide, 3u);
  EXPECT_EQ(a->pixelsHigh, 2u);
  EXPECT_EQ(KyrImage_getColorDepth(a), KyrImageColorDepth_32);
  EXPECT_EQ(a->scaleFactor, 2);
  // Half-transparent green over red.
  Rgba p = kyrtest::readFloats(a)[0];
  // Red keeps 1 * (1 - 0.5) = 0.5, green adds its stored 0.5, and the alpha is 0.5 + 1 * 0.5 = 1.
  // The tolerance leaves room for rounding.
  EXPECT_NEAR(p[0], 0.5, 2e-3);
  EXPECT_NEAR(p[1], 0.5, 2e-3);
  EXPECT_NEAR(p[3], 1, 2e-3);

  // With no background, the foreground supplies the size and the depth.
  kyrtest::HeldImage b(KyrImageBlend_blend(shader, nullptr, small, true, 1));
  ASSERT_NE(b.image, nullptr);
  EXPECT_EQ(b->pixelsWide, 3u);
  EXPECT_EQ(KyrImage_getColorDepth(b), KyrImageColorDepth_8);
  EXPECT_EQ(b->scaleFactor, 2) << "the stand-in for the missing image takes the other's scale";
  KyrShader_release(shader);
}

// A foreground that shows only in part (a caption over a movie) is blended only where it
// shows and the background copied elsewhere: the result must be the whole-frame blend's, byte
// for byte, for any mode, sampling (texel for texel or scaled) and place of the visible part.

// A premultiplied 8-bit background: colours at every alpha, fully transparent black included.
std::vector<uint8_t> backgroundBytes(uint64_t wide, uint64_t high) {
  std::vector<uint8_t> bytes(wide * high * 4);
  for (uint64_t i = 0; i < wide * high; ++i) {
    // Each seventh pixel is fully transparent. The others lose at most 199 and so have alphas from
    // 56 to 255.
    auto alpha = uint8_t(i % 7 == 0 ? 0 : 255 - (i * 37) % 200);
    // Scaling by alpha / 255 and rounding down keeps each channel at or below its alpha, as
    // premultiplied colours require, and makes it 0 where the alpha is 0.
    for (int c = 0; c < 3; ++c)
      bytes[i * 4 + c] = uint8_t(alpha * ((i * (c + 3) * 29) % 256) / 255);
    bytes[i * 4 + 3] = alpha;
  }
  return bytes;
}

// A foreground transparent but for the rectangle x, y, w, h of half-transparent colours; with
// `coloredTransparency` its transparent pixels still carry colour (not premultiplied).
std::vector<uint8_t> foregroundBytes(uint64_t wide, uint64_t high, uint64_t x0, uint64_t y0,
                                     uint64_t w, uint64_t h, bool coloredTransparency) {
  std::vector<uint8_t> bytes(wide * high * 4, 0);
  for (uint64_t y = 0; y < high; ++y)
    for (uint64_t x = 0; x < wide; ++x) {
      uint8_t *p = bytes.data() + (y * wide + x) * 4;
      if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
        // Runs from 128 to 255 and is never 0, so the whole rectangle shows and its edges are
        // exactly the ones asked for.
        p[3] = uint8_t(128 + (x * 13 + y * 7) % 128);
        p[0] = uint8_t(p[3] * ((x * 51) % 256) / 255);
        p[1] = uint8_t(p[3] * ((y * 83) % 256) / 255);
        p[2] = uint8_t(p[3] / 2);
      } else if (coloredTransparency) {
        // Colour without alpha must not count as visible: the formulas weight the foreground by
        // its alpha, so these pixels add nothing to the blend.
        p[0] = p[1] = p[2] = 200;
      }
    }
  return bytes;
}

// The blend drawn over the whole frame with the shader's uniforms as they stand, reading the
// images texel for texel where their textures have the output's size, as the blend does.
std::vector<uint8_t> wholeFrameBlend(KyrShader shader, KyrImage background, KyrImage foreground) {
  // Needs both images and a current GL context. It asks the texture for its size instead of
  // trusting the image, which may claim another. Textures of a different size than the output keep
  // their linear filter.
  auto setFilters = [&](GLint filter) {
    for (KyrImage image : {background, foreground}) {
      GLint textureWide = 0, textureHigh = 0;
      glBindTexture(GL_TEXTURE_2D, image->glTextureName);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWide);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &textureHigh);
      glBindTexture(GL_TEXTURE_2D, 0);
      if (uint64_t(textureWide) != background->pixelsWide ||
          uint64_t(textureHigh) != background->pixelsHigh)
        continue;
      glBindTexture(GL_TEXTURE_2D, image->glTextureName);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  };
  KyrImage whole = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj) {
    // The filters are switched only around this one drawing. The same textures go into further
    // blends, which have to find them linear again.
    setFilters(GL_NEAREST);
    whole = KyrImageRenderer_render(shader, background->pixelsWide, background->pixelsHigh,
                                    KyrImageColorDepth_8);
    setFilters(GL_LINEAR);
  });
  kyrtest::HeldImage held(whole);
  const unsigned char *bytes = KyrImage_getBuffer(whole, GL_BGRA);
  // The empty result differs in size from the blend's bytes, which the region test asserts before
  // it compares pixels.
  if (!bytes)
    return {};
  return std::vector<uint8_t>(bytes, bytes + whole->pixelsWide * whole->pixelsHigh * 4);
}

TEST(KyrImageBlendRegion, BlendingOnlyWhereTheForegroundShowsChangesNoPixel) {
  constexpr uint64_t wide = 40, high = 30;
  struct Case {
    const char *what;
    uint64_t foregroundWide, foregroundHigh;
    uint64_t x, y, w, h;  ///< the visible part of the foreground
    bool onCpu;           ///< the foreground keeps its pixels on the CPU (else read back)
    bool coloredTransparency;
  };
  // The visible parts touch edges and corners, where a rectangle off by one would lose pixels. In
  // the scaled cases linear filtering spreads the part beyond its own edges: one texel of 17 × 9
  // covers about 2.4 × 3.3 output pixels, plus a soft border that must be blended too.
  const Case cases[] = {
      {"texel for texel, inside", wide, high, 12, 5, 9, 4, true, false},
      {"texel for texel, at the corners", wide, high, 0, 0, wide, 1, false, false},
      {"texel for texel, one pixel at the top right", wide, high, wide - 1, high - 1, 1, 1, true,
       true},
      {"covering the whole frame", wide, high, 0, 0, wide, high, false, false},
      {"scaled up, at the left edge", 13, 11, 0, 4, 2, 3, false, false},
      {"scaled up, one pixel", 17, 9, 8, 4, 1, 1, true, false},
      {"scaled down, near the top right", 97, 61, 90, 55, 3, 4, false, true},
      {"nothing shows", wide, high, 0, 0, 0, 0, true, true},
  };
  const std::vector<uint8_t> bgBytes = backgroundBytes(wide, high);
  kyrtest::HeldImage background(kyrtest::makeBgraImage(bgBytes, wide, high));
  // Every mode, each shader blending every foreground in turn: what it learnt of one
  // foreground's visible part must not carry over to the next.
  for (int mode = KyrBlendMode_Normal; mode <= KyrBlendMode_Power; ++mode) {
    // Made outside the loop over the cases on purpose. The last foreground shows nothing and
    // follows one that does, so a remembered rectangle would be noticed.
    KyrShader shader = KyrImageBlend_make(KyrBlendMode(mode));
    KyrShader_retain(shader);
    for (const Case &c : cases) {
      std::vector<uint8_t> fgBytes = foregroundBytes(c.foregroundWide, c.foregroundHigh, c.x, c.y,
                                                     c.w, c.h, c.coloredTransparency);
      // The second form passes no release function, because the vector still owns the bytes.
      kyrtest::HeldImage foreground(
          c.onCpu ? kyrtest::makeBgraImage(fgBytes, c.foregroundWide, c.foregroundHigh)
                  : KyrImage_makeFromBuffer(fgBytes.data(), GL_BGRA, c.foregroundWide,
                                            c.foregroundHigh, KyrImageColorDepth_8, nullptr));
      for (bool replaceOpacity : {true, false}) {
        for (double opacity : {1.0, 0.6}) {
          SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode) +
                       (replaceOpacity ? ", replacing" : ", keeping") + " opacity at " +
                       std::to_string(opacity));
          kyrtest::HeldImage blended(
              KyrImageBlend_blend(shader, background, foreground, replaceOpacity, opacity));
          ASSERT_NE(blended.image, nullptr);
          const unsigned char *bytes = KyrImage_getBuffer(blended, GL_BGRA);
          ASSERT_NE(bytes, nullptr);
          std::vector<uint8_t> got(bytes, bytes + wide * high * 4);
          // Has to follow the blend directly: it draws with the uniforms that blend left in the
          // shader, so another blend in between would change what is compared.
          std::vector<uint8_t> want = wholeFrameBlend(shader, background, foreground);
          ASSERT_EQ(want.size(), got.size());
          // Compares whole pixels of four bytes and stops at the first that differs. Byte 164 is
          // pixel 41, reported as 1,1 in a frame 40 wide.
          for (size_t i = 0; i < got.size(); i += 4)
            ASSERT_TRUE(std::equal(got.begin() + long(i), got.begin() + long(i) + 4,
                                   want.begin() + long(i)))
                << "pixel " << (i / 4) % wide << "," << (i / 4) / wide << ": got "
                << int(got[i]) << " " << int(got[i + 1]) << " " << int(got[i + 2]) << " "
                << int(got[i + 3]) << ", whole-frame blend " << int(want[i]) << " "
                << int(want[i + 1]) << " " << int(want[i + 2]) << " " << int(want[i + 3]);
        }
      }
    }
    KyrShader_release(shader);
  }
}

// An image may read its texture at another size. Such a foreground has no pixels of its own
// size to find its visible part in: it is blended over the whole frame, frame after frame,
// without a failed read-back (and its error line) each time.
TEST(KyrImageBlendRegion, AForegroundReadAtAnotherSizeIsBlendedWholeQuietly) {
  constexpr uint64_t wide = 40, high = 30;
  kyrtest::HeldImage background(kyrtest::makeBgraImage(backgroundBytes(wide, high), wide, high));
  kyrtest::HeldImage small(kyrtest::makeBgraImage(
      foregroundBytes(wide / 2, high / 2, 3, 2, 5, 4, false), wide / 2, high / 2));
  // Gives the 20 × 15 texture a claimed size of 40 × 30, the output's size. Only the texture
  // itself reveals that it must be stretched.
  kyrtest::HeldImage stretched(
      KyrImage_make(small->glTextureName, small->glInternalFormat, wide, high));
  ASSERT_NE(stretched.image, nullptr);
  KyrShader shader = KyrImageBlend_make(KyrBlendMode_Normal);
  KyrShader_retain(shader);
  // Starts after the images and the shader are made, so that only lines from the blends and their
  // comparison count.
  KyrTestLogCapture log;
  // Several frames, since the blend must stay quiet on each one and not only on the first.
  for (int frame = 0; frame < 3; ++frame) {
    kyrtest::HeldImage blended(KyrImageBlend_blend(shader, background, stretched, true, 1));
    ASSERT_NE(blended.image, nullptr);
    const unsigned char *bytes = KyrImage_getBuffer(blended, GL_BGRA);
    ASSERT_NE(bytes, nullptr);
    // The reference finds the texture's real size unlike the output's and so reads it linearly.
    // The blend has to match that byte for byte.
    EXPECT_TRUE(std::equal(bytes, bytes + wide * high * 4,
                           wholeFrameBlend(shader, background, stretched).begin()))
        << "frame " << frame;
  }
  log.stop();
  EXPECT_EQ(log.size(), 0u) << log.all();
  KyrShader_release(shader);
}

}  // namespace
