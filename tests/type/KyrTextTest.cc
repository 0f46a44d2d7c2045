// Text: making, measuring in UTF-16 units (a character outside the Basic Multilingual Plane
// counts two), cutting, joining, searching, comparing and case changes, on ASCII, accented,
// combining, CJK and astral characters; every result a fresh text; the faults of substring,
// split, replace, truncate and insert stay mended. Locale pinned per test.

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrText.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs the text functions over tables of inputs and expected results, where most positions and
// lengths are 1-based UTF-16 units. A result that should be a new counted text goes through fresh,
// which checks its count and disposes of it; a plain malloc'd string goes through take, which
// frees it. Held keeps an argument alive across a call, so that the result's address can be
// compared with it. The fixture sets LC_ALL before each test, because case changes follow the
// locale. The constant gives NULL the type const char *, which a braced list mixed with string
// literals needs to deduce its element type.
const char *const kNull = nullptr;

/// The contents of a result that must be a fresh text (registered, nobody holding it, not
/// `notThis`), which is then disposed of. NULL reads as "(NULL)".
std::string fresh(KyrText text, KyrText notThis = nullptr) {
  if (!text)
    return "(NULL)";
  // The text is not NULL at this point, so leaving notThis at its default makes this check pass
  // for any result.
  EXPECT_NE(text, notThis) << "the argument came back";
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0) << "not a fresh text: " << text;
  // The bytes are copied before the release below, which may free them.
  std::string s = text;
  // A new text has a count of 0, so it is raised to 1 first; the release then brings it back to 0
  // and disposes of it.
  KyrRetain(text);
  KyrRelease(text);
  return s;
}

// Reads a string that the caller owns as a malloc block, such as the result of KyrText_format or
// KyrText_getString, and frees it. Counted texts go through fresh instead.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

/// A text held for the length of a test.
class Held {
 public:
  // NULL is kept as NULL and not passed to KyrText_make, which would turn it into an empty text.
  // The NULL rows of the tables depend on this to reach the function under test as NULL.
  explicit Held(const char *s) : text_(s ? KyrText_make(s) : nullptr) { KyrRetain(text_); }
  ~Held() { KyrRelease(text_); }
  // A copy would release the one reference taken in the constructor a second time.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  // Lets a Held be passed straight to the text functions. The pointer is borrowed, so it must not
  // be used after the Held goes out of scope.
  operator KyrText() const { return text_; }

 private:
  KyrText text_;
};

/// Pins the locale (and so the case rules) for each test, and restores the environment.
class KyrTextTest : public ::testing::Test {
 protected:
  void SetUp() override { setLocale("en_US.UTF-8"); }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", saved_.c_str(), 1);
  }
  void setLocale(const char *name) {
    if (const char *old = getenv("LC_ALL"); old && saved_.empty())
      saved_ = old;
    setenv("LC_ALL", name, 1);
  }

 private:
  std::string saved_;
};

// Collects the parts of a split and disposes of them. Ownership has two levels: each part is a
// counted text that fresh disposes of, and the array around them is a malloc block freed at the
// end. A NULL array comes back as the single entry "(NULL)", so an expected empty list means an
// array that exists but holds no parts.
std::vector<std::string> splitParts(KyrText text, KyrText separator, bool includeEmpty, size_t *count) {
  KyrText *parts = KyrText_split(text, separator, includeEmpty, count);
  std::vector<std::string> result;
  if (!parts)
    return {"(NULL)"};
  for (size_t i = 0; i < *count; ++i)
    result.push_back(fresh(parts[i]));
  free(parts);
  return result;
}

// ---- making ----

TEST_F(KyrTextTest, MakesCopies) {
  // NULL makes an empty text here, while the makers from UTF-16, data and Mac Roman below give
  // NULL for a NULL source.
  EXPECT_EQ(fresh(KyrText_make(nullptr)), "");
  const char *source = "abc";
  EXPECT_EQ(fresh(KyrText_make(source), source), "abc");
  EXPECT_EQ(fresh(KyrText_makeWithMaxLength("abcdef", 3)), "abc");
  // A NUL ends the text before the limit does: 5 is allowed, but only "ab" is taken.
  EXPECT_EQ(fresh(KyrText_makeWithMaxLength("ab\0cd", 5)), "ab");
  EXPECT_EQ(fresh(KyrText_makeWithMaxLength(nullptr, 3)), "");
  EXPECT_EQ(fresh(KyrText_makeWithMaxLength("abc", 0)), "");

  // The text takes over this block: the same address comes back, and disposing of the text in
  // fresh ends the block too, so the test must not free it.
  char *heap = strdup("owned");
  KyrText owned = KyrText_makeWithoutCopying(heap);
  EXPECT_EQ(owned, heap);
  EXPECT_EQ(fresh(owned), "owned");

  char *formatted = KyrText_format("%d-%s-%.1f", 7, "x", 2.5);
  // A count of -1 marks a pointer that the heap doesn't know, so this result is given to free and
  // not to a release.
  EXPECT_EQ(KyrHeap_getReferenceCount(formatted), -1) << "formatted texts are not registered";
  EXPECT_EQ(take(formatted), "7-x-2.5");
}

TEST_F(KyrTextTest, MakesFromOtherEncodings) {
  const char16_t units[] = u"h\u00e9llo \U0001F600";
  EXPECT_EQ(fresh(KyrText_makeFromCFString(units, 8)), "h\u00e9llo \U0001F600");
  EXPECT_EQ(fresh(KyrText_makeFromCFString(nullptr, 3)), "(NULL)");
  EXPECT_EQ(fresh(KyrText_makeFromCFString(u"", 0)), "");
  // A high surrogate followed by an ordinary letter has no partner. It becomes U+FFFD and the
  // letters on both sides survive.
  const char16_t lone[] = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(fresh(KyrText_makeFromCFString(lone, 3)), "a\uFFFDb");

  EXPECT_EQ(fresh(KyrText_makeFromData((const unsigned char *)"caf\xc3\xa9", 5)), "caf\u00e9");
  // One bad byte makes the whole result NULL; nothing is replaced, unlike in the UTF-16 and UTF-32
  // makers.
  EXPECT_EQ(fresh(KyrText_makeFromData((const unsigned char *)"a\xff", 2)), "(NULL)");
  // A count of 0 gives NULL here, but an empty text from the UTF-16 and UTF-32 makers.
  EXPECT_EQ(fresh(KyrText_makeFromData((const unsigned char *)"abc", 0)), "(NULL)");
  EXPECT_EQ(fresh(KyrText_makeFromData(nullptr, 3)), "(NULL)");

  // 0xD800 is a surrogate and 0x110000 lies past the last code point, 0x10FFFF. Each becomes a
  // question mark, not the U+FFFD used for a lone UTF-16 surrogate.
  const uint32_t points[] = {0x48, 0x1F600, 0xD800, 0x110000, 0xE9};
  EXPECT_EQ(fresh(KyrText_makeFromUtf32(points, 5)), "H\U0001F600??\u00e9");
  EXPECT_EQ(fresh(KyrText_makeFromUtf32(points, 0)), "");

  EXPECT_EQ(fresh(KyrText_makeFromMacRoman("caf\x8e \xa5")), "caf\u00e9 \u2022");
  EXPECT_EQ(fresh(KyrText_makeFromMacRoman(nullptr)), "(NULL)");
}

// ---- measuring ----

TEST_F(KyrTextTest, CountsUtf16Units) {
  struct Case {
    const char *text;
    size_t length;
  } cases[] = {
      {nullptr, 0},       {"", 0},
      {"abc", 3},         {"\u00e9", 1},              // precomposed
      {"e\u0301", 2},     {"\u65e5\u672c\u8a9e", 3},  // combining mark; CJK
      {"\U0001F600", 2},  {"a\U0001F600b", 4},        // astral: two units each
      {"\xff", 0},        {"\xed\xa0\x80", 0},        // invalid; an encoded surrogate
      {"\xc0\xaf", 0},    {"ab\xc3", 0},              // overlong; cut off
  };
  for (const Case &c : cases) {
    // A text that isn't valid UTF-8 has length 0 as a whole, even if it starts well: "ab\xc3"
    // measures 0 units, though the next check still counts its 3 bytes.
    EXPECT_EQ(KyrText_length(c.text), c.length) << (c.text ? c.text : "NULL");
    EXPECT_EQ(KyrText_byteCount(c.text), c.text ? strlen(c.text) : 0);
  }
  EXPECT_TRUE(KyrText_isEmpty(nullptr));
  EXPECT_TRUE(KyrText_isEmpty(""));
  EXPECT_FALSE(KyrText_isEmpty(" "));
  EXPECT_TRUE(KyrText_isPopulated("x"));
  EXPECT_TRUE(KyrText_isASCII7("plain ~"));
  EXPECT_FALSE(KyrText_isASCII7("caf\u00e9"));
}

// This check is looser than KyrText_length: a sequence cut off by the end of the bytes passes here
// but measures 0 there. Passing it therefore doesn't mean that the bytes can be measured as a
// text.
TEST_F(KyrTextTest, ChecksUtf8) {
  struct Case {
    const char *bytes;
    size_t count;
    bool valid;
  } cases[] = {
      {"abc", 3, true},
      {"\xc3\xa9", 2, true},
      {"\xf0\x9f\x98\x80", 4, true},
      {"\xc3", 1, true},  // cut off by the end: accepted
      {"\xf0\x9f\x98", 3, true},
      {"\xc3\x28", 2, false},
      {"\xe0\x80\x80", 3, false},  // overlong
      {"\xed\xa0\x80", 3, false},  // surrogate
      {"\xf4\x90\x80\x80", 4, false},  // beyond U+10FFFF
      {"\xff", 1, false},
      {"\x80", 1, false},
      {"a\0\xff", 3, true},  // stops at the NUL
      {"\xff", 0, true},     // stops after count bytes
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrText_isValidUtf8((const unsigned char *)c.bytes, c.count), c.valid) << c.bytes;
}

// The state machine agrees with a strict decoder on every sequence of up to three bytes
// (followed by a space, so that a cut-off sequence counts as broken).
TEST_F(KyrTextTest, Utf8CheckAgreesWithAStrictDecoder) {
  // Room for three sequence bytes, the space and the closing NUL.
  unsigned char bytes[5];
  // Expects the first n bytes to be filled in already, and writes the space and the NUL after
  // them. The loops overwrite these two when they go on to a longer sequence.
  auto check = [&](size_t n) {
    bytes[n] = ' ';
    bytes[n + 1] = 0;
    // An invalid text measures 0, and a valid one measures at least 1 because of the space, so a
    // length above 0 stands for valid.
    bool strict = KyrText_length((const char *)bytes) > 0;
    // A failed ASSERT returns from this lambda only, so the loops below have to look at
    // HasFatalFailure to stop.
    ASSERT_EQ(KyrText_isValidUtf8(bytes, n + 1), strict) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
  };
  // Zero is left out at each position because a NUL would end the text early for KyrText_length.
  for (int a = 1; a < 256; ++a) {
    bytes[0] = (unsigned char)a;
    check(1);
    for (int b = 1; b < 256; ++b) {
      bytes[1] = (unsigned char)b;
      check(2);
      if (a >= 0xE0 && a <= 0xF4 && b >= 0x80 && b <= 0xBF)
        for (int c = 1; c < 256; ++c) {
          // Third bytes are tried only after the leads 0xE0 to 0xF4 with a continuation byte
          // second: 21 * 64 * 255, or 342,720 sequences. For the four-byte leads 0xF0 to 0xF4 the
          // space always arrives too early, so both sides must reject them.
          bytes[2] = (unsigned char)c;
          check(3);
        }
      if (HasFatalFailure())
        return;
    }
  }
}

TEST_F(KyrTextTest, GivesCodePoints) {
  // The odd starting value shows that the function really writes the count.
  size_t count = 99;
  uint32_t *values = KyrText_getUtf32Values("a\U0001F600\u00e9", &count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(values[0], 0x61u);
  EXPECT_EQ(values[1], 0x1F600u);
  EXPECT_EQ(values[2], 0xE9u);
  free(values);
  // The literal is in two pieces because "\xffb" would be read as one hex escape. The bad byte
  // becomes a question mark and decoding goes on with the letter after it.
  values = KyrText_getUtf32Values("a\xff" "b", &count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(values[1], uint32_t('?'));
  free(values);
  // No code points means a NULL array, with nothing to free, and a count that is still written.
  EXPECT_EQ(KyrText_getUtf32Values("", &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(KyrText_getUtf32Values(nullptr, &count), nullptr);
}

// ---- cutting and joining ----

TEST_F(KyrTextTest, Substrings) {
  struct Case {
    const char *text;
    // The start is 1-based, and positions before the text use up length without giving anything.
    // Start 0 for 3 covers positions 0, 1 and 2, which leaves "he"; start -2 for 5 covers -2 to 2
    // and gives the same. Adding start 3 to INT32_MAX doesn't fit in 32 bits, yet the result must
    // still run to the end.
    int32_t start, length;
    const char *expected;
  } cases[] = {
      {"hello", 0, 3, "he"},
      {"hello", 4, 10, "lo"},
      {"hello", 6, 1, ""},
      {"hello", 1, INT32_MAX, "hello"},  // "to the end" without overflow
      {"hello", 3, INT32_MAX, "llo"},
      {"hello", INT32_MAX, INT32_MAX, ""},
      {"hello", INT32_MIN, INT32_MAX, ""},
      {"hello", -2, 5, "he"},
      {"hello", 2, -1, ""},
      {"hello", 2, 0, ""},
      {nullptr, 1, 2, ""},
      {"\xff\xfe", 1, 2, ""},
      {"a\U0001F600b", 2, 2, "\U0001F600"},
      {"a\U0001F600b", 3, 2, "\uFFFDb"},  // half a pair can't stand alone
      {"\u65e5\u672c\u8a9e", 2, 1, "\u672c"},
      {"e\u0301x", 2, 1, "\u0301"},
  };
  for (const Case &c : cases) {
    Held text(c.text);
    // The argument is passed as notThis, so a range that covers the whole text must still give a
    // copy.
    EXPECT_EQ(fresh(KyrText_substring(text, c.start, c.length), text), c.expected)
        << (c.text ? c.text : "NULL") << " from " << c.start << " for " << c.length;
  }
}

TEST_F(KyrTextTest, Appends) {
  // The NULL piece and the one that isn't UTF-8 add nothing to the result, and the pieces around
  // them are still joined.
  KyrText texts[] = {"a", nullptr, "\xff", "b\u00e9"};
  EXPECT_EQ(fresh(KyrText_append(texts, 4)), "ab\u00e9");
  // With no pieces the result is NULL, but a single NULL piece gives an empty text.
  EXPECT_EQ(fresh(KyrText_append(texts, 0)), "(NULL)");
  KyrText nothing[] = {nullptr};
  EXPECT_EQ(fresh(KyrText_append(nothing, 1)), "");

  KyrList_KyrText list = KyrListCreate_KyrText();
  KyrList_KyrText_retain(list);
  for (const char *s : {"a", "", kNull, "b"})
    KyrListAppendValue_KyrText(list, s ? KyrText_make(s) : nullptr);
  Held comma(",");
  // A NULL item counts as an empty part: four items give three separators. Without empty parts,
  // only "a" and "b" are left to join.
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(list, comma, true)), "a,,,b");
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(list, comma, false)), "a,b");
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(list, nullptr, false)), "ab");
  KyrList_KyrText_release(list);

  KyrList_KyrText empties = KyrListCreate_KyrText();
  KyrList_KyrText_retain(empties);
  KyrListAppendValue_KyrText(empties, KyrText_make(""));
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(empties, comma, false)), "");
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(empties, comma, true)), "");
  // An empty list gives NULL, while the list that held one empty text gave an empty text just
  // above. The result thus tells no items from items that come to nothing.
  KyrListRemoveAll_KyrText(empties);
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(empties, comma, true)), "(NULL)");
  KyrList_KyrText_release(empties);
  EXPECT_EQ(fresh(KyrText_appendWithSeparator(nullptr, comma, true)), "(NULL)");
}

TEST_F(KyrTextTest, Splits) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char *text, *separator;
    // With empty parts kept, the three separators in "a,,b," give four parts, the last one empty;
    // without them, "a" and "b" are left. An empty text gives no parts even when empty ones are
    // kept.
    bool includeEmpty;
    Parts expected;
  } cases[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "", "b", ""}},
      {",a", ",", true, {"", "a"}},
      {",", ",", true, {"", ""}},
      {",", ",", false, {}},
      {"", ",", true, {}},
      {"abc", "x", false, {"abc"}},
      {"a::b::", "::", true, {"a", "b", ""}},
      {"a::b", "::", false, {"a", "b"}},
      {"abc", "", false, {"a", "b", "c"}},
      {"a\U0001F600", "", false, {"a", "\U0001F600"}},  // a surrogate pair stays whole
      {"\u65e5\u3001\u672c", "\u3001", false, {"\u65e5", "\u672c"}},
      {"x\U0001F600y\U0001F600", "\U0001F600", true, {"x", "y", ""}},
  };
  for (const Case &c : cases) {
    size_t count = 99;
    EXPECT_EQ(splitParts(c.text, c.separator, c.includeEmpty, &count), c.expected)
        << c.text << " at " << c.separator << (c.includeEmpty ? " with empty parts" : "");
    EXPECT_EQ(count, c.expected.size());
  }
}

TEST_F(KyrTextTest, SplitFailureSetsTheCountToZero) {
  struct Case {
    const char *text, *separator;
  } cases[] = {{nullptr, ","}, {"a,b", nullptr}, {"a\xff,b", ","}, {"a,b", "\xff"}};
  for (const Case &c : cases) {
    // Set anew for each case, so that a zero left by the case before can't hide a count that
    // wasn't written.
    size_t count = 99;
    EXPECT_EQ(KyrText_split(c.text, c.separator, true, &count), nullptr);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(KyrTextTest, InsertsAndRemoves) {
  struct Insert {
    const char *text;
    // The insertion goes in front of the unit at this 1-based position: 2 in "abc" gives "aXbc".
    // Positions below 1 act as 1, and those past the end append.
    int32_t position;
    const char *insertion, *expected;
  } inserts[] = {
      {"abc", 2, "X", "aXbc"},  {"abc", 1, "X", "Xabc"},  {"abc", 0, "X", "Xabc"},
      {"abc", 3, "X", "abXc"},  {"abc", 4, "X", "abcX"},  {"abc", INT32_MAX, "X", "abcX"},
      {"abc", INT32_MIN, "X", "Xabc"}, {"a\U0001F600", 2, "X", "aX\U0001F600"},
      {nullptr, 2, "X", "X"},   {"abc", 2, nullptr, "abc"}, {nullptr, 1, nullptr, "(NULL)"},
  };
  for (const Insert &c : inserts) {
    Held text(c.text), insertion(c.insertion);
    KyrText result = KyrText_insert(text, c.position, insertion);
    // Inserting NULL into NULL gives NULL. The result and the insertion would then be equal, and
    // the check inside would fail for a correct result.
    if (result) {
      EXPECT_NE(result, (KyrText)insertion) << "the insertion came back";
    }
    EXPECT_EQ(fresh(result, text), c.expected) << c.position;
  }

  struct Remove {
    const char *text;
    // The range is clipped to the text: start 0 for 2 covers positions 0 and 1, so only the "h"
    // goes. A range wholly outside removes nothing, but the result must still be a copy.
    int32_t start, length;
    const char *expected;
  } removes[] = {
      {"hello", 2, 2, "hlo"},   {"hello", 0, 2, "ello"},  {"hello", 6, 1, "hello"},
      {"hello", 2, 0, "hello"}, {"hello", 2, INT32_MAX, "h"}, {"hello", INT32_MIN, INT32_MAX, "hello"},
      {"a\U0001F600b", 2, 2, "ab"}, {nullptr, 1, 1, "(NULL)"},
  };
  for (const Remove &c : removes) {
    Held text(c.text);
    EXPECT_EQ(fresh(KyrText_removeAt(text, c.start, c.length), text), c.expected)
        << c.start << " for " << c.length;
  }
}

TEST_F(KyrTextTest, Replaces) {
  struct Case {
    // Matches are taken from the left and don't overlap: in "aaa" the first two letters become "b"
    // and the last stays, giving "ba". A NULL replacement deletes the match, while a NULL or
    // invalid text to find, or an invalid replacement, leaves the contents as they were.
    const char *text, *find, *replacement, *expected;
  } cases[] = {
      {"hello world", "o", "0", "hell0 w0rld"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "X", "abc"},  // an empty text to find changes nothing (and doesn't loop)
      {"abc", "b", nullptr, "ac"},
      {"abc", nullptr, "X", "abc"},
      {"abc", "\xff", "X", "abc"},
      {"abc", "b", "\xff", "abc"},
      {nullptr, "a", "b", "(NULL)"},
      {"cafe\u0301 caf\u00e9", "\u00e9", "E", "cafE cafE"},  // composition-insensitive
      {"caf\u00e9", "e", "X", "caf\u00e9"},                  // never half a character
      {"\U0001F600x\U0001F600", "\U0001F600", "-", "-x-"},
  };
  for (const Case &c : cases) {
    Held text(c.text);
    EXPECT_EQ(fresh(KyrText_replace(text, c.find, c.replacement), text), c.expected)
        << (c.text ? c.text : "NULL") << " / " << (c.find ? c.find : "NULL");
  }
}

TEST_F(KyrTextTest, TruncatesIntoAFreshText) {
  struct Case {
    const char *text;
    // Counts the units kept, without the ellipsis: 3 gives "abc" plus the ellipsis, four units in
    // all. A cut inside a surrogate pair drops the whole pair, so two astral characters cut to 3
    // keep just the first, 2 units. With -1 the text isn't cut.
    int32_t maximum;
    KyrTextTruncation end;
    const char *expected;
  } cases[] = {
      {"abcdef", 3, KyrTextTruncation_End, "abc\u2026"},
      {"abcdef", 3, KyrTextTruncation_Beginning, "\u2026def"},
      {"abc", 3, KyrTextTruncation_End, "abc"},  // short enough: a copy, never the argument
      {"abc", -1, KyrTextTruncation_End, "abc"},
      {"abcdef", 0, KyrTextTruncation_End, "\u2026"},
      {nullptr, 3, KyrTextTruncation_End, ""},
      {"\U0001F600\U0001F600", 3, KyrTextTruncation_End, "\U0001F600\u2026"},  // no half pair
      {"a\U0001F600", 2, KyrTextTruncation_Beginning, "\u2026\U0001F600"},
      {"ab\U0001F600", 1, KyrTextTruncation_Beginning, "\u2026"},
  };
  for (const Case &c : cases) {
    Held text(c.text);
    EXPECT_EQ(fresh(KyrText_truncateWithEllipsis(text, c.maximum, c.end), text), c.expected)
        << c.text << " to " << c.maximum;
  }
}

TEST_F(KyrTextTest, Trims) {
  EXPECT_EQ(fresh(KyrText_trim("  \t a b \r\n")), "a b");
  // A text of nothing but white space becomes an empty text, not NULL; NULL in gives NULL out.
  EXPECT_EQ(fresh(KyrText_trim(" \v\f ")), "");
  EXPECT_EQ(fresh(KyrText_trim("\u00a0x\u00a0")), "\u00a0x\u00a0");  // ASCII white space only
  EXPECT_EQ(fresh(KyrText_trim(nullptr)), "(NULL)");
}

// ---- searching ----

TEST_F(KyrTextTest, FindsOccurrences) {
  struct First {
    const char *text, *find;
    // A 1-based unit position; one before the text acts as 1, so -7 finds the same "l" at 3. A
    // result of 0 means not found. An empty text to find gives 1 even when the search starts at 3.
    int32_t start;
    size_t expected;
  } firsts[] = {
      {"hello", "l", 1, 3},     {"hello", "l", 4, 4},        {"hello", "l", 5, 0},
      {"hello", "l", -7, 3},    {"hello", "", 3, 1},         {nullptr, "", 1, 1},
      {nullptr, "x", 1, 0},     {"hello", "xyz", 1, 0},      {"hello", "hello!", 1, 0},
      {"a\U0001F600b\U0001F600", "\U0001F600", 1, 2},
      {"a\U0001F600b\U0001F600", "b", 1, 4},
      {"caf\u00e9", "e\u0301", 1, 4},  // equal up to composition
      {"\uff21\uff22\uff23", "B", 1, 2},  // equal up to width
      {"\xff" "abc", "a", 1, 0},
  };
  for (const First &c : firsts)
    EXPECT_EQ(KyrText_findFirstOccurrence(c.text, c.find, c.start), c.expected)
        << (c.text ? c.text : "NULL") << " / " << c.find << " from " << c.start;

  EXPECT_EQ(KyrText_findLastOccurrence("hello", "l"), 4u);
  // Searching backwards, an empty text is found just past the end: 5 units plus 1. A NULL text
  // counts as empty, which gives 1 below.
  EXPECT_EQ(KyrText_findLastOccurrence("hello", ""), 6u);
  EXPECT_EQ(KyrText_findLastOccurrence(nullptr, ""), 1u);
  EXPECT_EQ(KyrText_findLastOccurrence(nullptr, "x"), 0u);
  // The units are "a" at 1, the first pair at 2 and 3, "b" at 4 and the last pair from 5.
  EXPECT_EQ(KyrText_findLastOccurrence("a\U0001F600b\U0001F600", "\U0001F600"), 5u);
  EXPECT_EQ(KyrText_findLastOccurrence("\uff21\uff22\uff21", "A"), 3u);

  struct All {
    const char *text, *find;
    // Matches may overlap, unlike in KyrText_replace: "aa" is found in "aaa" at 1 and at 2.
    std::vector<int64_t> expected;
    // Tells a NULL list from an empty one. A search that finds nothing gives an empty list; an
    // empty text to find, an empty text, or one shorter than what is sought gives NULL.
    bool isNull;
  } alls[] = {
      {"aaa", "aa", {1, 2}, false},
      {"a\U0001F600a\U0001F600", "\U0001F600", {2, 5}, false},
      {"abc", "x", {}, false},
      {"abc", "", {}, true},
      {"", "a", {}, true},
      {"a", "ab", {}, true},
  };
  for (const All &c : alls) {
    KyrList_KyrInteger positions = KyrText_findOccurrences(c.text, c.find);
    EXPECT_EQ(positions == nullptr, c.isNull) << c.text << " / " << c.find;
    std::vector<int64_t> found;
    // Runs for a NULL list too, and relies on its count being 0.
    for (uint64_t i = 1; i <= KyrListGetCount_KyrInteger(positions); ++i)
      found.push_back(KyrListGetValue_KyrInteger(positions, i));
    EXPECT_EQ(found, c.expected) << c.text << " / " << c.find;
    // Nobody holds the list yet, so it is retained first for the release to dispose of it, as
    // fresh does for texts.
    KyrList_KyrInteger_retain(positions);
    KyrList_KyrInteger_release(positions);
  }
}

// ---- comparing ----

TEST_F(KyrTextTest, EqualityIgnoresCompositionAndWidthButNotCase) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {nullptr, nullptr, true},   {nullptr, "", false},       {"abc", "abc", true},
      {"\u00e9", "e\u0301", true}, {"\uff21", "A", true},     {"\uff76", "\u30ab", true},
      {"a", "A", false},          {"\u00e9", "e", false},     {"\u00c5", "A\u030a", true},
      {"\U0001F600", "\U0001F600", true}, {"\xff", "\xff", false},
  };
  for (const Case &c : cases) {
    // Each side gets a text of its own. Equal literals may share one address, and the pair of
    // invalid texts is expected to differ only because they are two separate texts.
    Held a(c.a), b(c.b);
    EXPECT_EQ(KyrText_areEqual(a, b), c.equal) << (c.a ? c.a : "NULL") << " = " << (c.b ? c.b : "NULL");
    EXPECT_EQ(KyrText_areEqual(b, a), c.equal);
  }
  // The same address is equal to itself even when the bytes aren't UTF-8.
  Held same("\xff");
  EXPECT_TRUE(KyrText_areEqual(same, same));
}

TEST_F(KyrTextTest, Orders) {
  struct Case {
    const char *a, *b;
    // The two orders can disagree: "_" is 0x5F, which lies after "A" (0x41) but before "a" (0x61).
    // So "_" sorts after "A" by code unit, and before it once case is ignored.
    bool less, lessIgnoringCase;
  } cases[] = {
      {"a", "b", true, true},       {"b", "a", false, false},   {"abc", "abd", true, true},
      // Capitals come first, in every locale; ignoring case, lower case decides.
      {"a", "B", false, true},      {"B", "a", true, false},    {"a", "A", false, false},
      {"A", "a", true, false},      {"Zebra.mov", "apple.mov", true, false},
      {"_", "A", false, true},      {"_", "a", true, true},     {"\u00c9", "\u00e9", true, false},
      // Code units, not numbers or dictionary order: digits by digit, accents after the letter.
      {"10.mov", "9.mov", true, true}, {"e", "\u00e9", true, true}, {"\u00e9", "f", true, true},
      // Composition and width don't count.
      {"\u00e9", "e\u0301", false, false}, {"e\u0301", "\u00e9", false, false},
      {"\uff41", "a", false, false}, {"\uff21", "a", true, false},
      // NULL, and a text that isn't UTF-8, sort last.
      {"a", nullptr, true, true},   {"", nullptr, true, true},  {nullptr, "a", false, false},
      {nullptr, nullptr, false, false}, {"\xff", "a", false, false}, {"a", "\xff", true, true},
      {"\xff", nullptr, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrText_isLessThan(c.a, c.b), c.less) << (c.a ? c.a : "NULL") << " < " << (c.b ? c.b : "NULL");
    EXPECT_EQ(KyrText_isLessThanCaseInsensitive(c.a, c.b), c.lessIgnoringCase)
        << (c.a ? c.a : "NULL") << " < " << (c.b ? c.b : "NULL") << " ignoring case";
  }

  EXPECT_TRUE(KyrText_isLessThanNumeric("2", "10"));
  EXPECT_FALSE(KyrText_isLessThanNumeric("10", "2"));
  // Text that can't be read as a number sorts below 1, and NULL below doesn't sort before -1; both
  // fit a value of 0. A quoted number counts by its value, so "3" in quotes comes before 4.5.
  EXPECT_TRUE(KyrText_isLessThanNumeric("not json", "1"));
  EXPECT_FALSE(KyrText_isLessThanNumeric(nullptr, "-1"));
  EXPECT_TRUE(KyrText_isLessThanNumeric("\"3\"", "4.5"));
}

TEST_F(KyrTextTest, ComparesByMatchRule) {
  struct Case {
    const char *text;
    // A wildcard has to cover the whole text, so "?" fails on "ab", while a regular expression may
    // match anywhere, as "l+" does in "hello". An empty pattern matches just an empty text for
    // both of these, but any beginning for BeginsWith. A kind outside the known ones matches
    // nothing, even when text and pattern are the same.
    KyrTextMatchKind kind;
    bool caseSensitive;
    const char *pattern;
    bool matches;
  } cases[] = {
      {"Studio built-in speakers", KyrTextMatchKind_Contains, false, "Built-in", true},
      {"Studio built-in speakers", KyrTextMatchKind_Contains, true, "Built-in", false},
      {nullptr, KyrTextMatchKind_Contains, true, "", true},
      {nullptr, KyrTextMatchKind_Contains, true, "x", false},
      {"abc", KyrTextMatchKind_Equals, true, "abc", true},
      {"abc", KyrTextMatchKind_Equals, false, "ABC", true},
      {"abc", KyrTextMatchKind_Equals, true, "ABC", false},
      {"\u00c9t\u00e9", KyrTextMatchKind_Equals, false, "\u00e9T\u00c9", true},
      {"abc", KyrTextMatchKind_BeginsWith, true, "ab", true},
      {"abc", KyrTextMatchKind_BeginsWith, true, "bc", false},
      {"abc", KyrTextMatchKind_EndsWith, true, "bc", true},
      {"bc", KyrTextMatchKind_EndsWith, true, "abc", false},
      {"abc", KyrTextMatchKind_BeginsWith, true, "", true},
      {nullptr, KyrTextMatchKind_EndsWith, true, "", true},
      {"photo.jpg", KyrTextMatchKind_MatchesWildcard, true, "*.jpg", true},
      {"photo.jpg", KyrTextMatchKind_MatchesWildcard, true, "*.png", false},
      {"PHOTO.JPG", KyrTextMatchKind_MatchesWildcard, false, "*.jpg", true},
      {"\u00e9", KyrTextMatchKind_MatchesWildcard, true, "?", true},  // one whole character
      {"ab", KyrTextMatchKind_MatchesWildcard, true, "?", false},
      {"", KyrTextMatchKind_MatchesWildcard, true, "", true},
      {"a", KyrTextMatchKind_MatchesWildcard, true, "", false},
      {"hello", KyrTextMatchKind_MatchesRegEx, true, "l+", true},
      {"hello", KyrTextMatchKind_MatchesRegEx, true, "^l", false},
      {"HELLO", KyrTextMatchKind_MatchesRegEx, false, "^hel", true},
      {"\u00e9", KyrTextMatchKind_MatchesRegEx, true, "^.$", true},
      {"", KyrTextMatchKind_MatchesRegEx, true, "", true},
      {"a", KyrTextMatchKind_MatchesRegEx, true, "", false},
      {"abc", static_cast<KyrTextMatchKind>(9), true, "abc", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrText_compare(c.text, {c.kind, c.caseSensitive}, c.pattern), c.matches)
        << (c.text ? c.text : "NULL") << " kind " << c.kind << " pattern " << c.pattern;
}

TEST_F(KyrTextTest, LogsABadRegularExpression) {
  // The capture has to start before the comparison that logs, and is stopped before its lines are
  // read.
  KyrTestLogCapture log;
  EXPECT_FALSE(KyrText_compare("abc", {KyrTextMatchKind_MatchesRegEx, true}, "(a"));
  log.stop();
  std::vector<std::string> lines = log.lines();
  // Exactly one line is expected; the ASSERT also keeps the next check from indexing an empty
  // list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Error compiling regular expression: "), std::string::npos) << lines[0];
}

// ---- case ----

TEST_F(KyrTextTest, ChangesCase) {
  struct Case {
    const char *text;
    // Word and sentence case also lower the other letters, so "wORLD" becomes "World". A sentence
    // starts at the beginning and after ".", "?" or "!"; an emoji at the beginning takes that
    // place, and "hi" after it stays in lower case. The result can be longer than the source, as
    // one sharp s becomes two letters. An unknown case gives an unchanged copy.
    KyrTextCase to;
    const char *expected;
  } cases[] = {
      {"Hello World", KyrTextCase_Lower, "hello world"},
      {"hello world", KyrTextCase_Upper, "HELLO WORLD"},
      {"hello wORLD", KyrTextCase_Word, "Hello World"},
      {"hello world. bye", KyrTextCase_Sentence, "Hello world. Bye"},
      {"HELLO. WORLD? yes! ok", KyrTextCase_Sentence, "Hello. World? Yes! Ok"},
      {"\u00c9COLE \u00e9t\u00e9", KyrTextCase_Lower, "\u00e9cole \u00e9t\u00e9"},
      {"stra\u00dfe", KyrTextCase_Upper, "STRASSE"},
      {"\u00df. \u00df", KyrTextCase_Sentence, "Ss. Ss"},
      {"\U0001F600 hi. there", KyrTextCase_Sentence, "\U0001F600 hi. There"},
      {"\u65e5\u672c", KyrTextCase_Upper, "\u65e5\u672c"},
      {"Abc", static_cast<KyrTextCase>(7), "Abc"},
      {"", KyrTextCase_Sentence, ""},
      {nullptr, KyrTextCase_Upper, "(NULL)"},
  };
  for (const Case &c : cases) {
    Held text(c.text);
    EXPECT_EQ(fresh(KyrText_changeCase(text, c.to), text), c.expected) << (c.text ? c.text : "NULL");
  }
}

TEST_F(KyrTextTest, ChangesCaseByTheCurrentLocale) {
  EXPECT_EQ(fresh(KyrText_changeCase("istanbul", KyrTextCase_Upper)), "ISTANBUL");
  EXPECT_EQ(fresh(KyrText_changeCase("\u0130STANBUL", KyrTextCase_Lower)), "i\u0307stanbul");
  // Changing the variable in the middle of the test has to take effect on the next call, so the
  // case rules can't be kept from an earlier one.
  setLocale("tr_TR.UTF-8");
  EXPECT_EQ(fresh(KyrText_changeCase("istanbul", KyrTextCase_Upper)), "\u0130STANBUL");
  EXPECT_EQ(fresh(KyrText_changeCase("\u0130STANBUL", KyrTextCase_Lower)), "istanbul");
}

// ---- convention ----

TEST_F(KyrTextTest, JsonAndSummaries) {
  // The two escapes at the end are a surrogate pair and must come out as one character.
  json_object *js = json_tokener_parse("\"a/b \\u65e5\\ud83d\\ude00\"");
  EXPECT_EQ(fresh(KyrText_makeFromJson(js)), "a/b \u65e5\U0001F600");
  json_object_put(js);
  // JSON values other than strings give NULL and aren't turned into text. json-c represents the
  // JSON null as a NULL pointer, so that case passes NULL.
  for (const char *other : {"123", "null", "[\"a\"]", "{}"}) {
    js = json_tokener_parse(other);
    EXPECT_EQ(KyrText_makeFromJson(js), nullptr) << other;
    json_object_put(js);
  }
  EXPECT_EQ(KyrText_makeFromJson(nullptr), nullptr);
  EXPECT_EQ(KyrText_getJson(nullptr), nullptr);

  // The string form is JSON with its quotes, and json-c writes "/" as "\/". A NULL text is written
  // as null without quotes, which keeps it apart from an empty one.
  EXPECT_EQ(take(KyrText_getString("a/b")), "\"a\\/b\"");
  EXPECT_EQ(take(KyrText_getString(nullptr)), "null");
  EXPECT_EQ(take(KyrText_getString("q\"\n")), "\"q\\\"\\n\"");
  const char *roundTrip = "\u65e5\u672c \U0001F600 \"quoted\"\n\ttab";
  char *string = KyrText_getString(roundTrip);
  js = json_tokener_parse(string);
  // Can be freed before the tree is read, since json-c keeps its own copy of the parsed string.
  free(string);
  EXPECT_EQ(fresh(KyrText_makeFromJson(js)), roundTrip);
  json_object_put(js);

  EXPECT_EQ(take(KyrText_getSummary("a<b&c")), "<code>a&lt;b&amp;c</code>");
  // NULL and the empty text share one summary, so the two can't be told apart there as they can in
  // the string form.
  EXPECT_EQ(take(KyrText_getSummary(nullptr)), "<code>&#0;</code>");
  EXPECT_EQ(take(KyrText_getSummary("")), "<code>&#0;</code>");
  // Longer than the summary shows: 1024 of the 2000 characters remain, and the ellipsis comes on
  // top of them.
  std::string longText(2000, 'x');
  EXPECT_EQ(take(KyrText_getSummary(longText.c_str())), "<code>" + std::string(1024, 'x') + "\u2026</code>");
}

TEST_F(KyrTextTest, RetainAndReleaseCount) {
  KyrText text = KyrText_make("counted");
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0);
  KyrText_retain(text);
  KyrText_retain(text);
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 2);
  KyrText_release(text);
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 1);
  // This release takes the count from 1 to 0 and ends the text, so its count can't be checked
  // afterwards.
  KyrText_release(text);
  // Both calls must accept NULL, since callers such as Held pass NULL texts through without a
  // check.
  KyrText_retain(nullptr);
  KyrText_release(nullptr);
}

}  // namespace
