#pragma once
// Node class kyr.layer.render.window2: shows layers in a graphics window of its own and
// reports pointer interactions over it.
//
// Ports, after refresh: layers, multisampling, setWindowDescription; output trigger
// updatedWindow (a KyrRenderedLayers with the layers drawn, the window and the interactions
// that changed). The mouse's moves, presses and releases over the window update one default
// interaction, reported with the layers last drawn, until a window description brings
// interactions of its own; from then on only those are reported. Every use of the scene
// renderer goes through the instance's serial renderer queue.

#include "library/KyrLayer.h"
#include "type/KyrList.h"
#include "type/KyrMultisample.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrWindowDescription.h"

extern "C" {

extern const char *kyr_layer_render_window2__moduleDetails;

void *kyr_layer_render_window2__nodeInstanceInit(void);
void kyr_layer_render_window2__nodeInstanceTriggerStart(
    void **instanceData, void (*updatedWindow)(KyrRenderedLayers renderedLayers));
void kyr_layer_render_window2__nodeInstanceEvent(
    void **instanceData, KyrList_KyrLayer layers, KyrMultisample multisampling,
    KyrWindowDescription setWindowDescription, bool setWindowDescriptionEvent,
    void (*updatedWindow)(KyrRenderedLayers renderedLayers));
void kyr_layer_render_window2__nodeInstanceTriggerStop(void **instanceData);
void kyr_layer_render_window2__nodeInstanceFini(void **instanceData);

/// The interactions of the properties (type 8) that are new or changed against `stored`,
/// which takes them over (new ones appended, changed ones replaced in place). A new list.
KyrList_KyrInteraction kyr_layer_render_window2_modifiedInteractions(
    KyrList_KyrInteraction stored, KyrList_KyrWindowProperty properties);

}  // extern "C"
