// Node class kyr.logic.areAnyTrue: whether any of a list of booleans is true.

#include "node/kyr.logic/kyr.logic.areAnyTrue.h"

#include "type/list/KyrList_KyrBoolean.h"

// Searches a list of booleans for a true one and reports whether it met one; nothing is kept
// between events.
const char *kyr_logic_areAnyTrue__moduleDetails = R"json({
  "title": "Are Any True",
  "description": "Tells whether at least one of the values is true.",
  "keywords": ["boolean", "condition", "either", "logic", "or", "some"],
  "version": "2.0.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "values", "type": "KyrList_KyrBoolean"}],
    "outputs": [{"name": "anyTrue", "type": "KyrBoolean"}]
  }
})json";

void kyr_logic_areAnyTrue__nodeEvent(KyrList_KyrBoolean values, KyrBoolean *anyTrue) {
  uint64_t count = KyrListGetCount_KyrBoolean(values);
  KyrBoolean result = false;
  // Positions run from 1 to count, and the first true value ends the loop: false, true, false
  // reads items 1 and 2.
  for (uint64_t i = 1; i <= count && !result; ++i)
    result = KyrListGetValue_KyrBoolean(values, i) != 0;
  *anyTrue = result;
}
