// Adapters of the kyr.keyboard node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.keyboard/kyr.keyboard.button.h") || \
    __has_include("node/kyr.keyboard/kyr.keyboard.button2.h")
#include "type/KyrBoolean.h"
#include "type/KyrKey.h"
#include "type/KyrModifierKey.h"
using KyrKeyboardTrigger = void (*)(void);
static KyrKeyboardTrigger triggerOf(KyrCompositionCall &c, uint64_t port) {
  return reinterpret_cast<KyrKeyboardTrigger>(c.trigger(port));
}
// Both key buttons take the same ports but the first: 1 the window (a window reference for
// kyr.keyboard.button, the window's rendered layers for button2), 2 key, 3 modifierKey,
// 4 repeatWhenHeld; the triggers 5 pressed, 6 released. Their event, trigger start and
// trigger update read them alike.
template <typename Window, auto function>
static void keyButtonCall(KyrCompositionCall &c) {
  function(c.instanceData, c.kyrInputData<Window>(1), c.kyrInputData<KyrKey>(2), c.kyrInputData<KyrModifierKey>(3),
           c.kyrInputData<KyrBoolean>(4), triggerOf(c, 5), triggerOf(c, 6));
}
template <void *(*init)(void)>
static void keyButtonInit(KyrCompositionCall &c) {
  c.result = init();
}
template <void (*function)(void **)>
static void keyButtonInstanceCall(KyrCompositionCall &c) {
  function(c.instanceData);
}
// The six entries of the key-button class kyr_keyboard_<name>, whose window port is a `Window`.
#define KYR_KEY_BUTTON_ENTRIES(name, Window)                                                                        \
  {"kyr_keyboard_" #name "__nodeInstanceInit", keyButtonInit<kyr_keyboard_##name##__nodeInstanceInit>},             \
      {"kyr_keyboard_" #name "__nodeInstanceEvent",                                                                 \
       keyButtonCall<Window, kyr_keyboard_##name##__nodeInstanceEvent>},                                            \
      {"kyr_keyboard_" #name "__nodeInstanceTriggerStart",                                                          \
       keyButtonCall<Window, kyr_keyboard_##name##__nodeInstanceTriggerStart>},                                     \
      {"kyr_keyboard_" #name "__nodeInstanceTriggerUpdate",                                                         \
       keyButtonCall<Window, kyr_keyboard_##name##__nodeInstanceTriggerUpdate>},                                    \
      {"kyr_keyboard_" #name "__nodeInstanceTriggerStop",                                                           \
       keyButtonInstanceCall<kyr_keyboard_##name##__nodeInstanceTriggerStop>},                                      \
      {"kyr_keyboard_" #name "__nodeInstanceFini", keyButtonInstanceCall<kyr_keyboard_##name##__nodeInstanceFini>},
#endif

#if __has_include("node/kyr.keyboard/kyr.keyboard.button.h")
#include "node/kyr.keyboard/kyr.keyboard.button.h"
#define KYR_BUTTON KYR_KEY_BUTTON_ENTRIES(button, KyrWindowReference)
#else
#define KYR_BUTTON
#endif

#if __has_include("node/kyr.keyboard/kyr.keyboard.button2.h")
#include "node/kyr.keyboard/kyr.keyboard.button2.h"
#define KYR_BUTTON2 KYR_KEY_BUTTON_ENTRIES(button2, KyrRenderedLayers)
#else
#define KYR_BUTTON2
#endif

KYR_ADAPTER_GROUP(KyrAdaptersKeyboard, KYR_BUTTON KYR_BUTTON2{nullptr, nullptr});
