// Node class kyr.ui.drag.file2: file drags over a window as events.

#include "node/kyr.ui/kyr.ui.drag.file2.h"

#include "node/kyr.ui/KyrGraphicsWindowDrag.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrWindowReference.h"

#include <cstdlib>

// Passes file drags over one window on to four trigger functions by registering them as that
// window's drag callbacks. A heap record for each node instance remembers the window and the
// functions, because removing the callbacks takes the same four again. Trigger start enables the
// node and attaches it, an event moves it to a newly named window, and trigger stop detaches it
// and makes later events return early.
const char *kyr_ui_drag_file2__moduleDetails =
    "{\"title\":\"Receive File Drags\",\"description\":\"Fires events while files are dragged "
    "over a window and when they are dropped on it.\",\"keywords\":[\"drop\",\"file\","
    "\"mouse\",\"window\"],\"version\":\"2.0.0\",\"dependencies\":[\"KyrWindowReference\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

struct Drag {
  KyrWindowReference window;
  KyrUiDragTrigger dragEntered, dragMovedTo, dragCompleted, dragExited;
  // False until trigger start and again after trigger stop; events do nothing meanwhile.
  bool triggersEnabled;
};

Drag *dragOf(void **instanceData) { return static_cast<Drag *>(*instanceData); }

// Reads the window and the four triggers from the record, so they have to be stored before the
// call.
void attach(Drag *drag) {
  KyrWindowReference_addDragCallbacks(drag->window, drag->dragEntered, drag->dragMovedTo,
                                      drag->dragCompleted, drag->dragExited);
  KyrGraphicsWindowDrag_initDrag(static_cast<KyrGraphicsWindow *>(drag->window));
}

void detach(Drag *drag) {
  // The window is null until one has first been found, so there may be nothing to remove.
  if (drag->window)
    KyrWindowReference_removeDragCallbacks(drag->window, drag->dragEntered, drag->dragMovedTo,
                                           drag->dragCompleted, drag->dragExited);
}

void store(Drag *drag, KyrUiDragTrigger dragEntered, KyrUiDragTrigger dragMovedTo,
           KyrUiDragTrigger dragCompleted, KyrUiDragTrigger dragExited) {
  drag->dragEntered = dragEntered;
  drag->dragMovedTo = dragMovedTo;
  drag->dragCompleted = dragCompleted;
  drag->dragExited = dragExited;
}

}  // namespace

void *kyr_ui_drag_file2__nodeInstanceInit(void) {
  // The zeroed memory is relied on: a null window lets detach skip its work, and a false
  // triggersEnabled holds off events that come before trigger start.
  Drag *drag = static_cast<Drag *>(calloc(1, sizeof(Drag)));
  KyrRegisterF(drag, free, __FILE__, __LINE__, __func__, "context");
  return drag;
}

void kyr_ui_drag_file2__nodeInstanceTriggerStart(void **instanceData, KyrRenderedLayers window,
                                                 KyrUiDragTrigger dragEntered,
                                                 KyrUiDragTrigger dragMovedTo,
                                                 KyrUiDragTrigger dragCompleted,
                                                 KyrUiDragTrigger dragExited) {
  Drag *drag = dragOf(instanceData);
  drag->triggersEnabled = true;
  store(drag, dragEntered, dragMovedTo, dragCompleted, dragExited);
  KyrWindowReference found = nullptr;
  if (KyrRenderedLayers_getWindow(window, &found) && found) {
    drag->window = found;
    attach(drag);
  }
}

void kyr_ui_drag_file2__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                          KyrUiDragTrigger dragEntered, KyrUiDragTrigger dragMovedTo,
                                          KyrUiDragTrigger dragCompleted, KyrUiDragTrigger dragExited) {
  Drag *drag = dragOf(instanceData);
  KyrWindowReference found = nullptr;
  if (!drag->triggersEnabled || !KyrRenderedLayers_getWindow(window, &found) || !found ||
      found == drag->window)
    return;
  // Must come before the window and the triggers are overwritten, since the removal needs the old
  // ones.
  detach(drag);
  drag->window = found;
  store(drag, dragEntered, dragMovedTo, dragCompleted, dragExited);
  attach(drag);
}

void kyr_ui_drag_file2__nodeInstanceTriggerStop(void **instanceData) {
  Drag *drag = dragOf(instanceData);
  detach(drag);
  drag->triggersEnabled = false;
}

void kyr_ui_drag_file2__nodeInstanceFini(void **) {}
