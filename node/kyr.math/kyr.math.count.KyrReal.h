#pragma once
// Node class kyr.math.count.KyrReal: an unlimited counter stepped by events.
//
// Ports, after refresh: increment (+ event), decrement (+ event), setCount (+ event); output
// count. The instance data is the count itself. Each event adds increment, subtracts
// decrement and takes setCount, each only on its own event, in that order.

#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_math_count_KyrReal__moduleDetails;

/// The initial count: setCount.
KyrReal kyr_math_count_KyrReal__nodeInstanceInit(KyrReal setCount);

void kyr_math_count_KyrReal__nodeInstanceEvent(KyrReal *instanceData, KyrReal increment,
                                               bool incrementEvent, KyrReal decrement,
                                               bool decrementEvent, KyrReal setCount,
                                               bool setCountEvent, KyrReal *count);

}  // extern "C"
