// Node class kyr.data.isGreaterThan.KyrReal: whether one real is greater than another.

#include "node/kyr.data/kyr.data.isGreaterThan.KyrReal.h"

// Pairs the JSON description of a comparison node with the function that runs it, which keeps no
// state between calls and gets its result from the less-than test of reals.
const char *kyr_data_isGreaterThan_KyrReal__moduleDetails = R"json({
  "title": "Is Greater Than",
  "description": "Tells whether the first value is greater than the second.",
  "keywords": ["compare", "condition", "larger", "more", "test", ">"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "a", "type": "KyrReal"}, {"name": "b", "type": "KyrReal"}],
    "outputs": [{"name": "greaterThan", "type": "KyrBoolean"}]
  }
})json";

// The arguments are swapped: a = 3 and b = 2 asks whether 2 < 3, giving true.
void kyr_data_isGreaterThan_KyrReal__nodeEvent(KyrReal a, KyrReal b, KyrBoolean *greaterThan) {
  *greaterThan = KyrReal_isLessThan(b, a);
}
