// Node class kyr.list.get.KyrText: one item of a list of texts, by its position.

#include "node/kyr.list/kyr.list.get.KyrText.h"

#include "type/list/KyrList_KyrText.h"

const char *kyr_list_get_KyrText__moduleDetails = R"json({
  "title": "Get Item from List",
  "description": "Gives the item at a position of the list, counting from 1. Positions before the start give the first item, positions past the end the last.",
  "keywords": ["element", "index", "member", "pick", "position", "select"],
  "version": "1.0.1",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "list", "type": "KyrList_KyrText"},
      {"name": "which", "type": "KyrInteger", "default": 1}
    ],
    "outputs": [{"name": "item", "type": "KyrText"}]
  }
})json";

void kyr_list_get_KyrText__nodeEvent(KyrList_KyrText list, KyrInteger which, KyrText *item) {
  // A negative position would be a huge unsigned index: it counts as 0, the first item.
  *item = KyrListGetValue_KyrText(list, which > 0 ? uint64_t(which) : 0);
}
