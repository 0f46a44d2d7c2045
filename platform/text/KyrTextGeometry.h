#pragma once
// Plain geometry of text layout: rectangles and affine transforms in the drawing plane, with
// y up (as the bitmap's user space has it).

#include <algorithm>
#include <cmath>
#include <cstddef>

/// A rectangle by its lower-left corner and size.
struct KyrTextRect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
};

/// A range of UTF-16 code units.
struct KyrTextRange {
  size_t location = 0;
  size_t length = 0;
};

/// x' = a x + c y + tx, y' = b x + d y + ty.
struct KyrTextAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static KyrTextAffineTransform makeRotation(double radians) {
    double s = std::sin(radians), co = std::cos(radians);
    return {co, s, -s, co, 0, 0};
  }
  /// This transform preceded by a scale: points are scaled first, then transformed.
  KyrTextAffineTransform scaled(double sx, double sy) const {
    return {a * sx, b * sx, c * sy, d * sy, tx, ty};
  }
  void apply(double x, double y, double *outX, double *outY) const {
    *outX = a * x + c * y + tx;
    *outY = b * x + d * y + ty;
  }
  /// The bounding box of the rectangle's transformed corners.
  KyrTextRect apply(const KyrTextRect &r) const {
    const double xs[4] = {r.minX(), r.maxX(), r.maxX(), r.minX()};
    const double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      double x, y;
      apply(xs[i], ys[i], &x, &y);
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
  }
};
