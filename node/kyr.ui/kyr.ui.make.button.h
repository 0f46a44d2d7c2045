#pragma once
// Node class kyr.ui.make.button: a push button in a graphics window. Given the window's
// rendered layers (with the pointer interactions since), a label, an anchor, a position and a
// theme, it fires the button's layer whenever its look changes and `pressed` once per click
// on it (node/kyr.ui/KyrUiControl.h tells the interaction model).
//
// Ports, after refresh: window, label, anchor, position, theme; output triggers updatedLayer
// (the layer, carrying the instance's layer id) and pressed.

#include "library/KyrLayer.h"
#include "library/KyrUiTheme.h"
#include "type/KyrAnchor.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_ui_make_button__moduleDetails;

/// The instance data: a heap record freed by its last release.
void *kyr_ui_make_button__nodeInstanceInit(void);

void kyr_ui_make_button__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                           KyrText label, KyrAnchor anchor, KyrPoint2d position,
                                           KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*pressed)(void));

/// Releases the rendered layers, the label and the theme.
void kyr_ui_make_button__nodeInstanceFini(void **instanceData);

}  // extern "C"
