// Adapters of the kyr.select node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.select/kyr.select.in.boolean.KyrLoopType.h")
#include "node/kyr.select/kyr.select.in.boolean.KyrLoopType.h"
// Ports: 1 which, 2 falseOption, 3 trueOption; output 4 out, whose event the class sets.
static void inLoopType(KyrCompositionCall &c) {
  kyr_select_in_boolean_KyrLoopType__nodeEvent(c.kyrInputData<KyrBoolean>(1), c.kyrInputData<KyrLoopType>(2),
                                               c.kyrInputEvent(2), c.kyrInputData<KyrLoopType>(3), c.kyrInputEvent(3),
                                               c.kyrOutputData<KyrLoopType>(4), c.kyrOutputEvent(4));
}
#define KYR_IN_LOOP_TYPE {"kyr_select_in_boolean_KyrLoopType__nodeEvent", inLoopType},
#else
#define KYR_IN_LOOP_TYPE
#endif

#if __has_include("node/kyr.select/kyr.select.out.boolean.event.h")
#include "node/kyr.select/kyr.select.out.boolean.event.h"
// Ports: 1 which, 2 in (an event); the event outputs 3 falseOption and 4 trueOption.
static void outEvent(KyrCompositionCall &c) {
  kyr_select_out_boolean_event__nodeEvent(c.kyrInputData<KyrBoolean>(1), c.kyrInputEvent(1), c.kyrInputEvent(2),
                                          c.kyrOutputEvent(3), c.kyrOutputEvent(4));
}
#define KYR_OUT_EVENT {"kyr_select_out_boolean_event__nodeEvent", outEvent},
#else
#define KYR_OUT_EVENT
#endif

KYR_ADAPTER_GROUP(KyrAdaptersSelect, KYR_IN_LOOP_TYPE KYR_OUT_EVENT{nullptr, nullptr});
