#pragma once
// KyrDictionary_KyrText_KyrReal: text keys with real values, over two generic lists that pair
// by position (key i goes with value i). Keys keep their insertion order and may repeat; a
// lookup finds the first, compared byte for byte. The number of entries is the number of
// keys; a key past the end of the value list takes the list's last value (0 when it is empty).
//
// A plain structure with two counted members: retain and release act on both lists. Making a
// dictionary retains nothing for the caller.
//
// JSON: {"keys": ["a", "b"], "values": [1, 2]}; a missing member is a NULL list.

#include "type/KyrList.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

struct json_object;

typedef struct KyrDictionary_KyrText_KyrReal {
  KyrList_KyrText keys;
  KyrList_KyrReal values;
} KyrDictionary_KyrText_KyrReal;

extern const char *KyrDictionary_KyrText_KyrReal__moduleDetails;

/// Two new empty lists.
KyrDictionary_KyrText_KyrReal KyrDictionaryCreate_KyrText_KyrReal(void);
/// Holds the given lists as they are (not copied, not retained).
KyrDictionary_KyrText_KyrReal KyrDictionaryCreateWithLists_KyrText_KyrReal(KyrList_KyrText keys,
                                                                           KyrList_KyrReal values);
/// The value of the first key equal to `key` byte for byte; 0 when none is (or `key` is NULL).
KyrReal KyrDictionaryGetValueForKey_KyrText_KyrReal(KyrDictionary_KyrText_KyrReal dictionary,
                                                    KyrText key);
/// Appends the key (retained by the list) and the value, without looking for an equal key.
void KyrDictionarySetKeyValue_KyrText_KyrReal(KyrDictionary_KyrText_KyrReal dictionary, KyrText key,
                                              KyrReal value);

KyrDictionary_KyrText_KyrReal KyrDictionary_KyrText_KyrReal_makeFromJson(struct json_object *js);
struct json_object *KyrDictionary_KyrText_KyrReal_getJson(KyrDictionary_KyrText_KyrReal dictionary);
/// An HTML table of the first entries (at most 20 rows, about 400 bytes).
char *KyrDictionary_KyrText_KyrReal_getSummary(KyrDictionary_KyrText_KyrReal dictionary);
char *KyrDictionary_KyrText_KyrReal_getString(KyrDictionary_KyrText_KyrReal dictionary);
void KyrDictionary_KyrText_KyrReal_retain(KyrDictionary_KyrText_KyrReal dictionary);
void KyrDictionary_KyrText_KyrReal_release(KyrDictionary_KyrText_KyrReal dictionary);
