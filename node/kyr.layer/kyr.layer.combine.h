#pragma once
// Node class kyr.layer.combine: layers grouped into one under a 2D transform.
//
// Ports, after refresh: transform, layers (drawn in list order); output layer. The instance
// data is the node's layer id, taken once when the node is made.

#include "library/KyrLayer.h"
#include "type/KyrList.h"
#include "type/KyrTransform.h"

#include <cstdint>

extern "C" {

extern const char *kyr_layer_combine__moduleDetails;

/// A new layer id.
uint64_t kyr_layer_combine__nodeInstanceInit(void);

void kyr_layer_combine__nodeInstanceEvent(uint64_t *instanceData, KyrTransform2d transform,
                                          KyrList_KyrLayer layers, KyrLayer *layer);

}  // extern "C"
