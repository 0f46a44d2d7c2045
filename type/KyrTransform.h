#pragma once
// KyrTransform places a 3D object: it scales, then rotates, then translates. KyrTransform2d
// does the same for a 2D layer. Both are plain values (retain and release do nothing).
//
// Matrices are 16 single-precision floats in column-major order (element 4c + r is row r of
// column c); points are column vectors. Angles are radians everywhere but in summaries.
// Quaternions are (x, y, z, w).
//
// JSON (3D): the string "identity", or {"translation": [x, y, z], then "quaternionRotation":
// [x, y, z, w] or "eulerRotation": [x, y, z] or "target": [x, y, z] with "upDirection":
// [x, y, z], then "scale": [x, y, z] (absent for the target kind)}. Read back, a missing
// member keeps the identity's value (scale 1). JSON (2D): "identity" or {"translation":
// [x, y], "rotation": radians, "scale": [x, y]}.

#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrReal.h"
#include "type/KyrRectangle.h"

#include <cstdint>

struct json_object;

enum KyrTransform_RotationKind : int32_t {
  KyrTransform_RotationKind_Euler = 0,
  KyrTransform_RotationKind_Quaternion = 1,
  KyrTransform_RotationKind_Target = 2,
};

typedef struct {
  KyrPoint3d translation;
  float rotation[9];  ///< 3x3 rotation, column-major, always set by the constructors
  KyrPoint3d scale;
  KyrTransform_RotationKind rotationKind;
  KyrPoint3d euler;        ///< kind euler: angles about x, y, z
  KyrPoint4d quaternion;   ///< kind quaternion: a unit quaternion
  KyrPoint3d target;       ///< kind target: the point the negative z axis points at
  KyrPoint3d upDirection;  ///< kind target
} KyrTransform;

typedef struct {
  KyrPoint2d translation;
  KyrReal rotation;  ///< radians about z; positive turns x towards y
  KyrPoint2d scale;
} KyrTransform2d;

extern const char *KyrTransform__moduleDetails;
extern const char *KyrTransform2d__moduleDetails;

// 3D constructors.

KyrTransform KyrTransform_makeIdentity(void);
KyrTransform KyrTransform_makeEuler(KyrPoint3d translation, KyrPoint3d eulerRadians, KyrPoint3d scale);
/// The quaternion is normalised before it is stored.
KyrTransform KyrTransform_makeQuaternion(KyrPoint3d translation, KyrPoint4d quaternion,
                                         KyrPoint3d scale);
/// At `position`, its negative z axis towards `target`, its y axis towards `upDirection`.
KyrTransform KyrTransform_makeFromTarget(KyrPoint3d position, KyrPoint3d target,
                                         KyrPoint3d upDirection);
/// Translation, rotation (quaternion kind) and scale of a translation × rotation × scale matrix.
KyrTransform KyrTransform_makeFromMatrix4x4(const float *matrix);
KyrTransform KyrTransform_makeFrom2d(KyrTransform2d transform);
/// Applies a first, then b.
KyrTransform KyrTransform_composite(KyrTransform a, KyrTransform b);

// Matrices and points.

void KyrTransform_getMatrix(KyrTransform transform, float *matrix);

/// outMatrix = the product that applies a first, then b (b × a for column vectors).
/// `outMatrix` may not be a or b.
inline void KyrTransform_multiplyMatrices4x4(const float *a, const float *b, float *outMatrix) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      outMatrix[4 * c + r] = a[4 * c + 0] * b[0 + r] + a[4 * c + 1] * b[4 + r] +
                             a[4 * c + 2] * b[8 + r] + a[4 * c + 3] * b[12 + r];
}

/// The point transformed by the matrix, without a perspective divide.
inline KyrPoint3d KyrTransform_transformPoint(const float *m, KyrPoint3d p) {
  return KyrPoint3d{m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                    m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                    m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

/// The inverse of a translation × rotation × scale matrix; a column of length 0 gives 0
/// (not infinity) in its inverse scale.
void KyrTransform_invertMatrix4x4(const float *matrix, float *outMatrix);
KyrPoint3d KyrTransform_transform_KyrPoint3d(KyrPoint3d point, KyrTransform transform);
KyrPoint2d KyrTransform_transform_KyrPoint2d(KyrPoint2d point, KyrTransform transform);
/// The axis-aligned bounds of the rectangle's transformed corners.
KyrRectangle KyrTransform_transformRectangle(const float *matrix, KyrRectangle rectangle);
/// The matrix that shows an image at its pixel size, aligned to the pixel grid, in a viewport
/// whose x runs from -1 to 1 (see the module's source for the steps).
void KyrTransform_getBillboardMatrix(int64_t imageWidth, int64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX,
                                     double translationY, int64_t viewportWidth,
                                     int64_t viewportHeight, double backingScaleFactor,
                                     KyrPoint2d meshFirstPosition, float *outputMatrix);
/// The lengths of columns 0 to 2; elements 12 to 14.
KyrPoint3d KyrTransform_getMatrix4x4Scale(const float *matrix);
KyrPoint3d KyrTransform_getMatrix4x4Translation(const float *matrix);

// Rotations.

KyrPoint3d KyrTransform_getEuler(KyrTransform transform);
KyrPoint4d KyrTransform_getQuaternion(KyrTransform transform);
/// The unit vector the rotation turns (1, 0, 0) into.
KyrPoint3d KyrTransform_getDirection(KyrTransform transform);
KyrTransform2d KyrTransform_get2d(KyrTransform transform);
KyrPoint3d KyrTransform_eulerFromQuaternion(KyrPoint4d quaternion);
KyrPoint4d KyrTransform_quaternionFromEuler(KyrPoint3d euler);
void KyrTransform_rotationMatrixFromEuler(KyrPoint3d euler, float *rotation);
void KyrTransform_rotationMatrixFromQuaternion(KyrPoint4d quaternion, float *rotation);
KyrPoint4d KyrTransform_quaternionFromMatrix(const float *rotation);
/// The quaternion of the matrix whose rows are the three vectors.
KyrPoint4d KyrTransform_quaternionFromBasis(KyrPoint3d b0, KyrPoint3d b1, KyrPoint3d b2);

/// Translation 0, scale 1 and no rotation, each within 1e-5.
bool KyrTransform_isIdentity(KyrTransform transform);

KyrTransform KyrTransform_makeFromJson(struct json_object *js);
struct json_object *KyrTransform_getJson(KyrTransform transform);
char *KyrTransform_getSummary(KyrTransform transform);
char *KyrTransform_getString(KyrTransform transform);
inline void KyrTransform_retain(KyrTransform) {}
inline void KyrTransform_release(KyrTransform) {}

// 2D.

KyrTransform2d KyrTransform2d_make(KyrPoint2d translation, KyrReal rotation, KyrPoint2d scale);
KyrTransform2d KyrTransform2d_makeIdentity(void);
KyrPoint2d KyrTransform2d_transform_KyrPoint2d(KyrPoint2d point, KyrTransform2d transform);
/// The 3D point keeps its z.
KyrPoint3d KyrTransform2d_transform_KyrPoint3d(KyrPoint3d point, KyrTransform2d transform);
bool KyrTransform2d_isIdentity(KyrTransform2d transform);
KyrTransform2d KyrTransform2d_makeFromJson(struct json_object *js);
struct json_object *KyrTransform2d_getJson(KyrTransform2d transform);
char *KyrTransform2d_getSummary(KyrTransform2d transform);
char *KyrTransform2d_getString(KyrTransform2d transform);
inline void KyrTransform2d_retain(KyrTransform2d) {}
inline void KyrTransform2d_release(KyrTransform2d) {}
