#pragma once
// Conversions from legacy text encodings to UTF-8 (iconv). Any thread.

#include <cstddef>
#include <string>

/// The UTF-8 form of `size` bytes in the encoding that iconv names `encoding` (such as
/// "MACINTOSH", Mac OS Roman). False when the encoding is unknown or the bytes don't convert.
bool KyrEncoding_convertToUtf8(const char *bytes, size_t size, const char *encoding, std::string &utf8);
