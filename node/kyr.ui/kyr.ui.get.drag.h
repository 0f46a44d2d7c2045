#pragma once
// Node class kyr.ui.get.drag: a drag event's position and file URLs.
//
// Ports, after refresh: drag; outputs position and urls (the event's own list, passed on).

#include "type/KyrDragEvent.h"

extern "C" {

extern const char *kyr_ui_get_drag__moduleDetails;

void kyr_ui_get_drag__nodeEvent(KyrDragEvent drag, KyrPoint2d *position, KyrList_KyrUrl *urls);

}  // extern "C"
