// Node class kyr.data.fetch: the content behind a URL as binary data.

#include "node/kyr.data/kyr.data.fetch.h"

#include "library/KyrUrlFetch.h"

#include <unicode/utf8.h>

const char *kyr_data_fetch__moduleDetails =
    "{\"title\":\"Fetch Data\",\"description\":\"Reads the whole content of a file, a web "
    "address or a data URL as binary data.\",\"keywords\":[\"download\",\"file\",\"http\","
    "\"load\",\"read\",\"url\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrUrlFetch\","
    "\"KyrData\"],\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false},"
    "\"ports\":{\"inputs\":[{\"name\":\"url\",\"type\":\"KyrText\"}],"
    "\"outputs\":[{\"name\":\"data\",\"type\":\"KyrData\"}]}}";

void kyr_data_fetch__nodeEvent(KyrText url, KyrData *data) { kyr_data_fetch_atMost(url, UINT32_MAX, data); }

bool kyr_data_fetch_atMost(KyrText url, uint32_t maximum, KyrData *data) {
  unsigned char *bytes = nullptr;
  uint32_t length = 0;
  bool cut = false;
  if (!KyrUrl_fetchAtMost(url, maximum, &bytes, &length, &cut)) {
    *data = KyrData_make(0, nullptr);
    return false;
  }
  if (cut) {
    // Without a UTF-8 sequence that the end cuts through.
    int64_t whole = length;
    U8_TRUNCATE_IF_INCOMPLETE(bytes, 0, whole);
    length = uint32_t(whole);
    bytes[length] = 0;
  }
  // The size is the content's own; the NUL the fetch puts after it stays past the end, so
  // the bytes still read as a zero-terminated text.
  *data = KyrData_make(int64_t(length), bytes);
  return cut;
}
