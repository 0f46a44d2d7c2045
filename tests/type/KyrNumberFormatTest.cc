// Numbers formatted in the current locale, pinned per case (ICU puts U+00A0 and U+202F in
// some of these texts; the expectations hold those exact characters).

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrLocaleEnvironmentTestSupport.h"
#include "type/KyrNumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Turns the result into a std::string the table can compare, with a null text shown as "(NULL)". A
// newly made text must have a count of 0, meaning nobody holds it yet. The copy comes before the
// retain and release pair, because that pair brings the count back to 0 and the text may not be
// read after it.
std::string fresh(KyrText text) {
  if (!text)
    return "(NULL)";
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0);
  std::string s = text;
  KyrRetain(text);
  KyrRelease(text);
  return s;
}

// Each case sets the locale variables it needs; the rest stay cleared.
class KyrNumberFormatTest : public ::testing::Test {
 private:
  // GoogleTest builds a new fixture object for each test, so variables set by one test don't
  // decide the locale of the next.
  kyrtest::ClearedLocaleEnvironment environment_;
};

TEST_F(KyrNumberFormatTest, FormatsInTheCurrentLocale) {
  struct Case {
    const char *locale;
    double value;
    // The table also passes 9, which is none of the three named formats it uses, and expects plain
    // decimal text: 1234567.891 with at most one fraction digit gives "1,234,567.9".
    KyrNumberFormat format;
    // The minimum counts pad with zeros and the maximum rounds: -3.14159 with 2, 0 and 3 gives
    // "-03.142". With no fraction digits, 0.5 is expected as "0", so a tie goes to the even digit.
    int64_t minInteger, minFraction, maxFraction;
    bool grouping;
    const char *expected;
  } cases[] = {
      {"en_US.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 2, 2, true, "1,234.50"},
      {"en_US.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 2, 2, false, "1234.50"},
      {"en_US.UTF-8", 0.256, KyrNumberFormat_Percentage, 1, 0, 1, true, "25.6%"},
      {"en_US.UTF-8", 1234.5, KyrNumberFormat_Currency, 1, 2, 2, true, "$1,234.50"},
      {"en_US.UTF-8", -3.14159, KyrNumberFormat_Decimal, 2, 0, 3, true, "-03.142"},
      {"en_US.UTF-8", 1234567.891, static_cast<KyrNumberFormat>(9), 1, 0, 1, true, "1,234,567.9"},
      {"de_DE.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 2, 2, true, "1.234,50"},
      {"de_DE.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 2, 2, false, "1234,50"},
      {"de_DE.UTF-8", 0.256, KyrNumberFormat_Percentage, 1, 0, 1, true, "25,6\u00a0%"},
      {"de_DE.UTF-8", 1234.5, KyrNumberFormat_Currency, 1, 2, 2, true, "1.234,50\u00a0\u20ac"},
      {"fr_FR.UTF-8", 1234.5, KyrNumberFormat_Decimal, 1, 2, 2, true, "1\u202f234,50"},
      {"fr_FR.UTF-8", 0.5, KyrNumberFormat_Percentage, 1, 0, 0, true, "50\u00a0%"},
      {"fr_FR.UTF-8", 1234.5, KyrNumberFormat_Currency, 1, 2, 2, true, "1\u202f234,50\u00a0\u20ac"},
      // The digit counts are their lower 32 bits; negative ones count as 0.
      {"en_US.UTF-8", 5, KyrNumberFormat_Decimal, (1ll << 32) + 3, 0, 0, true, "005"},
      {"en_US.UTF-8", 0.5, KyrNumberFormat_Decimal, -4, -4, -4, true, "0"},
  };
  for (const Case &c : cases) {
    // The 1 overwrites the previous case's locale. The cases share one process, so the formatter
    // has to notice the change between two calls.
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(fresh(KyrNumberFormat_format(c.value, c.format, c.minInteger, c.minFraction, c.maxFraction, c.grouping)),
              c.expected)
        << c.locale << " " << c.value;
  }
}

// Each step adds a variable and leaves the earlier ones set, so the order matters: LC_NUMERIC must
// win over LANG, and LC_ALL over both.
TEST_F(KyrNumberFormatTest, TakesTheNumericLocaleFromTheEnvironment) {
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(fresh(KyrNumberFormat_format(1.5, KyrNumberFormat_Decimal, 1, 1, 1, true)), "1,5");
  setenv("LC_NUMERIC", "en_US.UTF-8", 1);
  EXPECT_EQ(fresh(KyrNumberFormat_format(1.5, KyrNumberFormat_Decimal, 1, 1, 1, true)), "1.5");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(fresh(KyrNumberFormat_format(1.5, KyrNumberFormat_Decimal, 1, 1, 1, true)), "1,5");
  // The C locale has no thousands separator, so 1234.5 stays ungrouped although grouping is
  // requested.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(fresh(KyrNumberFormat_format(1234.5, KyrNumberFormat_Decimal, 1, 1, 1, true)), "1234.5");
}

// NaN and infinity have no digits to pad or round, so the counts passed here leave no trace in the
// text; the infinity keeps its sign.
TEST_F(KyrNumberFormatTest, NonNumbers) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(fresh(KyrNumberFormat_format(NAN, KyrNumberFormat_Decimal, 1, 0, 2, true)), "NaN");
  EXPECT_EQ(fresh(KyrNumberFormat_format(-INFINITY, KyrNumberFormat_Decimal, 1, 0, 2, true)), "-\u221e");
}

}  // namespace
