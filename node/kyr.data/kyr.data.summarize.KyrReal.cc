// Node class kyr.data.summarize.KyrReal: a real number as plain text.

#include "node/kyr.data/kyr.data.summarize.KyrReal.h"

#include "library/KyrTextHtml.h"

#include <cstdlib>

// Turns a real into text in two steps: the type's own summary is made as a C string, then its HTML
// is removed to give the output text.
const char *kyr_data_summarize_KyrReal__moduleDetails = R"json({
  "title": "Summarize Value",
  "description": "Gives a short text describing the value.",
  "keywords": ["convert", "description", "display", "string", "text"],
  "version": "1.0.1",
  "dependencies": ["KyrTextHtml"],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "value", "type": "KyrReal"}],
    "outputs": [{"name": "summary", "type": "KyrText"}]
  }
})json";

void kyr_data_summarize_KyrReal__nodeEvent(KyrReal value, KyrText *summary) {
  // This function owns the returned buffer and has to free it.
  char *html = KyrReal_getSummary(value);
  *summary = KyrText_removeHtml(html);
  // Freed only now, because the HTML removal above reads from it.
  free(html);
}
