// HTML to plain text: markup, scripts and style sheets removed, entities decoded, non-ASCII
// text kept, texts without markup copied unparsed, and hostile input (tag soup, deep nesting,
// invalid bytes, random markup) turned into best-effort text without a crash.

#include "library/KyrTextHtml.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The plain text of `html`, or "(null)"; the result is disposed of.
std::string plain(const char *html) {
  KyrText text = KyrText_removeHtml(html);
  std::string result = text ? text : "(null)";
  // The text arrives with a reference count of 0, so a retain and a release take it to 1 and back,
  // which disposes of it. The std::string has to be made before that.
  KyrRetain(text);
  KyrRelease(text);
  return result;
}

TEST(KyrTextHtml, TurnsMarkupIntoText) {
  struct Case {
    const char *html;
    const char *expected;
  };
  // Nothing is put where a tag stood, not even for block elements: two list items give "onetwo".
  // The contents of scripts and style sheets go with their tags, but the text of a title stays.
  const Case cases[] = {
      {"a &amp; b", "a & b"},
      {"<b>bold</b> text", "bold text"},
      {"<p>x<script>y</script>z</p>", "xz"},
      {"<style>p { color: red }</style><p>styled</p>", "styled"},
      {"<html><head><title>T</title><style>b{}</style></head><body><script>if (a < b) "
       "alert(1)</script>body</body></html>",
       "Tbody"},
      {"<ul><li>one</li><li>two</li></ul>", "onetwo"},
      {"x<!-- a comment -->y", "xy"},
      {"<code>List containing 2 items</code>", "List containing 2 items"},
      // Entities, named and numeric, and non-ASCII text as it stands.
      {"&lt;tag&gt; &quot;q&quot; &#169; &eacute; &#x1F600; &nbsp;|",
       "<tag> \"q\" \xC2\xA9 \xC3\xA9 \xF0\x9F\x98\x80 \xC2\xA0|"},
      {"<i>Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C</i>", "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C"},
      // Tag soup: unclosed, stray and misnested tags.
      {"<p>one<p>two<li>three</b></i>", "onetwothree"},
      {"<b><i>misnested</b> tags</i>", "misnested tags"},
      {"<div><span>unclosed", "unclosed"},
      {"a < b", "a < b"},
      {"&unknown; &", "&unknown; &"},
      // Nothing but markup.
      {"<script>only a script</script>", ""},
      {"<br/><hr>", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(plain(c.html), c.expected) << c.html;
}

TEST(KyrTextHtml, CopiesTextsWithoutMarkupUnparsed) {
  const char *texts[] = {"", "plain", "a > b", "1 > 0 && ok?", "\xE4\xB8\x96"};
  for (const char *text : texts) {
    if (std::string(text).find('&') != std::string::npos) continue;
    KyrText copy = KyrText_removeHtml(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);  // a fresh text
    EXPECT_STREQ(copy, text);
    // The count of 0 means that nobody owns the text yet; the retain and release that follow
    // dispose of it.
    EXPECT_EQ(KyrHeap_getReferenceCount(copy), 0);
    KyrRetain(copy);
    KyrRelease(copy);
  }
  // Null stays null and doesn't become the empty text, a difference that plain() keeps visible as
  // "(null)".
  EXPECT_EQ(KyrText_removeHtml(nullptr), nullptr);
}

TEST(KyrTextHtml, DocumentWithoutRootElementGivesTheEmptyText) {
  // These inputs contain markup but no element. The result has to be an empty text rather than
  // null, which would show up here as "(null)".
  EXPECT_EQ(plain("<!DOCTYPE html>"), "");
  EXPECT_EQ(plain("<!-- only a comment -->"), "");
}

TEST(KyrTextHtml, SurvivesDeepNesting) {
  const int depth = 100000;
  std::string html;
  for (int i = 0; i < depth; ++i) html += "<div>";
  html += "deep";
  for (int i = 0; i < depth; ++i) html += "</div>";
  // The result isn't compared, because how much text is kept at this depth is up to the parser;
  // the test is that the call returns.
  plain(html.c_str());  // best effort: whatever text the parser keeps

  // Here 200,000 elements are left open, so the parser has to close them by itself at the end of
  // the input.
  std::string unclosed;
  for (int i = 0; i < depth; ++i) unclosed += "<b><i>";
  plain(unclosed.c_str());

  // Nesting that libxml2 still accepts keeps all of its text.
  std::string moderate = "start";
  for (int i = 0; i < 200; ++i) moderate += "<span>" + std::to_string(i % 10);
  // "start" takes 5 of the 8 characters compared, and the first three spans add 0, 1 and 2.
  EXPECT_EQ(plain(moderate.c_str()).substr(0, 8), "start012");
}

TEST(KyrTextHtml, SurvivesInvalidBytesAndRandomMarkup) {
  // Only some text is asked for, as what becomes of the invalid bytes is left open.
  EXPECT_NE(plain("<p>\xFF\xFE broken \xC3</p>"), "");
  const std::vector<std::string> pieces = {
      "<p>", "</p>", "<b>", "</i>", "<script>", "</script>", "<style>", "</style>", "<!--",
      "-->", "<![CDATA[", "]]>", "&amp;", "&#", "&#x", "&lt", ";", "<", ">", "/", "\"", "'",
      "=", "<a href=\"", "<?xml ", "?>", "<!DOCTYPE", "text", " ", "\xC3\xA9", "\xFF", "\n",
      "<svg><style>", "<table><tr><td>", "</html>", "<body>", "<head>", "x"};
  // The fixed seed makes the engine produce the same numbers in every run, so a failing round can
  // be repeated.
  std::mt19937 random(2024);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1), length(1, 40);
  // Starts at 1 because a zero byte would end the C string early and hide the rest of the input.
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    // Every fourth round feeds 3 to 120 raw bytes; the others join 1 to 40 of the pieces, which
    // gets further into the parser's handling of tags, comments and entities.
    if (round % 4 == 0) {
      for (size_t n = length(random) * 3; n > 0; --n) html += static_cast<char>(byte(random));
    } else {
      for (size_t n = length(random); n > 0; --n) html += pieces[pick(random)];
    }
    plain(html.c_str());
  }
}

TEST(KyrTextHtml, WorksOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<std::string> failures;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // rest is captured by reference and outlives them through the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string html = "<p>" + std::to_string(t) + "<script>x</script>&amp;" +
                           std::to_string(i) + "</p>";
        // For t = 2 and i = 17 the markup "<p>2<script>x</script>&amp;17</p>" has to give "2&17",
        // so text leaking in from another thread's parse would show.
        std::string expected = std::to_string(t) + "&" + std::to_string(i);
        std::string got = plain(html.c_str());
        if (got != expected) {
          std::lock_guard<std::mutex> lock(mutex);
          failures.push_back(got);
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  // The message is built only when the check fails, so failures[0] isn't evaluated for an empty
  // vector. The joins make reading it without the mutex sound.
  EXPECT_TRUE(failures.empty()) << failures.size() << " wrong, first: " << failures[0];
}

TEST(KyrTextHtml, ParseErrorsStayOutOfTheLog) {
  KyrTestLogCapture log;
  plain("<p>unclosed <b>tags & stray </i> &bogus;");
  log.stop();
  EXPECT_EQ(log.size(), 0u) << log.all();
}

TEST(KyrTextHtml, OtherLibxml2ErrorsGoToTheLogOnEveryThread) {
  KyrTestLogCapture log;
  auto evaluateBadXPath = [] {
    xmlDocPtr document = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    // "//[" is an incomplete expression, so evaluation fails and reports an error without
    // returning an object to free.
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("//["), context);
    EXPECT_EQ(result, nullptr);
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
  };
  evaluateBadXPath();
  // libxml2 keeps its error handlers per thread, so the same error is raised again on a new
  // thread, where a handler installed only for the first one wouldn't be called.
  std::thread(evaluateBadXPath).join();
  log.stop();
  std::vector<std::string> lines = log.lines();

  ASSERT_GE(lines.size(), 2u);
  for (const std::string &line : lines) {
    EXPECT_NE(line.find("library/KyrTextHtml:"), std::string::npos) << line;
    EXPECT_NE(line.find("KyrXmlError: Error: "), std::string::npos) << line;
    EXPECT_NE(line.find(" (line 0)"), std::string::npos) << line;  // no line feed before it
  }
}

}  // namespace
