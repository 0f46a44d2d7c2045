// Texts from outside: the first byte picks the reader, the rest is its input.
//   0: a URL (normalised, split into its parts and file parts, escaped and decoded)
//   1: HTML turned into plain text
//   2: base64 decoded and encoded again
//   3: a "data:" URL fetched
//   4: the parameters file as the player reads it (split at blanks, each part read as a
//      number), and a text comparison by regular expression of its two halves

#include "library/KyrBase64.h"
#include "library/KyrTextHtml.h"
#include "library/KyrUrlFetch.h"
#include "node/kyr.text/kyr.text.split.KyrText.h"
#include "node/kyr.type/kyr.type.text.real.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrText.h"
#include "type/KyrUrl.h"
#include "type/list/KyrList_KyrText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void release(KyrText text) {
  KyrRetain(text);
  KyrRelease(text);
}

void readUrl(const std::string &input) {
  KyrUrl url = KyrText_make(input.c_str());
  KyrUrl_retain(url);
  KyrUrl normalized = KyrUrl_normalize(url, 0);
  release(normalized);
  KyrText scheme = nullptr, user = nullptr, host = nullptr, path = nullptr, query = nullptr,
          fragment = nullptr;
  int64_t port = 0;
  if (KyrUrl_getParts(url, &scheme, &user, &host, &port, &path, &query, &fragment))
    for (KyrText part : {scheme, user, host, path, query, fragment})
      release(part);
  KyrText filePath = nullptr, folder = nullptr, name = nullptr, extension = nullptr;
  if (KyrUrl_getFileParts(url, &filePath, &folder, &name, &extension))
    for (KyrText part : {filePath, folder, name, extension})
      release(part);
  release(KyrUrl_getPosixPath(url));
  release(KyrUrl_escapeUTF8(input.c_str()));
  release(KyrUrl_decodeRFC3986(input.c_str()));
  KyrUrl_release(url);
}

void readHtml(const std::string &input) {
  KyrText html = KyrText_make(input.c_str());
  KyrRetain(html);
  release(KyrText_removeHtml(html));
  KyrRelease(html);
}

void readBase64(const std::string &input) {
  size_t size = 0;
  unsigned char *bytes = KyrBase64_decode(input.c_str(), &size);
  if (bytes)
    free(KyrBase64_encode(size, bytes));
  free(bytes);
}

void fetchDataUrl(const std::string &input) {
  KyrText url = KyrText_make(("data:" + input).c_str());
  KyrRetain(url);
  unsigned char *data = nullptr;
  uint32_t length = 0;
  if (KyrUrl_fetch(url, &data, &length))
    free(data);
  KyrRelease(url);
}

void readParameters(const std::string &input) {
  KyrText text = KyrText_make(input.c_str());
  KyrRetain(text);
  for (const char *blank : {" ", "\n", "\t"}) {
    KyrText separator = KyrText_make(blank);
    KyrRetain(separator);
    KyrList_KyrText parts = nullptr;
    kyr_text_split_KyrText__nodeEvent(text, separator, false, &parts);
    KyrList_KyrText_retain(parts);
    for (unsigned long i = 1, n = KyrListGetCount_KyrText(parts); i <= n && i <= 64; ++i) {
      KyrReal value = 0;
      kyr_type_text_real__nodeEvent(KyrListGetValue_KyrText(parts, i), &value);
    }
    KyrList_KyrText_release(parts);
    KyrRelease(separator);
  }
  KyrRelease(text);
  size_t half = input.size() / 2;
  KyrText left = KyrText_make(input.substr(0, half).c_str());
  KyrText right = KyrText_make(input.substr(half).c_str());
  KyrRetain(left);
  KyrRetain(right);
  KyrText_compare(left, {KyrTextMatchKind_MatchesRegEx, true}, right);
  KyrRelease(left);
  KyrRelease(right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 65536)
    return 0;
  // Texts end at their first NUL, as the graph's texts do.
  std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
  input.resize(strnlen(input.c_str(), input.size()));
  switch (data[0] % 5) {
    case 0: readUrl(input); break;
    case 1: readHtml(input); break;
    case 2: readBase64(input); break;
    case 3: fetchDataUrl(input); break;
    case 4: readParameters(input); break;
  }
  return 0;
}
