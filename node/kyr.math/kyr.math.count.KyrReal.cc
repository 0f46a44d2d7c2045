// Node class kyr.math.count.KyrReal: an unlimited counter.

#include "node/kyr.math/kyr.math.count.KyrReal.h"

// Keeps a running real number that events raise, lower or replace. The init function supplies its
// first value; the event function then reads it through instanceData, applies the inputs that
// fired, and both stores and outputs the result.
const char *kyr_math_count_KyrReal__moduleDetails = R"json({
  "title": "Count",
  "description": "Keeps a count that goes up or down by a step on each event, or is set to a value.",
  "keywords": ["add", "counter", "decrement", "increment", "subtract", "sum"],
  "version": "1.0.1",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": ["KyrReal", "KyrInteger"]}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "increment", "type": "KyrReal", "event": true},
      {"name": "decrement", "type": "KyrReal", "event": true},
      {"name": "setCount", "type": "KyrReal", "event": true}
    ],
    "outputs": [{"name": "count", "type": "KyrReal"}]
  }
})json";

KyrReal kyr_math_count_KyrReal__nodeInstanceInit(KyrReal setCount) { return setCount; }

void kyr_math_count_KyrReal__nodeInstanceEvent(KyrReal *instanceData, KyrReal increment,
                                               bool incrementEvent, KyrReal decrement,
                                               bool decrementEvent, KyrReal setCount,
                                               bool setCountEvent, KyrReal *count) {
  KyrReal value = *instanceData;
  // The flag decides, not the value: an increment of 2 whose flag is false leaves the count alone.
  if (incrementEvent)
    value += increment;
  if (decrementEvent)
    value -= decrement;
  // Coming last, the set overrides steps of the same event: on a count of 5, increment 2 and
  // setCount 10 together give 10.
  if (setCountEvent)
    value = setCount;
  *instanceData = value;
  *count = value;
}
