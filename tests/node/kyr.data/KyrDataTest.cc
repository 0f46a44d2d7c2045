// The binary data type: making values (heap ownership of the bytes), copies to text, the
// Base64 JSON form, summaries, equality and order.

#include "node/kyr.data/KyrData.h"

#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// Bytes on the heap, as a value holds them.
unsigned char *heapBytes(const std::string &bytes) {
  auto *copy = static_cast<unsigned char *>(malloc(bytes.size() + 1));
  memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

// A value of the bytes that this scope holds and releases at its end.
struct Held {
  KyrData value;
  explicit Held(KyrData made) : value(made) { KyrData_retain(value); }
  explicit Held(const std::string &bytes)
      : Held(KyrData_make(int64_t(bytes.size()), heapBytes(bytes))) {}
  ~Held() { KyrData_release(value); }
  std::string bytes() const {
    return value.data ? std::string(reinterpret_cast<char *>(value.data), size_t(value.size))
                      : "(no bytes)";
  }
};

TEST(KyrData, OwnsItsBytesThroughTheHeap) {
  unsigned char *bytes = heapBytes("abc");
  KyrData data = KyrData_make(3, bytes);
  EXPECT_EQ(data.size, 3);
  EXPECT_EQ(data.data, bytes);
  EXPECT_EQ(KyrHeap_getReferenceCount(bytes), 0);
  KyrData_retain(data);
  KyrData_retain(data);
  EXPECT_EQ(KyrHeap_getReferenceCount(bytes), 2);
  KyrData_release(data);
  KyrData_release(data);
  EXPECT_EQ(KyrHeap_getReferenceCount(bytes), -1);  // freed

  KyrData empty = KyrData_make(0, nullptr);
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(empty.data, nullptr);
  KyrData_retain(empty);
  KyrData_release(empty);
}

TEST(KyrData, CopiesTexts) {
  Held hello(KyrData_makeFromText("h\xc3\xa9llo"));
  EXPECT_EQ(hello.value.size, 6);
  EXPECT_EQ(hello.bytes(), "h\xc3\xa9llo");  // no terminating NUL counted
  EXPECT_EQ(take(KyrData_copyToString(hello.value)), "h\xc3\xa9llo");

  Held empty(KyrData_makeFromText(""));
  EXPECT_EQ(empty.value.size, 0);
  EXPECT_NE(empty.value.data, nullptr);
  Held none(KyrData_makeFromText(nullptr));
  EXPECT_EQ(none.value.size, 0);
  EXPECT_EQ(none.value.data, nullptr);
  EXPECT_EQ(take(KyrData_copyToString(none.value)), "");

  // The copy is cut at the size, whatever follows, and stops at an inner NUL as text does.
  Held cut(KyrData_make(3, heapBytes("abcdef")));
  EXPECT_EQ(take(KyrData_copyToString(cut.value)), "abc");
  Held inner(std::string("ab\0cd", 5));
  char *copy = KyrData_copyToString(inner.value);
  EXPECT_EQ(memcmp(copy, "ab\0cd\0", 6), 0);
  free(copy);
}

TEST(KyrData, ReadsAndWritesBase64Json) {
  struct Case {
    json_object *json;  // consumed by the case
    std::string bytes;
    const char *string;
  };
  Case cases[] = {
      {json_object_new_string("YWJj"), "abc", "\"YWJj\""},
      {json_object_new_string("YQ=="), "a", "\"YQ==\""},
      {json_object_new_string(""), "", "\"\""},  // size 0, with bytes
      {json_object_new_string("////"), "\xff\xff\xff", "\"\\/\\/\\/\\/\""},
      {json_object_new_string("YW Jj"), "abc", "\"YWJj\""},
      {json_object_new_string("YW-Jj"), "(no bytes)", "null"},  // not Base64: refused
      {json_object_new_string("AAEC\nAwQF"), std::string("\0\1\2\3\4\5", 6), "\"AAECAwQF\""},
      {nullptr, "(no bytes)", "null"},
      {json_object_new_int(42), "(no bytes)", "null"},
      {json_object_new_object(), "(no bytes)", "null"},
  };
  for (Case &c : cases) {
    Held data(KyrData_makeFromJson(c.json));
    EXPECT_EQ(data.bytes(), c.bytes) << c.string;
    EXPECT_EQ(take(KyrData_getString(data.value)), c.string);
    // The JSON text reads back as the same value.
    json_object *parsed = json_tokener_parse(c.string);
    Held again(KyrData_makeFromJson(parsed));
    EXPECT_TRUE(KyrData_areEqual(data.value, again.value)) << c.string;
    json_object_put(parsed);
    json_object_put(c.json);
  }
  EXPECT_EQ(KyrData_getJson(KyrData_make(0, nullptr)), nullptr);
}

TEST(KyrData, RoundTripsBinaryThroughJson) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += char(i * 37 + i / 256);
  Held data(bytes);
  char *string = KyrData_getString(data.value);
  json_object *parsed = json_tokener_parse(string);
  free(string);
  Held again(KyrData_makeFromJson(parsed));
  json_object_put(parsed);
  EXPECT_EQ(again.bytes(), bytes);
}

TEST(KyrData, Summarises) {
  Held one("x");
  Held two("xy");
  Held zero(KyrData_make(0, heapBytes("")));
  EXPECT_EQ(take(KyrData_getSummary(one.value)), "1 byte of data");
  EXPECT_EQ(take(KyrData_getSummary(two.value)), "2 bytes of data");
  EXPECT_EQ(take(KyrData_getSummary(zero.value)), "0 bytes of data");
  EXPECT_EQ(take(KyrData_getSummary(KyrData_make(0, nullptr))), "no data");
}

TEST(KyrData, ComparesByBytesThenSize) {
  Held none(KyrData_make(0, nullptr));
  Held noneAgain(KyrData_make(0, nullptr));
  Held emptyWithBytes(KyrData_make(0, heapBytes("")));
  Held a("a");
  Held ab("ab");
  Held ab2("ab");
  Held b("b");
  Held high("\xff");
  Held withNul(std::string("a\0", 2));

  EXPECT_TRUE(KyrData_areEqual(ab.value, ab2.value));
  EXPECT_TRUE(KyrData_areEqual(none.value, noneAgain.value));
  EXPECT_FALSE(KyrData_areEqual(emptyWithBytes.value, none.value));
  EXPECT_FALSE(KyrData_areEqual(none.value, emptyWithBytes.value));
  EXPECT_FALSE(KyrData_areEqual(a.value, b.value));
  EXPECT_FALSE(KyrData_areEqual(a.value, withNul.value));
  // A value that claims a size but has no bytes equals nothing with bytes.
  EXPECT_FALSE(KyrData_areEqual(KyrData{1, nullptr}, a.value));

  // Ascending: with bytes before without, by unsigned bytes, a common start shorter first.
  const KyrData ascending[] = {emptyWithBytes.value, a.value, withNul.value, ab.value,
                               b.value, high.value, none.value};
  for (size_t i = 0; i < std::size(ascending); ++i)
    for (size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(KyrData_isLessThan(ascending[i], ascending[j]), i < j) << i << " < " << j;
  EXPECT_FALSE(KyrData_isLessThan(ab.value, ab2.value));
  EXPECT_FALSE(KyrData_isLessThan(none.value, noneAgain.value));
}

}  // namespace
