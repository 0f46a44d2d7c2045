// The dictionary of text keys and real values, over a key list and a value list.

#include "type/KyrDictionary_KyrText_KyrReal.h"

#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Stores entries in two parallel lists and finds a value by scanning the keys from the start, so a
// lookup takes time in proportion to the entries. The structure is passed by value, but its
// members refer to shared lists, so an append through one copy shows in the others. Creation takes
// no references; a holder calls retain and later release, which treat both lists alike.
const char *KyrDictionary_KyrText_KyrReal__moduleDetails =
    "{\"title\":\"Dictionary of Text keys and Real values\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrReal\",\"KyrText\",\"KyrList_KyrReal\","
    "\"KyrList_KyrText\"]}";

KyrDictionary_KyrText_KyrReal KyrDictionaryCreate_KyrText_KyrReal(void) {
  return KyrDictionary_KyrText_KyrReal{KyrListCreate_KyrText(), KyrListCreate_KyrReal()};
}

KyrDictionary_KyrText_KyrReal KyrDictionaryCreateWithLists_KyrText_KyrReal(KyrList_KyrText keys,
                                                                           KyrList_KyrReal values) {
  return KyrDictionary_KyrText_KyrReal{keys, values};
}

// List data is indexed from 0 but list positions count from 1, hence i + 1. With keys "a", "b" and
// values 1, 2, looking up "b" matches at i = 1 and reads position 2, giving 2. NULL keys in the
// list are skipped, since strcmp cannot take them.
KyrReal KyrDictionaryGetValueForKey_KyrText_KyrReal(KyrDictionary_KyrText_KyrReal dictionary,
                                                    KyrText key) {
  if (!key)
    return 0;
  uint64_t count = KyrListGetCount_KyrText(dictionary.keys);
  const KyrText *keys = KyrListGetData_KyrText(dictionary.keys);
  for (uint64_t i = 0; i < count; ++i)
    if (keys[i] && strcmp(keys[i], key) == 0)
      return KyrListGetValue_KyrReal(dictionary.values, i + 1);
  return 0;
}

// Both appends are needed to keep the pairing, which holds only if the lists were equally long
// before. Setting "a" to 1 and then to 5 leaves two entries, and a lookup still gives 1.
void KyrDictionarySetKeyValue_KyrText_KyrReal(KyrDictionary_KyrText_KyrReal dictionary, KyrText key,
                                              KyrReal value) {
  KyrListAppendValue_KyrText(dictionary.keys, key);
  KyrListAppendValue_KyrReal(dictionary.values, value);
}

KyrDictionary_KyrText_KyrReal KyrDictionary_KyrText_KyrReal_makeFromJson(json_object *js) {
  // Starting from NULL means a missing member passes NULL to its list's reader.
  json_object *keys = nullptr, *values = nullptr;
  json_object_object_get_ex(js, "keys", &keys);
  json_object_object_get_ex(js, "values", &values);
  return KyrDictionary_KyrText_KyrReal{KyrList_KyrText_makeFromJson(keys),
                                       KyrList_KyrReal_makeFromJson(values)};
}

json_object *KyrDictionary_KyrText_KyrReal_getJson(KyrDictionary_KyrText_KyrReal dictionary) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "keys", KyrList_KyrText_getJson(dictionary.keys));
  json_object_object_add(js, "values", KyrList_KyrReal_getJson(dictionary.values));
  return js;
}

char *KyrDictionary_KyrText_KyrReal_getSummary(KyrDictionary_KyrText_KyrReal dictionary) {
  uint64_t n = KyrListGetCount_KyrText(dictionary.keys);
  if (n == 0)
    return strdup("Empty dictionary");
  std::string summary =
      "Dictionary containing " + std::to_string(n) + " item" + (n == 1 ? "" : "s") + ": <table>";
  constexpr uint64_t maximumRows = 20;
  constexpr size_t maximumBytes = 400;
  uint64_t k = 1;
  size_t shownBytes = 0;
  // The byte limit is tested before a row, so the row that crosses it is still shown whole. With
  // 150 bytes per entry the total reaches 450 after three rows and the loop stops. Markup is not
  // counted.
  for (; k <= n && k <= maximumRows && shownBytes <= maximumBytes; ++k) {
    KyrText key = KyrListGetValue_KyrText(dictionary.keys, k);
    char *keySummary = KyrText_getSummary(key);
    char *valueSummary = KyrReal_getSummary(KyrListGetValue_KyrReal(dictionary.values, k));
    summary += "<tr><td>";
    summary += keySummary ? keySummary : "";
    summary += "</td><td> \u2192 ";
    summary += valueSummary ? valueSummary : "";
    summary += "</td></tr>";
    // Must come before the frees, because it still reads valueSummary.
    shownBytes += (key ? strlen(key) : 0) + (valueSummary ? strlen(valueSummary) : 0);
    free(keySummary);
    free(valueSummary);
  }
  // k is the first entry not shown: with 25 short entries the loop ends at k = 21 and the ellipsis
  // row is added; with exactly 20 it is not.
  if (k <= n)
    summary += "<tr><td colspan=\"2\">\u2026</td></tr>";
  summary += "</table>";
  return strdup(summary.c_str());
}

char *KyrDictionary_KyrText_KyrReal_getString(KyrDictionary_KyrText_KyrReal dictionary) {
  return KyrJsonText_take(KyrDictionary_KyrText_KyrReal_getJson(dictionary));
}

void KyrDictionary_KyrText_KyrReal_retain(KyrDictionary_KyrText_KyrReal dictionary) {
  KyrList_KyrText_retain(dictionary.keys);
  KyrList_KyrReal_retain(dictionary.values);
}

void KyrDictionary_KyrText_KyrReal_release(KyrDictionary_KyrText_KyrReal dictionary) {
  KyrList_KyrText_release(dictionary.keys);
  KyrList_KyrReal_release(dictionary.values);
}
