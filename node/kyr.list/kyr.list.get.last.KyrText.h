#pragma once
// Node class kyr.list.get.last.KyrText: the last item of a list of texts.
//
// Ports, after refresh: list; output lastItem (no text for an empty or missing list).

#include "type/KyrList.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_list_get_last_KyrText__moduleDetails;

void kyr_list_get_last_KyrText__nodeEvent(KyrList_KyrText list, KyrText *lastItem);

}  // extern "C"
