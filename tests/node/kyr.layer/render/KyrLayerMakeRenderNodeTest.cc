// Make Image Layer, Make Rounded Rectangle Layer and Render Layers to Image: layers keep
// their node's id from event to event, a plain rectangle when the corners are sharp, anchors
// wrap nameless layers safely, and layers render at the asked size.

#include "node/kyr.layer/kyr.layer.make.h"
#include "node/kyr.layer/kyr.layer.make.roundedRectangle.h"
#include "node/kyr.layer/kyr.layer.render.image2.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Held {
  KyrLayer layer;
  explicit Held(KyrLayer l) : layer(l) { KyrRetain(layer); }
  ~Held() { KyrRelease(layer); }
  Held(const Held &) = delete;
};

const KyrColor blue{0, 0, 1, 1};

KyrLayer rectangle(uint64_t *id, KyrAnchor anchor, double sharpness, double roundness) {
  KyrLayer layer = nullptr;
  kyr_layer_make_roundedRectangle__nodeInstanceEvent(id, KyrText_make("Button"), blue, anchor,
                                                     KyrPoint2d{0.25f, 0}, 0, 0.5, 0.25,
                                                     sharpness, roundness, &layer);
  return layer;
}

// The width of a layer's quad: its transform's horizontal scale.
float quadWidth(KyrLayer layer) {
  return KyrSceneObject_getTransform(layer).scale.x;
}

TEST(KyrLayerMakerNodes, KeepTheirNodesIdAndTurnSharpCornersIntoAPlainRectangle) {
  uint64_t first = kyr_layer_make_roundedRectangle__nodeInstanceInit();
  uint64_t second = kyr_layer_make__nodeInstanceInit();
  EXPECT_NE(first, second);
  Held a(rectangle(&first, KyrAnchor_makeCentered(), 1, 0));
  Held b(rectangle(&first, KyrAnchor_makeCentered(), 1, 0));
  EXPECT_NE(a.layer, b.layer);
  EXPECT_EQ(KyrLayer_getId(a.layer), first);
  EXPECT_EQ(KyrLayer_getId(b.layer), first);
  // Sharp and square: a colour quad of the size; rounded: a quad twice as large.
  Held rounded(rectangle(&first, KyrAnchor_makeCentered(), 1, 0.5));
  EXPECT_NEAR(quadWidth(rounded.layer), 2 * quadWidth(a.layer), 1e-5);
  EXPECT_EQ(KyrSceneObject_getName(a.layer), nullptr);
}

TEST(KyrLayerMakerNodes, AnchorsWrapNamelessLayersInAGroupWithTheId) {
  uint64_t id = kyr_layer_make_roundedRectangle__nodeInstanceInit();
  KyrAnchor topLeft = KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top);
  Held anchored(rectangle(&id, topLeft, 1, 0.5));
  EXPECT_EQ(KyrLayer_getId(anchored.layer), id);
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(anchored.layer);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(children), 1u);
  EXPECT_STREQ(KyrSceneObject_getName(KyrListGetValue_KyrSceneObject(children, 1)), " (Child)");
}

TEST(KyrLayerMakerNodes, NoImageGivesNoLayer) {
  uint64_t id = kyr_layer_make__nodeInstanceInit();
  KyrLayer layer = reinterpret_cast<KyrLayer>(1);
  kyr_layer_make__nodeInstanceEvent(&id, nullptr, nullptr, KyrAnchor_makeCentered(),
                                    KyrPoint2d{0, 0}, 0, 1, 1, &layer);
  EXPECT_EQ(layer, nullptr);
}

TEST(KyrRenderLayersToImageNode, RendersAtTheAskedSize) {
  void *instance = kyr_layer_render_image2__nodeInstanceInit();
  KyrRetain(instance);
  uint64_t id = kyr_layer_make_roundedRectangle__nodeInstanceInit();
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrRetain(layers);
  KyrListAppendValue_KyrLayer(layers, rectangle(&id, KyrAnchor_makeCentered(), 1, 0));
  KyrImage image = nullptr;
  kyr_layer_render_image2__nodeInstanceEvent(&instance, layers, 1024, 768, KyrImageColorDepth_8,
                                             KyrMultisample_4, &image);
  ASSERT_NE(image, nullptr);
  KyrRetain(image);
  EXPECT_EQ(image->pixelsWide, 1024u);
  EXPECT_EQ(image->pixelsHigh, 768u);
  // The blue rectangle sits right of the centre (x 0.25, half a unit wide).
  const unsigned char *pixels = KyrImage_getBuffer(image, GL_BGRA);
  ASSERT_NE(pixels, nullptr);
  const unsigned char *centre = pixels + (384 * 1024 + 640) * 4;
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[2], 50);
  KyrRelease(image);
  KyrRelease(layers);
  kyr_layer_render_image2__nodeInstanceFini(&instance);
  KyrRelease(instance);
}

// The layers render rarely (the caption), so the node keeps nothing between renders: no scene
// renderer, and with it no multisampled buffer of the image's size, stays allocated. Renders
// one after another still each show their own layers.
TEST(KyrRenderLayersToImageNode, KeepsNothingAllocatedBetweenRenders) {
  uint64_t id = kyr_layer_make_roundedRectangle__nodeInstanceInit();
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrRetain(layers);
  KyrListAppendValue_KyrLayer(layers, rectangle(&id, KyrAnchor_makeCentered(), 1, 0));
  KyrList_KyrLayer none = KyrListCreate_KyrLayer();
  KyrRetain(none);
  // Red at the blue rectangle's centre: none, then blue.
  auto render = [&](void *instance, KyrList_KyrLayer which) {
    KyrImage image = nullptr;
    kyr_layer_render_image2__nodeInstanceEvent(&instance, which, 256, 128, KyrImageColorDepth_8,
                                               KyrMultisample_4, &image);
    if (!image)
      return -1;
    KyrRetain(image);
    const unsigned char *pixels = KyrImage_getBuffer(image, GL_BGRA);
    int blue = pixels ? pixels[(64 * 256 + 160) * 4] : -1;
    KyrRelease(image);
    return blue;
  };
  {
    // A first render fills the process's caches (shaders, fonts).
    void *warmUp = kyr_layer_render_image2__nodeInstanceInit();
    KyrRetain(warmUp);
    render(warmUp, layers);
    kyr_layer_render_image2__nodeInstanceFini(&warmUp);
    KyrRelease(warmUp);
  }

  size_t live = KyrHeap_getLiveCount();
  void *instance = kyr_layer_render_image2__nodeInstanceInit();
  KyrRetain(instance);
  EXPECT_EQ(KyrHeap_getLiveCount(), live + 1) << "the instance alone";
  EXPECT_GT(render(instance, layers), 200);
  EXPECT_EQ(KyrHeap_getLiveCount(), live + 1) << "nothing kept after a render";
  EXPECT_EQ(render(instance, none), 0);
  EXPECT_GT(render(instance, layers), 200);
  EXPECT_EQ(KyrHeap_getLiveCount(), live + 1);
  kyr_layer_render_image2__nodeInstanceFini(&instance);
  KyrRelease(instance);
  KyrRelease(none);
  KyrRelease(layers);
}

}  // namespace
