#pragma once
// Node class kyr.select.out.boolean.event: sends an event from one of two outputs, chosen by
// a boolean.
//
// Ports, after refresh: which (+ event), in (event only); outputs falseOption and
// trueOption (events only). Every call sends exactly one event: from trueOption when which
// is true, from falseOption otherwise, whichever input had the event.

#include "type/KyrBoolean.h"

extern "C" {

extern const char *kyr_select_out_boolean_event__moduleDetails;

void kyr_select_out_boolean_event__nodeEvent(KyrBoolean which, bool whichEvent, bool in,
                                             bool *falseOption, bool *trueOption);

}  // extern "C"
