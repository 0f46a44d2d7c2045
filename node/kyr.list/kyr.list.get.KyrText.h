#pragma once
// Node class kyr.list.get.KyrText: one item of a list of texts, by its position.
//
// Ports, after refresh: list, which (1-based); output item. Positions below 1 give the first
// item, positions past the end the last; an empty or missing list gives no text.

#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_list_get_KyrText__moduleDetails;

void kyr_list_get_KyrText__nodeEvent(KyrList_KyrText list, KyrInteger which, KyrText *item);

}  // extern "C"
