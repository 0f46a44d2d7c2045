// Adapters of the kyr.event node classes. The spin-off nodes of a composition (its
// published-input trigger and its manually firable trigger) fire only from outside and are
// never run, so they have no adapter.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.event/kyr.event.fireOnStart.h")
#include "node/kyr.event/kyr.event.fireOnStart.h"
static void fireOnStartInit(KyrCompositionCall &c) { c.result = kyr_event_fireOnStart__nodeInstanceInit(); }
static void fireOnStartEvent(KyrCompositionCall &c) { kyr_event_fireOnStart__nodeInstanceEvent(c.instanceData); }
static void fireOnStartTriggerStart(KyrCompositionCall &c) {
  kyr_event_fireOnStart__nodeInstanceTriggerStart(c.instanceData, reinterpret_cast<void (*)(void)>(c.trigger(1)));
}
static void fireOnStartFini(KyrCompositionCall &c) { kyr_event_fireOnStart__nodeInstanceFini(c.instanceData); }
#define KYR_FIRE_ON_START                                                           \
  {"kyr_event_fireOnStart__nodeInstanceInit", fireOnStartInit},                     \
      {"kyr_event_fireOnStart__nodeInstanceEvent", fireOnStartEvent},               \
      {"kyr_event_fireOnStart__nodeInstanceTriggerStart", fireOnStartTriggerStart}, \
      {"kyr_event_fireOnStart__nodeInstanceFini", fireOnStartFini},
#else
#define KYR_FIRE_ON_START
#endif

KYR_ADAPTER_GROUP(KyrAdaptersEvent, KYR_FIRE_ON_START{nullptr, nullptr});
