// The value node classes of the data namespace: share, summarize and compare.

#include "node/kyr.data/kyr.data.isGreaterThan.KyrReal.h"
#include "node/kyr.data/kyr.data.share.KyrPoint2d.h"
#include "node/kyr.data/kyr.data.share.KyrReal.h"
#include "node/kyr.data/kyr.data.summarize.KyrReal.h"

#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(KyrShareValueNode, PassesTheValueOn) {
  // Starts at a value other than the expected one, so the check passes only if the node writes its
  // output.
  double same = 0;
  kyr_data_share_KyrReal__nodeEvent(-2.25, &same);
  EXPECT_EQ(same, -2.25);
  KyrPoint2d point = {0, 0};
  // The f suffix matters on the expected side too: the double 0.2 and the float 0.2f are different
  // numbers, so comparing with plain 0.2 could fail.
  kyr_data_share_KyrPoint2d__nodeEvent(KyrPoint2d{0, 0.2f}, &point);
  EXPECT_EQ(point.x, 0);
  EXPECT_EQ(point.y, 0.2f);
}

TEST(KyrSummarizeValueNode, ElevenSignificantDigitsAsPlainText) {
  struct Case {
    double value;
    const char *expected;
  };
  // One third keeps eleven 3s, 0.1 gains no trailing zeros, and 1e20 needs more than eleven
  // digits, so it takes an exponent.
  const Case cases[] = {
      {0.1, "0.1"}, {1e20, "1e+20"}, {-3, "-3"}, {1.0 / 3, "0.33333333333"}, {inf, "inf"},
  };
  for (const Case &c : cases) {
    KyrText summary = nullptr;
    kyr_data_summarize_KyrReal__nodeEvent(c.value, &summary);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(KyrHeap_getReferenceCount(summary), 0);
    EXPECT_STREQ(summary, c.expected);
    // The text arrives with a count of zero, so one retain and release pair frees it.
    KyrText_retain(summary);
    KyrText_release(summary);
  }
}

TEST(KyrIsGreaterThanNode, NoTolerance) {
  struct Case {
    double a, b;
    bool expected;
  };
  // The equal pair rules out >=, a millionth more already counts as greater, and NaN on either
  // side gives false.
  const Case cases[] = {
      {2, 1, true}, {1, 2, false}, {1, 1, false}, {1.000001, 1, true},
      {nan, 1, false}, {1, nan, false}, {inf, 1, true},
  };
  for (const Case &c : cases) {
    // Starts nonzero, so the cases expecting false fail if the node leaves its output unwritten.
    KyrBoolean greater = 7;
    kyr_data_isGreaterThan_KyrReal__nodeEvent(c.a, c.b, &greater);
    EXPECT_EQ(greater, KyrBoolean(c.expected)) << c.a << " > " << c.b;
  }
}

}  // namespace
