#pragma once
// Node class kyr.keyboard.button2: fires pressed and released when a key, with a modifier
// key, goes down and up in a window (in any window while none is given).
//
// Ports, after refresh: window (the window's rendered layers), key, modifierKey,
// repeatWhenHeld; triggers pressed and released. The listener follows the inputs: a change
// of the window (to another window; rendered layers without one keep the last), the key,
// the modifier key or the repeat flag restarts it. Nothing fires after trigger stop.

#include "type/KyrBoolean.h"
#include "type/KyrKey.h"
#include "type/KyrModifierKey.h"
#include "type/KyrRenderedLayers.h"

extern "C" {

extern const char *kyr_keyboard_button2__moduleDetails;

/// The instance data: a heap record (freed with free by its last release) holding a new
/// keyboard listener, stopped.
void *kyr_keyboard_button2__nodeInstanceInit(void);
void kyr_keyboard_button2__nodeInstanceTriggerStart(void **instanceData, KyrRenderedLayers window,
                                                    KyrKey key, KyrModifierKey modifierKey,
                                                    KyrBoolean repeatWhenHeld,
                                                    void (*pressed)(void), void (*released)(void));
void kyr_keyboard_button2__nodeInstanceTriggerUpdate(void **instanceData, KyrRenderedLayers window,
                                                     KyrKey key, KyrModifierKey modifierKey,
                                                     KyrBoolean repeatWhenHeld,
                                                     void (*pressed)(void), void (*released)(void));
void kyr_keyboard_button2__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                             KyrKey key, KyrModifierKey modifierKey,
                                             KyrBoolean repeatWhenHeld, void (*pressed)(void),
                                             void (*released)(void));
void kyr_keyboard_button2__nodeInstanceTriggerStop(void **instanceData);
/// Releases the listener.
void kyr_keyboard_button2__nodeInstanceFini(void **instanceData);

}  // extern "C"
