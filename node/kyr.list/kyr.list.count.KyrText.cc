// Node class kyr.list.count.KyrText: the number of items in a list of texts.

#include "node/kyr.list/kyr.list.count.KyrText.h"

#include "type/list/KyrList_KyrText.h"

// Answers the length of a list of texts. The node event hands the list to KyrListGetCount_KyrText
// and writes the answer, converted to KyrInteger, to the output port.
const char *kyr_list_count_KyrText__moduleDetails = R"json({
  "title": "Count Items in List",
  "description": "Gives the number of items in the list.",
  "keywords": ["length", "number", "size", "total"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "list", "type": "KyrList_KyrText"}],
    "outputs": [{"name": "itemCount", "type": "KyrInteger"}]
  }
})json";

// Keeps nothing between events, so the result depends on the list alone.
void kyr_list_count_KyrText__nodeEvent(KyrList_KyrText list, KyrInteger *itemCount) {
  *itemCount = KyrInteger(KyrListGetCount_KyrText(list));
}
