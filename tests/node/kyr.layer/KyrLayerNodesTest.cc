// The layer node classes: Make Text Layer (faded font, placement in degrees, the node's id)
// and Combine Layers (a group with the node's id and transform).

#include "node/kyr.layer/kyr.layer.combine.h"
#include "node/kyr.layer/kyr.layer.make.text2.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A layer held for one scope.
struct Held {
  KyrLayer layer;
  // Retaining here and releasing in the destructor keeps the layer alive for the scope, and an
  // ASSERT that returns early still drops the reference.
  explicit Held(KyrLayer l) : layer(l) { KyrLayer_retain(layer); }
  ~Held() { KyrLayer_release(layer); }
  // A copy would release the layer a second time without a retain of its own.
  Held(const Held &) = delete;
};

KyrFont font(float alpha) {
  return KyrFont_make(KyrText_make("Avenir-Medium"), 24, false, KyrColor{1, 0.5f, 0.25f, alpha},
                      KyrHorizontalAlignment_Left, 1, 1);
}

// Runs one event of the text node and hands back the new layer without retaining it, so each
// caller passes the result straight to a Held. The id goes in by pointer because the node's
// instance data is the id itself.
KyrLayer makeText(uint64_t *id, KyrFont f, KyrPoint2d center, double rotation, double opacity) {
  KyrLayer layer = nullptr;
  kyr_layer_make_text2__nodeInstanceEvent(id, KyrText_make("Projector tilt"), f,
                                          KyrAnchor(2 + 4 * 1) /* right-center */, center,
                                          rotation, INFINITY, opacity, &layer);
  return layer;
}

TEST(KyrMakeTextLayerNode, IdsAreTheNodes) {
  uint64_t first = kyr_layer_make_text2__nodeInstanceInit();
  uint64_t second = kyr_layer_make_text2__nodeInstanceInit();
  uint64_t third = kyr_layer_combine__nodeInstanceInit();
  EXPECT_NE(first, 0u);
  EXPECT_GT(second, first);
  // The third id comes from the other node class and still has to be larger, so both classes must
  // draw on one increasing sequence and a text layer cannot share an id with a group.
  EXPECT_GT(third, second);

  // The events work on a copy, so first keeps the original value for the comparisons below.
  uint64_t slot = first;
  Held a(makeText(&slot, font(1), KyrPoint2d{0, 0}, 0, 1));
  Held b(makeText(&slot, font(1), KyrPoint2d{0.5f, 0}, 0, 1));
  // The layer in a is still held while b is made, so b cannot simply have been given the freed
  // address of a.
  EXPECT_NE(a.layer, b.layer);  // a new layer every event ...
  EXPECT_EQ(KyrLayer_getId(a.layer), first);  // ... that is found again as the same one
  EXPECT_EQ(KyrLayer_getId(b.layer), first);
  EXPECT_EQ(slot, first);
}

TEST(KyrMakeTextLayerNode, OpacityFadesTheFontUnclamped) {
  struct Case {
    float alpha;
    double opacity;
    float expected;
  };
  // Expected alpha is font alpha times opacity. The last case gives 0.5 x 3 = 1.5, which a clamp
  // to 1 would turn into a failure.
  const Case cases[] = {{1, 0.5, 0.5f}, {0.5f, 0.5, 0.25f}, {1, 0, 0}, {0.5f, 3, 1.5f}};
  for (const Case &c : cases) {
    uint64_t slot = kyr_layer_make_text2__nodeInstanceInit();
    KyrFont f = font(c.alpha);
    Held layer(makeText(&slot, f, KyrPoint2d{0, 0}, 0, c.opacity));
    KyrFont used = KyrSceneObject_getTextFont(layer.layer);
    EXPECT_FLOAT_EQ(used.color.a, c.expected) << c.alpha << " x " << c.opacity;
    // Only alpha is scaled: with opacity 0.5 red stays 1 and does not become 0.5.
    EXPECT_FLOAT_EQ(used.color.r, 1);
    EXPECT_FLOAT_EQ(f.color.a, c.alpha);  // the caller's font is untouched
    EXPECT_STREQ(KyrSceneObject_getText(layer.layer), "Projector tilt");
    EXPECT_TRUE(KyrSceneObject_shouldTextScaleWithScene(layer.layer));
  }
}

TEST(KyrMakeTextLayerNode, PlacedAndTurnedInDegrees) {
  struct Case {
    KyrPoint2d center;
    double rotation;
  };
  const Case cases[] = {{{0.25f, -0.5f}, 90}, {{-1, 0.2f}, 0}, {{0, 0}, -45}};
  for (const Case &c : cases) {
    uint64_t slot = kyr_layer_make_text2__nodeInstanceInit();
    Held layer(makeText(&slot, font(1), c.center, c.rotation, 1));
    KyrTransform t = KyrSceneObject_getTransform(layer.layer);
    EXPECT_FLOAT_EQ(t.translation.x, c.center.x);
    EXPECT_FLOAT_EQ(t.translation.y, c.center.y);
    EXPECT_FLOAT_EQ(t.translation.z, 0);
    KyrPoint3d euler = KyrTransform_getEuler(t);
    EXPECT_NEAR(euler.x, 0, 1e-6);
    EXPECT_NEAR(euler.y, 0, 1e-6);
    // The angle goes in as degrees and is read back in radians: 90 becomes about 1.571 and -45
    // about -0.785. The negative case catches a lost sign.
    EXPECT_NEAR(euler.z, c.rotation * M_PI / 180, 1e-6) << c.rotation;
    EXPECT_FLOAT_EQ(t.scale.x, 1);
    EXPECT_FLOAT_EQ(t.scale.y, 1);
    EXPECT_FLOAT_EQ(t.scale.z, 1);
  }
  // A quarter turn takes the x axis onto y.
  uint64_t slot = kyr_layer_make_text2__nodeInstanceInit();
  // This checks the sense of the turn by its effect on a vector: a turn the other way would give
  // (0, -1).
  Held turned(makeText(&slot, font(1), KyrPoint2d{0, 0}, 90, 1));
  KyrPoint3d direction = KyrTransform_getDirection(KyrSceneObject_getTransform(turned.layer));
  EXPECT_NEAR(direction.x, 0, 1e-6);
  EXPECT_NEAR(direction.y, 1, 1e-6);
}

TEST(KyrCombineLayersNode, GroupsUnderTheTransformWithTheNodesId) {
  // Both text layers come from one slot and so carry the same id. The children are therefore told
  // apart by pointer below, not by id.
  uint64_t textSlot = kyr_layer_make_text2__nodeInstanceInit();
  Held title(makeText(&textSlot, font(1), KyrPoint2d{0, 0}, 0, 1));
  Held value(makeText(&textSlot, font(1), KyrPoint2d{0.1f, 0}, 0, 1));
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(layers);
  KyrListAppendValue_KyrLayer(layers, title.layer);
  KyrListAppendValue_KyrLayer(layers, value.layer);

  uint64_t slot = kyr_layer_combine__nodeInstanceInit();
  // This transform takes its rotation in radians, unlike the text node's event, which takes
  // degrees.
  KyrTransform2d transform = KyrTransform2d_make(KyrPoint2d{0.5f, -0.25f}, M_PI / 2,
                                                 KyrPoint2d{2, 2});
  KyrLayer combined = nullptr;
  kyr_layer_combine__nodeInstanceEvent(&slot, transform, layers, &combined);
  KyrList_KyrLayer_release(layers);  // the group keeps its own references
  Held group(combined);
  EXPECT_EQ(KyrLayer_getId(group.layer), slot);
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(group.layer);
  // The two reads below need both items, so a wrong count ends the test here. List positions start
  // at 1.
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(children), 2u);
  EXPECT_EQ(KyrListGetValue_KyrSceneObject(children, 1), title.layer);
  EXPECT_EQ(KyrListGetValue_KyrSceneObject(children, 2), value.layer);
  KyrTransform2d got = KyrTransform_get2d(KyrSceneObject_getTransform(group.layer));
  EXPECT_FLOAT_EQ(got.translation.x, 0.5f);
  EXPECT_FLOAT_EQ(got.translation.y, -0.25f);
  EXPECT_NEAR(got.rotation, M_PI / 2, 1e-6);
  EXPECT_FLOAT_EQ(got.scale.x, 2);

  // An empty list: an empty group, still with the node's id and transform.
  KyrLayer empty = nullptr;
  // The list passed is a null pointer, not a list without items, and the node must still produce a
  // group.
  kyr_layer_combine__nodeInstanceEvent(&slot, transform, nullptr, &empty);
  Held emptyGroup(empty);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(KyrLayer_getId(empty), slot);
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(empty)), 0u);
  EXPECT_FLOAT_EQ(KyrTransform_get2d(KyrSceneObject_getTransform(empty)).translation.x, 0.5f);
}

}  // namespace
