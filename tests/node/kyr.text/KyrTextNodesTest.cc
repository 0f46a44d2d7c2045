// The text node classes through their entry points: number formatting in a pinned locale,
// joining and splitting.

#include "node/kyr.text/kyr.text.append.h"
#include "node/kyr.text/kyr.text.format.number.h"
#include "node/kyr.text/kyr.text.split.KyrText.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrLocaleEnvironmentTestSupport.h"
#include "tests/type/KyrTextListTestSupport.h"
#include "type/list/KyrList_KyrText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sets LC_ALL for one scope (LC_NUMERIC and LANG cleared), then puts all three back.
class PinnedLocale {
 public:
  explicit PinnedLocale(const char *name) { setenv("LC_ALL", name, 1); }

 private:
  kyrtest::ClearedLocaleEnvironment cleared_;
};

// A new text that the node made: read, checked to be unowned, and freed. "(null)" for none.
std::string take(KyrText text) {
  if (!text)
    return "(null)";
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0);
  std::string s = text;
  KyrText_retain(text);
  KyrText_release(text);
  return s;
}

using kyrtest::contents;
using kyrtest::texts;

TEST(KyrFormatNumberNode, FormatsInThePinnedLocale) {
  struct Case {
    const char *locale;
    double value;
    KyrNumberFormat format;
    KyrInteger minimumIntegerDigits, minimumDecimalPlaces, decimalPlaces;
    KyrBoolean showThousandSeparator;
    const char *expected;
  };
  const Case cases[] = {
      // The key handlers' read-out: always three decimals.
      {"en_US.UTF-8", 1, KyrNumberFormat_Decimal, 1, 3, 3, false, "1.000"},
      {"en_US.UTF-8", -0.5, KyrNumberFormat_Decimal, 1, 3, 3, false, "-0.500"},
      {"en_US.UTF-8", 12.34567, KyrNumberFormat_Decimal, 1, 3, 3, false, "12.346"},
      // Whole numbers: no decimals, the formatter's own rounding (halves to even).
      {"en_US.UTF-8", 2.5, KyrNumberFormat_Decimal, 1, 0, 0, false, "2"},
      {"en_US.UTF-8", 3.5, KyrNumberFormat_Decimal, 1, 0, 0, false, "4"},
      {"en_US.UTF-8", 1234567, KyrNumberFormat_Decimal, 1, 0, 0, true, "1,234,567"},
      // A boolean word other than 1 still means true.
      {"en_US.UTF-8", 1234567, KyrNumberFormat_Decimal, 1, 0, 0, 2, "1,234,567"},
      {"en_US.UTF-8", 0.25, KyrNumberFormat_Percentage, 1, 0, 0, false, "25%"},
      {"de_DE.UTF-8", 1.5, KyrNumberFormat_Decimal, 1, 3, 3, false, "1,500"},
      {"de_DE.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 1, 1, true, "1.234,5"},
  };
  for (const Case &c : cases) {
    PinnedLocale locale(c.locale);
    KyrText text = nullptr;
    kyr_text_format_number__nodeEvent(c.value, c.format, c.minimumIntegerDigits,
                                      c.minimumDecimalPlaces, c.decimalPlaces,
                                      c.showThousandSeparator, &text);
    EXPECT_EQ(take(text), c.expected) << c.locale << " " << c.value;
  }
}

TEST(KyrAppendTextsNode, JoinsWithTheSeparator) {
  struct Case {
    std::vector<const char *> items;
    const char *separator;
    KyrBoolean includeEmptyParts;
    const char *expected;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, ", ", false, "a, b, c"},
      {{"a", "", "c"}, "-", false, "a-c"},
      {{"a", "", "c"}, "-", true, "a--c"},
      {{"a", nullptr, "c"}, "-", false, "a-c"},
      {{"uniform float A;", "void main(){}"}, "\n", false, "uniform float A;\nvoid main(){}"},
      {{"a", "b"}, nullptr, false, "ab"},
      {{}, "-", true, "(null)"},  // an empty list gives no text
  };
  for (const Case &c : cases) {
    KyrList_KyrText list = texts(c.items);
    KyrText text = nullptr;
    kyr_text_append__nodeEvent(list, c.separator ? KyrText_make(c.separator) : nullptr,
                               c.includeEmptyParts, &text);
    EXPECT_EQ(take(text), c.expected);
    KyrList_KyrText_release(list);
  }
  KyrText text = KyrText_make("unchanged");
  kyr_text_append__nodeEvent(nullptr, KyrText_make("-"), false, &text);
  EXPECT_EQ(text, nullptr);
}

TEST(KyrSplitTextNode, SplitsAtTheSeparator) {
  std::string fifteen = "0 1.5 -2 3 4 5 6 7 8 9 10 11 12 13 14";
  struct Case {
    const char *text;
    const char *separator;
    KyrBoolean includeEmptyParts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a b  c", " ", false, {"a", "b", "c"}},  // doubled blanks give no empty items
      {"a b  c ", " ", true, {"a", "b", "", "c", ""}},
      {"a,b", ",", false, {"a", "b"}},
      {"h\xc3\xa9!", "", false, {"h", "\xc3\xa9", "!"}},  // one part per character
      {"", " ", true, {}},
      {"no separator here", ";", false, {"no separator here"}},
      {nullptr, " ", false, {}},  // no text: an empty list
      {"a b", nullptr, false, {}},
  };
  for (const Case &c : cases) {
    KyrList_KyrText list = nullptr;
    kyr_text_split_KyrText__nodeEvent(c.text ? KyrText_make(c.text) : nullptr,
                                      c.separator ? KyrText_make(c.separator) : nullptr,
                                      c.includeEmptyParts, &list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KyrHeap_getReferenceCount(list), 0);
    KyrList_KyrText_retain(list);
    EXPECT_EQ(contents(list), c.expected) << (c.text ? c.text : "(null)");
    KyrList_KyrText_release(list);
  }

  // The parameters file: fifteen numbers separated by single blanks.
  KyrList_KyrText list = nullptr;
  kyr_text_split_KyrText__nodeEvent(KyrText_make(fifteen.c_str()), KyrText_make(" "), false, &list);
  KyrList_KyrText_retain(list);
  EXPECT_EQ(KyrListGetCount_KyrText(list), 15u);
  EXPECT_STREQ(KyrListGetValue_KyrText(list, 2), "1.5");
  KyrList_KyrText_release(list);
}

}  // namespace
