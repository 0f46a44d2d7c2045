// Node class kyr.image.blend.

#include "node/kyr.image/kyr.image.blend.h"

#include "library/KyrImageBlend.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrShader.h"

#include <cstdlib>

// Blends two images with a shader that each node instance keeps between events. Init registers a
// zeroed record with the heap, the event function remakes the shader if the blend mode has changed
// and then blends, and fini gives up the shader but leaves the record to its registered `free`.
const char *kyr_image_blend__moduleDetails =
    "{\"title\":\"Blend Images\","
    "\"description\":\"Lays a foreground image over a background image in one of the blend modes, "
    "at an opacity.\","
    "\"keywords\":[\"combine\",\"composite\",\"overlay\",\"mix\",\"layer\",\"filter\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrImageBlend\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

struct Instance {
  KyrShader shader;    ///< one reference; NULL at first
  int64_t blendMode;   ///< the mode the shader was made for; -1 at first
};

}  // namespace

void *kyr_image_blend__nodeInstanceInit(void) {
  auto instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "context");
  // Zero could be a requested mode; with -1, a first event of mode 0 still makes a shader.
  instance->blendMode = -1;
  return instance;
}

void kyr_image_blend__nodeInstanceEvent(void **instanceData, KyrImage background,
                                        KyrImage foreground, KyrBlendMode blendMode,
                                        KyrReal foregroundOpacity, KyrBoolean replaceOpacity,
                                        KyrImage *blended) {
  auto instance = static_cast<Instance *>(*instanceData);
  // Modes 3, 3, 5 on successive events make a shader on the first and third only.
  if (instance->blendMode != blendMode) {
    KyrShader_release(instance->shader);
    instance->shader = KyrImageBlend_make(blendMode);
    // This reference keeps the shader for later events; the next mode change or fini releases it.
    KyrShader_retain(instance->shader);
    instance->blendMode = blendMode;
  }
  *blended = KyrImageBlend_blend(instance->shader, background, foreground, replaceOpacity,
                                 foregroundOpacity);
}

void kyr_image_blend__nodeInstanceFini(void **instanceData) {
  auto instance = static_cast<Instance *>(*instanceData);
  KyrShader_release(instance->shader);
  // Cleared so that the record no longer points to a shader whose reference it gave up.
  instance->shader = nullptr;
}
