#pragma once
// Node class kyr.text.append: texts joined into one, with a separator between them.
//
// Ports, after refresh: texts, separator, includeEmptyParts; output compositeText. Without
// includeEmptyParts empty texts (and their separators) are left out. An empty list gives no
// text.

#include "type/KyrBoolean.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_text_append__moduleDetails;

void kyr_text_append__nodeEvent(KyrList_KyrText texts, KyrText separator,
                                KyrBoolean includeEmptyParts, KyrText *compositeText);

}  // extern "C"
