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

void kyr_data_fetch__nodeEvent(KyrText url, KyrData *data) {
  unsigned char *bytes = nullptr;
  uint32_t length = 0;
  if (KyrUrl_fetch(url, &bytes, &length))
    *data = KyrData_make(int64_t(length) + 1, bytes);
  else
    *data = KyrData_make(0, nullptr);
}
