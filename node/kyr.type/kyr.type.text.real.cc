// Node class kyr.type.text.real: the number at the start of a text.

#include "node/kyr.type/kyr.type.text.real.h"

#include <cmath>
#include <cstdlib>

const char *kyr_type_text_real__moduleDetails = R"json({
  "title": "Convert Text to Real",
  "description": "Reads the number at the start of a text; 0 when the text starts with no number.",
  "keywords": ["convert", "number", "parse", "read", "string", "text"],
  "version": "1.0.1",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "text", "type": "KyrText"}],
    "outputs": [{"name": "real", "type": "KyrReal"}]
  }
})json";

void kyr_type_text_real__nodeEvent(KyrText text, KyrReal *real) {
  if (!text)
    return;
  KyrReal value = atof(text);
  // NaN would pass every clamp after this node and reach whatever the number is written
  // into; "nan" and "inf" read as no number at all.
  *real = std::isfinite(value) ? value : 0;
}
