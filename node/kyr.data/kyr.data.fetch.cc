// Node class kyr.data.fetch: the content behind a URL as binary data.

#include "node/kyr.data/kyr.data.fetch.h"

#include "library/KyrUrlFetch.h"

const char *kyr_data_fetch__moduleDetails =
    "{\"title\":\"Fetch Data\",\"description\":\"Reads the whole content of a file, a web "
    "address or a data URL as binary data.\",\"keywords\":[\"download\",\"file\",\"http\","
    "\"load\",\"read\",\"url\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrUrlFetch\","
    "\"KyrData\"],\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false},"
    "\"ports\":{\"inputs\":[{\"name\":\"url\",\"type\":\"KyrText\"}],"
    "\"outputs\":[{\"name\":\"data\",\"type\":\"KyrData\"}]}}";

namespace {

// The length of the bytes without a UTF-8 sequence that the end cuts through.
uint32_t wholeCharactersLength(const unsigned char *bytes, uint32_t length) {
  uint32_t start = length;
  while (start > 0 && length - start < 4 && (bytes[start - 1] & 0xC0) == 0x80)
    --start;
  if (start == 0)
    return length;
  unsigned char lead = bytes[start - 1];
  uint32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - (start - 1) < needed ? start - 1 : length;
}

}  // namespace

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
    length = wholeCharactersLength(bytes, length);
    bytes[length] = 0;
  }
  // The size is the content's own; the NUL the fetch puts after it stays past the end, so
  // the bytes still read as a zero-terminated text.
  *data = KyrData_make(int64_t(length), bytes);
  return cut;
}
