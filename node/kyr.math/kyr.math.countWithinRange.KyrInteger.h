#pragma once
// Node class kyr.math.countWithinRange.KyrInteger: a counter kept within a range, stepped by events.
//
// Ports, after refresh: increment (+ event), decrement (+ event), setCount (+ event),
// minimum, maximum, wrapMode; output count. The instance data is the count itself. Each
// event clamps the stored count to the bounds, adds increment, subtracts decrement and takes
// setCount (each only on its own event, in that order), then saturates at the bounds or
// wraps around them.

#include "type/KyrInteger.h"
#include "type/KyrWrapMode.h"

extern "C" {

extern const char *kyr_math_countWithinRange_KyrInteger__moduleDetails;

/// The initial count: setCount, unclamped until the first event.
KyrInteger kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(KyrInteger setCount);

void kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
    KyrInteger *instanceData, KyrInteger increment, bool incrementEvent, KyrInteger decrement, bool decrementEvent,
    KyrInteger setCount, bool setCountEvent, KyrInteger minimum, KyrInteger maximum, KyrWrapMode wrapMode,
    KyrInteger *count);

}  // extern "C"
