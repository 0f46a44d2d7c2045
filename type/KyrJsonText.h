#pragma once
// The compact JSON text of a value, as every type's getString gives it.

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

/// The value's JSON text in json-c's plain form (so "/" comes out as "\/") as a new heap
/// string the caller frees; the value is put. NULL gives "null".
inline char *KyrJsonText_take(json_object *js) {
  char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
  json_object_put(js);
  return text;
}
