#pragma once
// Node class kyr.data.summarize.KyrReal: a real number as plain text, with up to eleven
// significant digits ("0.1", "1e+20").
//
// Ports, after refresh: value; output summary.

#include "type/KyrReal.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_data_summarize_KyrReal__moduleDetails;

void kyr_data_summarize_KyrReal__nodeEvent(KyrReal value, KyrText *summary);

}  // extern "C"
