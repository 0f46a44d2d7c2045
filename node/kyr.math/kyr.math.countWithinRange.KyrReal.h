#pragma once
// Node class kyr.math.countWithinRange.KyrReal: a counter kept within a range, stepped by events.
//
// Ports, after refresh: increment (+ event), decrement (+ event), setCount (+ event),
// minimum, maximum, wrapMode; output count. The instance data is the count itself. Each
// event clamps the stored count to the bounds, adds increment, subtracts decrement and takes
// setCount (each only on its own event, in that order), then saturates at the bounds or
// wraps around them.

#include "type/KyrReal.h"
#include "type/KyrWrapMode.h"

extern "C" {

extern const char *kyr_math_countWithinRange_KyrReal__moduleDetails;

/// The initial count: setCount, unclamped until the first event.
KyrReal kyr_math_countWithinRange_KyrReal__nodeInstanceInit(KyrReal setCount);

void kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
    KyrReal *instanceData, KyrReal increment, bool incrementEvent, KyrReal decrement, bool decrementEvent,
    KyrReal setCount, bool setCountEvent, KyrReal minimum, KyrReal maximum, KyrWrapMode wrapMode,
    KyrReal *count);

}  // extern "C"
