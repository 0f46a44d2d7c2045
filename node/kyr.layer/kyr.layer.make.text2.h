#pragma once
// Node class kyr.layer.make.text2: a text layer, placed, turned and faded as its ports say.
//
// Ports, after refresh: text, font, anchor (which point of the text sits at the center),
// center, rotation (degrees, counterclockwise), wrapWidth (+infinity for none), opacity
// (multiplies the font colour's alpha, unclamped); output layer. The instance data is the
// node's layer id, taken once when the node is made, so the layer of every event is found
// again as the same layer by hit tests.

#include "library/KyrLayer.h"
#include "type/KyrAnchor.h"
#include "type/KyrFont.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <cstdint>

extern "C" {

extern const char *kyr_layer_make_text2__moduleDetails;

/// A new layer id.
uint64_t kyr_layer_make_text2__nodeInstanceInit(void);

void kyr_layer_make_text2__nodeInstanceEvent(uint64_t *instanceData, KyrText text, KyrFont font,
                                             KyrAnchor anchor, KyrPoint2d center,
                                             KyrReal rotation, KyrReal wrapWidth,
                                             KyrReal opacity, KyrLayer *layer);

}  // extern "C"
