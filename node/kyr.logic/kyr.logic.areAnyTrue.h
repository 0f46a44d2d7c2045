#pragma once
// Node class kyr.logic.areAnyTrue: whether at least one of a list of booleans is true.
//
// Ports, after refresh: values; output anyTrue (false for an empty or missing list).

#include "type/KyrBoolean.h"
#include "type/KyrList.h"

extern "C" {

extern const char *kyr_logic_areAnyTrue__moduleDetails;

void kyr_logic_areAnyTrue__nodeEvent(KyrList_KyrBoolean values, KyrBoolean *anyTrue);

}  // extern "C"
