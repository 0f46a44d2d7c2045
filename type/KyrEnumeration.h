#pragma once
// The shared working of the enumeration types: each enumeration module describes its values
// in one KyrEnumeration table and answers the data-type operations through it.
//
// A value's JSON form is its key (a JSON string), its summary its label. Reading compares a
// JSON string exactly, case-sensitively, with the keys (then with any extra keys it also
// reads); anything else gives the `unmatched` value. A number outside the table writes the
// `otherKey` and `otherLabel`.

#include "type/KyrJsonText.h"

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct KyrEnumerationMember {
  int32_t value;
  const char *key;
  const char *label;
};

struct KyrEnumeration {
  const KyrEnumerationMember *members;
  size_t memberCount;
  const KyrEnumerationMember *extraKeys;  ///< keys read besides the members' own (labels unused)
  size_t extraKeyCount;
  int32_t unmatched;
  const char *otherKey;
  const char *otherLabel;
  const int32_t *menu;  ///< the values in menu order
  size_t menuCount;

  int32_t makeFromJson(json_object *js) const {
    if (json_object_get_type(js) != json_type_string)
      return unmatched;
    const char *key = json_object_get_string(js);
    for (size_t i = 0; i < memberCount; ++i)
      if (!strcmp(key, members[i].key))
        return members[i].value;
    for (size_t i = 0; i < extraKeyCount; ++i)
      if (!strcmp(key, extraKeys[i].key))
        return extraKeys[i].value;
    return unmatched;
  }

  const KyrEnumerationMember *find(int32_t value) const {
    for (size_t i = 0; i < memberCount; ++i)
      if (members[i].value == value)
        return &members[i];
    return nullptr;
  }

  const char *keyOf(int32_t value) const {
    const KyrEnumerationMember *member = find(value);
    return member ? member->key : otherKey;
  }

  json_object *getJson(int32_t value) const { return json_object_new_string(keyOf(value)); }

  char *getSummary(int32_t value) const {
    const KyrEnumerationMember *member = find(value);
    return strdup(member ? member->label : otherLabel);
  }

  char *getString(int32_t value) const { return KyrJsonText_take(getJson(value)); }

  /// A new list of the values in menu order, made and filled by the list type's functions.
  template <typename T, typename List>
  List makeAllowedValues(List (*create)(void), void (*append)(List, T)) const {
    List list = create();
    for (size_t i = 0; i < menuCount; ++i)
      append(list, static_cast<T>(menu[i]));
    return list;
  }
};
