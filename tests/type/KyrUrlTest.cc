// URLs and UUIDs: normalisation on a table of relative, absolute, file:, ~, escaped and non-ASCII
// inputs in a temporary folder tree; taking URLs apart; escaping; packages; identifiers.

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "type/KyrUrl.h"
#include "type/KyrUuid.h"
#include "type/list/KyrList_KyrUrl.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// For the char * results of the getString and getSummary functions, which the caller must free.
// The copy is made before free, and a null becomes "(null)" so that it can be compared like other
// results. free accepts null, so that path needs no branch.
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// Reads a fresh text and disposes of it.
std::string takeText(KyrText text) {
  // A std::string can't be built from a null pointer, so a missing text turns into the marker
  // "(null)" that the tables below use as an expected value.
  if (!text)
    return "(null)";
  std::string result = text;
  // A fresh text has a reference count of 0, so a lone release would have nothing to give back.
  // Retaining takes it to 1 and releasing to 0, which disposes of it; the copy above has to come
  // first.
  KyrText_retain(text);
  KyrText_release(text);
  return result;
}

// Holds a reference on the input for the whole call and copies the result before letting go. The
// result is therefore still readable here even if it were the input text itself.
std::string normalize(const char *url, int32_t flags = 0) {
  KyrText text = KyrText_make(url);
  KyrText_retain(text);
  std::string result = takeText(KyrUrl_normalize(text, flags));
  KyrText_release(text);
  return result;
}

// The last argument 1 makes setenv replace a value that is already there. setenv copies both
// strings, so a temporary such as root_ + "/home" may be passed.
void setEnvironment(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

// A temporary folder tree, the working directory, HOME and TMPDIR for one test:
//   <root>/a b/movie.mov, <root>/link -> "a b", <root>/Show.app/, <root>/file.app,
//   <root>/home/, <root>/tmp/ and a few files with names that need escaping
class KyrUrlNormalizeTest : public ::testing::Test {
 protected:
  // The order matters: the folder tree is built through absolute paths, the old environment is
  // saved, and only then do the working directory, HOME and TMPDIR change.
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedDirectory_ = cwd;
    // mkdtemp overwrites the six X in place, which is why it gets the writable buffer of a string
    // and why pattern holds the real folder name afterwards.
    std::string pattern = savedDirectory_ + "/kyr-url-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Normalisation resolves links, so the expected values must start from a path without links
    // too. Called with a null buffer, realpath allocates the result, which has to be freed.
    char *real = realpath(pattern.c_str(), nullptr);
    root_ = real;
    free(real);
    mkdir((root_ + "/a b").c_str(), 0700);
    std::ofstream(root_ + "/a b/movie.mov") << "x";
    std::ofstream(root_ + "/file.app") << "x";
    // Files whose names need escaping exist, so that a root below /tmp (whose missing paths
    // move to $TMPDIR) changes nothing.
    for (const char *name :
         {"q?#&+,;=@$\"%.mov", "\u00e9t\u00e9.mov", "\xea\x9e\x89.mov", "a:b.mov"})
      std::ofstream(root_ + "/" + name) << "x";
    mkdir((root_ + "/new folder").c_str(), 0700);
    // The target is relative, and the system resolves it from the folder that holds the link, so
    // it leads to <root>/a b whatever the working directory is.
    ASSERT_EQ(symlink("a b", (root_ + "/link").c_str()), 0);
    mkdir((root_ + "/Show.app").c_str(), 0700);
    mkdir((root_ + "/home").c_str(), 0700);
    mkdir((root_ + "/tmp").c_str(), 0700);
    for (const char *name : {"HOME", "TMPDIR"}) {
      const char *value = getenv(name);
      // wasSet tells a variable that was empty from one that was missing, since both are stored as
      // "". The value is copied because the pointer from getenv may no longer hold after setenv.
      savedEnvironment_.push_back({name, value ? value : "", value != nullptr});
    }
    ASSERT_EQ(chdir(root_.c_str()), 0);
    setEnvironment("HOME", root_ + "/home");
    // TMPDIR ends in a slash on purpose of the table: its expected URL has a single slash between
    // the temporary folder and the rest of the path.
    setEnvironment("TMPDIR", root_ + "/tmp/");
  }

  void TearDown() override {
    // Leaves the tree before deleting it; otherwise the process would be left in a removed folder,
    // and getcwd in the next SetUp would fail.
    EXPECT_EQ(chdir(savedDirectory_.c_str()), 0);
    for (const auto &saved : savedEnvironment_) {
      if (saved.wasSet)
        setenv(saved.name, saved.value.c_str(), 1);
      else
        unsetenv(saved.name);
    }
    // The quotes keep a root path with blanks together as one argument of rm.
    std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // Absolute, free of links and without a trailing slash, so tests append parts that begin with
  // "/".
  std::string root_;

 private:
  // The name is kept as a bare pointer, which works because SetUp stores string literals that
  // outlive the fixture.
  struct Saved {
    const char *name;
    std::string value;
    bool wasSet;
  };
  std::string savedDirectory_;
  std::vector<Saved> savedEnvironment_;
};

// The escaped form of a path, written out independently of the code under test.
std::string escaped(const std::string &path) {
  std::string out;
  for (unsigned char c : path) {
    if (c < 0x20 || strchr("\"$&+,:;=?@# %", c) || c >= 0x80) {
      // Room for the percent sign, two hex digits and the closing NUL.
      char code[4];
      snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += char(c);
    }
  }
  return out;
}

TEST_F(KyrUrlNormalizeTest, Table) {
  const std::string r = root_;
  // Inputs use the raw root r and expected URLs the escaped root e, so the table also holds when
  // the tests run below a folder whose name needs escaping.
  const std::string e = escaped(root_);
  // Inputs that differ may share one expected URL: through the link, through ".." and "." or
  // directly, movie.mov ends up at /a%20b/movie.mov. The root folder "/" loses its slash as a
  // trailing one and leaves just "file:".
  struct Case {
    std::string input;
    int32_t flags;
    std::string expected;
  } cases[] = {
      // Web addresses: spaces escaped, one trailing slash dropped.
      {"http://example.com/a b/", 0, "http://example.com/a%20b"},
      {"https://example.com/caf\u00e9", 0, "https://example.com/caf%C3%A9"},
      {"example.com/x", KyrUrlNormalize_AssumeHttp, "http://example.com/x"},
      // Absolute paths, existing (made real) and not (kept).
      {"/", 0, "file:"},
      {r + "/a b/movie.mov", 0, "file:" + e + "/a%20b/movie.mov"},
      {r + "/link/movie.mov", 0, "file:" + e + "/a%20b/movie.mov"},
      {r + "/a b/../a b/./movie.mov", 0, "file:" + e + "/a%20b/movie.mov"},
      {r + "/new folder/", 0, "file:" + e + "/new%20folder"},
      {r + "/q?#&+,;=@$\"%.mov", 0, "file:" + e + "/q%3F%23%26%2B%2C%3B%3D%40%24%22%25.mov"},
      {r + "/\u00e9t\u00e9.mov", 0, "file:" + e + "/%C3%A9t%C3%A9.mov"},
      {r + "/\xea\x9e\x89.mov", 0, "file:" + e + "/%3A.mov"},
      // Relative paths against the working directory.
      {"movie.mov", 0, "file:" + e + "/movie.mov"},
      {"a b/movie.mov", 0, "file:" + e + "/a%20b/movie.mov"},
      {"link", 0, "file:" + e + "/a%20b"},
      {"\u00e9.mov", 0, "file:" + e + "/%C3%A9.mov"},
      // Home-relative paths.
      {"~/a:b.mov", 0, "file:" + e + "/home/a%3Ab.mov"},
      {"~", 0, "file:" + e + "/home"},
      // file: URLs are decoded and normalised again.
      {"file://" + e + "/a%20b/movie.mov", 0, "file:" + e + "/a%20b/movie.mov"},
      {"file:" + e + "/link/", 0, "file:" + e + "/a%20b"},
      {"file:" + e + "/a%3Ab.mov", 0, "file:" + e + "/a%3Ab.mov"},
      // A file URL whose escapes can't be decoded is refused, never cut to another file.
      {"file:" + e + "/a%zz.mov", 0, "(null)"},
      {"file:" + e + "/a%00.mov", 0, "(null)"},
      {"file:" + e + "/a%", 0, "(null)"},
      // The temporary folder: a missing /tmp/ path moves to $TMPDIR unless it is for writing.
      {"/tmp/kyr-missing-42/x.mov", 0, "file:" + e + "/tmp/kyr-missing-42/x.mov"},
      {"/tmp/kyr-missing-42/x.mov", KyrUrlNormalize_ForWriting, "file:/tmp/kyr-missing-42/x.mov"},
  };
  // The message names the input and flags, because a failing row can't be told from its line. As
  // an example, "link" becomes <root>/link, then the real <root>/a b, and is written with the
  // blank as %20.
  for (const Case &c : cases)
    EXPECT_EQ(normalize(c.input.c_str(), c.flags), c.expected)
        << "input '" << c.input << "' flags " << c.flags;

  // Called directly, without the normalize helper, to show that a null input gives a null result.
  EXPECT_EQ(KyrUrl_normalize(nullptr, 0), nullptr);
}

TEST_F(KyrUrlNormalizeTest, TheTemporaryFolderDefaultsToTmp) {
  // Removes the value SetUp put there; TearDown still restores the one from before the test. With
  // no TMPDIR the missing path stays below /tmp, as it does for writing in the table above.
  unsetenv("TMPDIR");
  EXPECT_EQ(normalize("/tmp/kyr-missing-42/x.mov"), "file:/tmp/kyr-missing-42/x.mov");
}

TEST_F(KyrUrlNormalizeTest, NeverFreesTheCallersValue) {
  // A fresh text that nobody holds yet stays alive through normalisation.
  for (const char *input : {"http://example.com/a b", "movie.mov", "/x", "~/y"}) {
    KyrText fresh = KyrText_make(input);
    // The normalize helper can't be used here: it holds a reference, and that would hide a
    // function that retains and releases its argument. From 0 such a pair goes to 1 and back to 0
    // and disposes of the caller's text.
    KyrText normalized = KyrUrl_normalize(fresh, 0);
    EXPECT_EQ(KyrHeap_getReferenceCount(fresh), 0) << input;
    EXPECT_STREQ(fresh, input);
    takeText(normalized);
    // The text still has no owner after the checks, so this pair disposes of it.
    KyrText_retain(fresh);
    KyrText_release(fresh);
  }
}

TEST_F(KyrUrlNormalizeTest, PosixPathsAndFileParts) {
  // The colon goes out as %3A and comes back in the path as the three bytes \xea\x9e\x89, not as a
  // plain colon. The literal is split before "b.mov" because b is a hex digit and would otherwise
  // become part of the \x89 escape.
  std::string url = normalize("~/a:b.mov");
  EXPECT_EQ(takeText(KyrUrl_getPosixPath(url.c_str())), root_ +
                                                            "/home/a\xea\x9e\x89"
                                                            "b.mov");
  struct Case {
    const char *url;
    const char *path;
  } cases[] = {
      {"file:/a%20b/c", "/a b/c"},
      {"file:///a:b",
       "/a\xea\x9e\x89"
       "b"},
      // A malformed or NUL escape names no path (never a shorter one).
      {"file:/x%", "(null)"},
      {"file:/x%4", "(null)"},
      {"file:/x%zzy", "(null)"},
      {"file:/x%00y", "(null)"},
      {"http://a/b", "(null)"},
      {"", "(null)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(takeText(KyrUrl_getPosixPath(c.url)), c.path) << c.url;
  EXPECT_EQ(KyrUrl_getPosixPath(nullptr), nullptr);

  // The name ends at the last dot, so b.c.mov splits into "b.c" and "mov", and .hidden is an empty
  // name with the extension "hidden". The folder keeps its closing slash; without a slash it is
  // null.
  struct Parts {
    const char *url;
    bool ok;
    const char *path, *folder, *name, *extension;
  } parts[] = {
      {"file:/a/b.c.mov", true, "/a/b.c.mov", "/a/", "b.c", "mov"},
      {"file:/a/", true, "/a/", "/a/", "", "(null)"},
      {"file:noslash", true, "noslash", "(null)", "noslash", "(null)"},
      {"file:/a/.hidden", true, "/a/.hidden", "/a/", "", "hidden"},
      {"http://x/y.mov", false, "(null)", "(null)", "(null)", "(null)"},
      {"", false, "(null)", "(null)", "(null)", "(null)"},
  };
  for (const Parts &p : parts) {
    // Starting from null makes the refused URLs read as "(null)" when the call leaves its outputs
    // untouched.
    KyrText path = nullptr, folder = nullptr, name = nullptr, extension = nullptr;
    EXPECT_EQ(KyrUrl_getFileParts(p.url, &path, &folder, &name, &extension), p.ok) << p.url;
    EXPECT_EQ(takeText(path), p.path) << p.url;
    EXPECT_EQ(takeText(folder), p.folder) << p.url;
    EXPECT_EQ(takeText(name), p.name) << p.url;
    EXPECT_EQ(takeText(extension), p.extension) << p.url;
  }
  // Outputs are optional.
  EXPECT_TRUE(KyrUrl_getFileParts("file:/a/b.mov", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(KyrUrlNormalizeTest, Packages) {
  // Starts capturing before the first check, so that the test can tell a plain "no", which logs
  // nothing, from a failed lookup, which does.
  KyrTestLogCapture log;
  EXPECT_TRUE(KyrUrl_isBundle(normalize("Show.app").c_str()));
  EXPECT_TRUE(KyrUrl_isBundle(("file:" + escaped(root_) + "/Show.app/").c_str()));
  EXPECT_FALSE(KyrUrl_isBundle(normalize("file.app").c_str()));  // a file, not a folder
  EXPECT_FALSE(KyrUrl_isBundle(normalize("a b").c_str()));
  EXPECT_FALSE(KyrUrl_isBundle("http://example.com/Show.app"));
  EXPECT_FALSE(KyrUrl_isBundle(""));
  EXPECT_FALSE(KyrUrl_isBundle(nullptr));
  EXPECT_TRUE(log.lines().empty());
  std::string missing = normalize("Missing.app");
  EXPECT_FALSE(KyrUrl_isBundle(missing.c_str()));
  // Stops here if the line is missing, since the next check reads element 0. That check leaves the
  // reason after the last colon open.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("Error: Couldn't check '" + missing + "': "), std::string::npos);
}

TEST(KyrUrlTest, Parts) {
  // A port missing from the URL is filled in for http (80) and https (443), while ftp and data
  // give 0. An absent path is null, but a lone slash is the path "/".
  struct Case {
    const char *url;
    bool ok;
    const char *scheme, *user, *host;
    int64_t port;
    const char *path, *query, *fragment;
  } cases[] = {
      {"http://me:pw@example.com:8080/p/a?q=1#f", true, "http", "me:pw", "example.com", 8080,
       "/p/a", "q=1", "f"},
      {"https://example.com/x", true, "https", "(null)", "example.com", 443, "/x", "(null)",
       "(null)"},
      {"http://example.com", true, "http", "(null)", "example.com", 80, "(null)", "(null)",
       "(null)"},
      {"ftp://example.com/", true, "ftp", "(null)", "example.com", 0, "/", "(null)", "(null)"},
      {"data:text/plain,abc", true, "data", "(null)", "(null)", 0, "(null)", "(null)", "(null)"},
      {"", false, "", "", "", 0, "", "", ""},
      {"not a url", false, "", "", "", 0, "", "", ""},
  };
  for (const Case &c : cases) {
    KyrText scheme = nullptr, user = nullptr, host = nullptr, path = nullptr, query = nullptr,
            fragment = nullptr;
    // No row expects -1, so a port that was never written shows up as a failure.
    int64_t port = -1;
    bool ok = KyrUrl_getParts(c.url, &scheme, &user, &host, &port, &path, &query, &fragment);
    EXPECT_EQ(ok, c.ok) << c.url;
    // For a refused URL only the return value is checked; the texts in those rows are
    // placeholders.
    if (!ok)
      continue;
    EXPECT_EQ(takeText(scheme), c.scheme) << c.url;
    EXPECT_EQ(takeText(user), c.user) << c.url;
    EXPECT_EQ(takeText(host), c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(takeText(path), c.path) << c.url;
    EXPECT_EQ(takeText(query), c.query) << c.url;
    EXPECT_EQ(takeText(fragment), c.fragment) << c.url;
  }
  EXPECT_TRUE(
      KyrUrl_getParts("http://x/y", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(
      KyrUrl_getParts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(KyrUrlTest, EscapingAndTextTests) {
  // A plain colon and the bytes \xea\x9e\x89 both come out as %3A, so the two can't be told apart
  // in the URL. Control characters are escaped, slashes are not.
  EXPECT_EQ(takeText(KyrUrl_escapePosixPath("/a b/c:d\xea\x9e\x89%\x01\x1f")),
            "/a%20b/c%3Ad%3A%25%01%1F");
  // The two functions divide the work: this one leaves letters beyond ASCII alone, and the next
  // escapes those but leaves the blank.
  EXPECT_EQ(takeText(KyrUrl_escapePosixPath("/\u00e9")), "/\u00e9");
  EXPECT_EQ(takeText(KyrUrl_escapeUTF8("/\u00e9 x")), "/%C3%A9 x");
  // Good escapes decode; a malformed or NUL escape refuses the whole text rather than end it.
  struct Decode {
    const char *in, *out;
  } decodes[] = {{"a%20b", "a b"},   {"%41%4a%4A", "AJJ"}, {"100%25", "100%"},
                 {"%ff%01", "\xff\x01"}, {"", ""},          {"plain", "plain"},
                 {"a%2", "(null)"},  {"a%", "(null)"},     {"a%zzb", "(null)"},
                 {"a%4zb", "(null)"}, {"a%z4b", "(null)"},  {"a%00b", "(null)"},
                 {"%0", "(null)"},   {"%", "(null)"},      {"a%%41", "(null)"}};
  // Decoding is a single pass, so "100%25" ends as "100%" without the new percent sign being read
  // again. In "a%%41" the first percent sign is followed by "%4", which is no hex pair, so the
  // text is refused. Raw bytes such as \xff pass through unchanged.
  for (const Decode &d : decodes)
    EXPECT_EQ(takeText(KyrUrl_decodeRFC3986(d.in)), d.out) << d.in;

  // File names as the file system has them: blanks, quotes, other letters and a colon as
  // written; a byte that is no UTF-8 as U+FFFD.
  const Decode names[] = {{"My%20Film.mov", "My Film.mov"},
                          {"It's%20%22Our%22%20Caf%C3%A9%20%E2%80%93%20%C3%86r%C3%B8.mp4",
                           "It's \"Our\" Caf\u00e9 \u2013 \u00c6r\u00f8.mp4"},
                          {"a%3Ab.mp4", "a:b.mp4"},
                          {"bad%FFname%C3.mp4", "bad\ufffdname\ufffd.mp4"},
                          {"plain.mp4", "plain.mp4"},
                          {"cut%zz.mp4", "(null)"},
                          {"cut%00.mp4", "(null)"},
                          {"", ""}};
  // Unlike KyrUrl_getPosixPath, this gives %3A back as a plain colon. In "bad%FFname%C3.mp4" the
  // stray FF and the unfinished C3 are replaced one by one, and the rest of the name survives.
  for (const Decode &d : names)
    EXPECT_EQ(takeText(KyrUrl_decodeFileName(d.in)), d.out) << d.in;

  // A scheme needs at least two characters before the colon, so "c:/x" has none. It can't begin
  // with a digit, and a slash before the colon rules it out.
  struct Scheme {
    const char *text;
    bool hasScheme;
  } schemes[] = {{"c:/x", false}, {"ab:x", true},  {"http://x", true},
                 {"/a:b", false}, {"1a:b", false}, {"a+b:x", true},
                 {"ab", false},   {"", false},     {"a.b-c:", true}};
  for (const Scheme &s : schemes)
    EXPECT_EQ(KyrUrl_urlContainsScheme(s.text), s.hasScheme) << s.text;

  // Relative means not empty, no leading "/" or "~", and no scheme; a blank in the text doesn't
  // matter.
  struct Relative {
    const char *text;
    bool relative;
  } relatives[] = {{"", false},   {"a", true},     {"/a", false},
                   {"~a", false}, {"ab:x", false}, {"a b/c", true}};
  for (const Relative &r : relatives)
    EXPECT_EQ(KyrUrl_isRelativePath(r.text), r.relative) << r.text;
  EXPECT_FALSE(KyrUrl_isRelativePath(nullptr));
  EXPECT_TRUE(KyrUrl_urlIsAbsoluteFilePath("/x"));
  EXPECT_FALSE(KyrUrl_urlIsAbsoluteFilePath(""));
  EXPECT_TRUE(KyrUrl_urlIsUserRelativeFilePath("~/x"));
  EXPECT_FALSE(KyrUrl_urlIsUserRelativeFilePath(nullptr));
}

TEST(KyrUrlTest, AppendFileExtension) {
  json_object *extensions = json_tokener_parse(R"(["mov", "mp4"])");
  json_object *none = json_tokener_parse("[]");
  // The first entry of the list is the one appended. An extension that is in the list counts
  // whatever its case (MP4), and one that isn't stays, giving a.avi.mov.
  EXPECT_EQ(takeText(KyrUrl_appendFileExtension("file:/movie", extensions)), "file:/movie.mov");
  EXPECT_EQ(takeText(KyrUrl_appendFileExtension("file:/a.MP4", extensions)), "file:/a.MP4");
  EXPECT_EQ(takeText(KyrUrl_appendFileExtension("file:/a.avi", extensions)), "file:/a.avi.mov");
  EXPECT_EQ(takeText(KyrUrl_appendFileExtension("file:/a", none)), "file:/a");
  EXPECT_EQ(takeText(KyrUrl_appendFileExtension("file:/a", nullptr)), "file:/a");
  // The test owns both parsed lists and gives them back after the last call that uses them.
  json_object_put(extensions);
  json_object_put(none);
}

TEST(KyrUrlTest, Convention) {
  // Missing JSON gives an empty text rather than null, and it is a fresh text that takeText must
  // still dispose of.
  KyrUrl empty = KyrUrl_makeFromJson(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  takeText(empty);
  json_object *number = json_object_new_int(3);
  EXPECT_EQ(takeText(KyrUrl_makeFromJson(number)), "");
  json_object_put(number);
  json_object *js = KyrUrl_getJson(nullptr);
  EXPECT_STREQ(json_object_get_string(js), "");
  json_object_put(js);
  EXPECT_EQ(take(KyrUrl_getString("a/b")), R"("a\/b")");
  EXPECT_EQ(take(KyrUrl_getSummary("file:/a<b")), "file:/a<b");
  std::string longUrl = "http://x/" + std::string(2000, 'a');
  std::string summary = take(KyrUrl_getSummary(longUrl.c_str()));
  EXPECT_EQ(summary, longUrl.substr(0, 1024) + "\u2026");
  EXPECT_EQ(take(KyrUrl_getSummary(nullptr)), "");
  EXPECT_TRUE(KyrUrl_areEqual("file:/a", "file:/a"));
  EXPECT_TRUE(KyrUrl_isLessThan("file:/a", "file:/b"));

  json_object *list = json_tokener_parse(R"(["file:\/a.mov", 5])");
  KyrList_KyrUrl urls = KyrList_KyrUrl_makeFromJson(list);
  // The JSON is given back before the list is written out, so the list must not depend on it. The
  // number 5 becomes an empty URL instead of being dropped, which keeps the positions of the other
  // elements.
  json_object_put(list);
  KyrList_KyrUrl_retain(urls);
  EXPECT_EQ(take(KyrList_KyrUrl_getString(urls)), R"(["file:\/a.mov",""])");
  KyrList_KyrUrl_release(urls);
}

TEST(KyrUuidTest, FormsAndGeneration) {
  // Every byte equals its index, so a swapped or skipped byte is visible in the written forms.
  KyrUuid counting;
  for (int i = 0; i < 16; ++i)
    counting.bytes[i] = uint8_t(i);
  EXPECT_EQ(take(KyrUuid_getSummary(counting)), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  EXPECT_EQ(take(KyrUuid_getString(counting)), "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]");
  json_object *js = KyrUuid_getJson(counting);
  KyrUuid back = KyrUuid_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(memcmp(back.bytes, counting.bytes, 16), 0);

  // Numbers are cut to one byte: 300 gives 300 - 256 = 44 and -1 gives 255. 2.9 loses its
  // fraction, the text "7" is read as a number, and null counts as 0. The hyphenated form is for
  // summaries and isn't read back, so it gives zeros.
  struct Case {
    const char *json;
    std::vector<int> bytes;  // the first ones; the rest are 0
  } cases[] = {
      {"null", {}},
      {R"("00010203-0405-0607-0809-0a0b0c0d0e0f")", {}},
      {"[300, -1, 2.9, \"7\", null, true]", {44, 255, 2, 7, 0, 1}},
      {"[1, 2]", {1, 2}},
  };
  for (const Case &c : cases) {
    json_object *in = json_tokener_parse(c.json);
    KyrUuid uuid = KyrUuid_makeFromJson(in);
    json_object_put(in);
    for (size_t i = 0; i < 16; ++i)
      EXPECT_EQ(uuid.bytes[i], i < c.bytes.size() ? c.bytes[i] : 0) << c.json << " byte " << i;
  }

  KyrUuid a = KyrUuid_make(), b = KyrUuid_make();
  EXPECT_NE(memcmp(a.bytes, b.bytes, 16), 0);
  // The upper half of byte 6 holds the version of a UUID.
  EXPECT_EQ(a.bytes[6] >> 4, 4);  // a random (version 4) identifier
}

}  // namespace
