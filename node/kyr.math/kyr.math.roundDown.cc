// Node class kyr.math.roundDown: a real number as an integer.

#include "node/kyr.math/kyr.math.roundDown.h"

#include "node/kyr.math/KyrRealToInteger.h"

#include <cmath>

// Takes the floor of a real and converts it to an integer.
const char *kyr_math_roundDown__moduleDetails = R"json({
  "title": "Round Down",
  "description": "Rounds a real number down to the integer at or below it (-0.5 gives -1).",
  "keywords": ["floor", "integer", "truncate", "whole"],
  "version": "2.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "real", "type": "KyrReal"}],
    "outputs": [{"name": "roundedDown", "type": "KyrInteger"}]
  }
})json";

// The floor has to come first, because the conversion cuts towards zero: -1.2 becomes -2.0 and
// then -2, not -1.
void kyr_math_roundDown__nodeEvent(KyrReal real, KyrInteger *roundedDown) {
  *roundedDown = KyrRealToInteger(std::floor(real));
}
