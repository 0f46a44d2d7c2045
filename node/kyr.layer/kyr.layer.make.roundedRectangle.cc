// Node class kyr.layer.make.roundedRectangle.

#include "node/kyr.layer/kyr.layer.make.roundedRectangle.h"

#include "type/KyrSceneObject.h"

// Builds a coloured rectangle layer, choosing between a plain and a rounded maker by the two
// corner inputs. Both makers feed the same steps afterwards: a null check, the anchor, then the id
// drawn at init, which is all that is kept between events.
const char *kyr_layer_make_roundedRectangle__moduleDetails = R"json({
  "title": "Make Rounded Rectangle Layer",
  "description": "Makes a layer that shows a rectangle with rounded corners in a colour.",
  "keywords": ["shape", "box", "square", "corner", "rounded", "2D"],
  "version": "1.1.0",
  "dependencies": ["KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "name", "type": "KyrText"},
      {"name": "color", "type": "KyrColor"},
      {"name": "anchor", "type": "KyrAnchor"},
      {"name": "center", "type": "KyrPoint2d"},
      {"name": "rotation", "type": "KyrReal"},
      {"name": "width", "type": "KyrReal"},
      {"name": "height", "type": "KyrReal"},
      {"name": "sharpness", "type": "KyrReal"},
      {"name": "roundness", "type": "KyrReal"}
    ],
    "outputs": [{"name": "layer", "type": "KyrLayer"}]
  }
})json";

uint64_t kyr_layer_make_roundedRectangle__nodeInstanceInit(void) {
  return KyrSceneObject_getNextId();
}

void kyr_layer_make_roundedRectangle__nodeInstanceEvent(
    uint64_t *instanceData, KyrText, KyrColor color, KyrAnchor anchor, KyrPoint2d center,
    KyrReal rotation, KyrReal width, KyrReal height, KyrReal sharpness, KyrReal roundness,
    KyrLayer *layer) {
  KyrLayer made;
  // Both values must match for the plain maker: sharpness 1 with roundness 0 takes it, while
  // sharpness 1 with roundness 0.2, or sharpness 0.5 with roundness 0, goes to the rounded one.
  if (KyrReal_areEqual(sharpness, 1) && KyrReal_areEqual(roundness, 0))
    made = KyrLayer_makeColor(nullptr, color, center, rotation, width, height);
  else
    made = KyrLayer_makeRoundedRectangle(nullptr, color, center, rotation, width, height,
                                         sharpness, roundness);
  // Checked once for both branches, before the anchor and id are set on the layer.
  if (!made) {
    *layer = nullptr;
    return;
  }
  made = KyrLayer_setAnchor(made, anchor, -1, -1, -1);
  KyrLayer_setId(made, *instanceData);
  *layer = made;
}
