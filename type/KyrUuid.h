#pragma once
// KyrUuid: a 16-byte universally unique identifier. A plain value.
//
// JSON: an array of 16 integers 0 to 255; the summary is the usual lower-case 8-4-4-4-12
// hexadecimal form.

#include "type/KyrList.h"

#include <cstdint>

struct json_object;

typedef struct KyrUuid {
  uint8_t bytes[16];
} KyrUuid;

extern const char *KyrUuid__moduleDetails;

/// A new random identifier.
KyrUuid KyrUuid_make(void);
/// An array's first 16 elements (the low 8 bits of each integer; missing ones 0); anything
/// else gives 16 zero bytes.
KyrUuid KyrUuid_makeFromJson(struct json_object *js);
struct json_object *KyrUuid_getJson(KyrUuid uuid);
char *KyrUuid_getSummary(KyrUuid uuid);
char *KyrUuid_getString(KyrUuid uuid);
inline void KyrUuid_retain(KyrUuid) {}
inline void KyrUuid_release(KyrUuid) {}
