// The keyboard library: typing and key-button listeners over the window layer's local
// event monitors.

#include "node/kyr.keyboard/KyrKeyboard.h"

#include "platform/app/KyrApp.h"
#include "platform/locale/KyrUnicode.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/window/KyrInputEvent.h"

#include <cstdlib>
#include <string>

// Turns key events from an input monitor into callbacks. A start function adds a monitor whose
// handler passes each event to typingStep or keyButtonStep, and stopping removes it. Typing
// gathers characters into a partial word and a partial line that live in the listener's record
// from start to stop; key buttons keep no such state and judge each event by itself. Start expects
// an idle listener, because it overwrites the token, and for typing the two strings, of a
// listening still in progress.
const char *KyrKeyboard__moduleDetails =
    "{\"title\":\"KyrKeyboard\",\"dependencies\":[\"KyrKey\",\"KyrModifierKey\",\"KyrText\","
    "\"KyrWindow\",\"KyrWindowReference\",\"AppKit.framework\"]}";

struct KyrKeyboardRecord {
  KyrInputMonitorToken monitor;
  // Both strings exist only during a typing listening and are null otherwise.
  std::u16string *partialWord;
  std::u16string *partialLine;
  // Passed by address to every key translation, so that a dead key in one event can affect the
  // character of the next.
  uint32_t deadKeyState;
};

namespace {

// Modifier keys report themselves through flags-changed events rather than key-down and key-up, so
// all three types are needed.
constexpr uint64_t keyButtonMask = (1ull << KyrInputEvent_KeyDown) | (1ull << KyrInputEvent_KeyUp) |
                                   (1ull << KyrInputEvent_FlagsChanged);

/// Whether the event counts for a listening limited to `window` (NULL: any window). The
/// platform has no separate full-screen mode for views, so another window's events never
/// count.
bool isForWindow(const KyrInputEvent &event, KyrWindowReference window) {
  if (!window)
    return true;
  return event.window && KyrPlatformWindow_getOwner(event.window) == window;
}

bool isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhiteSpaceOrNewline(char16_t c) {
  return c == ' ' || c == '\t' || isNewline(c) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// The flag bit that shows a modifier key held, or 0 for other keys.
uint64_t flagOfModifierKey(KyrKey key) {
  // Left and right keys share a bit, so the flag alone does not tell which one is held. The 0 for
  // other keys makes the test in keyButtonStep fail for them.
  switch (key) {
    case KyrKey_Command:
      return 0x100000;
    case KyrKey_CapsLock:
      return 0x10000;
    case KyrKey_Shift:
    case KyrKey_RightShift:
      return 0x20000;
    case KyrKey_Option:
    case KyrKey_RightOption:
      return 0x80000;
    case KyrKey_Control:
    case KyrKey_RightControl:
      return 0x40000;
    case KyrKey_Function:
      return 0x800000;
    default:
      return 0;
  }
}

KyrText textOf(const std::u16string &units) { return KyrText_makeFromCFString(units.data(), units.size()); }

// Reports each character first, then a word or line it completes. Typing "hi yo" and return
// reports the words "hi" and "yo", then the line "hi yo".
void typingStep(KyrKeyboard keyboard, const KyrInputEvent &event, KyrWindowReference window,
                const std::function<void(KyrText)> &typedLine,
                const std::function<void(KyrText)> &typedWord,
                const std::function<void(KyrText, int32_t)> &typedCharacter) {
  if (!isForWindow(event, window))
    return;
  char *characters = KyrKey_getCharactersForMacVirtualKeyCode(event.keyCode, event.modifierFlags,
                                                              &keyboard->deadKeyState);
  if (!characters)
    return;
  std::u16string units;
  KyrUnicode_utf16FromUtf8(characters, units);  // the layout's characters are UTF-8
  free(characters);
  // Moves the flag bits down to the modifier bits: shift 0x20000 becomes 2 and command 0x100000
  // becomes 16, so both together give 18. The mask drops caps lock, which lands on bit 0, and the
  // function key.
  int32_t modifiers = int32_t((event.modifierFlags >> 16) & 0x1E);
  for (char16_t c : units) {
    std::u16string one(1, c);
    bool backspace = c == 0x08;
    if (typedCharacter)
      typedCharacter(textOf(one), modifiers);
    std::u16string &word = *keyboard->partialWord;
    // White space ends a word but is not part of it. An empty word is not reported, so two spaces
    // in a row complete one word.
    if (isWhiteSpaceOrNewline(c)) {
      if (!word.empty() && typedWord)
        typedWord(textOf(word));
      word.clear();
    } else if (backspace) {
      // Calling pop_back on an empty string is undefined, hence the test here and for the line.
      if (!word.empty())
        word.pop_back();
    } else {
      word += c;
    }
    std::u16string &line = *keyboard->partialLine;
    // Unlike words, empty lines are reported: a second return in a row gives an empty text. Spaces
    // stay in the line.
    if (isNewline(c)) {
      if (typedLine)
        typedLine(textOf(line));
      line.clear();
    } else if (backspace) {
      if (!line.empty())
        line.pop_back();
    } else {
      line += c;
    }
  }
}

void keyButtonStep(const KyrInputEvent &event, KyrWindowReference window, KyrKey key,
                   KyrModifierKey modifierKey, bool repeatWhenHeld, void (*pressed)(void),
                   void (*released)(void)) {
  bool down = event.type == KyrInputEvent_KeyDown;
  // A flags-changed event counts as a first press without a look at isARepeat.
  bool notARepeat = event.type == KyrInputEvent_FlagsChanged || !event.isARepeat;
  if (!isForWindow(event, window))
    return;
  if (!KyrKey_doesMacVirtualKeyCodeMatch(event.keyCode, key) || !(repeatWhenHeld || notARepeat))
    return;
  uint64_t flags = event.modifierFlags;
  // With shift as the key, its going down sets 0x20000 and skips the filter below. Its going up
  // clears the bit, so that event has to pass the filter before released is called.
  bool modifierDown = event.type == KyrInputEvent_FlagsChanged && (flags & flagOfModifierKey(key));
  // The filter applies to key-up as well, so a release is reported only if the flags match at that
  // moment.
  if (!modifierDown && !KyrModifierKey_doMacEventFlagsMatch(flags, modifierKey))
    return;
  if (down || modifierDown) {
    if (pressed)
      pressed();
  } else if (released) {
    released();
  }
}

}  // namespace

KyrKeyboard KyrKeyboard_make(void) {
  KyrApp_init(true);
  KyrKeyboard keyboard = static_cast<KyrKeyboard>(calloc(1, sizeof(KyrKeyboardRecord)));
  KyrRegisterF(keyboard, free, __FILE__, __LINE__, __func__, "context");
  return keyboard;
}

void KyrKeyboard_startListeningForTypingWithCallback(
    KyrKeyboard keyboard, std::function<void(KyrText)> typedLine,
    std::function<void(KyrText)> typedWord, std::function<void(KyrText, int32_t)> typedCharacter,
    KyrWindowReference window) {
  // Made before the monitor is added, because the handler dereferences both. The handler holds a
  // plain pointer to the listener, so stop has to come before the last release.
  keyboard->partialWord = new std::u16string;
  keyboard->partialLine = new std::u16string;
  keyboard->monitor = KyrInputMonitor_add(
      1ull << KyrInputEvent_KeyDown,
      [keyboard, window, typedLine, typedWord, typedCharacter](const KyrInputEvent &event) {
        typingStep(keyboard, event, window, typedLine, typedWord, typedCharacter);
      });
}

void KyrKeyboard_startListeningForTyping(KyrKeyboard keyboard, void (*typedLine)(KyrText),
                                         void (*typedWord)(KyrText),
                                         void (*typedCharacter)(KyrText),
                                         KyrWindowReference window) {
  std::function<void(KyrText)> line, word;
  std::function<void(KyrText, int32_t)> character;
  if (typedLine)
    line = typedLine;
  if (typedWord)
    word = typedWord;
  // A null pointer must not be wrapped: the lambda would make the function non-empty, and
  // typingStep would then call through null.
  if (typedCharacter)
    character = [typedCharacter](KyrText text, int32_t) { typedCharacter(text); };
  KyrKeyboard_startListeningForTypingWithCallback(keyboard, line, word, character, window);
}

void KyrKeyboard_startListeningForButtons(KyrKeyboard keyboard, void (*pressed)(void),
                                          void (*released)(void), KyrWindowReference window,
                                          KyrKey key, KyrModifierKey modifierKey,
                                          bool repeatWhenHeld) {
  // The handler copies the inputs, so changed inputs take effect only through a stop and a new
  // start.
  keyboard->monitor = KyrInputMonitor_add(
      keyButtonMask, [=](const KyrInputEvent &event) {
        keyButtonStep(event, window, key, modifierKey, repeatWhenHeld, pressed, released);
      });
}

void KyrKeyboard_stopListening(KyrKeyboard keyboard) {
  // The monitor goes first, since its handler writes to the strings deleted below. Clearing the
  // token and the pointers makes a second stop harmless.
  if (keyboard->monitor) {
    KyrInputMonitor_remove(keyboard->monitor);
    keyboard->monitor = 0;
  }
  delete keyboard->partialWord;
  delete keyboard->partialLine;
  keyboard->partialWord = nullptr;
  keyboard->partialLine = nullptr;
}
