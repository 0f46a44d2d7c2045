// Node class kyr.layer.render.image2.

#include "node/kyr.layer/kyr.layer.render.image2.h"

#include "library/KyrSceneRenderer.h"
#include "platform/runtime/KyrHeap.h"

#include <algorithm>
#include <cstdlib>

const char *kyr_layer_render_image2__moduleDetails = R"json({
  "title": "Render Layers to Image",
  "description": "Renders layers into an image of a size in pixels.",
  "keywords": ["draw", "flatten", "rasterize", "2D", "composite"],
  "version": "2.0.0",
  "dependencies": ["KyrSceneRenderer", "KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

namespace {

// Nothing is kept between renders: a scene renderer holds its multisampled buffers (about
// 33 MB at 1920 x 1080 with 4 samples) for as long as it lives, and these layers are rendered
// rarely (a caption, again only when its text or size changes). So each render makes its own
// and lets it go.
struct Instance {};

uint32_t pixels(KyrInteger value) {
  return static_cast<uint32_t>(std::clamp<KyrInteger>(value, 0, 16384));
}

}  // namespace

void *kyr_layer_render_image2__nodeInstanceInit(void) {
  auto instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "context");
  return instance;
}

void kyr_layer_render_image2__nodeInstanceEvent(void **, KyrList_KyrLayer layers,
                                                KyrInteger width, KyrInteger height,
                                                KyrImageColorDepth colorDepth,
                                                KyrMultisample multisampling, KyrImage *image) {
  KyrSceneRenderer sceneRenderer = KyrSceneRenderer_make(1);
  KyrSceneRenderer_retain(sceneRenderer);
  KyrLayer group = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
  KyrSceneRenderer_setRootSceneObject(sceneRenderer, group);
  KyrSceneRenderer_regenerateProjectionMatrix(sceneRenderer, pixels(width), pixels(height));
  KyrSceneRenderer_renderToImage(sceneRenderer, image, colorDepth, multisampling, nullptr, false);
  KyrSceneRenderer_release(sceneRenderer);
}

void kyr_layer_render_image2__nodeInstanceFini(void **) {}
