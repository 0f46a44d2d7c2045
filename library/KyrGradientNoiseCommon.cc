/*
 * Computes Perlin noise in double precision and simplex noise mostly in single precision, for a
 * real or a 2D to 4D point. Each noise function floors its input to a lattice cell, reduces the
 * cell to 0..255, hashes the cell's corners through the permutation table and combines one
 * gradient term for each corner. The Perlin and Simplex structs pick the dimension by overloading
 * on the input type, the asReal to asPoint4d templates choose which samples fill an output, and
 * the macro at the end stamps out the exported functions. The tables are constants, so calls share
 * no changing state.
 */
#include "library/KyrGradientNoiseCommon.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

const char *KyrGradientNoiseCommon__moduleDetails = "{\"title\":\"KyrGradientNoiseCommon\"}";

namespace {

// The reference permutation of improved Perlin noise.
constexpr uint8_t permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,
    103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,
    0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149,
    56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
    77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,
    245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187,
    208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186,
    3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248,
    152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
    49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,
    150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,
    215, 61,  156, 180};

// The permutation twice in a row, so that an index up to 511 needs no wrap.
constexpr std::array<uint8_t, 512> perm = [] {
  // The braces zero the table first, since a constexpr function before C++20 may not declare an
  // uninitialised variable. Entry 300, for example, repeats entry 300 & 255 = 44.
  std::array<uint8_t, 512> table{};
  for (int i = 0; i < 512; ++i) table[i] = permutation[i & 255];
  return table;
}();

// The corner order of four-dimensional simplex noise, indexed by the six comparisons of the
// offsets (x0 > y0: 32, x0 > z0: 16, y0 > z0: 8, x0 > w0: 4, y0 > w0: 2, z0 > w0: 1). Each
// entry ranks the axes: the corners step along an axis once its rank reaches 3, 2, then 1.
constexpr uint8_t simplex4dOrder[64][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 0, 0, 0}, {0, 2, 3, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {1, 2, 3, 0}, {0, 2, 1, 3}, {0, 0, 0, 0}, {0, 3, 1, 2}, {0, 3, 2, 1},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 3, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 2, 0, 3}, {0, 0, 0, 0}, {1, 3, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {2, 3, 0, 1}, {2, 3, 1, 0}, {1, 0, 2, 3}, {1, 0, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {2, 0, 3, 1}, {0, 0, 0, 0}, {2, 1, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {2, 0, 1, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 1, 2}, {3, 0, 2, 1},
    {0, 0, 0, 0}, {3, 1, 2, 0}, {2, 1, 0, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {3, 1, 0, 2}, {0, 0, 0, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The lattice cell of a floored coordinate, reduced to the table's period (0 to 255). For
// coordinates within the int range this is the low 8 bits of the integer; beyond it the
// double is reduced exactly by fmod, since converting it to an integer is undefined.
int cell(double floored) {
  // The noise functions reject such input themselves; the guard keeps the conversion below defined
  // for whatever is passed.
  if (!std::isfinite(floored)) return 0;
  // fmod keeps the sign of its first argument, so negative cells need the correction: -3 stays -3
  // and becomes 253, while -256 gives -0, which is not below 0 and converts to 0.
  double m = std::fmod(floored, 256.0);
  if (m < 0) m += 256.0;
  return static_cast<int>(m);
}

// Ends the recursion of the variadic overload below; for a single argument this one is the more
// specialised and wins.
template <typename T>
bool allFinite(T a) {
  return std::isfinite(a);
}
template <typename T, typename... Rest>
bool allFinite(T a, Rest... rest) {
  return std::isfinite(a) && allFinite(rest...);
}

// Runs from 0 at t = 0 through 0.5 at t = 0.5 to 1 at t = 1, with first and second derivatives of
// 0 at both ends, so that neighbouring cells join without a visible crease.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
// The weight comes first here, unlike std::lerp, where it comes last.
double lerp(double t, double a, double b) { return a + t * (b - a); }

// The low three bits give a slope of 1 to 8 and bit 3 its sign: h = 13 has low bits 5, so the
// result is -6 * x.
template <typename T>
T grad1d(int h, T x) {
  T g = static_cast<T>((h & 7) + 1);
  return (h & 8) ? -g * x : g * x;
}

// Dot product with one of twelve directions, each using two of the three axes with signs from bits
// 0 and 1: h = 6 gives x - z. Sixteen hash values share the twelve, so 12 to 15 repeat 0, 9, 1 and
// 11.
template <typename T>
T grad3d(int h, T x, T y, T z) {
  h &= 15;
  T u = h < 8 ? x : y;
  T v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

// Takes the 3D gradients at z = 0, so a direction that pairs an axis with z leaves only that axis:
// h = 4 gives x alone.
double grad2dPerlin(int h, double x, double y) { return grad3d<double>(h, x, y, 0); }

// Bits 3 and 4 choose which three axes take part, and a set low bit means plus, the reverse of
// grad3d. h = 19 has selector 2 and low bits 011, which gives -z + w + x. Selectors 0 and 3 share
// the default.
double grad4dPerlin(int h, double x, double y, double z, double w) {
  switch ((h >> 3) & 3) {
    case 2:
      return ((h & 4) ? z : -z) + ((h & 2) ? w : -w) + ((h & 1) ? x : -x);
    case 1:
      return ((h & 4) ? w : -w) + ((h & 2) ? x : -x) + ((h & 1) ? y : -y);
    default:
      return ((h & 4) ? y : -y) + ((h & 2) ? z : -z) + ((h & 1) ? w : -w);
  }
}

// Eight directions that weigh one axis twice as much as the other: h = 6 swaps the axes and
// negates the doubled one, giving y - 2x.
float grad2dSimplex(int h, float x, float y) {
  h &= 7;
  float u = h < 4 ? x : y;
  float v = h < 4 ? y : x;
  return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

// Each of the 32 directions leaves out one axis: w below 8, z below 16, y below 24 and x from
// there on. h = 13 uses x, y and w with signs -, +, -.
float grad4dSimplex(int h, float x, float y, float z, float w) {
  h &= 31;
  float u = h < 24 ? x : y;
  float v = h < 16 ? y : z;
  float s = h < 8 ? z : w;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -s : s);
}

// ---- Perlin noise, double precision -------------------------------------------------------

double perlin1d(double x) {
  // Tested before flooring, because cell() would turn an infinite coordinate into cell 0 and hide
  // it from the hash.
  if (!allFinite(x)) return nan;
  double fx = std::floor(x);
  int X = cell(fx);
  double f = x - fx;
  // X + 1 can be 256, which reads the table's second copy: perm[256] equals perm[0], so cell 255
  // joins cell 0 without a seam.
  int h0 = perm[perm[X]], h1 = perm[perm[X + 1]];
  // Slopes go up to 8, so two of them pointing inward give 4 at mid-cell, and 0.25 brings that to
  // 1. At f = 0 the near term and the weight are both 0, which makes the noise 0 there.
  return 0.25 * lerp(fade(f), grad1d(h0, f), grad1d(h1, f - 1));
}

double perlin2d(double x, double y) {
  if (!allFinite(x, y)) return nan;
  double fx = std::floor(x), fy = std::floor(y);
  int X = cell(fx), Y = cell(fy);
  // From here on x and y are offsets inside the cell. A tiny negative coordinate can round to an
  // offset of exactly 1; the weight is then 1 too and the far corner takes over.
  x -= fx;
  y -= fy;
  // Both sums are at most 255 + 255 = 510, so the A + 1 and B + 1 reads below end at 511, the
  // table's last entry. Another term added here would need another pass through perm.
  int A = perm[X] + Y, B = perm[X + 1] + Y;
  double u = fade(x), v = fade(y);
  return lerp(v,
              lerp(u, grad2dPerlin(perm[perm[A]], x, y), grad2dPerlin(perm[perm[B]], x - 1, y)),
              lerp(u, grad2dPerlin(perm[perm[A + 1]], x, y - 1),
                   grad2dPerlin(perm[perm[B + 1]], x - 1, y - 1)));
}

double perlin3d(double x, double y, double z) {
  if (!allFinite(x, y, z)) return nan;
  double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  int X = cell(fx), Y = cell(fy), Z = cell(fz);
  x -= fx;
  y -= fy;
  z -= fz;
  // A and B are the near and far x sides, the second letter the near and far y sides; adding 1 to
  // one of these indices moves to the far z side. Hashing after each axis keeps the indices within
  // 511.
  int A = perm[X] + Y, AA = perm[A] + Z, AB = perm[A + 1] + Z;
  int B = perm[X + 1] + Y, BA = perm[B] + Z, BB = perm[B + 1] + Z;
  double u = fade(x), v = fade(y), w = fade(z);
  // Blends the eight corners along x, then y, then z. Each far corner gets its offset reduced by 1
  // on the axes where it is far, matching the index used for its hash.
  return lerp(w,
              lerp(v,
                   lerp(u, grad3d<double>(perm[AA], x, y, z),
                        grad3d<double>(perm[BA], x - 1, y, z)),
                   lerp(u, grad3d<double>(perm[AB], x, y - 1, z),
                        grad3d<double>(perm[BB], x - 1, y - 1, z))),
              lerp(v,
                   lerp(u, grad3d<double>(perm[AA + 1], x, y, z - 1),
                        grad3d<double>(perm[BA + 1], x - 1, y, z - 1)),
                   lerp(u, grad3d<double>(perm[AB + 1], x, y - 1, z - 1),
                        grad3d<double>(perm[BB + 1], x - 1, y - 1, z - 1))));
}

double perlin4d(double x, double y, double z, double w) {
  if (!allFinite(x, y, z, w)) return nan;
  double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z), fw = std::floor(w);
  int X = cell(fx), Y = cell(fy), Z = cell(fz), W = cell(fw);
  x -= fx;
  y -= fy;
  z -= fz;
  w -= fw;
  int A = perm[X] + Y, AA = perm[A] + Z, AB = perm[A + 1] + Z;
  int B = perm[X + 1] + Y, BA = perm[B] + Z, BB = perm[B + 1] + Z;
  // The three letters stand for x, y and z, near (A) or far (B), and W is added last, so that the
  // layer's d of 0 or 1 selects the w side.
  int AAA = perm[AA] + W, AAB = perm[AA + 1] + W, ABA = perm[AB] + W, ABB = perm[AB + 1] + W;
  int BAA = perm[BA] + W, BAB = perm[BA + 1] + W, BBA = perm[BB] + W, BBB = perm[BB + 1] + W;
  // The weights for z and w are t and s, because w already names the offset itself.
  double u = fade(x), v = fade(y), t = fade(z), s = fade(w);

  // One w layer (d = 0 or 1 added to every corner byte's index, wz the w offset).
  auto layer = [&](int d, double wz) {
    return lerp(t,
                lerp(v,
                     lerp(u, grad4dPerlin(perm[AAA + d], x, y, z, wz),
                          grad4dPerlin(perm[BAA + d], x - 1, y, z, wz)),
                     lerp(u, grad4dPerlin(perm[ABA + d], x, y - 1, z, wz),
                          grad4dPerlin(perm[BBA + d], x - 1, y - 1, z, wz))),
                lerp(v,
                     lerp(u, grad4dPerlin(perm[AAB + d], x, y, z - 1, wz),
                          grad4dPerlin(perm[BAB + d], x - 1, y, z - 1, wz)),
                     lerp(u, grad4dPerlin(perm[ABB + d], x, y - 1, z - 1, wz),
                          grad4dPerlin(perm[BBB + d], x - 1, y - 1, z - 1, wz))));
  };
  return lerp(s, layer(0, w), layer(1, w - 1));
}

// ---- Simplex noise --------------------------------------------------------------------

double simplex1d(double x) {
  if (!allFinite(x)) return nan;
  double fx = std::floor(x);
  int i0 = cell(fx);
  // The subtraction happens in double, so a large x keeps its fraction before the value is
  // narrowed to float.
  float x0 = static_cast<float>(x - fx);
  float x1 = x0 - 1.0f;
  // No cutoff is needed in one dimension: both offsets lie within -1..1, so neither t is negative.
  float t0 = 1.0f - x0 * x0;
  float t1 = 1.0f - x1 * x1;
  t0 *= t0;
  t1 *= t1;
  float n0 = t0 * t0 * grad1d(perm[i0], x0);
  float n1 = t1 * t1 * grad1d(perm[i0 + 1], x1);
  // At mid-cell with both slopes at 8 and pointing inward, the sum is 2 * 0.75^4 * 4 = 2.53, which
  // the factor scales to about 1.
  return 0.395f * (n0 + n1);
}

// One corner's contribution: nothing outside the falloff radius, else t^4 times the gradient.
float falloff(float t, float gradient) {
  // The cutoff must come before the squaring: t = -0.5 would otherwise come out as a positive
  // weight of 0.0625.
  if (t < 0.0f) return 0.0f;
  t *= t;
  return t * t * gradient;
}

double simplex2d(float x, float y) {
  if (!allFinite(x, y)) return nan;
  // F2 skews the plane so that its triangles line up with square cells that floor can find, and G2
  // undoes the skew. They are (sqrt(3) - 1) / 2 and (3 - sqrt(3)) / 6 and only work as a pair.
  const float F2 = 0.366025403f, G2 = 0.211324865f;
  float s = (x + y) * F2;
  float i = std::floor(x + s), j = std::floor(y + s);
  // Finite inputs can still overflow in the sum, such as 3e38 + 3e38 in float; the result is then
  // NaN rather than noise from a made-up cell.
  if (!allFinite(i, j)) return nan;
  float t = (i + j) * G2;
  float x0 = x - (i - t), y0 = y - (j - t);
  // Picks the triangle of the cell. For (0.5, 0.2) the cell is (0, 0) and x0 > y0, so the middle
  // corner is one step along x, at offset (-0.289, 0.411). Equal offsets step along y.
  int i1 = x0 > y0 ? 1 : 0, j1 = 1 - i1;
  float x1 = x0 - i1 + G2, y1 = y0 - j1 + G2;
  // The constant is 2 * G2: each step along a skewed axis adds G2 to all offsets, and the far
  // corner is two steps away.
  float x2 = x0 - 1.0f + 0.42264973f, y2 = y0 - 1.0f + 0.42264973f;
  int ii = cell(i), jj = cell(j);
  float n0 = falloff(0.5f - x0 * x0 - y0 * y0, grad2dSimplex(perm[ii + perm[jj]], x0, y0));
  float n1 = falloff(0.5f - x1 * x1 - y1 * y1,
                     grad2dSimplex(perm[ii + i1 + perm[jj + j1]], x1, y1));
  float n2 = falloff(0.5f - x2 * x2 - y2 * y2,
                     grad2dSimplex(perm[ii + 1 + perm[jj + 1]], x2, y2));
  // The factor belongs to these gradients and this radius; changing either changes the output
  // range.
  return 46.0f * (n0 + n1 + n2);
}

double simplex3d(float x, float y, float z) {
  if (!allFinite(x, y, z)) return nan;
  const float F3 = 0.333333333f, G3 = 0.166666667f;
  float s = (x + y + z) * F3;
  float i = std::floor(x + s), j = std::floor(y + s), k = std::floor(z + s);
  if (!allFinite(i, j, k)) return nan;
  float t = (i + j + k) * G3;
  float x0 = x - (i - t), y0 = y - (j - t), z0 = z - (k - t);

  // The two middle corners, by the order of the offsets.
  int i1, j1, k1, i2, j2, k2;
  // Orders the three offsets, since the path from the near to the far corner steps along the
  // largest first. Offsets (0.5, 0.1, 0.3) give the corners (1, 0, 0) and (1, 0, 1). Each of the
  // six branches must set all six values.
  if (x0 >= y0) {
    if (y0 >= z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    } else if (x0 >= z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
    } else {
      i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
    }
  } else {
    if (y0 < z0) {
      i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
    } else if (x0 < z0) {
      i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
    } else {
      i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    }
  }
  // After one, two and three steps the offsets gain G3, 2 * G3 and 3 * G3, or 1/6, 1/3 and 1/2.
  float x1 = x0 - i1 + G3, y1 = y0 - j1 + G3, z1 = z0 - k1 + G3;
  float x2 = x0 - i2 + 0.333333334f, y2 = y0 - j2 + 0.333333334f, z2 = z0 - k2 + 0.333333334f;
  float x3 = x0 - 1.0f + 0.500000001f, y3 = y0 - 1.0f + 0.500000001f,
        z3 = z0 - 1.0f + 0.500000001f;
  int ii = cell(i), jj = cell(j), kk = cell(k);
  auto corner = [&](int a, int b, int c, float dx, float dy, float dz) {
    // Hashes z, then y, then x. The largest index is 255 + 1 + 255 = 511, which the doubled table
    // just holds.
    int h = perm[ii + a + perm[jj + b + perm[kk + c]]];
    return falloff(0.6f - dx * dx - dy * dy - dz * dz, grad3d(h, dx, dy, dz));
  };
  float n0 = corner(0, 0, 0, x0, y0, z0);
  float n1 = corner(i1, j1, k1, x1, y1, z1);
  float n2 = corner(i2, j2, k2, x2, y2, z2);
  float n3 = corner(1, 1, 1, x3, y3, z3);
  return 32.0f * (n0 + n1 + n2 + n3);
}

double simplex4d(float x, float y, float z, float w) {
  if (!allFinite(x, y, z, w)) return nan;
  const float F4 = 0.309017f, G4 = 0.1381966f;
  float s = (x + y + z + w) * F4;
  float i = std::floor(x + s), j = std::floor(y + s), k = std::floor(z + s),
        l = std::floor(w + s);
  if (!allFinite(i, j, k, l)) return nan;
  float t = (i + j + k + l) * G4;
  float x0 = x - (i - t), y0 = y - (j - t), z0 = z - (k - t), w0 = w - (l - t);

  // Of the 64 codes only the 24 that describe a real ordering occur; 40 would need x0 > y0 > z0
  // without x0 > z0, hence the zero rows. Ties count as not greater, which ranks the later axis
  // higher and still gives a valid order.
  int c = (x0 > y0 ? 32 : 0) + (x0 > z0 ? 16 : 0) + (y0 > z0 ? 8 : 0) + (x0 > w0 ? 4 : 0) +
          (y0 > w0 ? 2 : 0) + (z0 > w0 ? 1 : 0);
  const uint8_t *rank = simplex4dOrder[c];
  int ii = cell(i), jj = cell(j), kk = cell(k), ll = cell(l);
  auto corner = [&](int step, float offset) {
    // The corner reached after `step` steps along the axes in rank order (step 4: the far one).
    int a = rank[0] >= 4 - step, b = rank[1] >= 4 - step, cc = rank[2] >= 4 - step,
        d = rank[3] >= 4 - step;
    // Each step adds G4 to every offset, so offset must be step * G4. Offsets (0.4, 0.3, 0.2, 0.1)
    // have ranks 3, 2, 1, 0; step 2 moves along x and y, and dx becomes 0.4 - 1 + 0.276 = -0.324.
    float dx = x0 - a + offset, dy = y0 - b + offset, dz = z0 - cc + offset, dw = w0 - d + offset;
    int h = perm[ii + a + perm[jj + b + perm[kk + cc + perm[ll + d]]]];
    return falloff(0.6f - dx * dx - dy * dy - dz * dz - dw * dw,
                   grad4dSimplex(h, dx, dy, dz, dw));
  };
  float n0 = corner(0, 0.0f);
  float n1 = corner(1, 0.1381966f);
  float n2 = corner(2, 0.2763932f);
  float n3 = corner(3, 0.41458982f);
  float n4 = corner(4, 0.5527864f);
  return 27.0f * (n0 + n1 + n2 + n3 + n4);
}

// ---- Spreading a noise over the output types ---------------------------------------------

struct Perlin {
  // Static overloads under one name let the templates below call Noise::n without knowing the
  // dimension or the kind of noise.
  static double n(double x) { return perlin1d(x); }
  static double n(KyrPoint2d p) { return perlin2d(p.x, p.y); }
  static double n(KyrPoint3d p) { return perlin3d(p.x, p.y, p.z); }
  static double n(KyrPoint4d p) { return perlin4d(p.x, p.y, p.z, p.w); }
};

// The point overloads work on float throughout; only the real one floors in double.
struct Simplex {
  static double n(double x) { return simplex1d(x); }
  static double n(KyrPoint2d p) { return simplex2d(p.x, p.y); }
  static double n(KyrPoint3d p) { return simplex3d(p.x, p.y, p.z); }
  static double n(KyrPoint4d p) { return simplex4d(p.x, p.y, p.z, p.w); }
};

// The input moved by d along every axis (in the input's own precision).
double shifted(double x, float d) { return x + d; }
KyrPoint2d shifted(KyrPoint2d p, float d) { return {p.x + d, p.y + d}; }
KyrPoint3d shifted(KyrPoint3d p, float d) { return {p.x + d, p.y + d, p.z + d}; }
KyrPoint4d shifted(KyrPoint4d p, float d) { return {p.x + d, p.y + d, p.z + d, p.w + d}; }

// The second sample of a 2D output: one unit further for a real, the mirror image for a point.
double secondSample(double x) { return x + 1; }
KyrPoint2d secondSample(KyrPoint2d p) { return {-p.x, -p.y}; }
KyrPoint3d secondSample(KyrPoint3d p) { return {-p.x, -p.y, -p.z}; }
KyrPoint4d secondSample(KyrPoint4d p) { return {-p.x, -p.y, -p.z, -p.w}; }

// The explicit cast is needed because the braced returns below do not allow a double to narrow to
// float implicitly.
template <typename Noise, typename In>
float nf(In v) {
  return static_cast<float>(Noise::n(v));
}

template <typename Noise, typename In>
KyrReal asReal(In v) {
  return Noise::n(v);
}

template <typename Noise, typename In>
KyrPoint2d asPoint2d(In v) {
  return {nf<Noise>(v), nf<Noise>(secondSample(v))};
}

// The shifts are whole units, so a Perlin input on the lattice gives 0 in every component. For a
// real, moving the input by 1 moves the samples along by one component.
template <typename Noise, typename In>
KyrPoint3d asPoint3d(In v) {
  return {nf<Noise>(shifted(v, -1)), nf<Noise>(v), nf<Noise>(shifted(v, 1))};
}

template <typename Noise, typename In>
KyrPoint4d asPoint4d(In v) {
  return {nf<Noise>(shifted(v, -1)), nf<Noise>(v), nf<Noise>(shifted(v, 1)),
          nf<Noise>(shifted(v, 2))};
}

}  // namespace

// The input type is pasted into the function name as well as used as a type, so In must be a
// single identifier. The names must match the header's declarations, or callers fail only at link
// time.
#define KYR_GRADIENT_NOISE_FUNCTIONS(kind, Noise, In)                                      \
  KyrReal KyrGradientNoise_##kind##_##In##_KyrReal(In v) { return asReal<Noise>(v); }      \
  KyrPoint2d KyrGradientNoise_##kind##_##In##_KyrPoint2d(In v) {                           \
    return asPoint2d<Noise>(v);                                                            \
  }                                                                                        \
  KyrPoint3d KyrGradientNoise_##kind##_##In##_KyrPoint3d(In v) {                           \
    return asPoint3d<Noise>(v);                                                            \
  }                                                                                        \
  KyrPoint4d KyrGradientNoise_##kind##_##In##_KyrPoint4d(In v) { return asPoint4d<Noise>(v); }

// Each line defines four functions, one for each output type.
KYR_GRADIENT_NOISE_FUNCTIONS(perlin, Perlin, KyrReal)
KYR_GRADIENT_NOISE_FUNCTIONS(perlin, Perlin, KyrPoint2d)
KYR_GRADIENT_NOISE_FUNCTIONS(perlin, Perlin, KyrPoint3d)
KYR_GRADIENT_NOISE_FUNCTIONS(perlin, Perlin, KyrPoint4d)
KYR_GRADIENT_NOISE_FUNCTIONS(simplex, Simplex, KyrReal)
KYR_GRADIENT_NOISE_FUNCTIONS(simplex, Simplex, KyrPoint2d)
KYR_GRADIENT_NOISE_FUNCTIONS(simplex, Simplex, KyrPoint3d)
KYR_GRADIENT_NOISE_FUNCTIONS(simplex, Simplex, KyrPoint4d)
