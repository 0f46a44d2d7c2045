// Node class kyr.type.integer.real: an integer as the nearest real number.

#include "node/kyr.type/kyr.type.integer.real.h"

// Converts an integer to a real number with a single cast, without state or failure case.
const char *kyr_type_integer_real__moduleDetails = R"json({
  "title": "Convert Integer to Real Number",
  "description": "Gives the real number nearest to the integer.",
  "keywords": ["convert", "double", "float", "number"],
  "version": "1.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "integer", "type": "KyrInteger"}],
    "outputs": [{"name": "real", "type": "KyrReal"}]
  }
})json";

// An integer with more significant bits than KyrReal holds is rounded, so neighbouring large
// integers can give the same real.
void kyr_type_integer_real__nodeEvent(KyrInteger integer, KyrReal *real) {
  *real = KyrReal(integer);
}
