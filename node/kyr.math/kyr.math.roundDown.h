#pragma once
// Node class kyr.math.roundDown: a real number as an integer, the largest integer not above it.
//
// Ports, after refresh: real; output roundedDown. Reals beyond the 64-bit range give its nearer
// end, NaN gives 0.

#include "type/KyrInteger.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_math_roundDown__moduleDetails;

void kyr_math_roundDown__nodeEvent(KyrReal real, KyrInteger *roundedDown);

}  // extern "C"
