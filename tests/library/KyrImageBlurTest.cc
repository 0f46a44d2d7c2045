// Blurs: the weights of each shape; a single bright pixel spreads exactly as the weights say
// (gaussian, linear, box, disc, one direction), the radius counts in points, bounds expand by
// the blur's reach, a black mask stops the blur, a flat image stays flat at every quality.
// Colour mapping through a gradient.

#include "library/KyrImageBlur.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrFloatImageTestSupport.h"
#include "type/list/KyrList_KyrColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using kyrtest::Rgba;

// An odd side leaves one exact centre pixel: 31 / 2 = 15, with 15 pixels on either side. The blurs
// tried on this image must reach no farther than that, or light falls off the edge and the sum in
// expectSpread drops below 1.
constexpr int side = 31;  // point images are side × side with the point in the middle
constexpr int middle = side / 2;

// Transparent black except for one opaque white pixel. For the default size its index is 15 * 31 +
// 15 = 480, for 5 × 5 it is 2 * 5 + 2 = 12. expectSpread measures its offsets from the same (width
// / 2, height / 2), so the two must stay in step.
KyrImage makePointImage(int width = side, int height = side) {
  std::vector<Rgba> pixels(size_t(width * height), Rgba{0, 0, 0, 0});
  pixels[size_t((height / 2) * width + width / 2)] = Rgba{1, 1, 1, 1};
  return kyrtest::makeFloatImage(pixels, uint64_t(width), uint64_t(height));
}

/// Holds a blur object for a test.
struct HeldBlur {
  // Retained on construction and released on destruction, so the blur object is also let go when a
  // failed ASSERT leaves a test early.
  KyrImageBlur blur = KyrImageBlur_make();
  HeldBlur() { KyrImageBlur_retain(blur); }
  ~HeldBlur() { KyrImageBlur_release(blur); }
};

// The share of the point that a separable blur puts at (dx, dy).
double separableShare(const std::vector<float> &w, int dx, int dy) {
  // The weights hold the centre and one side only, so those beyond the centre count twice. A box
  // of radius 2.5 has {1, 1, 1, 0.5} and a total of 1 + 2 * 2.5 = 6.
  double total = w[0];
  for (size_t k = 1; k < w.size(); ++k)
    total += 2 * w[k];
  size_t x = size_t(std::abs(dx)), y = size_t(std::abs(dy));
  // Past the last weight nothing arrives; the check also keeps the lookups below inside the
  // vector.
  if (x >= w.size() || y >= w.size())
    return 0;
  // Two passes, one per axis, each divide by the total, hence its square. For the box of radius
  // 2.5 the corner (3, 3) gets 0.5 * 0.5 / 36.
  return w[x] * w[y] / (total * total);
}

// Compares channel by channel and prints at most five mismatches, as the counter moves only when a
// value is out of tolerance. A size mismatch ends this helper, not the test that called it.
void expectNear(const std::vector<Rgba> &got, const std::vector<Rgba> &expected, double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  int failures = 0;
  for (size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(got[i][c] - expected[i][c]) > tolerance && failures++ < 5)
        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << got[i][c] << ", expected "
                      << expected[i][c];
}

// Calls share with offsets from the centre pixel, not with image coordinates, and expects its
// answer in all four channels, since the point is white with alpha 1. A null image or a wrong size
// ends only this helper, before any pixel is read.
void expectSpread(KyrImage result, const std::function<double(int, int)> &share, double tolerance,
                  int width = side, int height = side) {
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->pixelsWide, uint64_t(width));
  ASSERT_EQ(result->pixelsHigh, uint64_t(height));
  std::vector<Rgba> pixels = kyrtest::readFloats(result);
  double sum = 0;
  int failures = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba &p = pixels[size_t(y * width + x)];
      double expected = share(x - width / 2, y - height / 2);
      // Alpha alone stands for the light. The sum can be stricter than the single comparisons: at
      // a tolerance of 1e-5, 961 pixels could together be off by almost 0.01 and still pass one by
      // one.
      sum += p[3];
      for (int c = 0; c < 4; ++c)
        if (std::fabs(p[c] - expected) > tolerance && failures++ < 5)
          ADD_FAILURE() << "at (" << x - width / 2 << ", " << y - height / 2 << ") channel " << c
                        << ": " << p[c] << ", expected " << expected;
    }
  EXPECT_NEAR(sum, 1, 1e-3) << "the point's light is all there";
}

TEST(KyrImageBlurWeights, FollowTheirShapes) {
  using W = std::vector<float>;
  // The last weight carries the fraction of the radius: 2.5 covers two full neighbours and half of
  // the third. A whole radius such as 3 ends on a full weight, with no zero after it.
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Box, 2.5), (W{1, 1, 1, 0.5f}));
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Box, 3), (W{1, 1, 1, 1}));
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Disc, 2.25), (W{1, 1, 1, 0.25f}));
  // Radius 0 still has its centre weight, so it means "no spread" and differs from the invalid
  // radii at the end of this test, which give no weights.
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Box, 0), (W{1}));
  // The weights fall as 1, 0.737, 0.474, 0.211. The next, 1 - 4 / 3.8, would be negative, so there
  // are four.
  W linear = KyrImageBlur_calculateWeights(KyrBlurShape_Linear, 2);  // reaches 3.8 pixels
  ASSERT_EQ(linear.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(linear[size_t(i)], float(1 - i / 3.8)) << i;

  // The centre weight is the area of the normal curve from -0.5 to 0.5. For radius 1 the deviation
  // is 0.6, which gives erf(0.589), about 0.595.
  for (double radius : {0.5, 1.0, 3.0, 10.0}) {
    W g = KyrImageBlur_calculateWeights(KyrBlurShape_Gaussian, radius);
    ASSERT_GE(g.size(), 2u) << radius;
    EXPECT_LE(g.back(), 1 / 2550.0) << "the first weight at or below the threshold ends it";
    // Together with the check before it, this pins the length: exactly one weight at or below the
    // threshold, and it is the last.
    EXPECT_GT(g[g.size() - 2], 1 / 2550.0) << radius;
    // Read from back to front the weights must ascend, so from the centre outwards they never
    // grow.
    EXPECT_TRUE(std::is_sorted(g.rbegin(), g.rend())) << radius;
    double total = g[0];
    for (size_t k = 1; k < g.size(); ++k)
      total += 2 * g[k];
    EXPECT_NEAR(total, 1, 2e-3) << "a normal distribution, cut where it is negligible";
    // Standard deviation 0.6 × radius: the centre pixel holds the middle of it.
    EXPECT_NEAR(g[0], std::erf(0.5 / (0.6 * radius * std::sqrt(2.0))), 1e-6) << radius;
  }

  // So wide a curve that even its centre weight is negligible ends at once.
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Gaussian, 1e6).size(), 1u);
  // The linear curve is still close to 1 at the cap, so here the maximum count ends the list and
  // not the curve itself.
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Linear, 1e6).size(),
            KyrImageBlur_maximumWeightCount);
  // Uncapped, this radius would ask for about a billion weights.
  EXPECT_EQ(KyrImageBlur_calculateWeights(KyrBlurShape_Box, 1e9).size(),
            KyrImageBlur_maximumWeightCount);
  // Unusable radii give an empty list. NaN needs its own case because every ordered comparison
  // with it is false, so a plain test for negative values would let it through.
  EXPECT_TRUE(KyrImageBlur_calculateWeights(KyrBlurShape_Box, -1).empty());
  EXPECT_TRUE(KyrImageBlur_calculateWeights(KyrBlurShape_Gaussian, NAN).empty());
}

// Blurring a single point gives back the kernel itself, so each output pixel can be compared with
// one product of weights. The expected values come from the same weight function; this test shows
// that the rendering applies them, and the test above checks the weights themselves.
TEST(KyrImageBlur, PointSpreadsAsTheWeightsSay) {
  HeldBlur blur;
  kyrtest::HeldImage point(makePointImage());
  // Whole and fractional radii are mixed so that a partial last weight is drawn too.
  const struct {
    KyrBlurShape shape;
    double radius;
  } cases[] = {{KyrBlurShape_Gaussian, 2},   {KyrBlurShape_Gaussian, 3.5}, {KyrBlurShape_Linear, 2},
               {KyrBlurShape_Linear, 4.25}, {KyrBlurShape_Box, 3},        {KyrBlurShape_Box, 2.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape) + " radius " + std::to_string(c.radius));
    std::vector<float> w = KyrImageBlur_calculateWeights(c.shape, c.radius);
    // No mask, bounds not expanded, quality 1: the result must keep the 31 × 31 size that
    // expectSpread asks for.
    kyrtest::HeldImage result(KyrImageBlur_blur(blur.blur, point, nullptr, c.shape, false, c.radius, 1));
    expectSpread(result, [&](int dx, int dy) { return separableShare(w, dx, dy); }, 1e-6);
  }
}

TEST(KyrImageBlur, DiscSpreadsIntoADiscWithASoftRim) {
  HeldBlur blur;
  kyrtest::HeldImage point(makePointImage());
  for (double radius : {3.0, 5.5}) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    // Every pixel within the radius alike; the rim fades over one pixel.
    auto f = [radius](int x, int y) {
      // A smooth step centred on the radius. At radius 3, a distance of 2.5 or less gives 1,
      // exactly 3 gives 0.5, and 3.5 or more gives 0.
      double d = std::hypot(x, y), t = std::clamp((d - (radius - 0.5)) / 1.0, 0.0, 1.0);
      return 1 - t * t * (3 - 2 * t);
    };
    // Rounding up takes in all pixels that are not zero: radius 5.5 fades out at distance 6, which
    // is its reach.
    int reach = int(std::ceil(radius));
    double total = 0;
    // Only one quadrant is visited, and the factor adds its mirror images: 1 for the centre, 2 for
    // a pixel on an axis such as (2, 0), 4 for one such as (2, 1).
    for (int x = 0; x <= reach; ++x)
      for (int y = 0; y <= reach; ++y)
        total += f(x, y) * (1 + (x > 0) + (y > 0) + (x > 0 && y > 0));
    kyrtest::HeldImage result(KyrImageBlur_blur(blur.blur, point, nullptr, KyrBlurShape_Disc, false, radius, 1));
    // A disc is not a product of a row and a column, so separableShare does not apply and the
    // share is computed from the shape itself.
    expectSpread(result, [&](int dx, int dy) {
      return std::abs(dx) <= reach && std::abs(dy) <= reach ? f(dx, dy) / total : 0;
    }, 1e-5);
  }
}

TEST(KyrImageBlur, DirectionalBlurSpreadsOneWayOrBoth) {
  HeldBlur blur;
  kyrtest::HeldImage point(makePointImage());
  std::vector<float> w = KyrImageBlur_calculateWeights(KyrBlurShape_Box, 4);
  // Box radius 4 has five weights of 1. One way they add up to 5; both ways the centre is shared,
  // so the total is 2 * 5 - 1 = 9.
  double oneWay = std::accumulate(w.begin(), w.end(), 0.0);
  double bothWays = 2 * oneWay - w[0];

  // Angle 0 runs towards positive x, and the first flag keeps the blur on that side: the pixels at
  // dx 0 to 4 get 1/5 each, and nothing appears to the left.
  kyrtest::HeldImage right(KyrImageBlur_blurDirectionally(blur.blur, point, nullptr, KyrBlurShape_Box,
                                                          false, false, 4, 1, 0));
  expectSpread(right, [&](int dx, int dy) { return dy == 0 && dx >= 0 && dx <= 4 ? w[size_t(dx)] / oneWay : 0; }, 1e-6);

  // With the flag set and the angle at 90, the nine pixels at dy -4 to 4 get 1/9 each. Being
  // symmetric, this case cannot tell up from down.
  kyrtest::HeldImage vertical(KyrImageBlur_blurDirectionally(blur.blur, point, nullptr, KyrBlurShape_Box,
                                                             true, false, 4, 1, 90));
  expectSpread(vertical, [&](int dx, int dy) {
    return dx == 0 && std::abs(dy) <= 4 ? w[size_t(std::abs(dy))] / bothWays : 0;
  }, 1e-6);
}

TEST(KyrImageBlur, RadiusCountsInPoints) {
  HeldBlur blur;
  kyrtest::HeldImage point(makePointImage());
  kyrtest::HeldImage retina(makePointImage());
  // The pixels stay the same and only their meaning changes: two pixels now make a point, so
  // radius 1 here must match radius 2 on the plain image.
  retina->scaleFactor = 2;
  kyrtest::HeldImage twoPixels(KyrImageBlur_blur(blur.blur, point, nullptr, KyrBlurShape_Gaussian, false, 2, 1));
  std::vector<Rgba> expected = kyrtest::readFloats(twoPixels);
  kyrtest::HeldImage onePoint(KyrImageBlur_blur(blur.blur, retina, nullptr, KyrBlurShape_Gaussian, false, 1, 1));
  ASSERT_NE(onePoint.image, nullptr);
  expectNear(kyrtest::readFloats(onePoint), expected, 1e-7);
  // The result must carry the source's scale factor on, or a second blur would count its radius in
  // other units.
  EXPECT_EQ(onePoint->scaleFactor, 2);
}

TEST(KyrImageBlur, ExpandedBoundsHoldTheWholeSpread) {
  HeldBlur blur;
  kyrtest::HeldImage wide(kyrtest::makeSolidFloatImage({1, 1, 1, 1}, 100, 50));
  // A box of radius 9 has 10 weights: 9 more pixels on every side.
  kyrtest::HeldImage grown(KyrImageBlur_blur(blur.blur, wide, nullptr, KyrBlurShape_Box, true, 9, 1));
  ASSERT_NE(grown.image, nullptr);
  // 100 + 2 * 9 = 118, and 50 + 2 * 9 = 68 for the height.
  EXPECT_EQ(grown->pixelsWide, 118u);
  EXPECT_EQ(grown->pixelsHigh, 68u);

  // A spread of 3 either way needs 7 pixels, more than the 5 there are. Expanded to 5 + 2 * 3 = 11
  // it fits, and the point moves to (5, 5), the new centre.
  kyrtest::HeldImage point(makePointImage(5, 5));
  std::vector<float> w = KyrImageBlur_calculateWeights(KyrBlurShape_Box, 3);
  kyrtest::HeldImage result(KyrImageBlur_blur(blur.blur, point, nullptr, KyrBlurShape_Box, true, 3, 1));
  expectSpread(result, [&](int dx, int dy) { return separableShare(w, dx, dy); }, 1e-6, 11, 11);
}

TEST(KyrImageBlur, BlackMaskStopsTheBlur) {
  HeldBlur blur;
  kyrtest::HeldImage point(makePointImage());
  // The masks are 4 × 4 over a 31 × 31 image, so a mask need not match the image's size.
  kyrtest::HeldImage black(kyrtest::makeSolidImage(0, 0, 0, 255, 4, 4));
  kyrtest::HeldImage white(kyrtest::makeSolidImage(255, 255, 255, 255, 4, 4));
  kyrtest::HeldImage stopped(KyrImageBlur_blur(blur.blur, point, black, KyrBlurShape_Gaussian, false, 3, 1));
  expectNear(kyrtest::readFloats(stopped), kyrtest::readFloats(point), 1e-5);
  kyrtest::HeldImage unmasked(KyrImageBlur_blur(blur.blur, point, nullptr, KyrBlurShape_Gaussian, false, 3, 1));
  // A white mask must change nothing against no mask at all. This also shows that the black result
  // comes from the mask's colour and not from its mere presence.
  kyrtest::HeldImage full(KyrImageBlur_blur(blur.blur, point, white, KyrBlurShape_Gaussian, false, 3, 1));
  expectNear(kyrtest::readFloats(full), kyrtest::readFloats(unmasked), 1e-5);
}

TEST(KyrImageBlur, FlatImageStaysFlatWhateverTheBlur) {
  HeldBlur blur;
  const Rgba color{0.3f, 0.45f, 0.6f, 1};
  kyrtest::HeldImage flat(kyrtest::makeSolidFloatImage(color, 24, 16));
  // Samples past the edge then repeat the flat colour. Without this, transparent surroundings
  // could darken the pixels near the border.
  KyrImage_setWrapMode(flat, KyrImageWrapMode_ClampEdge);
  std::vector<std::pair<std::string, KyrImage>> results;
  // However few samples a lower quality takes, they must be divided by the sum of their own
  // weights, or the flat colour would shift.
  for (double quality : {1.0, 0.5, 0.1}) {
    std::string q = " at quality " + std::to_string(quality);
    results.push_back({"gaussian" + q, KyrImageBlur_blur(blur.blur, flat, nullptr, KyrBlurShape_Gaussian, false, 4, quality)});
    results.push_back({"disc" + q, KyrImageBlur_blur(blur.blur, flat, nullptr, KyrBlurShape_Disc, false, 4, quality)});
    results.push_back({"directional" + q, KyrImageBlur_blurDirectionally(blur.blur, flat, nullptr, KyrBlurShape_Linear, true, false, 5, quality, 30)});
    results.push_back({"zoom" + q, KyrImageBlur_blurRadially(blur.blur, flat, nullptr, KyrBlurShape_Gaussian, 0, 2, false, KyrPoint2d{0.2f, 0.1f}, 6, quality)});
    results.push_back({"spin" + q, KyrImageBlur_blurRadially(blur.blur, flat, nullptr, KyrBlurShape_Box, 1, 1, false, KyrPoint2d{0, 0}, 3, quality)});
  }
  for (auto &[name, image] : results) {
    // Ownership is taken here, one result at a time, so each image is released at the end of its
    // turn.
    kyrtest::HeldImage held(image);
    ASSERT_NE(held.image, nullptr) << name;
    EXPECT_EQ(held->pixelsWide, 24u) << name;
    EXPECT_EQ(KyrImage_getWrapMode(held), KyrImageWrapMode_ClampEdge) << name;
    int failures = 0;
    for (const Rgba &p : kyrtest::readFloats(held))
      for (int c = 0; c < 4; ++c)
        if (std::fabs(p[c] - color[c]) > 1e-5 && failures++ < 3)
          ADD_FAILURE() << name << ": " << p[c] << " in channel " << c;
  }
}

TEST(KyrImageBlur, NothingToBlur) {
  HeldBlur blur;
  kyrtest::HeldImage image(kyrtest::makeSolidFloatImage({1, 0, 0, 1}, 4, 4));
  EXPECT_EQ(KyrImage_blur(image, 0), image.image) << "the very same image";
  // A tiny radius counts as zero and also returns the source image itself, not a copy.
  EXPECT_EQ(KyrImage_blur(image, 0.00009), image.image);
  EXPECT_EQ(KyrImage_blur(nullptr, 3), nullptr);
  // Asking for expanded bounds makes no difference at radius 0: the source comes back at its own
  // size.
  EXPECT_EQ(KyrImageBlur_blur(blur.blur, image, nullptr, KyrBlurShape_Disc, true, 0, 1), image.image);
  EXPECT_EQ(KyrImageBlur_blurDirectionally(blur.blur, nullptr, nullptr, KyrBlurShape_Box, true, false, 3, 1, 0), nullptr);
  EXPECT_EQ(KyrImageBlur_blurDirectionally(blur.blur, image, nullptr, KyrBlurShape_Box, true, false, 0, 1, 0), image.image);
  EXPECT_EQ(KyrImageBlur_blurRadially(blur.blur, nullptr, nullptr, KyrBlurShape_Box, 0, 2, false, {0, 0}, 3, 1), nullptr);
  EXPECT_EQ(KyrImageBlur_blurRadially(blur.blur, image, nullptr, KyrBlurShape_Box, 0, 2, false, {0, 0}, 0, 1), image.image);
  // The counterpart to the checks above: a real radius must give a new image.
  kyrtest::HeldImage blurred(KyrImage_blur(image, 1));
  ASSERT_NE(blurred.image, nullptr);
  EXPECT_NE(blurred.image, image.image);
}

// Colour mapping.

KyrList_KyrColor makeColors(std::initializer_list<KyrColor> colors) {
  // The list is returned without being retained; the caller pairs KyrRetain with KyrRelease.
  KyrList_KyrColor list = KyrListCreate_KyrColor();
  for (KyrColor c : colors)
    KyrListAppendValue_KyrColor(list, c);
  return list;
}

TEST(KyrImageMapColors, BrightnessPicksThePlaceOnTheGradient) {
  // Three colours sit at brightness 0, 0.5 and 1, so grey 0.25 falls halfway between red and
  // green: (0.5, 0.5, 0).
  KyrList_KyrColor colors = makeColors({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
  KyrRetain(colors);
  // Greys (and one half-transparent grey) of known luma.
  std::vector<Rgba> pixels = {{0, 0, 0, 1}, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1},
                              {1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.5f}, {0, 0, 0, 0}};
  kyrtest::HeldImage image(kyrtest::makeFloatImage(pixels, pixels.size(), 1));
  // Colours before alpha is applied. The fifth pixel maps to green because its brightness is taken
  // after dividing by alpha: 0.25 / 0.5 = 0.5.
  const Rgba mapped[] = {{1, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0, 1, 0, 1},
                         {0, 0, 1, 1}, {0, 1, 0, 1},       {0, 0, 0, 0}};
  for (double amount : {1.0, 0.25}) {
    kyrtest::HeldImage result(KyrImage_mapColors(image, colors, amount));
    ASSERT_NE(result.image, nullptr);
    EXPECT_EQ(KyrImage_getColorDepth(result), KyrImageColorDepth_32);
    std::vector<Rgba> got = kyrtest::readFloats(result);
    ASSERT_EQ(got.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 4; ++c) {
        // mix(original, gradient colour, amount), times the original's alpha.
        double expected = (pixels[i][c] * (1 - amount) + mapped[i][c] * amount) * pixels[i][3];
        // For the black pixel at amount 0.25, red is 0 * 0.75 + 1 * 0.25 = 0.25.
        EXPECT_NEAR(got[i][c], expected, 2.0 / 255) << "pixel " << i << " channel " << c << " amount " << amount;
      }
  }
  KyrRelease(colors);
}

TEST(KyrImageMapColors, NothingToMap) {
  kyrtest::HeldImage image(kyrtest::makeSolidFloatImage({1, 0, 0, 1}, 4, 4));
  KyrList_KyrColor empty = KyrListCreate_KyrColor();
  KyrRetain(empty);
  EXPECT_EQ(KyrImage_mapColors(nullptr, empty, 1), nullptr);
  // A missing list and an empty one are treated alike: there is no colour to pick, so the source
  // itself comes back.
  EXPECT_EQ(KyrImage_mapColors(image, nullptr, 1), image.image);
  EXPECT_EQ(KyrImage_mapColors(image, empty, 1), image.image);
  KyrRelease(empty);
}

}  // namespace
