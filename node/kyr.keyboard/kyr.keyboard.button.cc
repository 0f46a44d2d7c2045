// Node class kyr.keyboard.button: the older key-button node, restarted on every event.

#include "node/kyr.keyboard/kyr.keyboard.button.h"

#include "node/kyr.keyboard/KyrKeyButton.h"

// Passes a node's trigger calls on to one KyrKeyButton, which is the whole of the instance data.
// Start begins listening and stop ends it; in between, each update and event replaces the
// listening with one for the current inputs, whether or not they changed. After a stop, updates
// and events do nothing until the next start.
const char *kyr_keyboard_button__moduleDetails =
    "{\"title\":\"Receive Keyboard Buttons\",\"description\":\"Fires an event when a key is "
    "pressed or released.\",\"keywords\":[\"keyboard\",\"key\",\"press\",\"release\"],"
    "\"version\":\"1.0.1\",\"dependencies\":[\"KyrKeyboard\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":true}}";

namespace {

KyrKeyButton *buttonOf(void **instanceData) { return static_cast<KyrKeyButton *>(*instanceData); }

// Shared by update and event. The inputs are not stored, so there is nothing to compare them with,
// and the old monitor is removed and a new one added on each call.
void restart(void **instanceData, KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
             KyrBoolean repeatWhenHeld, void (*pressed)(void), void (*released)(void)) {
  KyrKeyButton *button = buttonOf(instanceData);
  // Without this test, an event arriving after trigger stop would add a monitor again and let the
  // callbacks fire.
  if (!button->stopped)
    KyrKeyButton_restart(button, pressed, released, window, key, modifierKey, repeatWhenHeld != 0);
}

}  // namespace

void *kyr_keyboard_button__nodeInstanceInit(void) { return KyrKeyButton_make(sizeof(KyrKeyButton)); }

void kyr_keyboard_button__nodeInstanceTriggerStart(void **instanceData, KyrWindowReference window,
                                                   KyrKey key, KyrModifierKey modifierKey,
                                                   KyrBoolean repeatWhenHeld,
                                                   void (*pressed)(void), void (*released)(void)) {
  KyrKeyButton_start(buttonOf(instanceData), pressed, released, window, key, modifierKey,
                     repeatWhenHeld != 0);
}

void kyr_keyboard_button__nodeInstanceTriggerUpdate(void **instanceData, KyrWindowReference window,
                                                    KyrKey key, KyrModifierKey modifierKey,
                                                    KyrBoolean repeatWhenHeld,
                                                    void (*pressed)(void), void (*released)(void)) {
  restart(instanceData, window, key, modifierKey, repeatWhenHeld, pressed, released);
}

void kyr_keyboard_button__nodeInstanceEvent(void **instanceData, KyrWindowReference window,
                                            KyrKey key, KyrModifierKey modifierKey,
                                            KyrBoolean repeatWhenHeld, void (*pressed)(void),
                                            void (*released)(void)) {
  restart(instanceData, window, key, modifierKey, repeatWhenHeld, pressed, released);
}

void kyr_keyboard_button__nodeInstanceTriggerStop(void **instanceData) {
  KyrKeyButton_stop(buttonOf(instanceData));
}

// Gives up the listener without ending its listening. Trigger stop has to come first, because
// freeing the record does not remove the monitor and its token would be lost.
void kyr_keyboard_button__nodeInstanceFini(void **instanceData) {
  KyrKeyButton_release(buttonOf(instanceData));
}
