// URL fetching: data URLs (Base64 and percent-escaped), local files (absolute, file URLs,
// relative to the working folder, empty, missing, folders, FIFOs, 4 GiB and larger), and
// HTTP against a server of the test's own on 127.0.0.1 (bodies, redirects, error pages, empty
// and oversized responses, schemes that must not be reached, the ISO Latin 1 conversion of
// HTML); the write callback and the conversion on their own.

#include "library/KyrUrlFetch.h"

#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/library/KyrTestHttpServer.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fetched content, or nothing when the fetch failed. Checks the NUL after the bytes.
std::optional<std::string> fetch(const std::string &url) {
  unsigned char *data = nullptr;
  uint32_t length = 0;
  if (!KyrUrl_fetch(url.c_str(), &data, &length))
    return std::nullopt;
  EXPECT_NE(data, nullptr);
  if (!data)
    return std::nullopt;
  EXPECT_EQ(data[length], '\0') << url;
  std::string content(reinterpret_cast<const char *>(data), length);
  free(data);
  return content;
}

TEST(KyrUrlFetch, FetchesDataUrls) {
  struct Case {
    const char *url;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"data:,Hello%20World", "Hello World"},
      {"data:text/plain;base64,SGk=", "Hi"},
      {"data:;base64,SGk=", "Hi"},  // the comma at index 12 still counts as Base64
      {"data:base64,SGk=", "SGk="},  // the comma at index 11 doesn't
      {"data:text/plain;charset=utf-8,caf%C3%A9", "caf\xc3\xa9"},
      {"data:;base64,SGVsbG8%3D", "Hello"},  // percent escapes are decoded before Base64
      {"data:;base64,AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"data:application/octet-stream;base64,", ""},
      {"data:,", ""},
      {"data:,a,b", "a,b"},  // the first comma separates
      {"data:;base64,SG%20k=", "Hi"},  // a blank, escaped, is skipped
      {"data:;base64,-_8=", "\xfb\xff"},  // the URL-safe alphabet
      {"data:;base64,SGk=!", std::nullopt},  // not Base64 throughout: refused, never cut
      {"data:;base64,SGk.SGk", std::nullopt},
      {"data:text/plain", std::nullopt},
      {"data:", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fetch(c.url), c.content) << c.url;
}

// A percent escape that is malformed or spells a NUL refuses the URL with one line, rather
// than end its content early.
TEST(KyrUrlFetch, RefusesDataUrlsWithBadEscapes) {
  struct Case {
    const char *url;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"data:;base64,S%47k%3D", "Hi"},  // good escapes
      {"data:,a%2Cb%25c%ff", "a,b%c\xff"},
      {"data:;base64,SGk%zzSGk", std::nullopt},
      {"data:,Hi%zzthere", std::nullopt},
      {"data:;base64,SGk%0", std::nullopt},
      {"data:,Hi%0", std::nullopt},
      {"data:;base64,SGk%", std::nullopt},
      {"data:,Hi%", std::nullopt},
      {"data:;base64,SGk%00SGk", std::nullopt},
      {"data:,Hi%00there", std::nullopt},
  };
  for (const Case &c : cases) {
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(c.url), c.content) << c.url;
    EXPECT_EQ(log.count("Error: Invalid data URL"), c.content ? 0u : 1u) << c.url << log.all();
  }
}

TEST(KyrUrlFetch, RefusesEmptyUrls) {
  unsigned char *data = nullptr;
  uint32_t length = 7;
  EXPECT_FALSE(KyrUrl_fetch(nullptr, &data, &length));
  EXPECT_FALSE(KyrUrl_fetch("", &data, &length));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 7u);
}

// A fresh folder under the temporary folder, removed afterwards.
class KyrUrlFetchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "KyrUrlFetchTest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const std::string &name, const std::string &content) {
    std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path folder_;
};

TEST_F(KyrUrlFetchFiles, ReadsWholeFiles) {
  std::string binary("a\0b\xff\n", 5);
  std::string path = write("binary.bin", binary);
  EXPECT_EQ(fetch(path), binary);
  EXPECT_EQ(fetch("file://" + path), binary);

  std::string spaced = write("with space #1.txt", "spaced");
  EXPECT_EQ(fetch(spaced), "spaced");
  EXPECT_EQ(fetch("file://" + (folder_ / "with%20space%20%231.txt").string()), "spaced");

  write("empty", "");
  EXPECT_EQ(fetch((folder_ / "empty").string()), "");

  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = char(i * 31 / 7);
  EXPECT_EQ(fetch(write("large", large)), large);
}

TEST_F(KyrUrlFetchFiles, ResolvesRelativePathsAgainstTheWorkingFolder) {
  write("parameters.data", "1.5,2,3");
  fs::path previous = fs::current_path();
  fs::current_path(folder_);
  std::optional<std::string> content = fetch("parameters.data");
  fs::current_path(previous);
  EXPECT_EQ(content, "1.5,2,3");
}

TEST_F(KyrUrlFetchFiles, FailsClearlyOnWhatCantBeRead) {
  KyrTestWatchdog watchdog("reading a FIFO, a folder and missing files");  // a FIFO could block
  struct Case {
    std::string url;
    std::string message;
  };
  std::string missing = (folder_ / "missing.data").string();
  std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string unreadable = write("unreadable", "secret");
  chmod(unreadable.c_str(), 0);
  std::string shorter = write("short", "the wrong file");
  const Case cases[] = {
      {missing, "Error: Could not read file \"" + missing + "\""},
      {"file://" + missing, "Error: Could not read file \"" + missing + "\""},
      // A bad escape names no file: refused, never read as the shorter name before it.
      {"file://" + shorter + "%zz", "Error: Invalid URL"},
      {"file://" + shorter + "%00.txt", "Error: Invalid URL"},
      {folder_.string(),
       "Error: Could not read all the data from file \"" + folder_.string() + "\": Is a directory"},
      // A FIFO is refused at once rather than waited on.
      {fifo, "Error: Could not read all the data from file \"" + fifo + "\": Invalid argument"},
  };
  for (const Case &c : cases) {
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(c.url), std::nullopt) << c.url;
    EXPECT_TRUE(log.contains(c.message)) << log.all();
  }
  if (geteuid() != 0) {  // root reads whatever the mode says
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(unreadable), std::nullopt);
    EXPECT_TRUE(log.contains("Error: Could not read file \"" + unreadable + "\"")) << log.all();
  }
}

TEST_F(KyrUrlFetchFiles, RefusesFilesTooLongForTheLength) {
  // Sparse: nothing is written, and the fetch must refuse before reading anything.
  for (off_t size : {off_t(1) << 32, (off_t(1) << 32) + 10}) {
    std::string path = write("huge", "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(path), std::nullopt);
    EXPECT_TRUE(log.contains("Error: Could not read all the data from file \"" + path +
                             "\": File too large"))
        << log.all();
  }
}

// An HTTP server with a fixed response per path.
class KyrUrlFetchHttp : public ::testing::Test {
 protected:
  static std::string largeBody() {
    std::string body(8 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i)
      body[i] = char(i * 2654435761u >> 13);
    return body;
  }

  KyrTestHttpServer server{{
      {"/hello", KyrTestHttpServer::response("200 OK", "hello world",
                                             "Content-Type: text/plain\r\n")},
      {"/redirect", KyrTestHttpServer::response("302 Found", "", "Location: /hello\r\n")},
      {"/redirect-twice", KyrTestHttpServer::response("301 Moved Permanently", "",
                                                      "Location: /redirect\r\n")},
      {"/loop", KyrTestHttpServer::response("302 Found", "", "Location: /loop\r\n")},
      {"/redirect-to-file",
       KyrTestHttpServer::response("302 Found", "", "Location: file:///etc/hostname\r\n")},
      {"/redirect-to-ftp",
       KyrTestHttpServer::response("302 Found", "", "Location: ftp://127.0.0.1/x\r\n")},
      {"/missing", KyrTestHttpServer::response("404 Not Found", "<p>no such page</p>",
                                               "Content-Type: text/html; charset=utf-8\r\n")},
      {"/broken", KyrTestHttpServer::response("500 Internal Server Error", "<p>oops</p>")},
      {"/uncommon-success", KyrTestHttpServer::response("203 Non-Authoritative Information",
                                                        "still content")},
      {"/empty", KyrTestHttpServer::response("200 OK", "")},
      {"/large", KyrTestHttpServer::response("200 OK", largeBody(),
                                             "Content-Type: application/octet-stream\r\n")},
      {"/huge", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\n"},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                   "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
  }};
};

TEST_F(KyrUrlFetchHttp, GetsBodiesWithTheUserAgent) {
  EXPECT_EQ(fetch(server.url("/hello")), "hello world");
  EXPECT_EQ(fetch(server.url("/chunked")), "hello world");
  EXPECT_EQ(fetch(server.url("/large")), largeBody());
  std::vector<KyrTestHttpServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const KyrTestHttpServer::Request &request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.userAgent, KyrUrlFetch_userAgent);
  }
}

TEST_F(KyrUrlFetchHttp, FollowsRedirects) {
  EXPECT_EQ(fetch(server.url("/redirect")), "hello world");
  EXPECT_EQ(fetch(server.url("/redirect-twice")), "hello world");
  std::vector<std::string> paths;
  for (const KyrTestHttpServer::Request &request : server.requests())
    paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/redirect", "/hello", "/redirect-twice",
                                             "/redirect", "/hello"}));
}

TEST_F(KyrUrlFetchHttp, StopsEndlessRedirects) {
  KyrTestLogCapture log;
  EXPECT_EQ(fetch(server.url("/loop")), std::nullopt);
  EXPECT_TRUE(log.contains("Error: cURL request failed: ")) << log.all();
  EXPECT_EQ(server.requests().size(), 31u);  // the first request and 30 redirects
}

TEST_F(KyrUrlFetchHttp, NeverLeavesHttpAndHttps) {
  for (const char *path : {"/redirect-to-file", "/redirect-to-ftp"}) {
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(server.url(path)), std::nullopt) << path;
    EXPECT_TRUE(log.contains("Error: cURL request failed: ")) << log.all();
  }
  // Other schemes given directly go nowhere either.
  KyrTestLogCapture log;
  EXPECT_EQ(fetch("ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"), std::nullopt);
  EXPECT_TRUE(log.contains("(1)")) << log.all();  // CURLE_UNSUPPORTED_PROTOCOL
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KyrUrlFetchHttp, RefusesErrorPagesAndEmptyBodies) {
  // A status outside 2xx fails with one line naming the URL and the status, body or none.
  for (const char *path : {"/missing", "/unknown", "/broken"}) {
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(server.url(path)), std::nullopt) << path;
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    const char *status = std::string(path) == "/broken" ? "500" : "404";
    EXPECT_TRUE(log.contains(server.url(path) + "\" answered with HTTP status " + status + "."))
        << log.all();
    EXPECT_TRUE(log.contains("Error: \"")) << log.all();
  }
  EXPECT_EQ(fetch(server.url("/uncommon-success")), "still content");  // any 2xx
  KyrTestLogCapture log;
  EXPECT_EQ(fetch(server.url("/empty")), std::nullopt);
  EXPECT_FALSE(log.contains("Error")) << log.all();  // no message for an empty 200
}

TEST_F(KyrUrlFetchHttp, RefusesResponsesTooLongForTheLength) {
  KyrTestLogCapture log;
  EXPECT_EQ(fetch(server.url("/huge")), std::nullopt);
  EXPECT_TRUE(log.contains("Error: cURL request failed: Maximum file size exceeded (63)"))
      << log.all();
}

TEST(KyrUrlFetch, ReportsUnreachableServers) {
  // A port nobody listens on: bound once, then closed.
  int port;
  {
    KyrTestHttpServer closed({});
    port = closed.port();
  }
  KyrTestLogCapture log;
  EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/x"), std::nullopt);
  EXPECT_TRUE(log.contains("Error: cURL request failed: Couldn't connect to server (7)"))
      << log.all();
}

TEST(KyrUrlFetch, ConvertsLatin1HtmlByItsWholeContentType) {
  const std::string latin1 = "caf\xe9 \xbd";
  const std::string utf8 = "caf\xc3\xa9 \xc2\xbd";
  struct Case {
    const char *contentType;
    bool converted;
  };
  const Case cases[] = {
      {"text/html", true},
      {"TEXT/HTML", true},
      {"text/html; charset=iso-8859-1", true},
      {"Text/HTML; Charset=ISO-8859-1", true},
      {"text/html;charset=iso-8859-1", false},  // whole texts are compared
      {"text/html; charset=utf-8", false},
      {"text/html; charset=us-ascii", false},
      {"text/plain", false},
      {"text/plain; charset=iso-8859-1", false},
  };
  std::map<std::string, std::string> responses;
  // Paths are built by appending: gcc 12 flags "/" + std::to_string(i) with a false -Wrestrict.
  auto pathOf = [](size_t i) {
    std::string path = "/";
    path += std::to_string(i);
    return path;
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    responses[pathOf(i)] = KyrTestHttpServer::response(
        "200 OK", latin1, std::string("Content-Type: ") + cases[i].contentType + "\r\n");
  KyrTestHttpServer server(responses);
  for (size_t i = 0; i < std::size(cases); ++i) {
    KyrTestLogCapture log;
    EXPECT_EQ(fetch(server.url(pathOf(i))), cases[i].converted ? utf8 : latin1)
        << cases[i].contentType;
    EXPECT_EQ(log.contains("Converted response from ISO-8859-1 to UTF-8."), cases[i].converted)
        << cases[i].contentType;
  }
}

TEST(KyrUrlFetch, ConvertsBuffersToUtf8) {
  KyrUrlFetchBuffer buffer = {strdup("na\xefve"), 5};
  KyrUrlFetch_convertToUTF8(&buffer, "ISO-8859-1");
  EXPECT_EQ(std::string(buffer.bytes), "na\xc3\xafve");
  EXPECT_EQ(buffer.length, 6u);

  KyrTestLogCapture log;
  KyrUrlFetch_convertToUTF8(&buffer, "NO-SUCH-ENCODING");
  EXPECT_EQ(std::string(buffer.bytes), "na\xc3\xafve");  // kept as it was
  EXPECT_EQ(buffer.length, 6u);
  EXPECT_TRUE(log.contains("Error: Couldn't convert response from NO-SUCH-ENCODING to UTF-8."))
      << log.all();
  free(buffer.bytes);
}

TEST(KyrUrlFetch, CallbackAppendsAndKeepsTheTerminator) {
  KyrUrlFetchBuffer buffer = {nullptr, 0};
  char first[] = "abc";
  char second[] = "defgh";
  EXPECT_EQ(KyrUrl_curlCallback(first, 1, 3, &buffer), 3u);
  EXPECT_EQ(KyrUrl_curlCallback(second, 1, 5, &buffer), 5u);
  EXPECT_EQ(KyrUrl_curlCallback(second, 1, 0, &buffer), 0u);
  ASSERT_NE(buffer.bytes, nullptr);
  EXPECT_EQ(buffer.length, 8u);
  EXPECT_STREQ(buffer.bytes, "abcdefgh");
  free(buffer.bytes);
}

TEST(KyrUrlFetch, CallbackRefusesContentOf4GiB) {
  // A buffer said to hold just under 4 GiB: the next bytes would reach it, and are refused
  // before the buffer is touched.
  KyrUrlFetchBuffer buffer = {strdup("x"), UINT32_MAX - 2};
  char bytes[] = "abc";
  KyrTestLogCapture log;
  EXPECT_EQ(KyrUrl_curlCallback(bytes, 1, 3, &buffer), 0u);
  EXPECT_EQ(buffer.length, uint64_t(UINT32_MAX - 2));
  EXPECT_TRUE(log.contains("Error: The response is too large")) << log.all();
  EXPECT_EQ(KyrUrl_curlCallback(bytes, SIZE_MAX / 2, 3, &buffer), 0u);  // an overflowing count
  free(buffer.bytes);
}

}  // namespace
