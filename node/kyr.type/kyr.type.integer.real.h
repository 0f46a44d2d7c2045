#pragma once
// Node class kyr.type.integer.real: an integer as the nearest real number.
//
// Ports, after refresh: integer; output real.

#include "type/KyrInteger.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_type_integer_real__moduleDetails;

void kyr_type_integer_real__nodeEvent(KyrInteger integer, KyrReal *real);

}  // extern "C"
