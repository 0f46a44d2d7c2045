#pragma once
// Node class kyr.image.render.window2: shows an image in a graphics window of its own.
//
// Ports, after refresh: image, setWindowDescription; output trigger updatedWindow (a
// KyrRenderedLayers naming the window). The window opens when the node is made and closes
// when it goes. The image fills the window's width and keeps its proportions; unless a window
// description has fixed the window's size or aspect ratio, the window's content is locked to
// the image's aspect ratio (its size in points).

#include "type/KyrImage.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrWindowDescription.h"

extern "C" {

extern const char *kyr_image_render_window2__moduleDetails;

/// The instance data (a heap record freed with free by its last release) and its window.
void *kyr_image_render_window2__nodeInstanceInit(void);
void kyr_image_render_window2__nodeInstanceTriggerStart(
    void **instanceData, void (*updatedWindow)(KyrRenderedLayers renderedLayers));
void kyr_image_render_window2__nodeInstanceEvent(void **instanceData, KyrImage image,
                                                 KyrWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent);
void kyr_image_render_window2__nodeInstanceTriggerStop(void **instanceData);
/// Closes the window; what the instance holds is freed once it has closed.
void kyr_image_render_window2__nodeInstanceFini(void **instanceData);

}  // extern "C"
