#pragma once
// Node class kyr.select.in.boolean.KyrLoopType: one of two loop types, chosen by a boolean.
//
// Ports, after refresh: which, falseOption (+ event), trueOption (+ event); output out
// (+ event). out and its event are the true option's value and event when which is true,
// the false option's otherwise: choosing an option that had no event sends none.

#include "type/KyrBoolean.h"
#include "type/KyrLoopType.h"

extern "C" {

extern const char *kyr_select_in_boolean_KyrLoopType__moduleDetails;

void kyr_select_in_boolean_KyrLoopType__nodeEvent(KyrBoolean which, KyrLoopType falseOption,
                                                  bool falseOptionEvent, KyrLoopType trueOption,
                                                  bool trueOptionEvent, KyrLoopType *out,
                                                  bool *outEvent);

}  // extern "C"
