// Node class kyr.text.append: texts joined into one.

#include "node/kyr.text/kyr.text.append.h"

// Joins a list of texts into one; the function only adapts the node's ports to
// KyrText_appendWithSeparator, which does the work.
const char *kyr_text_append__moduleDetails = R"json({
  "title": "Append Texts",
  "description": "Joins texts into one, in list order, with the separator between them.",
  "keywords": ["combine", "concatenate", "join", "merge", "string", "text"],
  "version": "1.2.0",
  "dependencies": [],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "texts", "type": "KyrList_KyrText"},
      {"name": "separator", "type": "KyrText"},
      {"name": "includeEmptyParts", "type": "KyrBoolean"}
    ],
    "outputs": [{"name": "compositeText", "type": "KyrText"}]
  }
})json";

// The result is stored as the call returned it, with no retain here. Comparing with 0 hands on a
// plain bool for includeEmptyParts.
void kyr_text_append__nodeEvent(KyrList_KyrText texts, KyrText separator,
                                KyrBoolean includeEmptyParts, KyrText *compositeText) {
  *compositeText = KyrText_appendWithSeparator(texts, separator, includeEmptyParts != 0);
}
