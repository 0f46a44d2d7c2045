// Node class kyr.math.make.range.KyrReal: a range from its bounds.

#include "node/kyr.math/kyr.math.make.range.KyrReal.h"

#include <limits>

// Builds a range from two optional bounds, with an infinity standing in for a bound that is
// switched off.
const char *kyr_math_make_range_KyrReal__moduleDetails = R"json({
  "title": "Make Range (Real, Min/Max)",
  "description": "Makes a range of real numbers from a minimum and a maximum; a bound that is turned off leaves that side open.",
  "keywords": ["bounds", "interval", "limits", "maximum", "minimum"],
  "version": "1.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "hasMinimum", "type": "KyrBoolean"},
      {"name": "minimum", "type": "KyrReal"},
      {"name": "hasMaximum", "type": "KyrBoolean"},
      {"name": "maximum", "type": "KyrReal"}
    ],
    "outputs": [{"name": "range", "type": "KyrRange"}]
  }
})json";

// A bound's value is ignored while its flag is false: minimum 3 switched off and maximum 8
// switched on give minus infinity to 8. The two bounds are not compared with each other.
void kyr_math_make_range_KyrReal__nodeEvent(KyrBoolean hasMinimum, KyrReal minimum,
                                            KyrBoolean hasMaximum, KyrReal maximum,
                                            KyrRange *range) {
  constexpr KyrReal infinity = std::numeric_limits<KyrReal>::infinity();
  *range = KyrRange{hasMinimum ? minimum : -infinity, hasMaximum ? maximum : infinity};
}
