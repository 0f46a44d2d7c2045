// Node class kyr.dictionary.make.KyrText.KyrReal: a dictionary of keys and values.

#include "node/kyr.dictionary/kyr.dictionary.make.KyrText.KyrReal.h"

#include "common/KyrLog.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <cinttypes>

const char *kyr_dictionary_make_KyrText_KyrReal__moduleDetails = R"json({
  "title": "Make Dictionary",
  "description": "Makes a dictionary that pairs each key with the value at the same position.",
  "keywords": ["associate", "hash", "key", "lookup", "map", "pair", "table", "value"],
  "version": "1.0.0",
  "dependencies": [],
  "genericTypes": {
    "KyrGenericType1": {"defaultType": "KyrText", "compatibleTypes": ["KyrText"]},
    "KyrGenericType2": {"defaultType": "KyrReal", "compatibleTypes": []}
  },
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "keys", "type": "KyrList_KyrText"},
      {"name": "values", "type": "KyrList_KyrReal"}
    ],
    "outputs": [{"name": "dictionary", "type": "KyrDictionary_KyrText_KyrReal"}]
  }
})json";

void kyr_dictionary_make_KyrText_KyrReal__nodeEvent(KyrList_KyrText keys, KyrList_KyrReal values,
                                                    KyrDictionary_KyrText_KyrReal *dictionary) {
  uint64_t keyCount = KyrListGetCount_KyrText(keys);
  uint64_t valueCount = KyrListGetCount_KyrReal(values);
  // No values at all is a dictionary whose values haven't arrived yet (a graph's set-up makes
  // its dictionaries from their key lists before the value lists reach them): not logged.
  if (valueCount > 0 && keyCount > valueCount)
    KYR_LOG("Warning: the dictionary has %" PRIu64 " keys but only %" PRIu64
            " values; a calculation reads the keys without a value of their own as 0 (a lookup"
            " gives them the last value).",
            keyCount, valueCount);
  *dictionary = KyrDictionaryCreateWithLists_KyrText_KyrReal(keys, values);
}
