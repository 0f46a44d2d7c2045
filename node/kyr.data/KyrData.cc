// The binary data type.

#include "node/kyr.data/KyrData.h"

#include "common/KyrLog.h"
#include "library/KyrBase64.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Makes, converts, compares and counts references to blobs of bytes. Every constructor ends in
// KyrData_make, which registers the bytes with the heap, so they must come from malloc. Reading
// goes through readableSize, which turns a missing pointer or a negative size into 0 bytes. JSON
// carries the bytes as Base64 text in both directions.
const char *KyrData__moduleDetails =
    "{\"title\":\"Binary Data\",\"description\":\"A blob of 8-bit binary data.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrBase64\",\"KyrText\"]}";

namespace {

// The number of bytes that may be read: 0 without bytes (and for a size below 0).
size_t readableSize(KyrData data) { return data.data && data.size > 0 ? size_t(data.size) : 0; }

}  // namespace

KyrData KyrData_make(int64_t size, unsigned char *data) {
  KyrData value = {size, data};
  // Only real bytes are registered; the empty value has nothing to free.
  if (value.data)
    KyrRegisterF(value.data, free, __FILE__, __LINE__, __func__, "value.data");
  return value;
}

KyrData KyrData_makeFromText(KyrText text) {
  if (!text)
    return KyrData_make(0, nullptr);
  size_t size = strlen(text);
  // At least one byte, since malloc(0) may return NULL, which would look like a failure. An empty
  // text thus has size 0 but a pointer, and differs from no data.
  auto *bytes = static_cast<unsigned char *>(malloc(std::max<size_t>(size, 1)));
  if (!bytes) {
    KYR_LOG("Error: Couldn't allocate %zu bytes.", size);
    return KyrData_make(0, nullptr);
  }
  memcpy(bytes, text, size);
  return KyrData_make(int64_t(size), bytes);
}

char *KyrData_copyToString(KyrData data) {
  size_t size = readableSize(data);
  char *string = static_cast<char *>(malloc(size + 1));
  if (!string)
    return nullptr;
  if (size)
    memcpy(string, data.data, size);
  string[size] = '\0';
  return string;
}

KyrData KyrData_makeFromJson(json_object *js) {
  // json-c reports a NULL object as json_type_null, so NULL leaves here as well.
  if (json_object_get_type(js) != json_type_string)
    return KyrData_make(0, nullptr);
  size_t size = 0;
  unsigned char *bytes = KyrBase64_decode(json_object_get_string(js), &size);
  if (!bytes)
    KYR_LOG("Error: Couldn't read binary data from a text that is not Base64.");
  return KyrData_make(int64_t(size), bytes);
}

json_object *KyrData_getJson(KyrData data) {
  if (!data.data)
    return nullptr;
  char *text = KyrBase64_encode(readableSize(data), data.data);
  if (!text) {
    KYR_LOG("Error: Couldn't encode %lld bytes.", static_cast<long long>(data.size));
    return nullptr;
  }
  // json-c copies the text, so the encoder's buffer is freed here.
  json_object *js = json_object_new_string(text);
  free(text);
  return js;
}

char *KyrData_getSummary(KyrData data) {
  if (!data.data)
    return KyrText_format("no data");
  return KyrText_format("%lld byte%s of data", static_cast<long long>(data.size),
                        data.size == 1 ? "" : "s");
}

char *KyrData_getString(KyrData data) { return KyrJsonText_take(KyrData_getJson(data)); }

bool KyrData_areEqual(KyrData a, KyrData b) {
  if (a.size != b.size)
    return false;
  // The sizes are equal by now, so the readable size of one holds for both.
  if (a.data && b.data)
    return memcmp(a.data, b.data, readableSize(a)) == 0;
  // Reached when at least one side has no bytes: size 0 with a pointer and size 0 without one are
  // unequal.
  return !a.data && !b.data;
}

bool KyrData_isLessThan(KyrData a, KyrData b) {
  // True only when a alone has bytes; two values without bytes are not less than each other, as
  // sorting requires.
  if (!a.data || !b.data)
    return a.data && !b.data;
  size_t common = std::min(readableSize(a), readableSize(b));
  // Only the common beginning is compared: "ab" and "abc" tie over 2 bytes, then 2 < 3 puts "ab"
  // first.
  if (int order = memcmp(a.data, b.data, common))
    return order < 0;
  return a.size < b.size;
}

void KyrData_retain(KyrData data) { KyrRetain(data.data); }

void KyrData_release(KyrData data) { KyrRelease(data.data); }
