#pragma once
// Node class kyr.list.append.KyrText: two lists of texts joined into one.
//
// Ports, after refresh: list1, list2; output combinedList, list1's items then list2's.

#include "type/KyrList.h"

extern "C" {

extern const char *kyr_list_append_KyrText__moduleDetails;

void kyr_list_append_KyrText__nodeEvent(KyrList_KyrText list1, KyrList_KyrText list2,
                                        KyrList_KyrText *combinedList);

}  // extern "C"
