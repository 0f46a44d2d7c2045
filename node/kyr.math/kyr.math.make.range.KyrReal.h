#pragma once
// Node class kyr.math.make.range.KyrReal: a range from its bounds, each of which may be left
// open.
//
// Ports, after refresh: hasMinimum, minimum, hasMaximum, maximum; output range. A bound
// whose flag is false is open (minus or plus infinity).

#include "type/KyrBoolean.h"
#include "type/KyrRange.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_math_make_range_KyrReal__moduleDetails;

void kyr_math_make_range_KyrReal__nodeEvent(KyrBoolean hasMinimum, KyrReal minimum,
                                            KyrBoolean hasMaximum, KyrReal maximum,
                                            KyrRange *range);

}  // extern "C"
