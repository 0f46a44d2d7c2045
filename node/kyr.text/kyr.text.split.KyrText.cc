// Node class kyr.text.split.KyrText: a text cut into parts at a separator.

#include "node/kyr.text/kyr.text.split.KyrText.h"

#include "type/list/KyrList_KyrText.h"

#include <cstdlib>

// Cuts a text with KyrText_split and moves the resulting array of parts into a new list, in order.
const char *kyr_text_split_KyrText__moduleDetails = R"json({
  "title": "Split Text",
  "description": "Cuts a text into parts wherever the separator occurs.",
  "keywords": ["break", "cut", "divide", "explode", "separate", "string", "text", "tokenize"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrText", "compatibleTypes": ["KyrText"]}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "text", "type": "KyrText"},
      {"name": "separator", "type": "KyrText"},
      {"name": "includeEmptyParts", "type": "KyrBoolean"}
    ],
    "outputs": [{"name": "splitTexts", "type": "KyrList_KyrText"}]
  }
})json";

void kyr_text_split_KyrText__nodeEvent(KyrText text, KyrText separator,
                                       KyrBoolean includeEmptyParts, KyrList_KyrText *splitTexts) {
  // The output gets the list before it is filled, and the appends below go through the same
  // handle, so a split without parts still gives an empty list.
  KyrList_KyrText list = KyrListCreate_KyrText();
  *splitTexts = list;
  size_t partCount = 0;
  KyrText *parts = KyrText_split(text, separator, includeEmptyParts != 0, &partCount);
  for (size_t i = 0; i < partCount; ++i)
    KyrListAppendValue_KyrText(list, parts[i]);
  // Only the array is freed here, not the texts in it, which the list now refers to.
  free(parts);
}
