#pragma once
// Node class kyr.type.data.text: binary data read as UTF-8 text.
//
// Ports, after refresh: data; output text. The text is the bytes up to the first NUL or the
// data's size; no text when there are no bytes, the size is 0 or the bytes are not UTF-8.

#include "node/kyr.data/KyrData.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_type_data_text__moduleDetails;

void kyr_type_data_text__nodeEvent(KyrData data, KyrText *text);

}  // extern "C"
