#pragma once
// Node class kyr.data.share.KyrPoint2d: passes a value on unchanged, so that one value can feed
// several nodes.
//
// Ports, after refresh: value; output sameValue.

#include "type/KyrPoint2d.h"

extern "C" {

extern const char *kyr_data_share_KyrPoint2d__moduleDetails;

void kyr_data_share_KyrPoint2d__nodeEvent(KyrPoint2d value, KyrPoint2d *sameValue);

}  // extern "C"
