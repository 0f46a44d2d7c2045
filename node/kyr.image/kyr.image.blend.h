#pragma once
// Node class kyr.image.blend: blends a foreground image over a background image in a blend
// mode.
//
// Ports, after refresh: background, foreground, blendMode, foregroundOpacity, replaceOpacity;
// output blended (the background's size, the deeper of the two colour depths; none when both
// images are missing). The blend shader is made again only when the mode changes.

#include "type/KyrBlendMode.h"
#include "type/KyrBoolean.h"
#include "type/KyrImage.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_image_blend__moduleDetails;

void *kyr_image_blend__nodeInstanceInit(void);
void kyr_image_blend__nodeInstanceEvent(void **instanceData, KyrImage background,
                                        KyrImage foreground, KyrBlendMode blendMode,
                                        KyrReal foregroundOpacity, KyrBoolean replaceOpacity,
                                        KyrImage *blended);
void kyr_image_blend__nodeInstanceFini(void **instanceData);

}  // extern "C"
