// Node class kyr.layer.combine: layers grouped under a 2D transform.

#include "node/kyr.layer/kyr.layer.combine.h"

#include "type/KyrSceneObject.h"

// Turns a list of layers and a 2D transform into one group layer. The id drawn at init lives in
// the instance data and is stamped on the group of each event, so a rebuilt group still carries
// the id of the one before.
const char *kyr_layer_combine__moduleDetails = R"json({
  "title": "Combine Layers (Transform)",
  "description": "Groups layers into one layer, placed, turned and scaled by a transform.",
  "keywords": ["group", "join", "merge", "parent", "children", "transform"],
  "version": "1.0.0",
  "dependencies": ["KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "transform", "type": "KyrTransform2d"},
      {"name": "layers", "type": "KyrList_KyrLayer"}
    ],
    "outputs": [{"name": "layer", "type": "KyrLayer"}]
  }
})json";

uint64_t kyr_layer_combine__nodeInstanceInit(void) { return KyrSceneObject_getNextId(); }

void kyr_layer_combine__nodeInstanceEvent(uint64_t *instanceData, KyrTransform2d transform,
                                          KyrList_KyrLayer layers, KyrLayer *layer) {
  // A new group is built for each event; only the id outlasts it.
  KyrLayer group = KyrLayer_makeGroup(layers, transform);
  KyrLayer_setId(group, *instanceData);
  *layer = group;
}
