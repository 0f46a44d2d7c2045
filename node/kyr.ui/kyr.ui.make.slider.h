#pragma once
// Node class kyr.ui.make.slider: a slider in a graphics window that keeps a real value within
// a range. The user drags the handle, or presses on the track to jump the handle there and
// drag on; the value follows the pointer along the track. It fires `changed` with the value
// whenever the value changes (and on the first event), and the slider's layer whenever its
// look changes. It follows the controls' interaction model (node/kyr.ui/KyrUiControl.h) and
// is always centred on its position.
//
// Ports, after refresh: window, label, setValue (sets the value on an event through it),
// range (its ends may come in either order), orientation, position, trackLength (raised to
// the theme's minimum), theme; output triggers updatedLayer and changed.

#include "library/KyrLayer.h"
#include "library/KyrUiTheme.h"
#include "type/KyrOrientation.h"
#include "type/KyrPoint2d.h"
#include "type/KyrRange.h"
#include "type/KyrReal.h"
#include "type/KyrRenderedLayers.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_ui_make_slider__moduleDetails;

/// The instance data (a heap record freed by its last release), with the value setValue
/// clamped into the range.
void *kyr_ui_make_slider__nodeInstanceInit(KyrReal setValue, KyrRange range);

/// Only setValue's event flag is read; every event walks the new interactions.
void kyr_ui_make_slider__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                           bool windowEvent, KyrText label, bool labelEvent,
                                           KyrReal setValue, bool setValueEvent, KyrRange range,
                                           KyrOrientation orientation, KyrPoint2d position,
                                           KyrReal trackLength, KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*changed)(KyrReal value));

/// The same event, whose `changed` fires only for the values the user's presses and drags
/// reach: neither on the first event nor for a value set through setValue. For a slider whose
/// listener must tell the user's changes from the others.
void kyr_ui_make_slider__nodeInstanceEventUserChanges(
    void **instanceData, KyrRenderedLayers window, bool windowEvent, KyrText label,
    bool labelEvent, KyrReal setValue, bool setValueEvent, KyrRange range,
    KyrOrientation orientation, KyrPoint2d position, KyrReal trackLength, KyrUiTheme theme,
    void (*updatedLayer)(KyrLayer layer), void (*changed)(KyrReal value));

/// Releases the rendered layers, the label and the theme.
void kyr_ui_make_slider__nodeInstanceFini(void **instanceData);

}  // extern "C"
