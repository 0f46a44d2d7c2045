// The locale layer: UTF-8 and UTF-16 conversions, the comparison form (composition and width),
// collation, canonical replacement, case mapping and sentences in named locales, locale
// identifiers from the environment, POSIX locale objects, number formats (with the exact
// no-break spaces ICU puts in), and Mac OS Roman.

#include "platform/locale/KyrEncoding.h"
#include "platform/locale/KyrLocale.h"
#include "platform/locale/KyrNumberFormatter.h"
#include "platform/locale/KyrUnicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A malformed literal is reported but does not stop the test, which goes on with whatever the
// conversion left in the string.
std::u16string utf16(const char *utf8) {
  std::u16string s;
  EXPECT_TRUE(KyrUnicode_utf16FromUtf8(utf8, s)) << utf8;
  return s;
}

std::string utf8(std::u16string_view s) { return KyrUnicode_utf8FromUtf16(s); }

// `units` is the expected UTF-16 length, with -1 for malformed input. U+1F600 needs a surrogate
// pair, hence 2. The malformed ones are a byte that UTF-8 does not use, an overlong NUL, an
// encoded surrogate (U+D800), a value past U+10FFFF (U+110000) and a sequence cut short after a
// good letter.
TEST(KyrUnicode, ConvertsBetweenUtf8AndUtf16) {
  struct Case {
    const char *text;
    int64_t units;
  } cases[] = {{"", 0}, {"abc", 3}, {"\u00e9", 1}, {"e\u0301", 2}, {"\u65e5\u672c", 2}, {"\U0001F600", 2},
               {"\xff", -1}, {"\xc0\x80", -1}, {"\xed\xa0\x80", -1}, {"\xf4\x90\x80\x80", -1}, {"a\xe2\x82", -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(KyrUnicode_utf16Length(c.text), c.units) << c.text;
    // Filled beforehand to show that the output is replaced on success and emptied on failure, not
    // appended to or left as it was.
    std::u16string s = u"stale";
    EXPECT_EQ(KyrUnicode_utf16FromUtf8(c.text, s), c.units >= 0) << c.text;
    if (c.units >= 0) {
      EXPECT_EQ((int64_t)s.size(), c.units);
      EXPECT_EQ(utf8(s), c.text);
    } else {
      EXPECT_TRUE(s.empty());
    }
  }
  // A low surrogate with nothing before it and a high one with nothing after it; each becomes
  // U+FFFD. The array has no terminator, so its length is passed explicitly.
  const char16_t lone[] = {0xDC00, u'x', 0xD800};
  EXPECT_EQ(utf8(std::u16string_view(lone, 3)), "\uFFFDx\uFFFD");
  EXPECT_EQ(KyrUnicode_codePointsFromUtf8("a\xff\U0001F600", U'?'), U"a?\U0001F600");
  EXPECT_EQ(KyrUnicode_utf8FromCodePoints(U"a\U0001F600", U'?'), "a\U0001F600");
  // One replacement stands for each broken sequence, not for each byte. `\xe9` opens a three-byte
  // sequence but a space follows, giving one `?` and keeping the space; the truncated `\xf0\x9f`
  // at the end is two bytes and also gives one.
  EXPECT_EQ(KyrUnicode_wellFormedUtf8("caf\xe9 \xc3\xa9\xf0\x9f", U'?'), "caf? \u00e9?");
}

TEST(KyrUnicode, ComparisonFormIgnoresCompositionAndWidth) {
  EXPECT_EQ(KyrUnicode_comparisonForm(utf16("\u00e9")), KyrUnicode_comparisonForm(utf16("e\u0301")));
  EXPECT_EQ(KyrUnicode_comparisonForm(utf16("\uff21\uff42\u3000")), utf16("Ab "));
  // Halfwidth KA plus the halfwidth voiced mark must equal the single letter GA, so folding width
  // has to work together with composition: the mark must become a combining one before the two can
  // match.
  EXPECT_EQ(KyrUnicode_comparisonForm(utf16("\uff76\uff9e")), KyrUnicode_comparisonForm(utf16("\u30ac")));
  EXPECT_NE(KyrUnicode_comparisonForm(utf16("a")), KyrUnicode_comparisonForm(utf16("A")));
  // Only width: other compatibility forms (a ligature) stay apart.
  EXPECT_NE(KyrUnicode_comparisonForm(utf16("\ufb01")), KyrUnicode_comparisonForm(utf16("fi")));
  // The form is the decomposed one: `e` with a separate accent already has it, while the single
  // character U+00E9 does not.
  EXPECT_TRUE(KyrUnicode_isComparisonForm(utf16("plain e\u0301")));
  EXPECT_FALSE(KyrUnicode_isComparisonForm(utf16("\u00e9")));
  EXPECT_FALSE(KyrUnicode_isComparisonForm(utf16("\uff21")));
}

TEST(KyrUnicode, Collates) {
  // Letters outweigh case, so `a` comes before `B` although its code is higher. Case then breaks
  // ties with lower case first, unless the last argument is true, which makes the two equal.
  EXPECT_LT(KyrUnicode_collate(u"a", u"B", false), 0);
  EXPECT_LT(KyrUnicode_collate(u"a", u"A", false), 0);
  EXPECT_EQ(KyrUnicode_collate(u"a", u"A", true), 0);
  EXPECT_EQ(KyrUnicode_collate(utf16("\u00e9"), utf16("e\u0301"), false), 0);
  EXPECT_EQ(KyrUnicode_collate(utf16("\uff41"), u"a", false), 0);
  EXPECT_LT(KyrUnicode_collate(u"", u"a", false), 0);
  EXPECT_GT(KyrUnicode_collate(utf16("\u00e9"), u"e", false), 0);
  // Each thread has its own collators.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to its own element without a lock and nothing
  // is reallocated. The values are read after the joins.
  std::vector<int> results(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      int sum = 0;
      for (int k = 0; k < 200; ++k)
        sum += KyrUnicode_collate(u"apple", u"Apple", false) < 0;
      results[i] = sum;
    });
  for (std::thread &t : threads)
    t.join();
  for (int r : results)
    EXPECT_EQ(r, 200);
}

TEST(KyrUnicode, ReplacesCanonicallyEquivalentSegments) {
  struct Case {
    const char *text, *find, *replacement, *expected;
  } cases[] = {
      {"cafe\u0301 caf\u00e9", "\u00e9", "E", "cafE cafE"},
      {"caf\u00e9", "e\u0301", "E", "cafE"},
      {"caf\u00e9", "e", "X", "caf\u00e9"},
      {"cafe\u0301", "e", "X", "cafe\u0301"},
      {"aaaa", "aa", "b", "bb"},
      {"abc", "", "X", "abc"},
      {"", "a", "X", ""},
      {"\uac00", "\u1100\u1161", "K", "K"},  // Hangul syllable and its jamo
  };
  for (const Case &c : cases)
    EXPECT_EQ(utf8(KyrUnicode_replaceCanonical(utf16(c.text), utf16(c.find), utf16(c.replacement))), c.expected)
        << c.text << " / " << c.find;
}

// The locale decides the result: Turkish turns `i` into the dotted capital U+0130. Text can also
// grow, as the German sharp s becomes two letters, so the output length can't be taken from the
// input.
TEST(KyrUnicode, MapsCaseInALocale) {
  EXPECT_EQ(utf8(KyrUnicode_changeCase(u"istanbul", KyrUnicodeCase::Upper, "tr")), "\u0130STANBUL");
  EXPECT_EQ(utf8(KyrUnicode_changeCase(u"istanbul", KyrUnicodeCase::Upper, "en_US")), "ISTANBUL");
  EXPECT_EQ(utf8(KyrUnicode_changeCase(utf16("stra\u00dfe"), KyrUnicodeCase::Upper, "de_DE")), "STRASSE");
  EXPECT_EQ(utf8(KyrUnicode_changeCase(u"hELLO wORLD", KyrUnicodeCase::Title, "en_US")), "Hello World");
  EXPECT_EQ(utf8(KyrUnicode_changeCase(utf16("\u039f\u0394\u039f\u03a3"), KyrUnicodeCase::Lower, "el")),
            "\u03bf\u03b4\u03bf\u03c2");  // final sigma
  // Offsets of first letters. `HELLO WORLD.` fills 0 to 11 and the space at 12 belongs to it, so
  // `BYE.` starts at 13 and `OK` at 18. Empty text has no sentence at all, not one starting at 0.
  EXPECT_EQ(KyrUnicode_getSentenceStarts(u"HELLO WORLD. BYE. OK", "en_US"), (std::vector<size_t>{0, 13, 18}));
  EXPECT_EQ(KyrUnicode_getSentenceStarts(u"", "en_US"), std::vector<size_t>{});
}

// The codeset and the modifier are dropped from a POSIX name. C, POSIX, an empty name and a null
// one all map to en_US_POSIX.
TEST(KyrLocale, IdentifiersFromTheEnvironment) {
  struct Case {
    const char *posix, *identifier;
  } cases[] = {{"de_DE.UTF-8", "de_DE"}, {"de_DE.UTF-8@euro", "de_DE"}, {"fr_FR", "fr_FR"},
               {"C", "en_US_POSIX"},     {"POSIX", "en_US_POSIX"},      {"C.UTF-8", "en_US_POSIX"},
               {"", "en_US_POSIX"},      {nullptr, "en_US_POSIX"}};
  for (const Case &c : cases)
    EXPECT_EQ(KyrLocale_identifierFromPosixName(c.posix), c.identifier) << (c.posix ? c.posix : "NULL");

  const char *names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  // The flag keeps an unset variable apart from one set to the empty string, so that the loop at
  // the end can restore either. The environment belongs to the whole process and later tests would
  // see what is left behind.
  std::vector<std::pair<bool, std::string>> saved;
  for (const char *name : names) {
    const char *value = getenv(name);
    saved.push_back({value != nullptr, value ? value : ""});
  }
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  // LC_ALL wins over the category's own variable, which wins over LANG. LC_TIME is not set by this
  // test and so falls through to LANG.
  EXPECT_EQ(KyrLocale_getCurrentIdentifier("LC_NUMERIC"), "de_DE");
  EXPECT_EQ(KyrLocale_getCurrentIdentifier("LC_TIME"), "fr_FR");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(KyrLocale_getCurrentIdentifier("LC_NUMERIC"), "en_US");
  // An empty LC_ALL counts as unset, so the category's variable decides again.
  setenv("LC_ALL", "", 1);
  EXPECT_EQ(KyrLocale_getCurrentIdentifier("LC_NUMERIC"), "de_DE");
  unsetenv("LC_NUMERIC");
  unsetenv("LANG");
  EXPECT_EQ(KyrLocale_getCurrentIdentifier("LC_NUMERIC"), "en_US_POSIX");
  for (size_t i = 0; i < 3; ++i) {
    if (saved[i].first)
      setenv(names[i], saved[i].second.c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

// The machine needs the de_DE.UTF-8 locale installed. The identifier is given without a codeset,
// and the name read back from the handle shows that UTF-8 was chosen.
TEST(KyrLocale, OpensPosixLocalesByName) {
  locale_t german = KyrLocale_getPosixLocale("de_DE");
  ASSERT_NE(german, (locale_t)0);
  EXPECT_EQ(german, KyrLocale_getPosixLocale("de_DE"));  // opened once
  EXPECT_EQ(KyrLocale_getPosixLocaleName(german), "de_DE.UTF-8");
  EXPECT_NE(KyrLocale_getPosixLocale("en_US_POSIX"), (locale_t)0);
  EXPECT_EQ(KyrLocale_getPosixLocale("xx_NOPE"), (locale_t)0);
  EXPECT_EQ(KyrLocale_getPosixLocale("../../tmp/x"), (locale_t)0);  // names only, never paths
}

// Percent multiplies by 100, so 0.256 reads 25.6. A minimum of 3 integer digits pads 7 to 007.
// Negative digit counts act as 0, which rounds 1.5 to 2. German puts U+00A0 before the percent and
// euro signs, while French groups with the narrow U+202F, so an ordinary space in an expected
// string would fail.
TEST(KyrNumberFormatter, FormatsInNamedLocales) {
  struct Case {
    const char *locale;
    KyrNumberFormatterStyle style;
    double value;
    int32_t minInteger, minFraction, maxFraction;
    bool grouping;
    const char *expected;
  } cases[] = {
      {"en_US", KyrNumberFormatterStyle::Decimal, 1234.5, 1, 2, 2, true, "1,234.50"},
      {"en_US", KyrNumberFormatterStyle::Decimal, 1234.5, 1, 2, 2, false, "1234.50"},
      {"en_US", KyrNumberFormatterStyle::Percent, 0.256, 1, 0, 1, true, "25.6%"},
      {"en_US", KyrNumberFormatterStyle::Currency, 1234.5, 1, 2, 2, true, "$1,234.50"},
      {"en_US", KyrNumberFormatterStyle::Decimal, 7, 3, 0, 0, true, "007"},
      {"en_US", KyrNumberFormatterStyle::Decimal, 2.5, 1, 3, 1, true, "2.5"},  // max lowers min
      {"de_DE", KyrNumberFormatterStyle::Decimal, 1234.5, 1, 2, 2, true, "1.234,50"},
      {"de_DE", KyrNumberFormatterStyle::Percent, 0.256, 1, 0, 1, true, "25,6\u00a0%"},
      {"de_DE", KyrNumberFormatterStyle::Currency, 1234.5, 1, 2, 2, true, "1.234,50\u00a0\u20ac"},
      {"fr_FR", KyrNumberFormatterStyle::Decimal, 1234.5, 1, 2, 2, true, "1\u202f234,50"},
      {"fr_FR", KyrNumberFormatterStyle::Currency, 1234.5, 1, 2, 2, true, "1\u202f234,50\u00a0\u20ac"},
      {"en_US", KyrNumberFormatterStyle::Decimal, -0.5, 1, 0, 3, true, "-0.5"},
      {"en_US", KyrNumberFormatterStyle::Decimal, 1.0 / 0.0, 1, 0, 3, true, "\u221e"},
      {"en_US", KyrNumberFormatterStyle::Decimal, 1.5, -5, -5, -5, true, "2"},
  };
  for (const Case &c : cases) {
    KyrNumberFormatterOptions options{c.minInteger, c.minFraction, c.maxFraction, c.grouping};
    std::u16string text;
    // `text` is read on the next line, so a failed call ends the test at that case.
    ASSERT_TRUE(KyrNumberFormatter_format(c.value, c.style, options, c.locale, text));
    EXPECT_EQ(utf8(text), c.expected) << c.locale << " " << c.value;
  }
  // Absurd digit counts are no failure.
  std::u16string text;
  KyrNumberFormatterOptions many{INT32_MAX, INT32_MAX, INT32_MAX, true};
  EXPECT_TRUE(KyrNumberFormatter_format(1, KyrNumberFormatterStyle::Decimal, many, "en_US", text));
  // A first character of 1 shows that the huge integer minimum brought no leading zeros. What
  // follows it is left unchecked.
  EXPECT_EQ(utf8(text).substr(0, 1), "1");
}

TEST(KyrEncoding, ConvertsMacRoman) {
  std::string out;
  // Eight bytes: three letters, three Mac Roman characters above ASCII and two spaces.
  ASSERT_TRUE(KyrEncoding_convertToUtf8("caf\x8e \xa5 \xca", 8, "MACINTOSH", out));
  EXPECT_EQ(out, "caf\u00e9 \u2022 \u00a0");
  std::string big(5000, '\x8e');
  ASSERT_TRUE(KyrEncoding_convertToUtf8(big.data(), big.size(), "MACINTOSH", out));
  // Each input byte becomes the two bytes of U+00E9, so 5000 grow to 10000 and the output can't be
  // limited to the input's size.
  EXPECT_EQ(out.size(), 10000u);
  // An unknown encoding name and malformed input both return false.
  EXPECT_FALSE(KyrEncoding_convertToUtf8("abc", 3, "NO-SUCH-ENCODING", out));
  EXPECT_FALSE(KyrEncoding_convertToUtf8("\xff", 1, "UTF-8", out));
}

// Last in this file: it fills the table up to its bound.
TEST(KyrLocale, RemembersOnlyIdentifiersThatOpenedALocale) {
  // Opened before the table fills, so that the last check can find it there.
  ASSERT_NE(KyrLocale_getPosixLocale("de_DE"), (locale_t)0);
  size_t before = KyrLocale_getOpenedCount();
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(KyrLocale_getPosixLocale(("xx_NOPE" + std::to_string(i)).c_str()), (locale_t)0);
  // A thousand failed lookups must leave the count alone, or made-up names could use up the room
  // meant for real locales.
  EXPECT_EQ(KyrLocale_getOpenedCount(), before);
  // Identifiers that do open something (modifiers glibc accepts) stop at the bound.
  for (int i = 0; i < 400; ++i)
    KyrLocale_getPosixLocale(("en_US@v" + std::to_string(i)).c_str());
  // 400 distinct modifiers are more than the bound of 256, so the table ends up full however many
  // locales earlier tests had opened.
  EXPECT_EQ(KyrLocale_getOpenedCount(), size_t(256));
  EXPECT_NE(KyrLocale_getPosixLocale("de_DE"), (locale_t)0);  // known ones still answer
}

}  // namespace
