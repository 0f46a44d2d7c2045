#pragma once
// Node class kyr.type.text.real: the number at the start of a text.
//
// Ports, after refresh: text; output real. The text's leading number is read ("12px" gives
// 12, "-.5" gives -0.5, "1e1" gives 10); a text that starts with no number gives 0, and so
// does one that reads as NaN or an infinity ("nan", "inf", "1e999"). No text leaves the
// output as it was.

#include "type/KyrReal.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_type_text_real__moduleDetails;

void kyr_type_text_real__nodeEvent(KyrText text, KyrReal *real);

}  // extern "C"
