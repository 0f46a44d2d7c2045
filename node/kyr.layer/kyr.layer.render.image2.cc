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

struct Instance {
  KyrSceneRenderer sceneRenderer;  ///< retained
};

uint32_t pixels(KyrInteger value) {
  return static_cast<uint32_t>(std::clamp<KyrInteger>(value, 0, 16384));
}

}  // namespace

void *kyr_layer_render_image2__nodeInstanceInit(void) {
  auto instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "context");
  instance->sceneRenderer = KyrSceneRenderer_make(1);
  KyrSceneRenderer_retain(instance->sceneRenderer);
  return instance;
}

void kyr_layer_render_image2__nodeInstanceEvent(void **instanceData, KyrList_KyrLayer layers,
                                                KyrInteger width, KyrInteger height,
                                                KyrImageColorDepth colorDepth,
                                                KyrMultisample multisampling, KyrImage *image) {
  auto instance = static_cast<Instance *>(*instanceData);
  KyrLayer group = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
  KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, group);
  KyrSceneRenderer_regenerateProjectionMatrix(instance->sceneRenderer, pixels(width), pixels(height));
  KyrSceneRenderer_renderToImage(instance->sceneRenderer, image, colorDepth, multisampling,
                                 nullptr, false);
}

void kyr_layer_render_image2__nodeInstanceFini(void **instanceData) {
  auto instance = static_cast<Instance *>(*instanceData);
  KyrSceneRenderer_release(instance->sceneRenderer);
}
