// The warp shader's text: the thirteen-line parameter block (values with three decimals, a
// whole back-fade number, the two signs), always with a decimal point whatever the locale;
// the two code pieces with their header comments and functions in order.

#include "composition/KyrWarpShader.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/composition/KyrWarpTypicalRig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

/// The contents of a fresh text, which is then disposed of.
std::string take(KyrText text) {
  EXPECT_NE(text, nullptr);
  if (!text)
    return "(NULL)";
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0);
  std::string s = text;
  KyrRetain(text);
  KyrRelease(text);
  return s;
}

/// Pins a locale for one test and restores "C" afterwards.
class PinnedLocale {
 public:
  explicit PinnedLocale(const char *name) { ok_ = setlocale(LC_ALL, name) != nullptr; }
  ~PinnedLocale() { setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

using KyrWarpTypicalRig::typicalBlock;
using KyrWarpTypicalRig::typicalRig;

TEST(KyrWarpShader, ParameterBlockHasThirteenLinesInOrder) {
  PinnedLocale locale("C");
  std::string block = take(KyrWarpShader_makeParameterBlock(typicalRig));
  EXPECT_EQ(block, typicalBlock);
  size_t lines = 0;
  for (char c : block)
    lines += c == '\n';
  EXPECT_EQ(lines, 13u);
}

// A decimal comma would make the source fail to compile: every locale gets a decimal point.
TEST(KyrWarpShader, ParameterBlockIgnoresTheLocalesDecimalMark) {
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    PinnedLocale locale(name);
    ASSERT_TRUE(locale.ok()) << name << " is not installed";
    char printed[16];
    snprintf(printed, sizeof printed, "%.1f", 0.5);
    EXPECT_STRNE(printed, "0.5") << name << " should write a decimal comma: the pin failed";
    EXPECT_EQ(take(KyrWarpShader_makeParameterBlock(typicalRig)), typicalBlock) << name;
    EXPECT_EQ(take(KyrWarpShader_formatValue(-1234567.25, KyrWarpValueStyle_Decimal)),
              "-1234567.250")
        << name << ": no grouping separators";
  }
}

TEST(KyrWarpShader, ValuesAreFormattedByStyle) {
  struct Case {
    double value;
    KyrWarpValueStyle style;
    const char *text;
  } cases[] = {
      {5, KyrWarpValueStyle_Decimal, "5.000"},
      {0.65, KyrWarpValueStyle_Decimal, "0.650"},
      {0.64999997615814209, KyrWarpValueStyle_Decimal, "0.650"},
      {-0.05, KyrWarpValueStyle_Decimal, "-0.050"},
      {0.0005, KyrWarpValueStyle_Decimal, "0.001"},  // 0.0005 is stored a little above
      {1.0 / 3, KyrWarpValueStyle_Decimal, "0.333"},
      {-10, KyrWarpValueStyle_Decimal, "-10.000"},
      {0, KyrWarpValueStyle_Whole, "0"},
      {3, KyrWarpValueStyle_Whole, "3"},
      {2.4, KyrWarpValueStyle_Whole, "2"},
      {2.6, KyrWarpValueStyle_Whole, "3"},
      {1, KyrWarpValueStyle_Sign, "1"},
      {-1, KyrWarpValueStyle_Sign, "-1"},
      {0, KyrWarpValueStyle_Sign, "1"},
      {-0.3, KyrWarpValueStyle_Sign, "-1"},
      {NAN, KyrWarpValueStyle_Decimal, "nan"},
      {INFINITY, KyrWarpValueStyle_Whole, "inf"},
      {-INFINITY, KyrWarpValueStyle_Sign, "-inf"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(take(KyrWarpShader_formatValue(c.value, c.style)), c.text)
        << c.value << " in style " << c.style;
}

TEST(KyrWarpShader, SourceJoinsBlockAndPiecesWithNothingBetween) {
  std::string source = take(KyrWarpShader_makeSource(typicalRig));
  EXPECT_EQ(source, std::string(typicalBlock) + KyrWarpShader_helperCode +
                        KyrWarpShader_mainImageCode);
}

TEST(KyrWarpShader, HelperPieceHoldsItsCommentAndFourFunctionsInOrder) {
  std::string helper = KyrWarpShader_helperCode;
  ASSERT_FALSE(helper.empty());
  EXPECT_EQ(helper.back(), '\n');
  EXPECT_EQ(helper.rfind("/*", 0), 0u) << "opens with a block comment";
  size_t firstCommentEnd = helper.find("*/");
  EXPECT_NE(helper.substr(0, firstCommentEnd).find("Spherical mirror glsl shader"),
            std::string::npos);
  size_t x = helper.find("vec3 RotateX(vec3 p, float angle)");
  size_t y = helper.find("vec3 RotateY(vec3 p, float angle)");
  size_t z = helper.find("vec3 RotateZ(vec3 p, float angle)");
  size_t intersect = helper.find("float RaySphereIntersect(vec3 p1, vec3 p2, vec3 sc, float r, int m)");
  ASSERT_NE(intersect, std::string::npos);
  EXPECT_LT(firstCommentEnd, x);
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
  EXPECT_LT(z, intersect);
  // The comment above the intersection explains the segment form and ends with the miss.
  std::string above = helper.substr(z, intersect - z);
  EXPECT_NE(above.find("p = p1 + mu (p2 - p1)"), std::string::npos);
  const std::string last = "Return (-1000) if the ray doesn't intersect the sphere.";
  size_t miss = above.find(last);
  ASSERT_NE(miss, std::string::npos);
  EXPECT_EQ(above.find_first_not_of(" \n", miss + last.size()), above.find("*/"));
}

TEST(KyrWarpShader, MainImagePieceHoldsItsCommentAndHead) {
  std::string main = KyrWarpShader_mainImageCode;
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(main.back(), '\n');
  EXPECT_EQ(main.rfind("/*", 0), 0u);
  std::string comment = main.substr(0, main.find("*/"));
  for (const char *line : {"Right hand coordinate system. Origin at the center of the dome.",
                           "z axis up, y axis forward, x axis to right",
                           "Projector FOV is measured across the width of the projected image"})
    EXPECT_NE(comment.find(line), std::string::npos) << line;
  EXPECT_NE(main.find("void mainImage(out vec4 fragColor, vec2 fragCoord)"), std::string::npos);
  // No input beyond the resolution, the fragment position and channel 0.
  for (const char *unused : {"iTime", "iMouse", "iDate", "iFrame", "iChannel1", "fragCoord."})
    EXPECT_EQ(main.find(unused), std::string::npos) << unused;
}

}  // namespace
