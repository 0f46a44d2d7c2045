#pragma once
// Node class kyr.keyboard.button (deprecated in favour of kyr.keyboard.button2): fires
// pressed and released when a key, with a modifier key, goes down and up in a window (in any
// window while none is given).
//
// Ports, after refresh: window (a window reference), key, modifierKey, repeatWhenHeld;
// triggers pressed and released. Every event and update restarts the listener with the
// current inputs. Nothing fires after trigger stop.

#include "type/KyrBoolean.h"
#include "type/KyrKey.h"
#include "type/KyrModifierKey.h"
#include "type/KyrWindowReference.h"

extern "C" {

extern const char *kyr_keyboard_button__moduleDetails;

void *kyr_keyboard_button__nodeInstanceInit(void);
void kyr_keyboard_button__nodeInstanceTriggerStart(void **instanceData, KyrWindowReference window,
                                                   KyrKey key, KyrModifierKey modifierKey,
                                                   KyrBoolean repeatWhenHeld,
                                                   void (*pressed)(void), void (*released)(void));
void kyr_keyboard_button__nodeInstanceTriggerUpdate(void **instanceData, KyrWindowReference window,
                                                    KyrKey key, KyrModifierKey modifierKey,
                                                    KyrBoolean repeatWhenHeld,
                                                    void (*pressed)(void), void (*released)(void));
void kyr_keyboard_button__nodeInstanceEvent(void **instanceData, KyrWindowReference window,
                                            KyrKey key, KyrModifierKey modifierKey,
                                            KyrBoolean repeatWhenHeld, void (*pressed)(void),
                                            void (*released)(void));
void kyr_keyboard_button__nodeInstanceTriggerStop(void **instanceData);
void kyr_keyboard_button__nodeInstanceFini(void **instanceData);

}  // extern "C"
