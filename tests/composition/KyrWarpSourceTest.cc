// The warp source the graph assembles: only a whole source is compiled, and it is compiled
// with shading-language numerals whatever locale the key handlers wrote their values in.

#include "composition/KyrWarpSource.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/composition/KyrWarpTypicalRig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

using KyrWarpTypicalRig::typicalBlock;
using KyrWarpTypicalRig::typicalRig;

std::string pieces() {
  return std::string(KyrWarpShader_helperCode) + KyrWarpShader_mainImageCode;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

/// The compilable text for `source`, or "(NULL)"; the result is disposed of.
std::string compilable(const std::string &source) {
  KyrText text = KyrWarpSource_makeCompilable(source.c_str());
  if (!text)
    return "(NULL)";
  std::string result = text;
  KyrRetain(text);
  KyrRelease(text);
  return result;
}

TEST(KyrWarpSource, WholeSourceIsCompiledAsAssembled) {
  std::string source = typicalBlock + pieces();
  EXPECT_EQ(compilable(source), source);
  double values[KyrWarpParameter_Count];
  ASSERT_TRUE(KyrWarpSource_read(source.c_str(), values));
  for (int i = 0; i < KyrWarpParameter_Count; ++i)
    EXPECT_DOUBLE_EQ(values[i], typicalRig[i]) << "parameter " << i;
}

// Each way the graph's text can be short of a whole source at start, or malformed later.
TEST(KyrWarpSource, PartialSourcesAreNotCompiled) {
  std::string block = typicalBlock;
  const struct {
    const char *what;
    std::string source;
  } cases[] = {
      {"nothing", ""},
      {"the code pieces before any parameter line", pieces()},
      {"the parameter block before the code pieces", block},
      {"the block and the helper piece only", block + KyrWarpShader_helperCode},
      {"the block and the mainImage piece only", block + KyrWarpShader_mainImageCode},
      {"a line whose handler has no text yet", replaceAll(block, "5.100", "") + pieces()},
      {"a position line with only its x", replaceAll(block, "0.0,0.450)", "0.0,)") + pieces()},
      {"a missing line", replaceAll(block, "float dometilty = 20.000;\n", "") + pieces()},
      {"lines out of order",
       replaceAll(block, "float xycut = -10.000;\nfloat yzcut = 10.000;\n",
                  "float yzcut = 10.000;\nfloat xycut = -10.000;\n") + pieces()},
      {"text between the parts", block + "\n" + pieces()},
      {"text after the parts", block + pieces() + "void extra() {}\n"},
      {"a value that is no number", replaceAll(block, "5.100", "inf") + pieces()},
      {"two decimal marks", replaceAll(block, "5.100", "5.1.0") + pieces()},
      {"a sign after the digits", replaceAll(block, "5.100", "5.100-") + pieces()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(compilable(c.source), "(NULL)") << c.what;
    double values[KyrWarpParameter_Count];
    EXPECT_FALSE(KyrWarpSource_read(c.source.c_str(), values)) << c.what;
  }
  EXPECT_EQ(KyrWarpSource_makeCompilable(nullptr), nullptr);
}

// The key handlers write their values in the user's locale; the compiled text never has a
// decimal comma or another script's digits.
TEST(KyrWarpSource, LocaleNumeralsBecomeShaderNumerals) {
  std::string expected = typicalBlock + pieces();
  std::string german = replaceAll(replaceAll(replaceAll(typicalBlock, "2.600", "2,600"), "5.100", "5,100"),
                                  "-0.050", "-0,050");
  EXPECT_EQ(compilable(german + pieces()), expected);

  // Arabic-Indic digits with the Arabic decimal separator, a minus sign and a direction mark.
  std::string arabic = replaceAll(typicalBlock, "5.100", "\u0665\u066b\u0661\u0660\u0660");
  arabic = replaceAll(arabic, "-10.000", "\u061c\u2212\u0661\u0660\u066b\u0660\u0660\u0660");
  EXPECT_EQ(compilable(arabic + pieces()), expected);
}

TEST(KyrWarpSource, ReadsOneValue) {
  const struct {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"5.100", true, 5.1},
      {"5,100", true, 5.1},
      {"-0.650", true, -0.65},
      {"\u2212" "1", true, -1},
      {"2", true, 2},
      {"\u0966\u096b", true, 5},  // Devanagari 05
      {"", false, 0},
      {"-", false, 0},
      {"1.", false, 0},
      {".5", false, 0},
      {"1,2,3", false, 0},
      {"1 000", false, 0},
      {"nan", false, 0},
      {"1e5", false, 0},
      {"--1", false, 0},
  };
  for (const auto &c : cases) {
    double value = 12345;
    EXPECT_EQ(KyrWarpSource_readValue(c.text, strlen(c.text), &value), c.ok) << c.text;
    if (c.ok)
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    else
      EXPECT_EQ(value, 12345) << c.text << ": a refused text leaves the value alone";
  }
}

// The process's own locale doesn't change how a value is read (no strtod).
TEST(KyrWarpSource, ReadingIgnoresTheProcessLocale) {
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
  std::string source = typicalBlock + pieces();
  EXPECT_EQ(compilable(source), source);
  double value = 0;
  EXPECT_TRUE(KyrWarpSource_readValue("5.100", 5, &value));
  EXPECT_DOUBLE_EQ(value, 5.1);
  setlocale(LC_ALL, "C");
}

}  // namespace
