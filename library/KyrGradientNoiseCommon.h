#pragma once
// Perlin and simplex gradient noise of a real or of a 2D, 3D or 4D point.
//
// Pure functions: no state, no allocation, callable from any thread at any rate. Perlin noise
// is 0 at every lattice point (integer coordinates) and, like one-dimensional simplex noise,
// repeats every 256 units along each axis (the period of the lattice table); simplex noise of
// points repeats on its skewed lattice. A coordinate that is NaN or infinite gives NaN (in
// every component of a point result); a finite coordinate of any size is reduced by the
// table's period, never converted to an integer type.
//
// KyrGradientNoise_<kind>_<input>_<output> spreads the real-valued noise n of the input's
// dimension over the output's components:
//
//   output       from a real x                          from a point p
//   KyrReal      n(x)                                   n(p)
//   KyrPoint2d   (n(x), n(x + 1))                       (n(p), n(-p))
//   KyrPoint3d   (n(x - 1), n(x), n(x + 1))             (n(p - 1), n(p), n(p + 1))
//   KyrPoint4d   (n(x - 1), n(x), n(x + 1), n(x + 2))   (n(p - 1), n(p), n(p + 1), n(p + 2))
//
// where p ± 1 adds to every component of p. Point components are single precision.

#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrReal.h"

extern const char *KyrGradientNoiseCommon__moduleDetails;

KyrReal KyrGradientNoise_perlin_KyrReal_KyrReal(KyrReal x);
KyrPoint2d KyrGradientNoise_perlin_KyrReal_KyrPoint2d(KyrReal x);
KyrPoint3d KyrGradientNoise_perlin_KyrReal_KyrPoint3d(KyrReal x);
KyrPoint4d KyrGradientNoise_perlin_KyrReal_KyrPoint4d(KyrReal x);
KyrReal KyrGradientNoise_perlin_KyrPoint2d_KyrReal(KyrPoint2d p);
KyrPoint2d KyrGradientNoise_perlin_KyrPoint2d_KyrPoint2d(KyrPoint2d p);
KyrPoint3d KyrGradientNoise_perlin_KyrPoint2d_KyrPoint3d(KyrPoint2d p);
KyrPoint4d KyrGradientNoise_perlin_KyrPoint2d_KyrPoint4d(KyrPoint2d p);
KyrReal KyrGradientNoise_perlin_KyrPoint3d_KyrReal(KyrPoint3d p);
KyrPoint2d KyrGradientNoise_perlin_KyrPoint3d_KyrPoint2d(KyrPoint3d p);
KyrPoint3d KyrGradientNoise_perlin_KyrPoint3d_KyrPoint3d(KyrPoint3d p);
KyrPoint4d KyrGradientNoise_perlin_KyrPoint3d_KyrPoint4d(KyrPoint3d p);
KyrReal KyrGradientNoise_perlin_KyrPoint4d_KyrReal(KyrPoint4d p);
KyrPoint2d KyrGradientNoise_perlin_KyrPoint4d_KyrPoint2d(KyrPoint4d p);
KyrPoint3d KyrGradientNoise_perlin_KyrPoint4d_KyrPoint3d(KyrPoint4d p);
KyrPoint4d KyrGradientNoise_perlin_KyrPoint4d_KyrPoint4d(KyrPoint4d p);

KyrReal KyrGradientNoise_simplex_KyrReal_KyrReal(KyrReal x);
KyrPoint2d KyrGradientNoise_simplex_KyrReal_KyrPoint2d(KyrReal x);
KyrPoint3d KyrGradientNoise_simplex_KyrReal_KyrPoint3d(KyrReal x);
KyrPoint4d KyrGradientNoise_simplex_KyrReal_KyrPoint4d(KyrReal x);
KyrReal KyrGradientNoise_simplex_KyrPoint2d_KyrReal(KyrPoint2d p);
KyrPoint2d KyrGradientNoise_simplex_KyrPoint2d_KyrPoint2d(KyrPoint2d p);
KyrPoint3d KyrGradientNoise_simplex_KyrPoint2d_KyrPoint3d(KyrPoint2d p);
KyrPoint4d KyrGradientNoise_simplex_KyrPoint2d_KyrPoint4d(KyrPoint2d p);
KyrReal KyrGradientNoise_simplex_KyrPoint3d_KyrReal(KyrPoint3d p);
KyrPoint2d KyrGradientNoise_simplex_KyrPoint3d_KyrPoint2d(KyrPoint3d p);
KyrPoint3d KyrGradientNoise_simplex_KyrPoint3d_KyrPoint3d(KyrPoint3d p);
KyrPoint4d KyrGradientNoise_simplex_KyrPoint3d_KyrPoint4d(KyrPoint3d p);
KyrReal KyrGradientNoise_simplex_KyrPoint4d_KyrReal(KyrPoint4d p);
KyrPoint2d KyrGradientNoise_simplex_KyrPoint4d_KyrPoint2d(KyrPoint4d p);
KyrPoint3d KyrGradientNoise_simplex_KyrPoint4d_KyrPoint3d(KyrPoint4d p);
KyrPoint4d KyrGradientNoise_simplex_KyrPoint4d_KyrPoint4d(KyrPoint4d p);
