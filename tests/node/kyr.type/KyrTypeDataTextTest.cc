// The Convert Data to Text node, called through its entry point: bytes up to the first NUL
// or the size, read as UTF-8; no text for empty, missing or invalid bytes.

#include "node/kyr.type/kyr.type.data.text.h"

#include "node/kyr.data/kyr.data.fetch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The node's text for the bytes (the first `size` of them), or "(null)"; disposed of.
std::string convert(const char *bytes, int64_t size) {
  KyrData data = {size, reinterpret_cast<unsigned char *>(const_cast<char *>(bytes))};
  KyrText text = reinterpret_cast<KyrText>(1);
  kyr_type_data_text__nodeEvent(data, &text);
  std::string result = text ? text : "(null)";
  KyrText_retain(text);
  KyrText_release(text);
  return result;
}

TEST(KyrTypeDataTextNode, ReadsBytesAsText) {
  struct Case {
    const char *bytes;
    int64_t size;
    const char *text;
  };
  const Case cases[] = {
      {"hello", 6, "hello"},  // a NUL inside the size ends the text
      {"hello", 5, "hello"},
      {"hello", 3, "hel"},
      {"ab\0cd", 5, "ab"},
      {"caf\xc3\xa9", 6, "caf\xc3\xa9"},
      {"\0", 1, ""},
      {"hello", 0, "(null)"},
      {nullptr, 0, "(null)"},
      {nullptr, 4, "(null)"},
      {"hello", -1, "(null)"},
      {"caf\xe9!", 5, "(null)"},  // ISO Latin 1, not UTF-8
      {"\xff", 1, "(null)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(convert(c.bytes, c.size), c.text) << (c.bytes ? c.bytes : "(no bytes)") << " " << c.size;
}

TEST(KyrTypeDataTextNode, ReadsAFetchedFile) {
  std::string folder = (std::filesystem::temp_directory_path() / "KyrTypeDataTextTest.XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::string path = folder + "/hello";
  std::ofstream(path) << "hello";
  KyrData data = {0, nullptr};
  kyr_data_fetch__nodeEvent(path.c_str(), &data);
  KyrData_retain(data);
  EXPECT_EQ(data.size, 5);
  KyrText text = nullptr;
  kyr_type_data_text__nodeEvent(data, &text);
  KyrText_retain(text);
  EXPECT_STREQ(text, "hello");
  KyrText_release(text);
  KyrData_release(data);
  std::filesystem::remove_all(folder);
}

}  // namespace
