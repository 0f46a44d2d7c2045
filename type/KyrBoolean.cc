// Booleans: JSON forms, summary, comparisons and the allowed values.

#include "type/KyrBoolean.h"

#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrBoolean.h"

#include <json-c/json.h>

#include <cctype>
#include <cstring>

// Converts booleans to and from JSON and text, and compares and lists them. Any nonzero word
// counts as true on output, while reading yields just 0 or 1.
const char *KyrBoolean__moduleDetails =
    "{\"title\":\"Boolean\",\"description\":\"A boolean (true/false) value.\","
    "\"keywords\":[\"true\",\"false\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrBoolean\"]}";

KyrBoolean KyrBoolean_makeFromJson(json_object *js) {
  // Words are checked before json-c sees them, since it takes any non-empty string as true: "No"
  // and "FALSE" give false here. An empty string has first character 0, passes both tests and gets
  // json-c's false.
  if (json_object_get_type(js) == json_type_string) {
    // The unsigned char cast is needed because tolower is undefined for negative values.
    char first = (char)tolower((unsigned char)json_object_get_string(js)[0]);
    if (first == 'n' || first == 'f')
      return false;
  }
  return json_object_get_boolean(js) ? 1 : 0;
}

json_object *KyrBoolean_getJson(KyrBoolean value) { return json_object_new_boolean(value != 0); }

char *KyrBoolean_getSummary(KyrBoolean value) { return strdup(value ? "True" : "False"); }

char *KyrBoolean_getString(KyrBoolean value) { return KyrJsonText_take(KyrBoolean_getJson(value)); }

bool KyrBoolean_areEqual(KyrBoolean value1, KyrBoolean value2) { return value1 == value2; }

bool KyrBoolean_isLessThan(KyrBoolean a, KyrBoolean b) { return !a && b; }

KyrList_KyrBoolean KyrBoolean_getAllowedValues(void) {
  KyrList_KyrBoolean values = KyrListCreate_KyrBoolean();
  KyrListAppendValue_KyrBoolean(values, 0);
  KyrListAppendValue_KyrBoolean(values, 1);
  return values;
}

void KyrBoolean_retain(KyrBoolean) {}

void KyrBoolean_release(KyrBoolean) {}
