// The conversion node classes: text to real (the leading number, never NaN or an infinity)
// and integer to real.

#include "node/kyr.type/kyr.type.integer.real.h"
#include "node/kyr.type/kyr.type.text.real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(KyrTextToRealNode, ReadsTheLeadingNumber) {
  struct Case {
    const char *text;
    double expected;
  };
  const Case cases[] = {
      {"12px", 12},   {"-.5", -0.5}, {"1e1", 10},     {"3.5abc", 3.5}, {"0,5", 0},
      {"abc", 0},     {"", 0},       {"  42", 42},    {"-7", -7},      {"1.25e-2", 0.0125},
      {"0x10", 16},   // hexadecimal, as the number reader has always taken it
      // NaN and the infinities read as no number: they would pass every clamp downstream.
      {"nan", 0},     {"NaN", 0},    {"-nan", 0},     {"inf", 0},      {"-Infinity", 0},
      {"1e999", 0},   {"-1e999", 0}, {"nan(0x1)", 0},
  };
  for (const Case &c : cases) {
    double real = -12345;
    kyr_type_text_real__nodeEvent(KyrText_make(c.text), &real);
    EXPECT_EQ(real, c.expected) << c.text;
  }
}

TEST(KyrTextToRealNode, NoTextLeavesTheOutput) {
  double real = 7.5;
  kyr_type_text_real__nodeEvent(nullptr, &real);
  EXPECT_EQ(real, 7.5);
}

TEST(KyrIntegerToRealNode, NearestReal) {
  struct Case {
    KyrInteger integer;
    double expected;
  };
  const Case cases[] = {
      {0, 0}, {-3, -3}, {(1ll << 53) + 1, 9007199254740992.0},
      {std::numeric_limits<KyrInteger>::max(), 9223372036854775808.0},
  };
  for (const Case &c : cases) {
    double real = -1;
    kyr_type_integer_real__nodeEvent(c.integer, &real);
    EXPECT_EQ(real, c.expected) << c.integer;
  }
}

}  // namespace
