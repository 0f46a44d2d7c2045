// The identifier type, over libuuid.

#include "type/KyrUuid.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>
#include <uuid/uuid.h>

// Makes identifiers and converts them to JSON and text, leaving generation and the hexadecimal
// form to libuuid. The assertion stops the build if the two byte arrays differ in size, because
// uuid.bytes is handed straight to libuuid.
static_assert(sizeof(uuid_t) == sizeof(KyrUuid::bytes));

const char *KyrUuid__moduleDetails =
    "{\"title\":\"UUID\",\"description\":\"Universally Unique Identifier.\","
    "\"keywords\":[\"guid\",\"unique\",\"tag\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrText\"]}";

KyrUuid KyrUuid_make(void) {
  KyrUuid uuid;
  uuid_generate(uuid.bytes);
  return uuid;
}

KyrUuid KyrUuid_makeFromJson(json_object *js) {
  KyrUuid uuid = {};
  if (json_object_get_type(js) != json_type_array)
    return uuid;
  size_t length = json_object_array_length(js);
  // Elements past the sixteenth are ignored, and a short array keeps the zeros set above. The mask
  // wraps numbers outside a byte: 300 becomes 44 and -1 becomes 255.
  for (size_t i = 0; i < 16 && i < length; ++i)
    uuid.bytes[i] = uint8_t(json_object_get_int64(json_object_array_get_idx(js, i)) & 0xff);
  return uuid;
}

json_object *KyrUuid_getJson(KyrUuid uuid) {
  json_object *js = json_object_new_array_ext(16);
  for (uint8_t byte : uuid.bytes)
    json_object_array_add(js, json_object_new_int(byte));
  return js;
}

char *KyrUuid_getSummary(KyrUuid uuid) {
  // 36 characters and the terminating NUL.
  char text[37];
  uuid_unparse_lower(uuid.bytes, text);
  return KyrText_format("%s", text);
}

char *KyrUuid_getString(KyrUuid uuid) { return KyrJsonText_take(KyrUuid_getJson(uuid)); }
