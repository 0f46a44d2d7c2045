#pragma once
// Node class kyr.layer.render.image2: renders layers into an image.
//
// Ports, after refresh: layers, width, height (pixels), colorDepth, multisampling; output
// image. Each render has a scene renderer (backing scale 1) of its own, let go after it, so
// that no multisampled buffer stays allocated between renders.

#include "library/KyrLayer.h"
#include "type/KyrImage.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrMultisample.h"

extern "C" {

extern const char *kyr_layer_render_image2__moduleDetails;

void *kyr_layer_render_image2__nodeInstanceInit(void);
void kyr_layer_render_image2__nodeInstanceEvent(void **instanceData, KyrList_KyrLayer layers,
                                                KyrInteger width, KyrInteger height,
                                                KyrImageColorDepth colorDepth,
                                                KyrMultisample multisampling, KyrImage *image);
void kyr_layer_render_image2__nodeInstanceFini(void **instanceData);

}  // extern "C"
