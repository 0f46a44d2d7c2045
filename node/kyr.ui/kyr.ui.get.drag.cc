// Node class kyr.ui.get.drag: splits a drag event.

#include "node/kyr.ui/kyr.ui.get.drag.h"

// Splits a drag event into its position and its URL list by plain assignment.
const char *kyr_ui_get_drag__moduleDetails =
    "{\"title\":\"Get Drag Values\",\"description\":\"Gives the position and the file URLs of "
    "a file drag.\",\"keywords\":[\"drop\",\"file\",\"component\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrDragEvent\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

// Both outputs are written without a check, so neither pointer may be null.
void kyr_ui_get_drag__nodeEvent(KyrDragEvent drag, KyrPoint2d *position, KyrList_KyrUrl *urls) {
  *position = drag.position;
  *urls = drag.urls;
}
