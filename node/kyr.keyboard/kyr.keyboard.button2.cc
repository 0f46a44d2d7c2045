// Node class kyr.keyboard.button2: a key's presses and releases as events.

#include "node/kyr.keyboard/kyr.keyboard.button2.h"

#include "node/kyr.keyboard/KyrKeyButton.h"

// Listens for one key and restarts the listener only when an input differs from the stored one.
// Trigger start stores the inputs and begins listening; updates and events share one function that
// compares, stores and restarts. The window comes out of the rendered layers, and the last one
// found stays in use while the layers name none. After a stop, updates and events neither store
// nor restart, and the next start takes the inputs afresh.
const char *kyr_keyboard_button2__moduleDetails =
    "{\"title\":\"Receive Keyboard Buttons\",\"description\":\"Fires an event when a key is "
    "pressed or released.\",\"keywords\":[\"keyboard\",\"key\",\"press\",\"release\","
    "\"shortcut\"],\"version\":\"2.0.0\",\"dependencies\":[\"KyrKeyboard\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

// The listening inputs are kept, so that an update restarts the listener only when they change.
struct Button {
  // Has to stay first: KyrKeyButton_make treats the start of the record as a KyrKeyButton.
  KyrKeyButton base;
  // Null until layers with a window arrive; the listener then accepts events of any window.
  KyrWindowReference window;
  KyrKey key;
  KyrModifierKey modifierKey;
  KyrBoolean repeatWhenHeld;
};

Button *buttonOf(void **instanceData) { return static_cast<Button *>(*instanceData); }

void restartTriggersIfInputsChanged(void **instanceData, KyrRenderedLayers window, KyrKey key,
                                    KyrModifierKey modifierKey, KyrBoolean repeatWhenHeld,
                                    void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  if (button->base.stopped)
    return;
  KyrWindowReference found = nullptr;
  // Layers count as having a window only if the lookup succeeds and yields a non-null reference.
  bool hasWindow = KyrRenderedLayers_getWindow(window, &found) && found;
  // With window A stored and the other inputs equal, layers naming A or no window return here,
  // while layers naming B go on to restart. The callbacks are not compared, so new ones alone do
  // not cause a restart.
  if (!(hasWindow && found != button->window) && key == button->key &&
      modifierKey == button->modifierKey && repeatWhenHeld == button->repeatWhenHeld)
    return;
  if (hasWindow)
    button->window = found;
  button->key = key;
  button->modifierKey = modifierKey;
  button->repeatWhenHeld = repeatWhenHeld;
  // Uses the stored window rather than the one just found, so a change of key alone keeps the
  // limit to the last window.
  KyrKeyButton_restart(&button->base, pressed, released, button->window, key, modifierKey,
                       repeatWhenHeld != 0);
}

}  // namespace

void *kyr_keyboard_button2__nodeInstanceInit(void) { return KyrKeyButton_make(sizeof(Button)); }

void kyr_keyboard_button2__nodeInstanceTriggerStart(void **instanceData, KyrRenderedLayers window,
                                                    KyrKey key, KyrModifierKey modifierKey,
                                                    KyrBoolean repeatWhenHeld,
                                                    void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  // Stored so that a following update with the same inputs finds no difference and leaves the
  // listener running.
  button->key = key;
  button->modifierKey = modifierKey;
  button->repeatWhenHeld = repeatWhenHeld;
  KyrWindowReference found = nullptr;
  // If no window is found, one kept from before an earlier stop still applies.
  if (KyrRenderedLayers_getWindow(window, &found) && found)
    button->window = found;
  KyrKeyButton_start(&button->base, pressed, released, button->window, key, modifierKey,
                     repeatWhenHeld != 0);
}

void kyr_keyboard_button2__nodeInstanceTriggerUpdate(void **instanceData, KyrRenderedLayers window,
                                                     KyrKey key, KyrModifierKey modifierKey,
                                                     KyrBoolean repeatWhenHeld,
                                                     void (*pressed)(void), void (*released)(void)) {
  restartTriggersIfInputsChanged(instanceData, window, key, modifierKey, repeatWhenHeld, pressed,
                                 released);
}

void kyr_keyboard_button2__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                             KyrKey key, KyrModifierKey modifierKey,
                                             KyrBoolean repeatWhenHeld, void (*pressed)(void),
                                             void (*released)(void)) {
  restartTriggersIfInputsChanged(instanceData, window, key, modifierKey, repeatWhenHeld, pressed,
                                 released);
}

void kyr_keyboard_button2__nodeInstanceTriggerStop(void **instanceData) {
  KyrKeyButton_stop(&buttonOf(instanceData)->base);
}

// Releases the listener but does not remove its monitor, so trigger stop has to run before this.
void kyr_keyboard_button2__nodeInstanceFini(void **instanceData) {
  KyrKeyButton_release(&buttonOf(instanceData)->base);
}
