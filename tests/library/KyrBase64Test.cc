// Base64: the padding cases, round trips of every length and byte value, and the decoding
// (skipped blanks, line breaks and backslashes, the URL-safe alphabet, optional padding,
// leftover characters) that refuses a text it can't read whole.

#include "library/KyrBase64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Copies the heap text into a string and frees it, so callers own nothing. A null result fails the
// expectation and then reads as empty instead of crashing.
std::string encode(const std::string &bytes) {
  char *text = KyrBase64_encode(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.data()));
  EXPECT_NE(text, nullptr);
  std::string result = text ? text : "";
  free(text);
  return result;
}

// The size starts at 12345, so a decoder that leaves it unset gives a wrong length instead of a
// lucky 0. Null bytes mean refusal, so even an empty text has to come back as a non-null buffer of
// size 0.
std::string decode(const char *text) {
  size_t size = 12345;
  unsigned char *bytes = KyrBase64_decode(text, &size);
  EXPECT_NE(bytes, nullptr) << "text \"" << (text ? text : "(null)") << "\"";
  std::string result(reinterpret_cast<const char *>(bytes), bytes ? size : 0);
  free(bytes);
  return result;
}

TEST(KyrBase64, EncodesWithPadding) {
  struct Case {
    std::string bytes;
    const char *text;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"abcde", "YWJjZGU="},
      {"abcdef", "YWJjZGVm"},
      {std::string("\0", 1), "AA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
      {"Hello World", "SGVsbG8gV29ybGQ="},
  };
  for (const Case &c : cases)
    EXPECT_EQ(encode(c.bytes), c.text) << "bytes of size " << c.bytes.size();
}

// The null pointer wins over the size: ten bytes are announced, none may be read, and the result
// is still an empty text to be freed.
TEST(KyrBase64, EncodesNoBytesForNullWhateverTheSize) {
  char *text = KyrBase64_encode(10, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  free(text);
}

TEST(KyrBase64, RoundTripsEveryLengthAndByteValue) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (size_t length = 0; length <= 100; ++length) {
    std::string bytes(length, '\0');
    for (char &byte : bytes)
      byte = char(random());
    std::string text = encode(bytes);
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8,
    // as in "YWJjZA==".
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(decode(text.c_str()), bytes) << "length " << length;
  }
  std::string all;
  for (int value = 0; value < 256; ++value)
    all += char(value);
  EXPECT_EQ(decode(encode(all).c_str()), all);
}

TEST(KyrBase64, DecodesWholeTexts) {
  struct Case {
    const char *text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      // Missing padding: leftover characters give one byte fewer than their count.
      {"YWI", "ab"},
      {"YQ", "a"},
      // Blanks, line breaks and backslashes (as JSON escapes "/") are skipped.
      {"YW\nJj", "abc"},
      {"YWJj YWJj", "abcabc"},
      {"YW Jj", "abc"},
      {"YWJj\r\nYWJj\t", "abcabc"},
      {"YQ== \n", "a"},
      {"\\/\\/\\/\\/", "\xff\xff\xff"},
      // The URL-safe alphabet, alone or mixed.
      {"-_-_", "\xfb\xff\xbf"},
      {"+/8", "\xfb\xff"},
      {"-_8", "\xfb\xff"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(decode(c.text), c.bytes) << "text \"" << c.text << "\"";
}

TEST(KyrBase64, RefusesWhatItCannotReadWhole) {
  for (const char *text : {
           "YWJj-_!", "YWJj\xc3\xa9YWJj", "YWJj.", "YQ==YWJj", "YWI=YWJj", "=YWJj",
           "YWJjZ",  // a single leftover character: the text was cut
           "Y",
       }) {
    // A refusal must also set the size to 0, which the odd starting value makes visible. Freeing
    // the null result does nothing.
    size_t size = 12345;
    unsigned char *bytes = KyrBase64_decode(text, &size);
    EXPECT_EQ(bytes, nullptr) << "text \"" << text << "\"";
    EXPECT_EQ(size, 0u) << "text \"" << text << "\"";
    free(bytes);
  }
}

TEST(KyrBase64, DecodesWrappedTextLikeUnwrapped) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += char(i * 7 + 3);
  std::string text = encode(bytes);
  std::string wrapped;
  // 1000 bytes encode to 1336 characters, so this makes 17 full lines of 76 and a last one of 44,
  // each ended by a line break, the last included.
  for (size_t i = 0; i < text.size(); i += 76)
    wrapped += text.substr(i, 76) + "\n";
  EXPECT_EQ(decode(wrapped.c_str()), bytes);
}

TEST(KyrBase64, DecodesNullAsNoBytes) { EXPECT_EQ(decode(nullptr), ""); }

}  // namespace
