// Adapters of the kyr.keyboard node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.keyboard/kyr.keyboard.button2.h")
#include "node/kyr.keyboard/kyr.keyboard.button2.h"
using KyrKeyboardTrigger = void (*)(void);
static KyrKeyboardTrigger triggerOf(KyrCompositionCall &c, uint64_t port) {
  return reinterpret_cast<KyrKeyboardTrigger>(c.trigger(port));
}
static void button2Init(KyrCompositionCall &c) { c.result = kyr_keyboard_button2__nodeInstanceInit(); }
static void button2Event(KyrCompositionCall &c) {
  kyr_keyboard_button2__nodeInstanceEvent(c.instanceData, c.data<KyrRenderedLayers>(1), c.data<KyrKey>(2),
                                          c.data<KyrModifierKey>(3), c.data<KyrBoolean>(4), triggerOf(c, 5),
                                          triggerOf(c, 6));
}
static void button2TriggerStart(KyrCompositionCall &c) {
  kyr_keyboard_button2__nodeInstanceTriggerStart(c.instanceData, c.data<KyrRenderedLayers>(1), c.data<KyrKey>(2),
                                                 c.data<KyrModifierKey>(3), c.data<KyrBoolean>(4), triggerOf(c, 5),
                                                 triggerOf(c, 6));
}
static void button2TriggerUpdate(KyrCompositionCall &c) {
  kyr_keyboard_button2__nodeInstanceTriggerUpdate(c.instanceData, c.data<KyrRenderedLayers>(1), c.data<KyrKey>(2),
                                                  c.data<KyrModifierKey>(3), c.data<KyrBoolean>(4),
                                                  triggerOf(c, 5), triggerOf(c, 6));
}
static void button2TriggerStop(KyrCompositionCall &c) { kyr_keyboard_button2__nodeInstanceTriggerStop(c.instanceData); }
static void button2Fini(KyrCompositionCall &c) { kyr_keyboard_button2__nodeInstanceFini(c.instanceData); }
#define KYR_BUTTON2                                                               \
  {"kyr_keyboard_button2__nodeInstanceInit", button2Init},                        \
      {"kyr_keyboard_button2__nodeInstanceEvent", button2Event},                  \
      {"kyr_keyboard_button2__nodeInstanceTriggerStart", button2TriggerStart},    \
      {"kyr_keyboard_button2__nodeInstanceTriggerUpdate", button2TriggerUpdate},  \
      {"kyr_keyboard_button2__nodeInstanceTriggerStop", button2TriggerStop},      \
      {"kyr_keyboard_button2__nodeInstanceFini", button2Fini},
#else
#define KYR_BUTTON2
#endif

KYR_ADAPTER_GROUP(KyrAdaptersKeyboard, KYR_BUTTON2{nullptr, nullptr});
