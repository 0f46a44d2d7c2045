// Node class kyr.math.countWithinRange.KyrReal: a counter kept within a range.

#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"

#include "node/kyr.math/KyrCountWithinRange.h"

const char *kyr_math_countWithinRange_KyrReal__moduleDetails = R"json({
  "title": "Count within Range",
  "description": "Keeps a count that goes up or down by a step on each event and stays within a range: at its ends it stops (saturate) or comes round to the other end (wrap).",
  "keywords": ["add", "counter", "decrement", "increment", "limit", "loop", "subtract", "sum", "wrap"],
  "version": "1.0.2",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": ["KyrReal", "KyrInteger"]}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "increment", "type": "KyrReal", "event": true},
      {"name": "decrement", "type": "KyrReal", "event": true},
      {"name": "setCount", "type": "KyrReal", "event": true},
      {"name": "minimum", "type": "KyrReal"},
      {"name": "maximum", "type": "KyrReal"},
      {"name": "wrapMode", "type": "KyrWrapMode", "default": "wrap"}
    ],
    "outputs": [{"name": "count", "type": "KyrReal"}]
  }
})json";

KyrReal kyr_math_countWithinRange_KyrReal__nodeInstanceInit(KyrReal setCount) { return setCount; }

void kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
    KyrReal *instanceData, KyrReal increment, bool incrementEvent, KyrReal decrement, bool decrementEvent,
    KyrReal setCount, bool setCountEvent, KyrReal minimum, KyrReal maximum, KyrWrapMode wrapMode,
    KyrReal *count) {
  *instanceData = KyrCountWithinRange::step<KyrReal>(
      *instanceData, increment, incrementEvent, decrement, decrementEvent, setCount,
      setCountEvent, minimum, maximum, wrapMode, KyrReal_wrap);
  *count = *instanceData;
}
