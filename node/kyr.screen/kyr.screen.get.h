#pragma once
// Node class kyr.screen.get: finds the screen a description names among the screens present
// and outputs its name, top-left corner, size in points and resolution. A screen that isn't
// present gives the input value's own fields (empty and zero for a mere description).

#include "type/KyrInteger.h"
#include "type/KyrPoint2d.h"
#include "type/KyrScreen.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_screen_get__moduleDetails;

void kyr_screen_get__nodeEvent(KyrScreen screen, KyrText *name, KyrPoint2d *topLeft,
                               KyrInteger *width, KyrInteger *height, KyrInteger *dpiHorizontal,
                               KyrInteger *dpiVertical);

}  // extern "C"
