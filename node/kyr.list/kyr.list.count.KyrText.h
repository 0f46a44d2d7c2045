#pragma once
// Node class kyr.list.count.KyrText: the number of items in a list of texts.
//
// Ports, after refresh: list; output itemCount (0 for no list).

#include "type/KyrInteger.h"
#include "type/KyrList.h"

extern "C" {

extern const char *kyr_list_count_KyrText__moduleDetails;

void kyr_list_count_KyrText__nodeEvent(KyrList_KyrText list, KyrInteger *itemCount);

}  // extern "C"
