// Node class kyr.select.out.boolean.event: an event sent from one of two outputs.

#include "node/kyr.select/kyr.select.out.boolean.event.h"

// Routes an event to one of two flags by the value of a boolean, and carries the JSON that
// describes the node's ports.
const char *kyr_select_out_boolean_event__moduleDetails = R"json({
  "title": "Select Event Output (Boolean)",
  "description": "Sends each event it receives from the true output when the condition is true, else from the false output.",
  "keywords": ["branch", "choose", "condition", "demultiplexer", "if", "route", "switch"],
  "version": "2.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "which", "type": "KyrBoolean", "event": true},
      {"name": "in", "type": "event"}
    ],
    "outputs": [
      {"name": "falseOption", "type": "event"},
      {"name": "trueOption", "type": "event"}
    ]
  }
})json";

void kyr_select_out_boolean_event__nodeEvent(KyrBoolean which, bool /*whichEvent*/, bool /*in*/,
                                             bool *falseOption, bool *trueOption) {
  // Only the chosen flag is written and the other keeps what it held, so the caller must clear
  // both before the call for exactly one to end up true.
  if (which)
    *trueOption = true;
  else
    *falseOption = true;
}
