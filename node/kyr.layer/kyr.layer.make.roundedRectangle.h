#pragma once
// Node class kyr.layer.make.roundedRectangle: a coloured rectangle layer with rounded
// corners; with sharpness 1 and roundness 0 a plain colour rectangle.
//
// Ports, after refresh: name, color, anchor, center, rotation (degrees), width, height,
// sharpness, roundness; output layer. The instance data is the node's layer id. The layer
// carries no name: the name input only names the node's purpose.

#include "library/KyrLayer.h"
#include "type/KyrAnchor.h"
#include "type/KyrColor.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <cstdint>

extern "C" {

extern const char *kyr_layer_make_roundedRectangle__moduleDetails;

uint64_t kyr_layer_make_roundedRectangle__nodeInstanceInit(void);
void kyr_layer_make_roundedRectangle__nodeInstanceEvent(
    uint64_t *instanceData, KyrText name, KyrColor color, KyrAnchor anchor, KyrPoint2d center,
    KyrReal rotation, KyrReal width, KyrReal height, KyrReal sharpness, KyrReal roundness,
    KyrLayer *layer);

}  // extern "C"
