// Scene texts: the anchored quad and the anchor offset of rotated text.

#include "library/KyrSceneText.h"

#include "library/KyrImageText.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

KyrFont font() {
  static KyrText name = [] {
    KyrText t = KyrText_make("Helvetica");
    KyrRetain(t);
    return t;
  }();
  return KyrFont_make(name, 24, false, KyrColor{1, 1, 1, 1}, KyrHorizontalAlignment_Left, 1, 1);
}

struct Held {
  KyrSceneObject object;
  explicit Held(KyrSceneObject o) : object(o) { KyrSceneObject_retain(object); }
  ~Held() { KyrSceneObject_release(object); }
  operator KyrSceneObject() const { return object; }
};

Held text(const char *t, KyrAnchor anchor) {
  return Held(KyrSceneText_make(KyrText_make(t), font(), false, INFINITY, anchor));
}

// The quad's corners: least and greatest x and y of its positions.
void quadExtent(KyrSceneObject object, float *minX, float *minY, float *maxX, float *maxY) {
  unsigned int count = 0;
  float *positions = nullptr;
  KyrMesh_getCPUBuffers(KyrSceneObject_getMesh(object), &count, &positions, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
  ASSERT_EQ(count, 4u);
  *minX = *minY = INFINITY;
  *maxX = *maxY = -INFINITY;
  for (unsigned int i = 0; i < count; ++i) {
    *minX = std::min(*minX, positions[3 * i]);
    *maxX = std::max(*maxX, positions[3 * i]);
    *minY = std::min(*minY, positions[3 * i + 1]);
    *maxY = std::max(*maxY, positions[3 * i + 1]);
  }
}

KyrAnchor anchor(KyrHorizontalAlignment h, KyrVerticalAlignment v) { return KyrAnchor_make(h, v); }

TEST(KyrSceneText, TheQuadIsShiftedByItsAnchorAndReadsBack) {
  for (int v = 0; v < 3; ++v)
    for (int h = 0; h < 3; ++h) {
      KyrAnchor a = anchor(KyrHorizontalAlignment(h), KyrVerticalAlignment(v));
      Held object = text("Anchored", a);
      EXPECT_EQ(KyrSceneObject_getType(object), KyrSceneObjectSubType_Text);
      EXPECT_EQ(KyrSceneText_getAnchor(object), a) << h << " " << v;
      float minX, minY, maxX, maxY;
      quadExtent(object, &minX, &minY, &maxX, &maxY);
      EXPECT_FLOAT_EQ(maxX - minX, 1);
      EXPECT_FLOAT_EQ(maxY - minY, 1);
      // The anchor point is at the origin: left edge for a left anchor, top for a top one.
      EXPECT_FLOAT_EQ(minX, h == 0 ? 0.f : h == 1 ? -0.5f : -1.f);
      EXPECT_FLOAT_EQ(maxY, v == 0 ? 0.f : v == 1 ? 0.5f : 1.f);
    }
  // Left-top: from (0, -1) to (1, 0), which reads back as anchor 0.
  Held leftTop = text("x", 0);
  float minX, minY, maxX, maxY;
  quadExtent(leftTop, &minX, &minY, &maxX, &maxY);
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minY, -1);
  EXPECT_EQ(KyrSceneText_getAnchor(leftTop), 0);
}

TEST(KyrSceneText, OtherMeshesReadAsRightBottomAndNoMeshAsCentred) {
  Held object = text("x", 0);
  KyrSceneObject_setMesh(object, KyrMesh_makeQuadWithoutNormals());
  EXPECT_EQ(KyrSceneText_getAnchor(object), 5);  // the stock quad starts at (-0.5, -0.5)
  float *positions = nullptr;
  KyrMesh_allocateCPUBuffers(3, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  const float triangle[9] = {0.3f, 0.7f, 0, 1, 0, 0, 0, 1, 0};
  std::copy(triangle, triangle + 9, positions);
  KyrSceneObject_setMesh(object, KyrMesh_makeFromCPUBuffers(3, positions, nullptr, nullptr, nullptr,
                                                            0, nullptr, KyrMesh_IndividualTriangles));
  EXPECT_EQ(KyrSceneText_getAnchor(object), 10);
  KyrSceneObject_setMesh(object, nullptr);
  EXPECT_EQ(KyrSceneText_getAnchor(object), 5);
}

TEST(KyrSceneText, UnrotatedTextNeedsNoOffset) {
  for (KyrAnchor a = 0; a <= 10; ++a) {
    if ((a & 3) == 3)
      continue;
    Held object = text("Offset\nlines", a);
    for (float verticalScale : {1.f, 0.5f, 2.f}) {
      KyrPoint2d offset = KyrSceneText_getAnchorOffset(object, verticalScale, 0, INFINITY, 1024, 1);
      EXPECT_NEAR(offset.x, 0, 1e-6) << a;
      EXPECT_NEAR(offset.y, 0, 1e-6) << a;
    }
  }
  // Centred text is not even laid out: an empty text gives no offset either.
  Held empty = text("", 0);
  KyrPoint2d offset = KyrSceneText_getAnchorOffset(empty, 1, 1, INFINITY, 1024, 1);
  EXPECT_EQ(offset.x, 0);
  EXPECT_EQ(offset.y, 0);
}

TEST(KyrSceneText, TextTurnedHalfWayMovesItsImageSoTheAnchorCornerStays) {
  // Turned by π the text's top-left corner is its image's bottom-right one: a left-top
  // anchored text moves its image left and up by its size, so that corner sits on the point.
  const int viewportWidth = 1000;
  Held leftTop = text("Half turn", 0);
  KyrImageTextData data = KyrImage_getTextImageData(KyrText_make("Half turn"), font(), 1, 1, M_PI, false);
  KyrRetain(data);
  double w = data->transformedBounds.size.x * 2.0 / viewportWidth;
  double h = data->transformedBounds.size.y * 2.0 / viewportWidth;
  KyrRelease(data);
  KyrPoint2d offset = KyrSceneText_getAnchorOffset(leftTop, 1, float(M_PI), INFINITY, viewportWidth, 1);
  EXPECT_NEAR(offset.x, -w, 1e-4);
  EXPECT_NEAR(offset.y, h, 1e-4);
  // Right-bottom: right and down.
  Held rightBottom = text("Half turn", 10);
  offset = KyrSceneText_getAnchorOffset(rightBottom, 1, float(M_PI), INFINITY, viewportWidth, 1);
  EXPECT_NEAR(offset.x, w, 1e-4);
  EXPECT_NEAR(offset.y, -h, 1e-4);
  // Centre-top: only up.
  Held centreTop = text("Half turn", 1);
  offset = KyrSceneText_getAnchorOffset(centreTop, 1, float(M_PI), INFINITY, viewportWidth, 1);
  EXPECT_NEAR(offset.x, 0, 1e-4);
  EXPECT_NEAR(offset.y, h, 1e-4);
}

TEST(KyrSceneText, AWrappedTextIsOffsetByItsUnwrappedLayout) {
  Held wrapped(KyrSceneText_make(KyrText_make("several words that wrap"), font(), false, 0.1, 0));
  Held unwrapped = text("several words that wrap", 0);
  KyrPoint2d a = KyrSceneText_getAnchorOffset(wrapped, 1, 1, 0.1f, 800, 1);
  KyrPoint2d b = KyrSceneText_getAnchorOffset(unwrapped, 1, 1, INFINITY, 800, 1);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_GT(std::abs(a.x) + std::abs(a.y), 0.01);
}

}  // namespace
