// Fetches on several threads at once: data URLs, files and HTTP, each with its own state.

#include "library/KyrUrlFetch.h"

#include "tests/library/KyrTestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four threads each walk the same five fetches ten times, 200 in all, sharing only the read-only
// table and an atomic count of mismatches.
TEST(KyrUrlFetchThreads, FetchesConcurrently) {
  std::string body(100000, 'x');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = char('a' + i % 26);
  KyrTestHttpServer server({
      {"/body", KyrTestHttpServer::response("200 OK", body)},
      {"/latin1", KyrTestHttpServer::response("200 OK", "\xe9", "Content-Type: text/html\r\n")},
  });
  // mkdtemp replaces the trailing XXXXXX in place, so the file's path can only be built after it.
  std::string folder = (std::filesystem::temp_directory_path() / "KyrUrlFetchThreadTest.XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::string path = folder + "/file.data";
  std::ofstream(path) << "file content";

  // The Latin-1 page is sent as the one byte E9 and expected back as UTF-8, C3 A9.
  const std::pair<std::string, std::string> fetches[] = {
      {"data:,Hello%20World", "Hello World"},
      {"data:;base64,SGk=", "Hi"},
      {path, "file content"},
      {server.url("/body"), body},
      {server.url("/latin1"), "\xc3\xa9"},
  };
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        for (size_t i = 0; i < std::size(fetches); ++i) {
          // Thread t starts at entry t, so thread 3 goes 3, 4, 0, 1, 2 and different kinds of
          // fetch overlap.
          const auto &[url, content] = fetches[(i + size_t(t)) % std::size(fetches)];
          // Null until a fetch sets it, so the free below is harmless after a failure.
          unsigned char *data = nullptr;
          uint32_t length = 0;
          if (!KyrUrl_fetch(url.c_str(), &data, &length) ||
              std::string(reinterpret_cast<char *>(data), length) != content)
            ++mismatches;
          free(data);
        }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(mismatches, 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
