#pragma once
// Node class kyr.ui.drag.file2: fires events while files are dragged over a window and when
// they are dropped.
//
// Ports, after refresh: window (the window's rendered layers); triggers dragEntered,
// dragMovedTo, dragCompleted and dragExited, each with the drag event. The node attaches to
// the window its input names (at most one at a time; rendered layers without a window keep
// the last), from trigger start to trigger stop.

#include "type/KyrDragEvent.h"
#include "type/KyrRenderedLayers.h"

extern "C" {

extern const char *kyr_ui_drag_file2__moduleDetails;

typedef void (*KyrUiDragTrigger)(KyrDragEvent dragEvent);

/// The instance data: a heap record (freed with free by its last release), not attached.
void *kyr_ui_drag_file2__nodeInstanceInit(void);
void kyr_ui_drag_file2__nodeInstanceTriggerStart(void **instanceData, KyrRenderedLayers window,
                                                 KyrUiDragTrigger dragEntered,
                                                 KyrUiDragTrigger dragMovedTo,
                                                 KyrUiDragTrigger dragCompleted,
                                                 KyrUiDragTrigger dragExited);
void kyr_ui_drag_file2__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                          KyrUiDragTrigger dragEntered, KyrUiDragTrigger dragMovedTo,
                                          KyrUiDragTrigger dragCompleted, KyrUiDragTrigger dragExited);
void kyr_ui_drag_file2__nodeInstanceTriggerStop(void **instanceData);
/// Does nothing: the generated code's release frees the record.
void kyr_ui_drag_file2__nodeInstanceFini(void **instanceData);

}  // extern "C"
