// Node class kyr.screen.get.

#include "node/kyr.screen/kyr.screen.get.h"

// Resolves a screen description to a screen that is present and copies the fields of the result to
// the outputs, keeping nothing between calls.
const char *kyr_screen_get__moduleDetails = R"json({
  "title": "Get Screen Values",
  "description": "Gives the name, position, size and resolution of a screen.",
  "keywords": ["display", "monitor", "resolution", "dpi", "size", "projector"],
  "version": "1.2.0",
  "dependencies": ["KyrScreen"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

void kyr_screen_get__nodeEvent(KyrScreen screen, KyrText *name, KyrPoint2d *topLeft,
                               KyrInteger *width, KyrInteger *height, KyrInteger *dpiHorizontal,
                               KyrInteger *dpiVertical) {
  // `found` refers to one of two locals without copying either; `realized` is read only when
  // KyrScreen_realize returned true, otherwise the input serves.
  KyrScreen realized{};
  const KyrScreen &found = KyrScreen_realize(screen, &realized) ? realized : screen;
  *name = found.name;
  *topLeft = found.topLeft;
  *width = found.width;
  *height = found.height;
  *dpiHorizontal = found.dpiHorizontal;
  *dpiVertical = found.dpiVertical;
}
