// Node class kyr.data.share.KyrPoint2d: passes a value on unchanged.

#include "node/kyr.data/kyr.data.share.KyrPoint2d.h"

// Describes a pass-through node for points and runs it by one assignment; no state is kept, so the
// output depends on the current input alone.
const char *kyr_data_share_KyrPoint2d__moduleDetails = R"json({
  "title": "Share Value",
  "description": "Outputs the value it is given, so that one value can be passed to several nodes.",
  "keywords": ["constant", "hold", "identity", "pass", "same", "splitter", "value"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "value", "type": "KyrPoint2d"}],
    "outputs": [{"name": "sameValue", "type": "KyrPoint2d"}]
  }
})json";

// The output is written without a null check, so sameValue must point to a valid KyrPoint2d.
void kyr_data_share_KyrPoint2d__nodeEvent(KyrPoint2d value, KyrPoint2d *sameValue) { *sameValue = value; }
