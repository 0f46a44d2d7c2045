#pragma once
// An independent model of the warp geometry in double precision, for checking rendered warp
// images pixel by pixel: follow the projector's ray through a pixel, reflect it off the
// spherical mirror, meet the dome, and find the fisheye coordinate of that dome point.
//
// The model also tells how far a pixel lies from a decision (a miss, a cutting plane, the
// rim): tests compare only pixels whose outcome doesn't change within a small neighbourhood,
// since single-precision arithmetic on the GPU may decide boundary pixels either way.

#include "composition/KyrWarpShader.h"

#include <array>
#include <cmath>

namespace KyrWarpModel {

using Parameters = std::array<double, KyrWarpParameter_Count>;

struct Vec3 {
  double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalized(Vec3 a) { return (1 / std::sqrt(dot(a, a))) * a; }

/// Why a pixel is what it is.
enum class Outcome {
  Sampled,        ///< reads the fisheye frame at (u, v)
  MirrorMissed,   ///< the ray misses the mirror, or meets it behind the lens
  DomeMissed,     ///< the reflected ray meets no dome ahead
  BelowXyCut,     ///< the dome point lies below z = xycut
  BeyondYzCut,    ///< the dome point lies beyond x = yzcut
  BelowRim,       ///< more than 90 degrees from the zenith
  OutsideFrame,   ///< the fisheye coordinate leaves 0 to 1
};

struct Result {
  Outcome outcome;
  double u = 0, v = 0;     ///< fisheye coordinate, when sampled
  double brightness = 1;   ///< back-fading factor, when sampled
  Vec3 dome{0, 0, 0};      ///< the dome point after tilt and flip, when reached
};

/// Rotation about the y axis by `angle` radians, in the warp's sense:
/// (x cos a + z sin a, y, -x sin a + z cos a).
inline Vec3 rotateY(Vec3 p, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

/// The line parameter of the near (far = false) or far intersection of the line
/// origin + t (direction) with the sphere, or nothing (as -1000) when there is none or the
/// direction is degenerate.
inline double intersect(Vec3 origin, Vec3 direction, Vec3 centre, double radius, bool far) {
  double a = dot(direction, direction);
  Vec3 oc = origin - centre;
  double b = 2 * dot(direction, oc);
  double c = dot(oc, oc) - radius * radius;
  double discriminant = b * b - 4 * a * c;
  if (std::fabs(a) < 0.0001 || discriminant < 0)
    return -1000;
  double root = std::sqrt(discriminant);
  return far ? (-b + root) / (2 * a) : (-b - root) / (2 * a);
}

/// The back-fading factor of a dome point's x for the case (1 to 9), else 1; clamped.
inline double backFade(int kind, double x, double radius) {
  static const double edge[] = {1, 0.95, 0.9};
  static const double band[] = {16, 8, 4};
  if (kind < 1 || kind > 9)
    return 1;
  double s = edge[(kind - 1) % 3], d = band[(kind - 1) / 3];
  // Full brightness up to (s - 1/d) radius, black from s radius on.
  double value = (s * radius - x) / (radius / d);
  return std::fmin(1, std::fmax(0, value));
}

/// The warp at the pixel position (x, y) (pixel centres at half-pixel positions, origin at the
/// bottom left) of an image of width × height.
inline Result trace(const Parameters &p, double width, double height, double x, double y) {
  const double pi = 3.14159265358979323846;
  Result result{Outcome::Sampled};
  double tilt = p[KyrWarpParameter_ProjectorTilt] * pi / 180;
  double domeTilt = p[KyrWarpParameter_DomeTilt] * pi / 180;
  double halfWidth = 0.5 / p[KyrWarpParameter_ProjectorThrow];
  double halfHeight = halfWidth * height / width;
  double sx = 2 * x / width - 1, sy = 2 * y / height - 1;

  Vec3 lens{p[KyrWarpParameter_ProjectorPosX], 0, p[KyrWarpParameter_ProjectorPosZ]};
  Vec3 ray{p[KyrWarpParameter_ProjectorDir], sx * halfWidth,
           (sy + p[KyrWarpParameter_ProjectorVOffset]) * halfHeight};
  ray = normalized(rotateY(ray, tilt));

  Vec3 mirror{p[KyrWarpParameter_MirrorPosX], 0, p[KyrWarpParameter_MirrorPosZ]};
  double t = intersect(lens, ray, mirror, p[KyrWarpParameter_MirrorRadius], false);
  if (t < 0)
    return {Outcome::MirrorMissed};
  Vec3 onMirror = lens + t * ray;
  Vec3 normal = normalized(onMirror - mirror);
  Vec3 reflected = ray - (2 * dot(ray, normal)) * normal;

  t = intersect(onMirror, reflected, Vec3{0, 0, 0}, p[KyrWarpParameter_DomeRadius], true);
  if (t < 0)
    return {Outcome::DomeMissed};
  Vec3 dome = rotateY(onMirror + t * reflected, -domeTilt);
  dome.x *= p[KyrWarpParameter_DomeFlip] < 0 ? -1 : 1;
  result.dome = dome;

  if (dome.z < p[KyrWarpParameter_XyCut])
    return {Outcome::BelowXyCut};
  if (dome.x > p[KyrWarpParameter_YzCut])
    return {Outcome::BeyondYzCut};

  double fromZenith = std::atan2(std::hypot(dome.x, dome.y), dome.z);
  double r = fromZenith / (pi / 2);
  if (r > 1)
    return {Outcome::BelowRim};
  double around = std::atan2(dome.x, dome.y);
  result.u = 0.5 + 0.5 * r * std::cos(around);
  result.v = 0.5 + 0.5 * r * std::sin(around);
  if (result.u < 0 || result.v < 0 || result.u > 1 || result.v > 1)
    return {Outcome::OutsideFrame};
  result.brightness = backFade(int(std::lround(p[KyrWarpParameter_BackFade])), dome.x,
                               p[KyrWarpParameter_DomeRadius]);
  return result;
}

}  // namespace KyrWarpModel
