#pragma once
// KyrData: a blob of 8-bit binary data, passed by value as its size and its bytes. The bytes
// are a heap block registered with the heap (freed with free), which retain and release act
// on; a value without bytes is "no data", and the empty value is size 0 with no bytes.
//
// JSON: a string, the Base64 text of the bytes; no bytes give no JSON value.

#include "type/KyrText.h"

#include <cstdint>

struct json_object;

typedef struct KyrData {
  int64_t size;         ///< the number of bytes
  unsigned char *data;  ///< the bytes, or NULL
} KyrData;

extern const char *KyrData__moduleDetails;

/// A value holding the bytes as they are: bytes that are not NULL are registered with the
/// heap (count 0), which frees them with free after the last release.
KyrData KyrData_make(int64_t size, unsigned char *data);
/// A copy of the text's bytes without its terminating NUL; NULL gives the empty value.
KyrData KyrData_makeFromText(KyrText text);
/// A new NUL-terminated heap copy of the bytes (the caller frees it); no bytes give the empty
/// string. NULL only when memory runs out.
char *KyrData_copyToString(KyrData data);

/// A JSON string gives its Base64-decoded bytes (its empty text gives size 0 with bytes);
/// anything else, NULL and a string that is not Base64 (logged) give the empty value.
KyrData KyrData_makeFromJson(struct json_object *js);
/// The Base64 text of the bytes as a JSON string; no bytes give NULL.
struct json_object *KyrData_getJson(KyrData data);
/// "1 byte of data", "<n> bytes of data", or "no data" without bytes.
char *KyrData_getSummary(KyrData data);
/// The JSON text of getJson ("null" without bytes).
char *KyrData_getString(KyrData data);
/// Same size and, when both have bytes, the same bytes; a value without bytes equals only
/// another without bytes.
bool KyrData_areEqual(KyrData a, KyrData b);
/// Values without bytes sort after those with bytes; otherwise byte by byte (unsigned), and
/// on a common beginning the shorter first.
bool KyrData_isLessThan(KyrData a, KyrData b);
void KyrData_retain(KyrData data);
void KyrData_release(KyrData data);
