/*
 * Ties one keyboard listener to a stopped flag for the key-button nodes. Start clears the flag and
 * stop sets it, while restart leaves it alone, so callers test it before restarting.
 */
#include "node/kyr.keyboard/KyrKeyButton.h"

#include "platform/runtime/KyrHeap.h"

#include <cstdlib>

void *KyrKeyButton_make(size_t size) {
  // Zeroing the full size also clears the fields a caller's larger record adds after the button.
  auto *button = static_cast<KyrKeyButton *>(calloc(1, size));
  KyrRegisterF(button, free, __FILE__, __LINE__, __func__, "context");
  button->stopped = true;
  button->keyboard = KyrKeyboard_make();
  KyrRetain(button->keyboard);
  return button;
}

void KyrKeyButton_start(KyrKeyButton *button, void (*pressed)(void), void (*released)(void),
                        KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
                        bool repeatWhenHeld) {
  button->stopped = false;
  KyrKeyboard_startListeningForButtons(button->keyboard, pressed, released, window, key,
                                       modifierKey, repeatWhenHeld);
}

void KyrKeyButton_restart(KyrKeyButton *button, void (*pressed)(void), void (*released)(void),
                          KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
                          bool repeatWhenHeld) {
  // Starting overwrites the listener's monitor token, so the old monitor has to be removed while
  // its token is still known.
  KyrKeyboard_stopListening(button->keyboard);
  KyrKeyboard_startListeningForButtons(button->keyboard, pressed, released, window, key,
                                       modifierKey, repeatWhenHeld);
}

void KyrKeyButton_stop(KyrKeyButton *button) {
  button->stopped = true;
  KyrKeyboard_stopListening(button->keyboard);
}

void KyrKeyButton_release(KyrKeyButton *button) { KyrRelease(button->keyboard); }
