#pragma once
// Node class kyr.data.isGreaterThan.KyrReal: whether one real is greater than another.
//
// Ports, after refresh: a, b; output greaterThan, true exactly when b < a (no tolerance;
// false when either is NaN).

#include "type/KyrBoolean.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_data_isGreaterThan_KyrReal__moduleDetails;

void kyr_data_isGreaterThan_KyrReal__nodeEvent(KyrReal a, KyrReal b, KyrBoolean *greaterThan);

}  // extern "C"
