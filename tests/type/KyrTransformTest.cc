/*
 * Checks 3D and 2D transforms by applying them to points, turning them into matrices and back, and
 * passing them through JSON and readable summaries. Many tests are tables of cases, and a trace
 * with the case's name tells which row failed. Results are compared within small tolerances, since
 * single-precision sines and cosines are seldom exact. Rotations come in three kinds (Euler
 * angles, quaternion and target), and several tests compare matrices or moved points because one
 * rotation can be stored in more than one way. The tests share only constants and small helpers,
 * so they can run in any order.
 */
#include "type/KyrTransform.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Copies the heap string and frees it, so the pointer is used up by the call. Null becomes
// "(null)" and fails a comparison instead of crashing.
std::string text(char *heap) {
  std::string s = heap ? heap : "(null)";
  free(heap);
  return s;
}

// The parsed object is released as soon as the transform is built. Text that isn't valid JSON
// parses to null, which the reader turns into the identity, so a typing error in a test's JSON
// shows up as an unchanged transform.
KyrTransform fromJson(const char *jsonText) {
  json_object *js = json_tokener_parse(jsonText);
  KyrTransform t = KyrTransform_makeFromJson(js);
  json_object_put(js);
  return t;
}

void expectPoint(KyrPoint3d actual, KyrPoint3d expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Both arrays must hold 16 floats. The layout is column by column, with the translation in
// elements 12 to 14.
void expectMatrix(const float *actual, const float *expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// As a float this is not exactly a quarter turn, so its cosine is a tiny number and not 0.
// Comparisons that use it need a tolerance.
const float quarter = float(M_PI / 2);

// The cases are picked so that a wrong order gives a visibly different point. With scale (2, 3,
// 1), the point (1, 1, 0) becomes (2, 3, 0) and then turns to (-3, 2, 0); rotating first would
// give (-2, 3, 0). Likewise (0, 1, 0) turned about x and then z ends at (0, 0, 1), but z first
// would end at (-1, 0, 0). The 2D case leaves z at 5.
TEST(KyrTransform, TransformsPointsScaleThenRotateThenTranslate) {
  struct Case {
    const char *what;
    KyrTransform transform;
    KyrPoint3d point, expected;
  };
  const Case cases[] = {
      {"identity", KyrTransform_makeIdentity(), {1, 2, 3}, {1, 2, 3}},
      {"translation", KyrTransform_makeEuler({1, -2, 3}, {0, 0, 0}, {1, 1, 1}), {1, 1, 1}, {2, -1, 4}},
      {"quarter turn about z", KyrTransform_makeEuler({0, 0, 0}, {0, 0, quarter}, {1, 1, 1}), {1, 0, 0}, {0, 1, 0}},
      {"quarter turn about x", KyrTransform_makeEuler({0, 0, 0}, {quarter, 0, 0}, {1, 1, 1}), {0, 1, 0}, {0, 0, 1}},
      {"quarter turn about y", KyrTransform_makeEuler({0, 0, 0}, {0, quarter, 0}, {1, 1, 1}), {0, 0, 1}, {1, 0, 0}},
      {"x first, then z", KyrTransform_makeEuler({0, 0, 0}, {quarter, 0, quarter}, {1, 1, 1}), {0, 1, 0}, {0, 0, 1}},
      {"scale before rotation", KyrTransform_makeEuler({0, 0, 0}, {0, 0, quarter}, {2, 3, 1}), {1, 1, 0}, {-3, 2, 0}},
      {"all three", KyrTransform_makeEuler({10, 0, 0}, {0, 0, quarter}, {2, 2, 2}), {1, 0, 0}, {10, 2, 0}},
      {"quaternion, normalised", KyrTransform_makeQuaternion({0, 0, 0}, {0, 0, 2, 2}, {1, 1, 1}), {1, 0, 0}, {0, 1, 0}},
      {"from 2D", KyrTransform_makeFrom2d(KyrTransform2d_make({1, 2}, M_PI, {2, 1})), {1, 1, 5}, {-1, 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expectPoint(KyrTransform_transform_KyrPoint3d(c.point, c.transform), c.expected);
  }
}

// The input has length √8, about 2.83, so each 2 becomes 0.707. That is a quarter turn about z.
TEST(KyrTransform, QuaternionsAreStoredNormalised) {
  KyrTransform t = KyrTransform_makeQuaternion({0, 0, 0}, {0, 0, 2, 2}, {1, 1, 1});
  EXPECT_NEAR(t.quaternion.z, std::sqrt(.5), 1e-6);
  EXPECT_NEAR(t.quaternion.w, std::sqrt(.5), 1e-6);
}

TEST(KyrTransform, EulerAndQuaternionConvertBothWays) {
  // The middle angles stay inside a quarter turn either way, because beyond that the same rotation
  // has another set of Euler angles and the original one would not come back. The last entry, 1.5,
  // is close to that limit, where the other two angles become hard to tell apart.
  const KyrPoint3d angles[] = {{0, 0, 0}, {.3f, -.2f, 1.1f}, {-1.2f, .7f, -2.5f}, {0, 1.5f, 0}};
  for (KyrPoint3d euler : angles) {
    KyrPoint4d q = KyrTransform_quaternionFromEuler(euler);
    expectPoint(KyrTransform_eulerFromQuaternion(q), euler, 1e-4f);
    // The quaternion's matrix is the euler angles' matrix.
    float fromEuler[9], fromQuaternion[9];
    KyrTransform_rotationMatrixFromEuler(euler, fromEuler);
    KyrTransform_rotationMatrixFromQuaternion(q, fromQuaternion);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(fromEuler[i], fromQuaternion[i], 1e-5);
    KyrPoint4d back = KyrTransform_quaternionFromMatrix(fromEuler);
    // A quaternion and its negative are the same rotation, so the one read from the matrix may
    // have all its signs flipped. They are lined up by w before comparing; without this a correct
    // result could fail.
    float sign = back.w * q.w < 0 ? -1.f : 1.f;
    EXPECT_NEAR(back.x * sign, q.x, 1e-5);
    EXPECT_NEAR(back.w * sign, q.w, 1e-5);
  }
}

// A matrix doesn't record how its rotation was given, so Euler input comes back as a quaternion
// and the rotations are compared through a rebuilt matrix. The scales are positive because two
// negative ones can't be told from a half turn.
TEST(KyrTransform, MatrixDecompositionRebuildsTheTransform) {
  KyrTransform t = KyrTransform_makeEuler({1, 2, 3}, {.4f, -.3f, .9f}, {2, 3, 4});
  float m[16], rebuilt[16];
  KyrTransform_getMatrix(t, m);
  KyrTransform d = KyrTransform_makeFromMatrix4x4(m);
  EXPECT_EQ(d.rotationKind, KyrTransform_RotationKind_Quaternion);
  expectPoint(d.scale, {2, 3, 4});
  expectPoint(d.translation, {1, 2, 3});
  KyrTransform_getMatrix(d, rebuilt);
  // The tolerance is wider than usual, as the rounding errors of taking the matrix apart and
  // rebuilding it add up.
  expectMatrix(rebuilt, m, 1e-4f);
}

// The origin shows the order. Moved by a to (1, 0, 0) and then turned by b, it ends at (0, 1, 0);
// turned first it stays put and is then moved to (1, 0, 0).
TEST(KyrTransform, CompositeAppliesTheFirstThenTheSecond) {
  KyrTransform a = KyrTransform_makeEuler({1, 0, 0}, {0, 0, 0}, {1, 1, 1});
  KyrTransform b = KyrTransform_makeEuler({0, 0, 0}, {0, 0, quarter}, {1, 1, 1});
  expectPoint(KyrTransform_transform_KyrPoint3d({0, 0, 0}, KyrTransform_composite(a, b)), {0, 1, 0});
  expectPoint(KyrTransform_transform_KyrPoint3d({0, 0, 0}, KyrTransform_composite(b, a)), {1, 0, 0});
}

TEST(KyrTransform, InvertsTranslationRotationScale) {
  // The scale differs per axis, so the inverse is not just the transposed rotation with the
  // translation negated.
  KyrTransform t = KyrTransform_makeEuler({1, -2, 3}, {.2f, .5f, -.7f}, {2, .5f, 3});
  float m[16], inverse[16], product[16];
  KyrTransform_getMatrix(t, m);
  KyrTransform_invertMatrix4x4(m, inverse);
  // Multiplying back to the identity checks the inverse without a second formula for it.
  KyrTransform_multiplyMatrices4x4(m, inverse, product);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  expectMatrix(product, identity, 1e-5f);
}

// A zero scale on x makes the first column all zeros, and such a matrix has no true inverse. The
// result must still be finite, with 0 for the lost axis and the other axes inverted as usual, so
// callers must not expect the product to be the identity.
TEST(KyrTransform, InvertingAZeroColumnGivesZeroNotInfinity) {
  float m[16];
  KyrTransform_getMatrix(KyrTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {0, 1, 1}), m);
  float inverse[16];
  KyrTransform_invertMatrix4x4(m, inverse);
  for (float v : inverse)
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(inverse[0], 0.f);
  EXPECT_EQ(inverse[5], 1.f);
}

// The object's own z axis points away from the target, so -z is its forward direction. Target
// transforms have no scale of their own and report (1, 1, 1).
TEST(KyrTransform, TargetTransformsLookAlongNegativeZ) {
  KyrTransform t = KyrTransform_makeFromTarget({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  EXPECT_EQ(t.rotationKind, KyrTransform_RotationKind_Target);
  expectPoint(t.scale, {1, 1, 1});
  // A point one unit along the object's -z lands one unit closer to the target.
  expectPoint(KyrTransform_transform_KyrPoint3d({0, 0, -1}, t), {0, 0, 4});
  // With the target on +x, the forward direction becomes +x, which also shows that the rotation
  // isn't mirrored.
  KyrTransform side = KyrTransform_makeFromTarget({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  expectPoint(KyrTransform_transform_KyrPoint3d({0, 0, -1}, side), {1, 0, 0});
}

// The result is the upright box around the turned rectangle. A 2 by 2 square turned by 45 degrees
// is as wide as its diagonal, 2√2, and the translation moves its centre to (1, 1). A rectangle
// here is a centre and a size, not a corner and a size.
TEST(KyrTransform, BoundsATransformedRectangle) {
  float m[16];
  KyrTransform_getMatrix(KyrTransform_makeEuler({1, 1, 0}, {0, 0, float(M_PI / 4)}, {1, 1, 1}), m);
  KyrRectangle r = KyrTransform_transformRectangle(m, KyrRectangle{{0, 0}, {2, 2}});
  EXPECT_NEAR(r.center.x, 1, 1e-5);
  EXPECT_NEAR(r.center.y, 1, 1e-5);
  EXPECT_NEAR(r.size.x, 2 * std::sqrt(2.), 1e-5);
  EXPECT_NEAR(r.size.y, 2 * std::sqrt(2.), 1e-5);
}

// Elements 0 and 5 are both scaled by the viewport width, not each by its own side: an image 100
// by 50 in a viewport 200 wide gives 100 * 2 / 200 = 1 and 50 * 2 / 200 = 0.5, whatever the
// height.
TEST(KyrTransform, BillboardMatrices) {
  struct Case {
    const char *what;
    int64_t imageWidth, imageHeight;
    double imageScale;
    bool preserve;
    double tx, ty;
    int64_t viewportWidth, viewportHeight;
    double backingScale;
    KyrPoint2d firstVertex;
    float m0, m5, m12, m13;
  };
  // One pixel is 2 / 200 = 0.01 wide here, so the shifts of 0.005 are half pixels, given for an
  // odd image side only when the quad is centred. Translations snap down to the pixel grid: 0.0123
  // is pixel 101.23 of 200, cut to 101, which gives 0.01. With a viewport 201 wide, 0 snaps to
  // -1/201 and the half pixel brings x back to 0, while y stays at -1/201. With no viewport the
  // scale is 0 and the translation is kept as given, so nothing is divided by zero.
  const Case cases[] = {
      {"odd image width, centred quad", 101, 100, 1, false, 0, 0, 200, 100, 1, {-.5f, -.5f}, 1.01f, 1.f, .005f, 0},
      {"even everything", 100, 50, 1, false, 0, 0, 200, 100, 1, {-.5f, -.5f}, 1.f, .5f, 0, 0},
      {"odd image height", 100, 51, 1, false, 0, 0, 200, 100, 1, {-.5f, -.5f}, 1.f, .51f, 0, -.005f},
      {"quad not centred", 101, 51, 1, false, 0, 0, 200, 100, 1, {0, 0}, 1.01f, .51f, 0, 0},
      // An odd viewport width moves x by half a pixel, an odd height moves y.
      {"odd viewport width", 100, 50, 1, false, 0, 0, 201, 100, 1, {0, 0}, float(200. / 201), float(100. / 201),
       float(std::floor(100.5) / 201 * 2 - 1 + 1. / 201), float(std::floor(100.5) / 201 * 2 - 1)},
      {"odd viewport height", 100, 50, 1, false, 0, 0, 200, 101, 1, {0, 0}, 1.f, .5f, 0, -.005f},
      {"physical size at backing scale 2", 100, 50, 1, true, 0, 0, 200, 100, 2, {0, 0}, 2.f, 1.f, 0, 0},
      {"translation snaps to pixels", 100, 50, 1, false, .0123, -.5, 200, 100, 1, {0, 0}, 1.f, .5f, .01f, -.5f},
      {"no viewport", 100, 50, 1, false, .25, .5, 0, 0, 1, {0, 0}, 0, 0, .25f, .5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    float m[16];
    KyrTransform_getBillboardMatrix(c.imageWidth, c.imageHeight, c.imageScale, c.preserve, c.tx, c.ty,
                                    c.viewportWidth, c.viewportHeight, c.backingScale, c.firstVertex, m);
    EXPECT_NEAR(m[0], c.m0, 1e-6);
    EXPECT_NEAR(m[5], c.m5, 1e-6);
    EXPECT_NEAR(m[12], c.m12, 1e-6);
    EXPECT_NEAR(m[13], c.m13, 1e-6);
    // The last element must be 1 so that the translation isn't rescaled when the matrix is
    // applied.
    EXPECT_EQ(m[15], 1.f);
  }
}

// The test for identity has a tolerance: a shift of 1e-6 still counts, one of 1e-4 doesn't. It
// looks at the effect rather than the stored numbers, so a quaternion with w = -1 and a target
// straight along -z both pass.
TEST(KyrTransform, IdentityTests) {
  struct Case {
    const char *what;
    KyrTransform transform;
    bool identity;
  };
  const Case cases[] = {
      {"identity", KyrTransform_makeIdentity(), true},
      {"tiny translation", KyrTransform_makeEuler({1e-6f, 0, 0}, {0, 0, 0}, {1, 1, 1}), true},
      {"translation", KyrTransform_makeEuler({1e-4f, 0, 0}, {0, 0, 0}, {1, 1, 1}), false},
      {"scale", KyrTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {1, 1, 1.001f}), false},
      {"rotation", KyrTransform_makeEuler({0, 0, 0}, {0, .01f, 0}, {1, 1, 1}), false},
      {"quaternion w = -1", KyrTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, -1}, {1, 1, 1}), true},
      // A target at (1, 0, 0) turns the object's z axis onto -x: that is no identity.
      {"target along x", KyrTransform_makeFromTarget({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), false},
      {"target straight ahead", KyrTransform_makeFromTarget({0, 0, 0}, {0, 0, -3}, {0, 1, 0}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KyrTransform_isIdentity(c.transform), c.identity);
  }
  EXPECT_TRUE(KyrTransform2d_isIdentity(KyrTransform2d_makeIdentity()));
  EXPECT_FALSE(KyrTransform2d_isIdentity(KyrTransform2d_make({0, 0}, .1, {1, 1})));
}

// The texts are compared exactly, so key order, spacing and the ".0" of whole numbers all count.
// The rotation's key depends on its kind, a target has no scale, and an identity is written as a
// plain string. A translation of 1e-8 is written as 0.0.
TEST(KyrTransform, WritesJson) {
  struct Case {
    const char *what;
    KyrTransform transform;
    const char *json;
  };
  const Case cases[] = {
      {"identity", KyrTransform_makeIdentity(), "\"identity\""},
      {"euler, tiny values cleared", KyrTransform_makeEuler({1e-8f, 2, 0}, {0, 0, .5f}, {1, 2, 1}),
       "{\"translation\":[0.0,2.0,0.0],\"eulerRotation\":[0.0,0.0,0.5],\"scale\":[1.0,2.0,1.0]}"},
      {"quaternion", KyrTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}),
       "{\"translation\":[0.0,0.0,0.0],\"quaternionRotation\":[0.0,0.0,0.0,1.0],\"scale\":[2.0,2.0,2.0]}"},
      {"target, no scale", KyrTransform_makeFromTarget({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
       "{\"translation\":[0.0,0.0,1.0],\"target\":[1.0,0.0,0.0],\"upDirection\":[0.0,1.0,0.0]}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text(KyrTransform_getString(c.transform)), c.json);
  }
}

TEST(KyrTransform, ReadsJson) {
  // A rotation alone keeps scale 1, so the turn shows.
  KyrTransform turn = fromJson("{\"eulerRotation\": [0, 0, 1.5707963]}");
  expectPoint(turn.scale, {1, 1, 1});
  expectPoint(turn.translation, {0, 0, 0});
  expectPoint(KyrTransform_transform_KyrPoint3d({1, 0, 0}, turn), {0, 1, 0});
  // This quaternion has length √2; only its kind is checked here, along with the scale that was
  // left out.
  KyrTransform quaternion = fromJson("{\"quaternionRotation\": [0, 0, 1, 1], \"translation\": [1, 2, 3]}");
  EXPECT_EQ(quaternion.rotationKind, KyrTransform_RotationKind_Quaternion);
  expectPoint(quaternion.scale, {1, 1, 1});
  expectPoint(quaternion.translation, {1, 2, 3});
  KyrTransform scaled = fromJson("{\"scale\": [2, 3, 4]}");
  expectPoint(scaled.scale, {2, 3, 4});
  // The target kind ignores scale; up defaults to +y.
  KyrTransform target = fromJson("{\"target\": [1, 0, 0], \"scale\": [5, 5, 5]}");
  EXPECT_EQ(target.rotationKind, KyrTransform_RotationKind_Target);
  expectPoint(target.scale, {1, 1, 1});
  expectPoint(target.upDirection, {0, 1, 0});
  // Missing elements read as 0; anything else is the identity.
  expectPoint(fromJson("{\"translation\": [7]}").translation, {7, 0, 0});
  // The identity's own string form, a number and null all give the identity, so reading doesn't
  // report an error.
  EXPECT_TRUE(KyrTransform_isIdentity(fromJson("\"identity\"")));
  EXPECT_TRUE(KyrTransform_isIdentity(fromJson("42")));
  EXPECT_TRUE(KyrTransform_isIdentity(KyrTransform_makeFromJson(nullptr)));
}

TEST(KyrTransform, JsonRoundTrips) {
  const KyrTransform transforms[] = {
      KyrTransform_makeEuler({1, 2, 3}, {.1f, .2f, .3f}, {1, 2, 3}),
      KyrTransform_makeQuaternion({-1, 0, 4}, {.1f, .2f, .3f, .9f}, {2, 2, 2}),
      KyrTransform_makeFromTarget({1, 2, 3}, {0, 0, 0}, {0, 1, 0}),
  };
  for (const KyrTransform &t : transforms) {
    // The JSON object is read back directly, without going through text, so this doesn't cover
    // parsing or number formatting.
    json_object *js = KyrTransform_getJson(t);
    KyrTransform back = KyrTransform_makeFromJson(js);
    json_object_put(js);
    float a[16], b[16];
    KyrTransform_getMatrix(t, a);
    KyrTransform_getMatrix(back, b);
    expectMatrix(b, a, 1e-5f);
    // Checked apart from the matrix, because a target or Euler rotation that came back as a
    // quaternion would give the same matrix.
    EXPECT_EQ(back.rotationKind, t.rotationKind);
  }
}

TEST(KyrTransform, Summaries) {
  EXPECT_EQ(text(KyrTransform_getSummary(KyrTransform_makeIdentity())), "Identity transform (no change)");
  // Angles are stored in radians but shown in degrees, so the quarter turn reads 90°. A target
  // transform shows its translation as "Position" and has no scale line.
  EXPECT_EQ(text(KyrTransform_getSummary(KyrTransform_makeEuler({1, 2, 3}, {0, 0, quarter}, {1, 1, 1}))),
            "<div>Translation (1, 2, 3)</div>\n<div>Rotation (0°, 0°, 90°) Euler</div>\n<div>Scale (1, 1, 1)</div>");
  EXPECT_EQ(text(KyrTransform_getSummary(KyrTransform_makeFromTarget({0, 0, 1}, {1, 0, 0}, {0, 1, 0}))),
            "<div>Position (0, 0, 1)</div>\n<div>Target (1, 0, 0)</div>\n<div>Up (0, 1, 0)</div>");
  EXPECT_EQ(text(KyrTransform2d_getSummary(KyrTransform2d_makeIdentity())), "identity transform (no change)");
  EXPECT_EQ(text(KyrTransform2d_getSummary(KyrTransform2d_make({1, 2}, M_PI / 2, {3, 4}))),
            "<div>translation (1, 2)</div>\n<div>rotation 90°</div>\n<div>scale (3, 4)</div>");
}

// Unlike the 3D form, the 2D form doesn't clear tiny values when writing.
TEST(KyrTransform2d, JsonKeepsTinyValuesAndReadsBack) {
  KyrTransform2d t = KyrTransform2d_make({1e-8f, 2}, .5, {1, 3});
  json_object *js = KyrTransform2d_getJson(t);
  json_object *translation = nullptr;
  // The array found here still belongs to the outer object, so it has to be read before that
  // object is released.
  ASSERT_TRUE(json_object_object_get_ex(js, "translation", &translation));
  EXPECT_NE(json_object_get_double(json_object_array_get_idx(translation, 0)), 0.);
  KyrTransform2d back = KyrTransform2d_makeFromJson(js);
  json_object_put(js);
  // A comparison relative to the value is needed: with the usual tolerance of 1e-5, a lost value
  // of 0 would pass for 1e-8.
  EXPECT_FLOAT_EQ(back.translation.x, 1e-8f);
  EXPECT_DOUBLE_EQ(back.rotation, .5);
  EXPECT_FLOAT_EQ(back.scale.y, 3);
  EXPECT_EQ(text(KyrTransform2d_getString(KyrTransform2d_makeIdentity())), "\"identity\"");
}

TEST(KyrTransform2d, TransformsPoints) {
  // The point (1, 0) is scaled to (2, 0), turned to (0, 2) and moved to (1, 2). For a 3D point, z
  // passes through untouched by the scale of 2.
  KyrTransform2d t = KyrTransform2d_make({1, 0}, M_PI / 2, {2, 2});
  KyrPoint2d p = KyrTransform2d_transform_KyrPoint2d({1, 0}, t);
  EXPECT_NEAR(p.x, 1, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  KyrPoint3d q = KyrTransform2d_transform_KyrPoint3d({1, 0, 7}, t);
  EXPECT_NEAR(q.z, 7, 1e-6);
}

}  // namespace
