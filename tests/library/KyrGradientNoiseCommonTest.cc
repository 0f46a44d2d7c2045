// Gradient noise: zeros at lattice points, the 256-unit period, reference values worked out
// independently from the formulas, continuity across cell and simplex edges, the spreading over
// point outputs, and defined results for NaN, infinite and huge coordinates.

#include "library/KyrGradientNoiseCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// One real-valued noise function of 1 to 4 coordinates, named for failure messages.
struct Noise {
  std::string name;
  int dimensions;
  std::function<double(const double *)> at;
};

std::vector<Noise> allNoises() {
  auto f = [](double v) { return static_cast<float>(v); };
  return {
      {"perlin1d", 1, [](const double *c) { return KyrGradientNoise_perlin_KyrReal_KyrReal(c[0]); }},
      {"perlin2d", 2,
       [f](const double *c) { return KyrGradientNoise_perlin_KyrPoint2d_KyrReal({f(c[0]), f(c[1])}); }},
      {"perlin3d", 3,
       [f](const double *c) {
         return KyrGradientNoise_perlin_KyrPoint3d_KyrReal({f(c[0]), f(c[1]), f(c[2])});
       }},
      {"perlin4d", 4,
       [f](const double *c) {
         return KyrGradientNoise_perlin_KyrPoint4d_KyrReal({f(c[0]), f(c[1]), f(c[2]), f(c[3])});
       }},
      {"simplex1d", 1,
       [](const double *c) { return KyrGradientNoise_simplex_KyrReal_KyrReal(c[0]); }},
      {"simplex2d", 2,
       [f](const double *c) {
         return KyrGradientNoise_simplex_KyrPoint2d_KyrReal({f(c[0]), f(c[1])});
       }},
      {"simplex3d", 3,
       [f](const double *c) {
         return KyrGradientNoise_simplex_KyrPoint3d_KyrReal({f(c[0]), f(c[1]), f(c[2])});
       }},
      {"simplex4d", 4,
       [f](const double *c) {
         return KyrGradientNoise_simplex_KyrPoint4d_KyrReal({f(c[0]), f(c[1]), f(c[2]), f(c[3])});
       }},
  };
}

std::vector<Noise> perlinNoises() {
  auto all = allNoises();
  return {all.begin(), all.begin() + 4};
}

TEST(KyrGradientNoiseCommon, PerlinIsZeroAtEveryLatticePoint) {
  const double lattice[][4] = {{0, 0, 0, 0},     {3, 1, 2, 3},       {1, 2, 3, 4},
                               {-1, -7, 12, 0},  {255, 256, 257, -256}, {-300, 511, 1000, 65536}};
  for (const Noise &noise : perlinNoises())
    for (const auto &point : lattice)
      EXPECT_EQ(noise.at(point), 0.0) << noise.name << " at " << point[0] << ", " << point[1];
}

TEST(KyrGradientNoiseCommon, SimplexIsNotZeroAtLatticePointsInGeneral) {
  const double lattice[][4] = {{1, 2, 3, 4}, {5, -3, 7, 2}, {-8, 1, 0, 6}, {2, 2, -5, 9}};
  auto all = allNoises();
  for (auto it = all.begin() + 5; it != all.end(); ++it) {
    int nonZero = 0;
    for (const auto &point : lattice) nonZero += it->at(point) != 0.0;
    EXPECT_GE(nonZero, 2) << it->name;
  }
  // In one dimension both corners vanish at an integer: the offset is 0 at the near corner
  // and the falloff 0 at the far one.
  EXPECT_EQ(KyrGradientNoise_simplex_KyrReal_KyrReal(7), 0.0);
}

TEST(KyrGradientNoiseCommon, RepeatsEvery256UnitsAlongEachAxis) {
  // Perlin noise and one-dimensional simplex noise; simplex noise of points repeats on its
  // skewed lattice, not along the axes. The offsets are exactly representable, so a shift by
  // the period changes no bit.
  const double points[][4] = {{0.5, 0.25, 0.75, 0.125}, {-0.5, 3.25, -7.75, 100.5},
                              {17.375, -200.5, 33.25, -1.625}};
  auto all = allNoises();
  std::vector<Noise> periodic(all.begin(), all.begin() + 5);
  for (const Noise &noise : periodic) {
    for (const auto &point : points) {
      for (int axis = 0; axis < noise.dimensions; ++axis) {
        for (double shift : {256.0, -256.0, 512.0}) {
          double moved[4] = {point[0], point[1], point[2], point[3]};
          moved[axis] += shift;
          EXPECT_EQ(noise.at(moved), noise.at(point)) << noise.name << " axis " << axis;
        }
      }
    }
  }
  // The cells of -0.5 and 255.5 are both 255.
  EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(-0.5), 0.125);
  EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(255.5), 0.125);
}

TEST(KyrGradientNoiseCommon, MatchesReferenceValues) {
  // Worked out with an independent double-precision evaluation of the formulas (point
  // coordinates rounded to single precision first). Perlin noise of exactly representable
  // coordinates is exact; simplex noise runs in single precision, so its points lie away from
  // the skewed cells' edges, where single and double precision could pick different cells.
  struct Case {
    const char *name;
    double coordinates[4];
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {"perlin1d", {0.5}, -0.375, 0},
      {"perlin1d", {0.25}, -0.043212890625, 0},
      {"perlin1d", {3.7}, -0.4051529999999998, 1e-15},
      {"perlin1d", {-12.3}, -0.5763870000000014, 1e-15},
      {"perlin2d", {0.5, 0.5}, -0.25, 0},
      {"perlin2d", {1.25, -3.75}, -0.3552846908569336, 1e-15},
      {"perlin2d", {10.5, 20.25}, 0.137939453125, 0},
      {"perlin3d", {0.5, 0.5, 0.5}, -0.25, 0},
      {"perlin3d", {1.25, -3.75, 2.5}, 0.45233917236328125, 1e-15},
      {"perlin4d", {0.5, 0.5, 0.5, 0.5}, -0.125, 0},
      {"perlin4d", {1.25, -3.75, 2.5, 0.75}, 0.2092747101560235, 1e-15},
      {"perlin4d", {10.5, 20.25, -7.5, 3.125}, -0.05646266043186188, 1e-15},
      {"simplex1d", {0.3}, 0.6313848495150001, 1e-6},
      {"simplex1d", {0.5}, 0.437431640625, 1e-6},
      {"simplex1d", {-2.75}, -0.40342454910278325, 1e-6},
      {"simplex2d", {0.3, 0.7}, -0.1627114866414949, 1e-5},
      {"simplex2d", {1.7, -3.1}, 0.7239786006112862, 1e-5},
      {"simplex2d", {10.6, 20.3}, -0.8961318186194887, 1e-5},
      {"simplex3d", {0.3, 0.7, 1.9}, 0.2900367481023224, 1e-5},
      {"simplex3d", {1.7, -3.1, 2.45}, -0.30583150296229306, 1e-5},
      {"simplex3d", {10.6, 20.3, -7.35}, -0.31596980601908, 1e-5},
      {"simplex4d", {0.3, 0.7, 1.9, -2.2}, 0.15884758833539606, 1e-5},
      {"simplex4d", {1.7, -3.1, 2.45, 0.85}, 0.11180215197666121, 1e-5},
      {"simplex4d", {10.6, 20.3, -7.35, 3.15}, 0.1957739869532489, 1e-5},
  };
  auto noises = allNoises();
  for (const Case &c : cases) {
    for (const Noise &noise : noises) {
      if (noise.name != c.name) continue;
      EXPECT_NEAR(noise.at(c.coordinates), c.expected, c.tolerance)
          << c.name << " at " << c.coordinates[0] << ", " << c.coordinates[1];
    }
  }
}

TEST(KyrGradientNoiseCommon, IsContinuousAndBounded) {
  // A wrong corner or gradient shows as a jump between neighbouring samples.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-300, 300), direction(-1, 1);
  const double stepLength = 1e-3;
  for (const Noise &noise : allNoises()) {
    double largestJump = 0, largestValue = 0;
    for (int line = 0; line < 40; ++line) {
      double point[4], dir[4];
      for (int i = 0; i < 4; ++i) point[i] = coordinate(random), dir[i] = direction(random);
      double previous = noise.at(point);
      for (int s = 0; s < 2000; ++s) {
        for (int i = 0; i < 4; ++i) point[i] += dir[i] * stepLength;
        double value = noise.at(point);
        largestJump = std::max(largestJump, std::fabs(value - previous));
        largestValue = std::max(largestValue, std::fabs(value));
        previous = value;
      }
    }
    EXPECT_LT(largestJump, 0.05) << noise.name;
    EXPECT_LT(largestValue, 1.5) << noise.name;
    EXPECT_GT(largestValue, 0.3) << noise.name;
  }
}

TEST(KyrGradientNoiseCommon, SpreadsOverPointOutputs) {
  const double x = 0.3;
  double n[4];
  for (int i = 0; i < 4; ++i) n[i] = KyrGradientNoise_simplex_KyrReal_KyrReal(x + i - 1);

  // From a real: neighbouring samples, x + 1 for two components, x - 1 to x + 2 for more.
  KyrPoint2d r2 = KyrGradientNoise_simplex_KyrReal_KyrPoint2d(x);
  EXPECT_FLOAT_EQ(r2.x, n[1]);
  EXPECT_FLOAT_EQ(r2.y, n[2]);
  KyrPoint3d r3 = KyrGradientNoise_simplex_KyrReal_KyrPoint3d(x);
  EXPECT_FLOAT_EQ(r3.x, n[0]);
  EXPECT_FLOAT_EQ(r3.y, n[1]);
  EXPECT_FLOAT_EQ(r3.z, n[2]);
  KyrPoint4d r4 = KyrGradientNoise_simplex_KyrReal_KyrPoint4d(x);
  EXPECT_FLOAT_EQ(r4.w, n[3]);

  // From a point: the sample and its mirror image, or the point moved along the diagonal.
  KyrPoint3d p = {0.25f, 1.5f, -2.75f};
  auto at = [](KyrPoint3d q) { return KyrGradientNoise_perlin_KyrPoint3d_KyrReal(q); };
  KyrPoint2d p2 = KyrGradientNoise_perlin_KyrPoint3d_KyrPoint2d(p);
  EXPECT_FLOAT_EQ(p2.x, at(p));
  EXPECT_FLOAT_EQ(p2.y, at({-p.x, -p.y, -p.z}));
  EXPECT_NE(p2.y, KyrGradientNoise_perlin_KyrPoint3d_KyrReal({p.x + 1, p.y + 1, p.z + 1}));
  KyrPoint4d p4 = KyrGradientNoise_perlin_KyrPoint3d_KyrPoint4d(p);
  EXPECT_FLOAT_EQ(p4.x, at({p.x - 1, p.y - 1, p.z - 1}));
  EXPECT_FLOAT_EQ(p4.y, at(p));
  EXPECT_FLOAT_EQ(p4.z, at({p.x + 1, p.y + 1, p.z + 1}));
  EXPECT_FLOAT_EQ(p4.w, at({p.x + 2, p.y + 2, p.z + 2}));

  // The real output of a point is the plain sample.
  KyrPoint4d q = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(KyrGradientNoise_perlin_KyrPoint4d_KyrReal(q), -0.125);
  EXPECT_FLOAT_EQ(KyrGradientNoise_perlin_KyrPoint4d_KyrPoint3d(q).y, -0.125f);
}

TEST(KyrGradientNoiseCommon, NonFiniteCoordinatesGiveNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Noise &noise : allNoises()) {
    for (int axis = 0; axis < noise.dimensions; ++axis) {
      for (double bad : {nan, inf, -inf}) {
        double point[4] = {0.5, 0.5, 0.5, 0.5};
        point[axis] = bad;
        EXPECT_TRUE(std::isnan(noise.at(point))) << noise.name << " axis " << axis << " " << bad;
      }
    }
  }
  KyrPoint3d spread = KyrGradientNoise_perlin_KyrReal_KyrPoint3d(nan);
  EXPECT_TRUE(std::isnan(spread.x) && std::isnan(spread.y) && std::isnan(spread.z));
  KyrPoint2d mirrored = KyrGradientNoise_simplex_KyrPoint2d_KyrPoint2d({(float)inf, 1});
  EXPECT_TRUE(std::isnan(mirrored.x) && std::isnan(mirrored.y));
}

TEST(KyrGradientNoiseCommon, HugeCoordinatesWrapByThePeriod) {
  // Far beyond the int range: the cell is still the coordinate's floor modulo 256.
  const double far = 256.0 * 1099511627776.0;  // 256 * 2^40
  for (double offset : {0.25, 0.5, 0.75}) {
    EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(far + offset),
              KyrGradientNoise_perlin_KyrReal_KyrReal(offset));
    EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(-far + offset),
              KyrGradientNoise_perlin_KyrReal_KyrReal(offset));
    EXPECT_EQ(KyrGradientNoise_simplex_KyrReal_KyrReal(far + offset),
              KyrGradientNoise_simplex_KyrReal_KyrReal(offset));
  }
  // Cells other than 0 far out: an integer conversion of the floor (undefined there, and
  // INT_MIN on this processor) would land in cell 0 and give another value.
  for (double offset : {37.25, 200.5, 255.75}) {
    EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(far + offset),
              KyrGradientNoise_perlin_KyrReal_KyrReal(offset)) << offset;
    EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(-far + offset),
              KyrGradientNoise_perlin_KyrReal_KyrReal(offset)) << offset;
  }
  // Doubles this large are integers, that is lattice points.
  EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(1e300), 0.0);
  EXPECT_EQ(KyrGradientNoise_perlin_KyrReal_KyrReal(-1e300), 0.0);
  EXPECT_EQ(KyrGradientNoise_perlin_KyrPoint4d_KyrReal({3e9f, -5e9f, 1e30f, -3e38f}), 0.0);

  // Simplex noise of huge single-precision points is defined: finite, or NaN only where the
  // skew itself overflows.
  EXPECT_TRUE(std::isfinite(KyrGradientNoise_simplex_KyrPoint2d_KyrReal({3e9f, -5e9f})));
  EXPECT_TRUE(std::isfinite(KyrGradientNoise_simplex_KyrPoint3d_KyrReal({1e30f, 2e30f, -1e30f})));
  EXPECT_TRUE(
      std::isfinite(KyrGradientNoise_simplex_KyrPoint4d_KyrReal({1e30f, -1e30f, 5, 5})));
  EXPECT_TRUE(std::isnan(KyrGradientNoise_simplex_KyrPoint2d_KyrReal({3e38f, 3e38f})));
}

}  // namespace
