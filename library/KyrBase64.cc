// Base64 encoding and a decoding that takes the whole text or refuses it.

#include "library/KyrBase64.h"

#include <array>
#include <cstdint>
#include <cstdlib>

const char *KyrBase64__moduleDetails = "{\"title\":\"KyrBase64\"}";

namespace {

constexpr char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t notInAlphabet = -1;
constexpr int8_t skipped = -2;
constexpr int8_t padding = -3;

// The alphabet position of every byte (the URL-safe "-" and "_" stand for "+" and "/"),
// skipped for blanks, line breaks and backslashes (JSON escapes "/" as "\/"), padding for
// "=", or notInAlphabet.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(notInAlphabet);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(base64_chars[i])] = static_cast<int8_t>(i);
  table['-'] = 62;
  table['_'] = 63;
  for (unsigned char c : {' ', '\t', '\n', '\r', '\\'})
    table[c] = skipped;
  table['='] = padding;
  return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

}  // namespace

char *KyrBase64_encode(size_t size, const unsigned char *bytes) {
  if (!bytes)
    size = 0;
  if (size > (SIZE_MAX / 4 - 1) * 3)
    return nullptr;
  char *text = static_cast<char *>(malloc((size + 2) / 3 * 4 + 1));
  if (!text)
    return nullptr;
  char *out = text;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    *out++ = base64_chars[group >> 18 & 63];
    *out++ = base64_chars[group >> 12 & 63];
    *out++ = base64_chars[group >> 6 & 63];
    *out++ = base64_chars[group & 63];
  }
  if (size_t rest = size - i) {
    uint32_t group = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    *out++ = base64_chars[group >> 18 & 63];
    *out++ = base64_chars[group >> 12 & 63];
    *out++ = rest == 2 ? base64_chars[group >> 6 & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return text;
}

unsigned char *KyrBase64_decode(const char *text, size_t *size) {
  *size = 0;
  // Every four characters give three bytes, so a buffer of three quarters of the text's
  // length (rounded up) holds them all.
  size_t length = 0;
  if (text)
    while (text[length])
      ++length;
  unsigned char *bytes = static_cast<unsigned char *>(malloc(length / 4 * 3 + 3));
  if (!bytes)
    return nullptr;
  size_t count = 0;
  uint32_t group = 0;
  int characters = 0;
  bool padded = false;
  for (size_t i = 0; i < length; ++i) {
    int8_t value = decodeTable[static_cast<unsigned char>(text[i])];
    if (value == skipped)
      continue;
    if (value == padding) {
      padded = true;
      continue;
    }
    // A foreign character, or data after the padding: this text is not (all) Base64, and
    // decoding the part before would hand back less than it holds.
    if (value == notInAlphabet || padded) {
      free(bytes);
      return nullptr;
    }
    group = group << 6 | uint32_t(value);
    if (++characters == 4) {
      bytes[count++] = static_cast<unsigned char>(group >> 16);
      bytes[count++] = static_cast<unsigned char>(group >> 8);
      bytes[count++] = static_cast<unsigned char>(group);
      group = 0;
      characters = 0;
    }
  }
  // A single leftover character holds less than a byte: the text was cut.
  if (characters == 1) {
    free(bytes);
    return nullptr;
  }
  // Two or three leftover characters, completed with zero bits, give one or two bytes.
  if (characters >= 2) {
    group <<= 6 * (4 - characters);
    bytes[count++] = static_cast<unsigned char>(group >> 16);
    if (characters == 3)
      bytes[count++] = static_cast<unsigned char>(group >> 8);
  }
  // Hand back a buffer of exactly the decoded bytes (one byte for none, so it is never NULL).
  if (unsigned char *fitted = static_cast<unsigned char *>(realloc(bytes, count ? count : 1)))
    bytes = fitted;
  *size = count;
  return bytes;
}
