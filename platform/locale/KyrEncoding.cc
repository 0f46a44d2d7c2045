// Encoding conversion on glibc's iconv.

#include "platform/locale/KyrEncoding.h"

#include <iconv.h>

#include <cerrno>

// Converts bytes to UTF-8 with iconv, gathering the output through a 1 KB buffer; on failure the
// result is left empty.
bool KyrEncoding_convertToUtf8(const char *bytes, size_t size, const char *encoding, std::string &utf8) {
  utf8.clear();
  iconv_t converter = iconv_open("UTF-8", encoding);
  if (converter == (iconv_t)-1)
    return false;
  bool converted = true;
  char *in = const_cast<char *>(bytes);
  size_t inLeft = size;
  char buffer[1024];
  while (inLeft > 0) {
    char *out = buffer;
    size_t outLeft = sizeof(buffer);
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    utf8.append(buffer, out - buffer);
    // E2BIG just means that the buffer is full: `in` and `inLeft` have advanced, so the next round
    // goes on from there.
    if (result == (size_t)-1 && errno != E2BIG) {
      converted = false;
      break;
    }
  }
  iconv_close(converter);
  if (!converted)
    utf8.clear();
  return converted;
}
