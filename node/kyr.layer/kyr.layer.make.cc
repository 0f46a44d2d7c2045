// Node class kyr.layer.make: an image layer with the node's own id.

#include "node/kyr.layer/kyr.layer.make.h"

#include "type/KyrSceneObject.h"

// Builds an image layer in three steps: make it from the image and placement, set its anchor, then
// give it the id drawn at init. The id is the only state held between events, so each event
// replaces the layer but not its identity.
const char *kyr_layer_make__moduleDetails = R"json({
  "title": "Make Image Layer (Scaled)",
  "description": "Makes a layer that shows an image at a width in scene units, keeping its proportions.",
  "keywords": ["image", "picture", "photo", "2D", "quad", "sprite"],
  "version": "3.0.0",
  "dependencies": ["KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "name", "type": "KyrText"},
      {"name": "image", "type": "KyrImage"},
      {"name": "anchor", "type": "KyrAnchor"},
      {"name": "center", "type": "KyrPoint2d"},
      {"name": "rotation", "type": "KyrReal"},
      {"name": "width", "type": "KyrReal"},
      {"name": "opacity", "type": "KyrReal"}
    ],
    "outputs": [{"name": "layer", "type": "KyrLayer"}]
  }
})json";

uint64_t kyr_layer_make__nodeInstanceInit(void) { return KyrSceneObject_getNextId(); }

void kyr_layer_make__nodeInstanceEvent(uint64_t *instanceData, KyrText name, KyrImage image,
                                       KyrAnchor anchor, KyrPoint2d center, KyrReal rotation,
                                       KyrReal width, KyrReal opacity, KyrLayer *layer) {
  // The width is the size (fixed 0).
  KyrLayer made = KyrLayer_make(name, image, center, rotation, width, 0, opacity);
  // With no layer made there is nothing to anchor or number, so the output is set to null rather
  // than left as it was.
  if (!made) {
    *layer = nullptr;
    return;
  }
  // The returned layer replaces `made`, so the id below goes on the layer that is handed out.
  made = KyrLayer_setAnchor(made, anchor, -1, -1, -1);
  KyrLayer_setId(made, *instanceData);
  *layer = made;
}
