// Node class kyr.data.share.KyrReal: passes a value on unchanged.

#include "node/kyr.data/kyr.data.share.KyrReal.h"

// Describes a pass-through node for reals and runs it by one assignment, with no arithmetic or
// rounding and nothing remembered between events.
const char *kyr_data_share_KyrReal__moduleDetails = R"json({
  "title": "Share Value",
  "description": "Outputs the value it is given, so that one value can be passed to several nodes.",
  "keywords": ["constant", "hold", "identity", "pass", "same", "splitter", "value"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "value", "type": "KyrReal"}],
    "outputs": [{"name": "sameValue", "type": "KyrReal"}]
  }
})json";

// The output is written on each call without a null check, so sameValue must point to a valid
// KyrReal.
void kyr_data_share_KyrReal__nodeEvent(KyrReal value, KyrReal *sameValue) { *sameValue = value; }
