#pragma once
// Node class kyr.math.round: a real number as an integer, the nearest integer, halves away from zero.
//
// Ports, after refresh: real; output rounded. Reals beyond the 64-bit range give its nearer
// end, NaN gives 0.

#include "type/KyrInteger.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_math_round__moduleDetails;

void kyr_math_round__nodeEvent(KyrReal real, KyrInteger *rounded);

}  // extern "C"
