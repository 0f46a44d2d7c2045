#pragma once
// What the key-button node classes (kyr.keyboard.button and button2) share: a keyboard
// listener that listens from trigger start to trigger stop, and a flag that keeps events and
// updates between a stop and the next start from listening again.

#include "node/kyr.keyboard/KyrKeyboard.h"

#include <cstddef>

struct KyrKeyButton {
  bool stopped;
  KyrKeyboard keyboard;
};

/// A new zeroed record of `size` bytes that begins with a KyrKeyButton, registered with the
/// heap (freed with free by its last release), holding a new listener, stopped.
void *KyrKeyButton_make(size_t size);
/// Trigger start: marks the button started and listens for the key.
void KyrKeyButton_start(KyrKeyButton *button, void (*pressed)(void), void (*released)(void),
                        KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
                        bool repeatWhenHeld);
/// Listens again with these inputs: the old listening ends first.
void KyrKeyButton_restart(KyrKeyButton *button, void (*pressed)(void), void (*released)(void),
                          KyrWindowReference window, KyrKey key, KyrModifierKey modifierKey,
                          bool repeatWhenHeld);
/// Trigger stop: nothing fires after it returns, and nothing listens again before the next
/// start.
void KyrKeyButton_stop(KyrKeyButton *button);
/// Fini: releases the listener.
void KyrKeyButton_release(KyrKeyButton *button);
