#pragma once
// Node class kyr.ui.make.toggle: an on/off control (a checkbox with a label) in a graphics
// window. It follows the controls' interaction model (node/kyr.ui/KyrUiControl.h); a click on
// it flips the state. Whenever a state is reported it fires `changed` with it, then
// `turnedOn` or `turnedOff`: on the first event, when setValue sets another state, and on
// every click.
//
// Ports, after refresh: window, label, setValue (its value at initialisation is the initial
// state), anchor, position, theme; output triggers updatedLayer, changed, turnedOn, turnedOff.

#include "library/KyrLayer.h"
#include "library/KyrUiTheme.h"
#include "type/KyrAnchor.h"
#include "type/KyrBoolean.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_ui_make_toggle__moduleDetails;

/// The instance data (a heap record freed by its last release), on when setValue isn't 0.
void *kyr_ui_make_toggle__nodeInstanceInit(KyrBoolean setValue);

void kyr_ui_make_toggle__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                           KyrText label, KyrBoolean setValue, bool setValueEvent,
                                           KyrAnchor anchor, KyrPoint2d position,
                                           KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*changed)(KyrBoolean state),
                                           void (*turnedOn)(void), void (*turnedOff)(void));

/// Releases the rendered layers, the label and the theme.
void kyr_ui_make_toggle__nodeInstanceFini(void **instanceData);

}  // extern "C"
