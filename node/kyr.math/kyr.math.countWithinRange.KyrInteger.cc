// Node class kyr.math.countWithinRange.KyrInteger: a counter kept within a range.

#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"

#include "node/kyr.math/KyrCountWithinRange.h"

const char *kyr_math_countWithinRange_KyrInteger__moduleDetails = R"json({
  "title": "Count within Range",
  "description": "Keeps a count that goes up or down by a step on each event and stays within a range: at its ends it stops (saturate) or comes round to the other end (wrap).",
  "keywords": ["add", "counter", "decrement", "increment", "limit", "loop", "subtract", "sum", "wrap"],
  "version": "1.0.2",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": ["KyrReal", "KyrInteger"]}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "increment", "type": "KyrInteger", "event": true},
      {"name": "decrement", "type": "KyrInteger", "event": true},
      {"name": "setCount", "type": "KyrInteger", "event": true},
      {"name": "minimum", "type": "KyrInteger"},
      {"name": "maximum", "type": "KyrInteger"},
      {"name": "wrapMode", "type": "KyrWrapMode", "default": "wrap"}
    ],
    "outputs": [{"name": "count", "type": "KyrInteger"}]
  }
})json";

KyrInteger kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(KyrInteger setCount) { return setCount; }

void kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
    KyrInteger *instanceData, KyrInteger increment, bool incrementEvent, KyrInteger decrement, bool decrementEvent,
    KyrInteger setCount, bool setCountEvent, KyrInteger minimum, KyrInteger maximum, KyrWrapMode wrapMode,
    KyrInteger *count) {
  *instanceData = KyrCountWithinRange::step<KyrInteger>(
      *instanceData, increment, incrementEvent, decrement, decrementEvent, setCount,
      setCountEvent, minimum, maximum, wrapMode, KyrInteger_wrap);
  *count = *instanceData;
}
