#pragma once
// Node class kyr.data.share.KyrReal: passes a value on unchanged, so that one value can feed
// several nodes.
//
// Ports, after refresh: value; output sameValue.

#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_data_share_KyrReal__moduleDetails;

void kyr_data_share_KyrReal__nodeEvent(KyrReal value, KyrReal *sameValue);

}  // extern "C"
