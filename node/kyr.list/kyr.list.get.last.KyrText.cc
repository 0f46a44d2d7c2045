// Node class kyr.list.get.last.KyrText: the last item of a list of texts.

#include "node/kyr.list/kyr.list.get.last.KyrText.h"

#include "type/list/KyrList_KyrText.h"

// Picks the final text of a list by asking for the item whose position equals the list's count.
const char *kyr_list_get_last_KyrText__moduleDetails = R"json({
  "title": "Get Last Item in List",
  "description": "Gives the last item of the list.",
  "keywords": ["element", "end", "final", "member", "pick", "tail"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", "compatibleTypes": []}},
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [{"name": "list", "type": "KyrList_KyrText"}],
    "outputs": [{"name": "lastItem", "type": "KyrText"}]
  }
})json";

// Positions count from 1, so the count is itself the last position: 3 items ask for item 3. An
// empty list asks for position 0.
void kyr_list_get_last_KyrText__nodeEvent(KyrList_KyrText list, KyrText *lastItem) {
  *lastItem = KyrListGetValue_KyrText(list, KyrListGetCount_KyrText(list));
}
