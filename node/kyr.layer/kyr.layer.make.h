#pragma once
// Node class kyr.layer.make: an image layer, placed by its anchor, centre, rotation and width.
//
// Ports, after refresh: name, image, anchor, center, rotation (degrees), width, opacity;
// output layer. The instance data is the node's layer id, taken once when the node is made,
// so the layer keeps its identity from event to event. No image gives no layer.

#include "library/KyrLayer.h"
#include "type/KyrAnchor.h"
#include "type/KyrImage.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <cstdint>

extern "C" {

extern const char *kyr_layer_make__moduleDetails;

uint64_t kyr_layer_make__nodeInstanceInit(void);
void kyr_layer_make__nodeInstanceEvent(uint64_t *instanceData, KyrText name, KyrImage image,
                                       KyrAnchor anchor, KyrPoint2d center, KyrReal rotation,
                                       KyrReal width, KyrReal opacity, KyrLayer *layer);

}  // extern "C"
