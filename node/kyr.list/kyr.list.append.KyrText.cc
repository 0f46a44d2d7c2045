// Node class kyr.list.append.KyrText: two lists of texts joined into one.

#include "node/kyr.list/kyr.list.append.KyrText.h"

#include "type/list/KyrList_KyrText.h"

// Joins two text lists into a third by copying the entries of the first and then of the second. It
// keeps no state between events, and the inputs are only read.
const char *kyr_list_append_KyrText__moduleDetails = R"json({
  "title": "Append Lists",
  "description": "Makes one list of the items of the first list followed by those of the second.",
  "keywords": ["add", "combine", "concatenate", "join", "merge"],
  "version": "1.0.1",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "list1", "type": "KyrList_KyrText"},
      {"name": "list2", "type": "KyrList_KyrText"}
    ],
    "outputs": [{"name": "combinedList", "type": "KyrList_KyrText"}]
  }
})json";

void kyr_list_append_KyrText__nodeEvent(KyrList_KyrText list1, KyrList_KyrText list2,
                                        KyrList_KyrText *combinedList) {
  uint64_t count1 = KyrListGetCount_KyrText(list1);
  uint64_t count2 = KyrListGetCount_KyrText(list2);
  // A fresh list is made even when both inputs are empty, so the output is then an empty list.
  KyrList_KyrText combined = KyrListCreate_KyrText();
  // Positions run from 1 to the count inclusive. Order and duplicates are kept: a, b joined with
  // b, c gives a, b, b, c.
  for (uint64_t i = 1; i <= count1; ++i)
    KyrListAppendValue_KyrText(combined, KyrListGetValue_KyrText(list1, i));
  for (uint64_t i = 1; i <= count2; ++i)
    KyrListAppendValue_KyrText(combined, KyrListGetValue_KyrText(list2, i));
  *combinedList = combined;
}
