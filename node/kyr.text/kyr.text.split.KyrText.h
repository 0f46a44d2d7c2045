#pragma once
// Node class kyr.text.split.KyrText: a text cut into parts at every occurrence of a
// separator.
//
// Ports, after refresh: text, separator, includeEmptyParts; output splitTexts. An empty
// separator gives one part per character. Without includeEmptyParts empty parts are left
// out; with it, a text that ends with the separator also gives a final empty part. No text
// or no separator gives an empty list.

#include "type/KyrBoolean.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_text_split_KyrText__moduleDetails;

void kyr_text_split_KyrText__nodeEvent(KyrText text, KyrText separator,
                                       KyrBoolean includeEmptyParts, KyrList_KyrText *splitTexts);

}  // extern "C"
