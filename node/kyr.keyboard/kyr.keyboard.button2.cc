// Node class kyr.keyboard.button2: a key's presses and releases as events.

#include "node/kyr.keyboard/kyr.keyboard.button2.h"

#include "node/kyr.keyboard/KyrKeyboard.h"
#include "platform/runtime/KyrHeap.h"

#include <cstdlib>

const char *kyr_keyboard_button2__moduleDetails =
    "{\"title\":\"Receive Keyboard Buttons\",\"description\":\"Fires an event when a key is "
    "pressed or released.\",\"keywords\":[\"keyboard\",\"key\",\"press\",\"release\","
    "\"shortcut\"],\"version\":\"2.0.0\",\"dependencies\":[\"KyrKeyboard\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

struct Button {
  bool stopped;
  KyrKeyboard keyboard;
  KyrWindowReference window;
  KyrKey key;
  KyrModifierKey modifierKey;
  KyrBoolean repeatWhenHeld;
};

Button *buttonOf(void **instanceData) { return static_cast<Button *>(*instanceData); }

void startListening(Button *button, void (*pressed)(void), void (*released)(void)) {
  KyrKeyboard_startListeningForButtons(button->keyboard, pressed, released, button->window,
                                       button->key, button->modifierKey, button->repeatWhenHeld != 0);
}

void restartTriggersIfInputsChanged(void **instanceData, KyrRenderedLayers window, KyrKey key,
                                    KyrModifierKey modifierKey, KyrBoolean repeatWhenHeld,
                                    void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  if (button->stopped)
    return;
  KyrWindowReference found = nullptr;
  bool hasWindow = KyrRenderedLayers_getWindow(window, &found) && found;
  if (!(hasWindow && found != button->window) && key == button->key &&
      modifierKey == button->modifierKey && repeatWhenHeld == button->repeatWhenHeld)
    return;
  KyrKeyboard_stopListening(button->keyboard);
  if (hasWindow)
    button->window = found;
  button->key = key;
  button->modifierKey = modifierKey;
  button->repeatWhenHeld = repeatWhenHeld;
  startListening(button, pressed, released);
}

}  // namespace

void *kyr_keyboard_button2__nodeInstanceInit(void) {
  Button *button = static_cast<Button *>(calloc(1, sizeof(Button)));
  KyrRegisterF(button, free, __FILE__, __LINE__, __func__, "context");
  button->stopped = true;
  button->keyboard = KyrKeyboard_make();
  KyrRetain(button->keyboard);
  return button;
}

void kyr_keyboard_button2__nodeInstanceTriggerStart(void **instanceData, KyrRenderedLayers window,
                                                    KyrKey key, KyrModifierKey modifierKey,
                                                    KyrBoolean repeatWhenHeld,
                                                    void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  button->stopped = false;
  button->key = key;
  button->modifierKey = modifierKey;
  button->repeatWhenHeld = repeatWhenHeld;
  KyrWindowReference found = nullptr;
  if (KyrRenderedLayers_getWindow(window, &found) && found)
    button->window = found;
  startListening(button, pressed, released);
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
  Button *button = buttonOf(instanceData);
  button->stopped = true;
  KyrKeyboard_stopListening(button->keyboard);
}

void kyr_keyboard_button2__nodeInstanceFini(void **instanceData) {
  KyrRelease(buttonOf(instanceData)->keyboard);
}
