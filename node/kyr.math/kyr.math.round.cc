// Node class kyr.math.round: a real number as an integer.

#include "node/kyr.math/kyr.math.round.h"

#include "node/kyr.math/KyrRealToInteger.h"

#include <cmath>

// Rounds a real to the nearest whole number and converts it to an integer.
const char *kyr_math_round__moduleDetails = R"json({
  "title": "Round",
  "description": "Rounds a real number to the nearest integer; halves go away from zero (2.5 gives 3, -2.5 gives -3).",
  "keywords": ["integer", "nearest", "whole"],
  "version": "2.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "real", "type": "KyrReal"}],
    "outputs": [{"name": "rounded", "type": "KyrInteger"}]
  }
})json";

// Rounding has to come first, because the conversion cuts fractions off: 2.7 becomes 3.0 and then
// 3, not 2.
void kyr_math_round__nodeEvent(KyrReal real, KyrInteger *rounded) {
  *rounded = KyrRealToInteger(std::round(real));
}
