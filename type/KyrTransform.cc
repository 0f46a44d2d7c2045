// 3D and 2D transforms: constructors, matrix arithmetic, rotations, JSON and summaries.
// Trigonometry and rotation conversions run in double precision and are stored as floats.

#include "type/KyrTransform.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Builds 3D and 2D transforms as plain values and turns them into 4x4 matrices, moved points, JSON
// and summary text. Each 3D constructor stores the rotation twice: as a 3x3 matrix, which the
// matrix and point functions read, and as angles, a quaternion or a target, which queries, JSON
// and summaries pick by rotation kind. Code that changes one form must change the other too. The
// 2D type moves points by way of an equivalent 3D transform.
const char *KyrTransform__moduleDetails =
    "{\"title\":\"3D Transform\","
    "\"description\":\"A 3D transformation (scale, rotation, translation).\","
    "\"keywords\":[\"matrix\",\"rotation\",\"scale\",\"translation\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrPoint3d\",\"KyrPoint4d\",\"KyrReal\",\"KyrText\"]}";
const char *KyrTransform2d__moduleDetails =
    "{\"title\":\"2D Transform\","
    "\"description\":\"A 2D transformation (scale, rotation, translation).\","
    "\"keywords\":[\"matrix\",\"rotation\",\"scale\",\"translation\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrPoint2d\",\"KyrReal\",\"KyrText\"]}";

namespace {

// The tolerance of the identity tests: 1e-5 in single precision, compared in double.
const double identityTolerance = double(1e-5f);

// For a translation × rotation × scale matrix this is the scale along that axis, as a rotation's
// columns have length 1: (0, 2, 0) gives 2.
float columnLength(const float *m, int column) {
  const float *c = m + 4 * column;
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// A NaN is near nothing, and a difference of exactly the tolerance is not near either.
bool near(double value, double expected) {
  return std::fabs(value - expected) < identityTolerance;
}

bool isRotationIdentity(const float *r) {
  for (int i = 0; i < 9; ++i)
    if (!near(r[i], (i % 4 == 0) ? 1. : 0.))
      return false;
  return true;
}

// JSON helpers.

double cleared(double value) {
  // Magnitudes below 2 to the power -23 become 0, which keeps rounding residue such as 4e-8 out of
  // the JSON.
  return std::fabs(value) < 1.1920928955078125e-7 ? 0. : value;
}

// The caller owns the array until it adds it to an object, which takes it over.
json_object *array3(KyrPoint3d p, bool clear) {
  json_object *a = json_object_new_array();
  for (double v : {double(p.x), double(p.y), double(p.z)})
    json_object_array_add(a, json_object_new_double(clear ? cleared(v) : v));
  return a;
}

json_object *array4(KyrPoint4d p) {
  json_object *a = json_object_new_array();
  for (double v : {double(p.x), double(p.y), double(p.z), double(p.w)})
    json_object_array_add(a, json_object_new_double(cleared(v)));
  return a;
}

json_object *array2(KyrPoint2d p) {
  json_object *a = json_object_new_array();
  json_object_array_add(a, json_object_new_double(p.x));
  json_object_array_add(a, json_object_new_double(p.y));
  return a;
}

// The numbers of an array member (missing elements 0), or false when the member is absent.
bool readNumbers(json_object *js, const char *key, float *values, size_t count) {
  json_object *member = nullptr;
  if (!json_object_object_get_ex(js, key, &member))
    return false;
  // A member that is present but not an array counts as length 0: all values become 0 and the
  // result is still true, so the caller's default is replaced.
  bool isArray = json_object_get_type(member) == json_type_array;
  size_t length = isArray ? json_object_array_length(member) : 0;
  for (size_t i = 0; i < count; ++i)
    values[i] = i < length ? float(json_object_get_double(json_object_array_get_idx(member, i))) : 0.f;
  return true;
}

// Leaves *point untouched when the member is absent, so callers can set a default first and ignore
// the result.
bool readPoint3(json_object *js, const char *key, KyrPoint3d *point) {
  float v[3];
  if (!readNumbers(js, key, v, 3))
    return false;
  *point = KyrPoint3d{v[0], v[1], v[2]};
  return true;
}

bool readPoint2(json_object *js, const char *key, KyrPoint2d *point) {
  float v[2];
  if (!readNumbers(js, key, v, 2))
    return false;
  *point = KyrPoint2d{v[0], v[1]};
  return true;
}

}  // namespace

// Rotations.

void KyrTransform_rotationMatrixFromEuler(KyrPoint3d euler, float *r) {
  // The matrix is Rz · Ry · Rx: a point turns about x first, then y, then z.
  // KyrTransform_quaternionFromEuler uses the same order, and the two must agree. Angles (0, 0,
  // π/2) give r[0] = 0, r[1] = 1 and r[3] = -1, so the x axis turns into y.
  double cx = std::cos(double(euler.x)), sx = std::sin(double(euler.x));
  double cy = std::cos(double(euler.y)), sy = std::sin(double(euler.y));
  double cz = std::cos(double(euler.z)), sz = std::sin(double(euler.z));
  r[0] = float(cy * cz);
  r[1] = float(cy * sz);
  r[2] = float(-sy);
  r[3] = float(sy * sx * cz - cx * sz);
  r[4] = float(sy * sx * sz + cx * cz);
  r[5] = float(sx * cy);
  r[6] = float(sx * sz + sy * cx * cz);
  r[7] = float(sy * cx * sz - sx * cz);
  r[8] = float(cx * cy);
}

void KyrTransform_rotationMatrixFromQuaternion(KyrPoint4d q, float *r) {
  // Gives a rotation for unit quaternions only; KyrTransform_makeQuaternion normalises before it
  // calls this. (0, 0, 0.7071, 0.7071) gives r[0] = 1 - 2 · 0.5 = 0 and r[1] = 2 · 0.5 = 1, a
  // quarter turn about z.
  double x = q.x, y = q.y, z = q.z, w = q.w;
  r[0] = float(1 - 2 * (y * y + z * z));
  r[1] = float(2 * (x * y + z * w));
  r[2] = float(2 * (x * z - y * w));
  r[3] = float(2 * (x * y - z * w));
  r[4] = float(1 - 2 * (x * x + z * z));
  r[5] = float(2 * (y * z + x * w));
  r[6] = float(2 * (x * z + y * w));
  r[7] = float(2 * (y * z - x * w));
  r[8] = float(1 - 2 * (x * x + y * y));
}

KyrPoint4d KyrTransform_quaternionFromEuler(KyrPoint3d euler) {
  // A quaternion holds half angles. The four sums below are the z, y and x quaternions multiplied
  // out. Angles (0, 0, π/2) give cz = sz = 0.7071 and the result (0, 0, 0.7071, 0.7071).
  double cx = std::cos(euler.x / 2.), sx = std::sin(euler.x / 2.);
  double cy = std::cos(euler.y / 2.), sy = std::sin(euler.y / 2.);
  double cz = std::cos(euler.z / 2.), sz = std::sin(euler.z / 2.);
  double x = sx * cy * cz - cx * sy * sz;
  double y = cx * sy * cz + sx * cy * sz;
  double z = cx * cy * sz - sx * sy * cz;
  double w = cx * cy * cz + sx * sy * sz;
  double length = std::sqrt(x * x + y * y + z * z + w * w);
  return KyrPoint4d{float(x / length), float(y / length), float(z / length), float(w / length)};
}

KyrPoint3d KyrTransform_eulerFromQuaternion(KyrPoint4d q) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  // The sine of the y angle. Rounding can take it just past 1, where asin would give NaN, hence
  // the clamp.
  double sinePitch = std::clamp(2 * (w * y - x * z), -1., 1.);
  // asin keeps y between -π/2 and π/2, so angles that went through a quaternion can differ from
  // those first given and still mean the same rotation: (0, π, 0) comes back as half turns about x
  // and z with y at 0.
  return KyrPoint3d{float(std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y))),
                    float(std::asin(sinePitch)),
                    float(std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)))};
}

// The diagonal decides which component to solve for, so that t, four times that component's
// square, is at least 1 and the division below never nears 0. The other three come from sums or
// differences of mirrored off-diagonal elements. The input must be a pure rotation, with any scale
// divided out.
KyrPoint4d KyrTransform_quaternionFromMatrix(const float *r) {
  double t;
  double q[4];
  if (r[8] < 0) {
    if (r[0] > r[4]) {
      // Solves for x. A half turn about x has the diagonal 1, -1, -1, so t = 4 and the result is
      // (1, 0, 0, 0); its w is 0 and could not serve as divisor.
      t = 1. + r[0] - r[4] - r[8];
      q[0] = t, q[1] = double(r[1]) + r[3], q[2] = double(r[6]) + r[2], q[3] = double(r[5]) - r[7];
    } else {
      t = 1. - r[0] + r[4] - r[8];
      q[0] = double(r[1]) + r[3], q[1] = t, q[2] = double(r[5]) + r[7], q[3] = double(r[6]) - r[2];
    }
  } else {
    if (r[0] < -r[4]) {
      t = 1. - r[0] - r[4] + r[8];
      q[0] = double(r[6]) + r[2], q[1] = double(r[5]) + r[7], q[2] = t, q[3] = double(r[1]) - r[3];
    } else {
      // Solves for w. The identity lands here: t = 4, q = (0, 0, 0, 4), and the factor 0.5 / 2 =
      // 0.25 gives (0, 0, 0, 1).
      t = 1. + r[0] + r[4] + r[8];
      q[0] = double(r[5]) - r[7], q[1] = double(r[6]) - r[2], q[2] = double(r[1]) - r[3], q[3] = t;
    }
  }
  double factor = 0.5 / std::sqrt(t);
  return KyrPoint4d{float(q[0] * factor), float(q[1] * factor), float(q[2] * factor),
                    float(q[3] * factor)};
}

KyrPoint4d KyrTransform_quaternionFromBasis(KyrPoint3d b0, KyrPoint3d b1, KyrPoint3d b2) {
  // Solves for w alone and divides by it, so the basis must not be a half turn, whose diagonal
  // sums to -1 and whose w is 0. KyrTransform_quaternionFromMatrix covers that case.
  double w = std::sqrt(1. + b0.x + b1.y + b2.z) / 2.;
  double w4 = 4. * w;
  return KyrPoint4d{float((b2.y - b1.z) / w4), float((b0.z - b2.x) / w4),
                    float((b1.x - b0.y) / w4), float(w)};
}

// Constructors.

KyrTransform KyrTransform_makeIdentity(void) {
  KyrTransform t{};
  t.scale = KyrPoint3d{1, 1, 1};
  t.rotationKind = KyrTransform_RotationKind_Euler;
  // Needed besides the zero angles, because KyrTransform_getMatrix reads this matrix and not the
  // angles.
  t.rotation[0] = t.rotation[4] = t.rotation[8] = 1;
  return t;
}

KyrTransform KyrTransform_makeEuler(KyrPoint3d translation, KyrPoint3d eulerRadians, KyrPoint3d scale) {
  KyrTransform t{};
  t.translation = translation;
  t.scale = scale;
  t.rotationKind = KyrTransform_RotationKind_Euler;
  t.euler = eulerRadians;
  KyrTransform_rotationMatrixFromEuler(eulerRadians, t.rotation);
  return t;
}

KyrTransform KyrTransform_makeQuaternion(KyrPoint3d translation, KyrPoint4d quaternion,
                                         KyrPoint3d scale) {
  KyrTransform t{};
  t.translation = translation;
  t.scale = scale;
  t.rotationKind = KyrTransform_RotationKind_Quaternion;
  // The quaternion must not be all zeros, since it is divided by this length. (0, 0, 2, 2) has the
  // length 2.828 and is stored as (0, 0, 0.7071, 0.7071).
  double length = std::sqrt(double(quaternion.x) * quaternion.x + double(quaternion.y) * quaternion.y +
                            double(quaternion.z) * quaternion.z + double(quaternion.w) * quaternion.w);
  t.quaternion = KyrPoint4d{float(quaternion.x / length), float(quaternion.y / length),
                            float(quaternion.z / length), float(quaternion.w / length)};
  KyrTransform_rotationMatrixFromQuaternion(t.quaternion, t.rotation);
  return t;
}

KyrTransform KyrTransform_makeFromTarget(KyrPoint3d position, KyrPoint3d target,
                                         KyrPoint3d upDirection) {
  KyrTransform t{};
  t.translation = position;
  t.scale = KyrPoint3d{1, 1, 1};
  t.rotationKind = KyrTransform_RotationKind_Target;
  t.target = target;
  t.upDirection = upDirection;
  // Points from the target back to the position, because the negative z axis is the one that looks
  // at the target. The two points must differ.
  KyrPoint3d forward = KyrPoint3d_normalize(KyrPoint3d_subtract(position, target));
  // The up direction need not be perpendicular to the view, just not parallel to it: side is made
  // perpendicular to both, then up is rebuilt from forward and side. Position (0, 0, 5), target
  // (0, 0, 0) and up (0, 1, 0) give the axes x, y and z themselves, so no rotation.
  KyrPoint3d side = KyrPoint3d_normalize(KyrPoint3d_crossProduct(upDirection, forward));
  KyrPoint3d up = KyrPoint3d_crossProduct(forward, side);
  const KyrPoint3d columns[3] = {side, up, forward};
  for (int c = 0; c < 3; ++c) {
    t.rotation[3 * c + 0] = columns[c].x;
    t.rotation[3 * c + 1] = columns[c].y;
    t.rotation[3 * c + 2] = columns[c].z;
  }
  return t;
}

KyrTransform KyrTransform_makeFromMatrix4x4(const float *m) {
  KyrTransform t{};
  // Scale comes out first, because the quaternion conversion needs columns of length 1. Each of
  // the three columns must be longer than 0. A column (0, 2, 0) gives scale 2 and rotation column
  // (0, 1, 0).
  t.scale = KyrTransform_getMatrix4x4Scale(m);
  const float scale[3] = {t.scale.x, t.scale.y, t.scale.z};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      t.rotation[3 * c + r] = m[4 * c + r] / scale[c];
  t.translation = KyrTransform_getMatrix4x4Translation(m);
  t.rotationKind = KyrTransform_RotationKind_Quaternion;
  t.quaternion = KyrTransform_quaternionFromMatrix(t.rotation);
  return t;
}

KyrTransform KyrTransform_makeFrom2d(KyrTransform2d transform) {
  return KyrTransform_makeEuler(KyrPoint3d{transform.translation.x, transform.translation.y, 0},
                                KyrPoint3d{0, 0, float(transform.rotation)},
                                KyrPoint3d{transform.scale.x, transform.scale.y, 1});
}

// The result is of the quaternion kind whatever a and b were; their Euler angles or targets are
// not carried over.
KyrTransform KyrTransform_composite(KyrTransform a, KyrTransform b) {
  float ma[16], mb[16], product[16];
  KyrTransform_getMatrix(a, ma);
  KyrTransform_getMatrix(b, mb);
  KyrTransform_multiplyMatrices4x4(ma, mb, product);
  return KyrTransform_makeFromMatrix4x4(product);
}

// Matrices.

void KyrTransform_getMatrix(KyrTransform t, float *m) {
  // Multiplying column c by scale[c] makes the scale act before the rotation, along the object's
  // own axes. The stored 3x3 matrix serves all three rotation kinds alike.
  const float scale[3] = {t.scale.x, t.scale.y, t.scale.z};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r)
      m[4 * c + r] = t.rotation[3 * c + r] * scale[c];
    // KyrTransform_transformPoint takes the bottom row (0, 0, 0, 1) for granted and never reads
    // it.
    m[4 * c + 3] = 0;
  }
  m[12] = t.translation.x;
  m[13] = t.translation.y;
  m[14] = t.translation.z;
  m[15] = 1;
}

void KyrTransform_invertMatrix4x4(const float *m, float *out) {
  float inverseTranslation[16];
  KyrTransform_getMatrix(KyrTransform_makeEuler(KyrPoint3d{-m[12], -m[13], -m[14]},
                                                KyrPoint3d{0, 0, 0}, KyrPoint3d{1, 1, 1}),
                         inverseTranslation);
  float transposed[16] = {};
  // Transposing a rotation inverts it. The translation stays out of the swap, as it has its own
  // matrix above.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      transposed[4 * c + r] = m[4 * r + c];
  transposed[15] = 1;
  float inverseScale[3];
  for (int c = 0; c < 3; ++c) {
    float s = 1.f / columnLength(m, c);
    // A column of length 0 gives infinity, which would spread as NaN through the products.
    inverseScale[c] = std::isfinite(s) ? s : 0.f;
  }
  float scaleMatrix[16];
  KyrTransform_getMatrix(KyrTransform_makeEuler(KyrPoint3d{0, 0, 0}, KyrPoint3d{0, 0, 0},
                                                KyrPoint3d{inverseScale[0], inverseScale[1],
                                                           inverseScale[2]}),
                         scaleMatrix);
  // The transposed block still carries the scale once: take it out twice.
  float a[16], b[16];
  // Products apply their left argument first: undo the translation, then the rotation, then
  // correct the scale. With scale 2 the transposed block multiplies by 2, and 2 · 1/2 · 1/2 = 1/2
  // is the inverse.
  KyrTransform_multiplyMatrices4x4(inverseTranslation, transposed, a);
  KyrTransform_multiplyMatrices4x4(a, scaleMatrix, b);
  // `out` is written after the last read of `m`, so the two may be the same array.
  KyrTransform_multiplyMatrices4x4(b, scaleMatrix, out);
}

KyrPoint3d KyrTransform_transform_KyrPoint3d(KyrPoint3d point, KyrTransform transform) {
  // The matrix is built anew for each point. For many points, call KyrTransform_getMatrix once and
  // KyrTransform_transformPoint on each.
  float m[16];
  KyrTransform_getMatrix(transform, m);
  return KyrTransform_transformPoint(m, point);
}

KyrPoint2d KyrTransform_transform_KyrPoint2d(KyrPoint2d point, KyrTransform transform) {
  KyrPoint3d p = KyrTransform_transform_KyrPoint3d(KyrPoint3d{point.x, point.y, 0}, transform);
  return KyrPoint2d{p.x, p.y};
}

KyrRectangle KyrTransform_transformRectangle(const float *matrix, KyrRectangle rectangle) {
  float halfWidth = rectangle.size.x / 2, halfHeight = rectangle.size.y / 2;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  // A rotation can make any corner the outermost, so all four are tried. A 2 × 2 square at the
  // origin turned by 45° has corners at ±1.414 on the axes and gives bounds 2.83 wide and high.
  for (float dx : {-halfWidth, halfWidth})
    for (float dy : {-halfHeight, halfHeight}) {
      KyrPoint3d p = KyrTransform_transformPoint(
          matrix, KyrPoint3d{rectangle.center.x + dx, rectangle.center.y + dy, 0});
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  return KyrRectangle{{(minX + maxX) / 2, (minY + maxY) / 2}, {maxX - minX, maxY - minY}};
}

// Finds the image size in viewport pixels, scales, snaps the position down to a whole pixel, then
// adds half-pixel corrections. y is divided by the viewport width just as x is, so a pixel
// measures 2 / viewportWidth on both axes.
void KyrTransform_getBillboardMatrix(int64_t imageWidth, int64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX,
                                     double translationY, int64_t viewportWidth,
                                     int64_t viewportHeight, double backingScaleFactor,
                                     KyrPoint2d meshFirstPosition, float *m) {
  // With the physical size preserved, a 200-pixel image of scale factor 2 on a backing scale of 1
  // gets s = 0.5 and covers 100 pixels. Otherwise one image pixel covers one viewport pixel.
  double s = preservePhysicalSize ? backingScaleFactor / imageScaleFactor : 1.;
  int64_t width = int64_t(double(imageWidth) * s);
  int64_t height = int64_t(double(imageHeight) * s);
  for (int i = 0; i < 16; ++i)
    m[i] = (i % 5 == 0) ? 1.f : 0.f;
  // There is no pixel size to divide by, so the image shrinks to nothing in x and y and keeps its
  // position unsnapped.
  if (viewportWidth <= 0) {
    m[0] = m[5] = 0;
    m[12] = float(translationX);
    m[13] = float(translationY);
    return;
  }
  // Half a pixel, as the viewport spans 2 units: at a width of 800 a pixel is 0.0025 and this is
  // 0.00125.
  double pixel = 1. / double(viewportWidth);
  m[0] = float(2. * double(width) / double(viewportWidth));
  m[5] = float(height) * m[0] / float(width);
  // Converts to pixels from the left edge, rounds down and converts back. Width 800 and
  // translationX 0.001 give 800 · 1.001 / 2 = 400.4, then 400, then 400 / 800 · 2 - 1 = 0.
  m[12] = float(std::floor(double(viewportWidth) * (translationX + 1.) / 2.) / double(viewportWidth) * 2. - 1.);
  m[13] = float(std::floor(double(viewportWidth) * (translationY + 1.) / 2.) / double(viewportWidth) * 2. - 1.);
  // A quad centred on the origin with an odd pixel count needs half a pixel to land on the grid.
  if (KyrReal_areEqual(meshFirstPosition.x, -0.5) && width % 2)
    m[12] += float(pixel);
  // y is corrected in the negative direction and x in the positive one, here and for the viewport
  // below. Where both corrections apply to an axis they add up to one whole pixel.
  if (KyrReal_areEqual(meshFirstPosition.y, -0.5) && height % 2)
    m[13] -= float(pixel);
  // An odd viewport has its centre inside a pixel: width moves x, height moves y.
  if (viewportWidth % 2)
    m[12] += float(pixel);
  if (viewportHeight % 2)
    m[13] -= float(pixel);
}

KyrPoint3d KyrTransform_getMatrix4x4Scale(const float *matrix) {
  // Lengths carry no sign, so an axis mirrored with scale -2 is reported as 2.
  return KyrPoint3d{columnLength(matrix, 0), columnLength(matrix, 1), columnLength(matrix, 2)};
}

KyrPoint3d KyrTransform_getMatrix4x4Translation(const float *matrix) {
  return KyrPoint3d{matrix[12], matrix[13], matrix[14]};
}

// Queries.

KyrPoint3d KyrTransform_getEuler(KyrTransform t) {
  switch (t.rotationKind) {
    case KyrTransform_RotationKind_Euler: return t.euler;
    case KyrTransform_RotationKind_Quaternion: return KyrTransform_eulerFromQuaternion(t.quaternion);
    // The target kind stores neither angles nor a quaternion, so its matrix is converted in two
    // steps.
    default: return KyrTransform_eulerFromQuaternion(KyrTransform_quaternionFromMatrix(t.rotation));
  }
}

KyrPoint4d KyrTransform_getQuaternion(KyrTransform t) {
  switch (t.rotationKind) {
    case KyrTransform_RotationKind_Quaternion: return t.quaternion;
    case KyrTransform_RotationKind_Euler: return KyrTransform_quaternionFromEuler(t.euler);
    default: return KyrTransform_quaternionFromMatrix(t.rotation);
  }
}

KyrPoint3d KyrTransform_getDirection(KyrTransform t) {
  // The rotation's first column: what it turns the x axis into.
  float r[9];
  switch (t.rotationKind) {
    case KyrTransform_RotationKind_Euler: KyrTransform_rotationMatrixFromEuler(t.euler, r); break;
    case KyrTransform_RotationKind_Quaternion: KyrTransform_rotationMatrixFromQuaternion(t.quaternion, r); break;
    default: memcpy(r, t.rotation, sizeof r);
  }
  return KyrPoint3d{r[0], r[1], r[2]};
}

KyrTransform2d KyrTransform_get2d(KyrTransform t) {
  // Undoes KyrTransform_makeFrom2d. Depth, z scale and the angles about x and y are dropped.
  return KyrTransform2d{{t.translation.x, t.translation.y}, KyrTransform_getEuler(t).z,
                        {t.scale.x, t.scale.y}};
}

bool KyrTransform_isIdentity(KyrTransform t) {
  if (!near(t.translation.x, 0) || !near(t.translation.y, 0) || !near(t.translation.z, 0))
    return false;
  if (!near(t.scale.x, 1) || !near(t.scale.y, 1) || !near(t.scale.z, 1))
    return false;
  switch (t.rotationKind) {
    case KyrTransform_RotationKind_Euler:
      // Angles are compared as stored: a full turn of 2π is not the identity here, although it
      // moves nothing.
      return near(t.euler.x, 0) && near(t.euler.y, 0) && near(t.euler.z, 0);
    case KyrTransform_RotationKind_Quaternion:
      // q and -q are the same rotation, so w may be 1 or -1.
      return near(t.quaternion.x, 0) && near(t.quaternion.y, 0) && near(t.quaternion.z, 0) &&
             (near(t.quaternion.w, 1) || near(t.quaternion.w, -1));
    case KyrTransform_RotationKind_Target:
      // Only a target that leaves the axes where they are: the rotation itself must be none.
      return isRotationIdentity(t.rotation);
  }
  return false;
}

// JSON and text.

json_object *KyrTransform_getJson(KyrTransform t) {
  // The string replaces the identity of whatever kind, and KyrTransform_makeFromJson reads it back
  // as the Euler kind.
  if (KyrTransform_isIdentity(t))
    return json_object_new_string("identity");
  json_object *js = json_object_new_object();
  json_object_object_add(js, "translation", array3(t.translation, true));
  switch (t.rotationKind) {
    case KyrTransform_RotationKind_Quaternion:
      json_object_object_add(js, "quaternionRotation", array4(t.quaternion));
      break;
    case KyrTransform_RotationKind_Target:
      json_object_object_add(js, "target", array3(t.target, true));
      json_object_object_add(js, "upDirection", array3(t.upDirection, true));
      // No scale is written, because the reader rebuilds this kind with
      // KyrTransform_makeFromTarget, which sets it to 1.
      return js;
    default:
      json_object_object_add(js, "eulerRotation", array3(t.euler, true));
  }
  json_object_object_add(js, "scale", array3(t.scale, true));
  return js;
}

KyrTransform KyrTransform_makeFromJson(json_object *js) {
  if (json_object_get_type(js) != json_type_object)
    return KyrTransform_makeIdentity();
  KyrPoint3d target;
  // A target wins over the other rotations, and a "scale" beside it is not read.
  if (readPoint3(js, "target", &target)) {
    KyrPoint3d position{0, 0, 0}, up{0, 1, 0};
    readPoint3(js, "translation", &position);
    readPoint3(js, "upDirection", &up);
    return KyrTransform_makeFromTarget(position, target, up);
  }
  // A rotation alone keeps the identity's scale: a missing "scale" means 1, not 0.
  KyrTransform t = KyrTransform_makeIdentity();
  const KyrPoint3d zero{0, 0, 0}, one{1, 1, 1};
  float q[4];
  KyrPoint3d euler;
  if (readNumbers(js, "quaternionRotation", q, 4))
    t = KyrTransform_makeQuaternion(zero, KyrPoint4d{q[0], q[1], q[2], q[3]}, one);
  else if (readPoint3(js, "eulerRotation", &euler))
    t = KyrTransform_makeEuler(zero, euler, one);
  // Must follow the constructor calls, which replace the whole of t. Writing the fields directly
  // is enough, since the stored rotation matrix contains neither translation nor scale.
  readPoint3(js, "translation", &t.translation);
  readPoint3(js, "scale", &t.scale);
  return t;
}

// The caller frees the returned text; the fixed text goes through strdup so that it can be freed
// as well.
char *KyrTransform_getSummary(KyrTransform t) {
  if (KyrTransform_isIdentity(t))
    return strdup("Identity transform (no change)");
  if (t.rotationKind == KyrTransform_RotationKind_Target)
    return KyrText_format(
        "<div>Position (%g, %g, %g)</div>\n<div>Target (%g, %g, %g)</div>\n<div>Up (%g, %g, %g)</div>",
        t.translation.x, t.translation.y, t.translation.z, t.target.x, t.target.y, t.target.z,
        t.upDirection.x, t.upDirection.y, t.upDirection.z);
  char *rotation;
  if (t.rotationKind == KyrTransform_RotationKind_Quaternion) {
    rotation = KyrText_format("(%g, %g, %g, %g) Quaternion", t.quaternion.x, t.quaternion.y,
                              t.quaternion.z, t.quaternion.w);
  } else {
    const float degrees = 57.29578f;
    rotation = KyrText_format("(%g°, %g°, %g°) Euler", double(t.euler.x * degrees),
                              double(t.euler.y * degrees), double(t.euler.z * degrees));
  }
  char *summary = KyrText_format(
      "<div>Translation (%g, %g, %g)</div>\n<div>Rotation %s</div>\n<div>Scale (%g, %g, %g)</div>",
      t.translation.x, t.translation.y, t.translation.z, rotation, t.scale.x, t.scale.y, t.scale.z);
  free(rotation);
  return summary;
}

char *KyrTransform_getString(KyrTransform t) {
  return KyrJsonText_take(KyrTransform_getJson(t));
}

// 2D.

KyrTransform2d KyrTransform2d_make(KyrPoint2d translation, KyrReal rotation, KyrPoint2d scale) {
  return KyrTransform2d{translation, rotation, scale};
}

KyrTransform2d KyrTransform2d_makeIdentity(void) {
  return KyrTransform2d_make(KyrPoint2d{0, 0}, 0, KyrPoint2d{1, 1});
}

KyrPoint2d KyrTransform2d_transform_KyrPoint2d(KyrPoint2d point, KyrTransform2d transform) {
  // Sharing the 3D path keeps the order of steps the same. Point (1, 0) with scale (2, 2),
  // rotation π/2 and translation (5, 0) becomes (2, 0), then (0, 2), then (5, 2).
  return KyrTransform_transform_KyrPoint2d(point, KyrTransform_makeFrom2d(transform));
}

KyrPoint3d KyrTransform2d_transform_KyrPoint3d(KyrPoint3d point, KyrTransform2d transform) {
  KyrPoint3d p = KyrTransform_transform_KyrPoint3d(point, KyrTransform_makeFrom2d(transform));
  // z is taken from the input, so rounding in the matrix product cannot touch it.
  return KyrPoint3d{p.x, p.y, point.z};
}

bool KyrTransform2d_isIdentity(KyrTransform2d t) {
  return near(t.translation.x, 0) && near(t.translation.y, 0) && near(t.scale.x, 1) &&
         near(t.scale.y, 1) && near(t.rotation, 0);
}

json_object *KyrTransform2d_getJson(KyrTransform2d t) {
  if (KyrTransform2d_isIdentity(t))
    return json_object_new_string("identity");
  json_object *js = json_object_new_object();
  json_object_object_add(js, "translation", array2(t.translation));
  json_object_object_add(js, "rotation", json_object_new_double(t.rotation));
  json_object_object_add(js, "scale", array2(t.scale));
  return js;
}

KyrTransform2d KyrTransform2d_makeFromJson(json_object *js) {
  // Starting from the identity gives missing members their defaults: {"rotation": 1} alone keeps
  // translation 0 and scale 1.
  KyrTransform2d t = KyrTransform2d_makeIdentity();
  if (json_object_get_type(js) != json_type_object)
    return t;
  json_object *rotation = nullptr;
  if (json_object_object_get_ex(js, "rotation", &rotation))
    t.rotation = json_object_get_double(rotation);
  readPoint2(js, "translation", &t.translation);
  readPoint2(js, "scale", &t.scale);
  return t;
}

char *KyrTransform2d_getSummary(KyrTransform2d t) {
  if (KyrTransform2d_isIdentity(t))
    return strdup("identity transform (no change)");
  return KyrText_format(
      "<div>translation (%g, %g)</div>\n<div>rotation %g°</div>\n<div>scale (%g, %g)</div>",
      t.translation.x, t.translation.y, 180. * t.rotation / 3.141592653589793, t.scale.x,
      t.scale.y);
}

char *KyrTransform2d_getString(KyrTransform2d t) {
  return KyrJsonText_take(KyrTransform2d_getJson(t));
}
