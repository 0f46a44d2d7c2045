// Node class kyr.keyboard.button: the older key-button node, restarted on every event.

#include "node/kyr.keyboard/kyr.keyboard.button.h"

#include "node/kyr.keyboard/KyrKeyboard.h"
#include "platform/runtime/KyrHeap.h"

#include <cstdlib>

const char *kyr_keyboard_button__moduleDetails =
    "{\"title\":\"Receive Keyboard Buttons\",\"description\":\"Fires an event when a key is "
    "pressed or released.\",\"keywords\":[\"keyboard\",\"key\",\"press\",\"release\"],"
    "\"version\":\"1.0.1\",\"dependencies\":[\"KyrKeyboard\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":true}}";

namespace {

struct Button {
  bool stopped;
  KyrKeyboard keyboard;
};

Button *buttonOf(void **instanceData) { return static_cast<Button *>(*instanceData); }

void restart(void **instanceData, KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
             KyrBoolean repeatWhenHeld, void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  if (button->stopped)
    return;
  KyrKeyboard_stopListening(button->keyboard);
  KyrKeyboard_startListeningForButtons(button->keyboard, pressed, released, window, key,
                                       modifierKey, repeatWhenHeld != 0);
}

}  // namespace

void *kyr_keyboard_button__nodeInstanceInit(void) {
  Button *button = static_cast<Button *>(calloc(1, sizeof(Button)));
  KyrRegisterF(button, free, __FILE__, __LINE__, __func__, "context");
  button->stopped = true;
  button->keyboard = KyrKeyboard_make();
  KyrRetain(button->keyboard);
  return button;
}

void kyr_keyboard_button__nodeInstanceTriggerStart(void **instanceData, KyrWindowReference window,
                                                   KyrKey key, KyrModifierKey modifierKey,
                                                   KyrBoolean repeatWhenHeld,
                                                   void (*pressed)(void), void (*released)(void)) {
  Button *button = buttonOf(instanceData);
  button->stopped = false;
  KyrKeyboard_startListeningForButtons(button->keyboard, pressed, released, window, key,
                                       modifierKey, repeatWhenHeld != 0);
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
  Button *button = buttonOf(instanceData);
  button->stopped = true;
  KyrKeyboard_stopListening(button->keyboard);
}

void kyr_keyboard_button__nodeInstanceFini(void **instanceData) {
  KyrRelease(buttonOf(instanceData)->keyboard);
}
