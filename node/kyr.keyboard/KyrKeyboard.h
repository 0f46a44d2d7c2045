#pragma once
// The keyboard library: listeners that node classes start and stop.
//
// - Typing: every key press is turned into the characters it types on the current layout,
//   reported one by one (with the held modifier keys), as completed words and as completed
//   lines. Delete (a backspace character) takes the last character off the word and line.
// - Key buttons: one key, limited to a modifier key, is reported when it goes down and when
//   it goes up, with or without the repeats of a held key. A modifier key that is itself the
//   listened key counts as pressed whatever the modifier filter says.
//
// Either kind can be limited to one window: events of other windows are ignored. Listeners
// see every key event before the window does and never consume one. Handlers run on the
// main thread. A listener holds one listening at a time: make, start, stop, start, ..., stop,
// then the last release.

#include "type/KyrKey.h"
#include "type/KyrModifierKey.h"
#include "type/KyrText.h"
#include "type/KyrWindowReference.h"

#include <cstdint>
#include <functional>

typedef struct KyrKeyboardRecord *KyrKeyboard;

extern "C" {
extern const char *KyrKeyboard__moduleDetails;
}

/// A new listener, registered with the heap (freed with free by its last release), idle.
KyrKeyboard KyrKeyboard_make(void);

/// Texts handed to the callbacks are new heap texts, not retained. Any callback may be empty.
/// The typed-character callback also gets the held modifier keys as KyrModifierKey bits
/// (shift 2, control 4, option 8, command 16).
void KyrKeyboard_startListeningForTypingWithCallback(
    KyrKeyboard keyboard, std::function<void(KyrText line)> typedLine,
    std::function<void(KyrText word)> typedWord,
    std::function<void(KyrText character, int32_t modifiers)> typedCharacter,
    KyrWindowReference window);
void KyrKeyboard_startListeningForTyping(KyrKeyboard keyboard, void (*typedLine)(KyrText),
                                         void (*typedWord)(KyrText),
                                         void (*typedCharacter)(KyrText),
                                         KyrWindowReference window);
void KyrKeyboard_startListeningForButtons(KyrKeyboard keyboard, void (*pressed)(void),
                                          void (*released)(void), KyrWindowReference window,
                                          KyrKey key, KyrModifierKey modifierKey,
                                          bool repeatWhenHeld);
/// Removes the listening; once it returns no callback of it runs. Any thread; a second stop
/// does nothing.
void KyrKeyboard_stopListening(KyrKeyboard keyboard);
