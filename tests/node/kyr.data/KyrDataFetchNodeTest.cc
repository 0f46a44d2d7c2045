// The Fetch Data node, called through its entry point: fetched content becomes data of the
// content's own size, with a NUL past its end, whose bytes the heap owns; a failed fetch or
// an HTTP error page gives the empty data.

#include "node/kyr.data/kyr.data.fetch.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrTestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

/// A new folder of the test's own under the temporary folder.
fs::path temporaryFolder() {
  std::string name = (fs::temp_directory_path() / "KyrDataFetchNodeTest.XXXXXX").string();
  return mkdtemp(name.data()) ? fs::path(name) : fs::path();
}

TEST(KyrDataFetchNode, OutputsTheContentAtItsOwnSize) {
  struct Case {
    std::string url;
    std::string content;
  };
  fs::path folder = temporaryFolder();
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder / "parameters.data") << "0.5,1,2";
  std::ofstream(folder / "empty.data") << "";
  std::ofstream(folder / "binary.data") << std::string("\x01", 1);
  const Case cases[] = {
      {"data:,Hello%20World", "Hello World"},
      {"data:text/plain;base64,SGk=", "Hi"},
      {"data:;base64,AA==", std::string(1, '\0')},
      {(folder / "parameters.data").string(), "0.5,1,2"},
      {"file://" + (folder / "parameters.data").string(), "0.5,1,2"},
      {(folder / "binary.data").string(), "\x01"},  // one byte is one byte
      {(folder / "empty.data").string(), ""},
  };
  for (const Case &c : cases) {
    KyrData data = {-1, nullptr};
    kyr_data_fetch__nodeEvent(c.url.c_str(), &data);
    ASSERT_NE(data.data, nullptr) << c.url;
    EXPECT_EQ(data.size, int64_t(c.content.size())) << c.url;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data.data), size_t(data.size) + 1),
              c.content + std::string(1, '\0'))
        << c.url;  // and the NUL past the end, for text readers
    EXPECT_EQ(KyrHeap_getReferenceCount(data.data), 0);  // fresh, for the port to retain
    KyrData_retain(data);
    KyrData_release(data);
    EXPECT_EQ(KyrHeap_getReferenceCount(data.data), -1);
  }
  fs::remove_all(folder);
}

// With a limit, a file or data URL longer than it is cut, never through a UTF-8 character.
TEST(KyrDataFetchNode, CutsAtTheLimitBeforeAWholeCharacter) {
  struct Case {
    const char *what;
    std::string content;
    uint32_t maximum;
    std::string kept;
    bool cut;
  };
  fs::path folder = temporaryFolder();
  ASSERT_FALSE(folder.empty());
  fs::path file = folder / "limit.data";
  const Case cases[] = {
      {"shorter than the limit", "1 2 3", 8, "1 2 3", false},
      {"as long as the limit", "1 2 3", 5, "1 2 3", false},
      {"cut between characters", "1 2 3", 3, "1 2", true},
      {"cut through a two-byte character", "1 caf\xC3\xA9", 6, "1 caf", true},
      {"cut after a two-byte character", "1 caf\xC3\xA9 2", 7, "1 caf\xC3\xA9", true},
      {"cut through a four-byte character", "1 \xF0\x9F\x8E\xA5 2", 5, "1 ", true},
  };
  for (const Case &c : cases) {
    std::ofstream(file, std::ios::trunc) << c.content;
    for (const std::string &url : {file.string(), "data:," + c.content}) {
      KyrData data = {-1, nullptr};
      EXPECT_EQ(kyr_data_fetch_atMost(url.c_str(), c.maximum, &data), c.cut) << c.what << " " << url;
      ASSERT_NE(data.data, nullptr) << c.what;
      EXPECT_EQ(std::string(reinterpret_cast<char *>(data.data), size_t(data.size) + 1),
                c.kept + std::string(1, '\0'))
          << c.what << " " << url;
      KyrData_retain(data);
      KyrData_release(data);
    }
  }
  fs::remove_all(folder);
}

TEST(KyrDataFetchNode, OutputsEmptyDataWhenTheFetchFails) {
  for (const char *url : {"", "data:no-comma", "/no/such/folder/parameters.data"}) {
    KyrData data = {-1, reinterpret_cast<unsigned char *>(&data)};
    kyr_data_fetch__nodeEvent(url, &data);
    EXPECT_EQ(data.size, 0) << url;
    EXPECT_EQ(data.data, nullptr) << url;
  }
  KyrData data = {-1, nullptr};
  kyr_data_fetch__nodeEvent(nullptr, &data);
  EXPECT_EQ(data.size, 0);
  EXPECT_EQ(data.data, nullptr);
}

TEST(KyrDataFetchNode, OutputsEmptyDataForHttpErrorPages) {
  KyrTestHttpServer server{{
      {"/missing", KyrTestHttpServer::response("404 Not Found", "<p>no such page</p>")},
      {"/broken", KyrTestHttpServer::response("500 Internal Server Error", "<p>oops</p>")},
  }};
  for (const char *path : {"/missing", "/broken"}) {
    KyrData data = {-1, nullptr};
    kyr_data_fetch__nodeEvent(server.url(path).c_str(), &data);
    EXPECT_EQ(data.size, 0) << path;
    EXPECT_EQ(data.data, nullptr) << path;
  }
}

}  // namespace
