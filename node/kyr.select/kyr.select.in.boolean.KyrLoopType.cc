// Node class kyr.select.in.boolean.KyrLoopType: one of two loop types, chosen by a boolean.

#include "node/kyr.select/kyr.select.in.boolean.KyrLoopType.h"

// Forwards one of two inputs together with its event flag, as a stateless function beside the JSON
// that describes its ports. Value and flag are picked by the same condition, so the output never
// pairs one option's value with the other's event.
const char *kyr_select_in_boolean_KyrLoopType__moduleDetails = R"json({
  "title": "Select Input (Boolean)",
  "description": "Passes on the true option when the condition is true, else the false option.",
  "keywords": ["choose", "condition", "if", "pick", "switch", "multiplexer"],
  "version": "2.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "which", "type": "KyrBoolean"},
      {"name": "falseOption", "type": "KyrLoopType", "event": true},
      {"name": "trueOption", "type": "KyrLoopType", "event": true}
    ],
    "outputs": [{"name": "out", "type": "KyrLoopType", "event": true}]
  }
})json";

// Both outputs are written at every call. With which true, trueOptionEvent false and
// falseOptionEvent true, *outEvent becomes false: the event of the option not chosen is dropped.
void kyr_select_in_boolean_KyrLoopType__nodeEvent(KyrBoolean which, KyrLoopType falseOption,
                                                  bool falseOptionEvent, KyrLoopType trueOption,
                                                  bool trueOptionEvent, KyrLoopType *out,
                                                  bool *outEvent) {
  *out = which ? trueOption : falseOption;
  *outEvent = which ? trueOptionEvent : falseOptionEvent;
}
