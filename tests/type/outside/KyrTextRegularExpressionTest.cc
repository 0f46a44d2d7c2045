// Regular expressions given as text: patterns whose compiling would cost without bound are
// refused before they reach the compiler; ordinary patterns, the program's own included, match.

#include "type/KyrText.h"
#include "type/KyrTextRegularExpression.h"

#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BoundCase {
  std::string pattern;
  bool withinBounds;
};

TEST(KyrTextRegularExpression, BoundsNestedAndSummedRepetition) {
  const BoundCase cases[] = {
      // Nested counts multiply.
      {"(a{1,1000}){1,1000}", false},
      {"((a{1,100}){1,100}){1,100}", false},
      {"(a{1,100}){1,100}", false},
      {"(a{2,}){1000}", false},
      {"((a+)+){500}", false},
      // Endless loops around pieces that may loop on nothing: cheap to write, slow to compile.
      {"a****************{1,100}", false},
      {"a**{1,1000}", false},
      {"(a*)+{1,500}", false},
      {"(a*b*)+{1,500}", false},
      {"(a*){2,}{1,500}", false},
      {"((a*)*){1,1000}", false},
      // The same loops without the nest, or with a bounded repetition around it, stay cheap.
      {"(a+)*{1,500}", true},
      {"(a*)?{1,500}", true},
      {"a*b*c?{1,900}", true},
      {"a**", true},
      // Bounds that leave out their lower end count from 0.
      {"(a{1,100}){,1000}", false},
      {"((a{1,100}){,100}){,100}", false},
      {"x{,}y{,5}", true},
      // Many pieces that each stay within the bound add up.
      {"a{1,999}b{1,999}c{1,999}d{1,999}e{1,999}", false},
      {std::string(KyrTextRegularExpression_maxLength + 1, 'a'), false},
      // Ordinary patterns.
      {"^[0-9]{1,3}(\\.[0-9]{1,3}){3}$", true},
      {"(a{1,30}){1,30}", true},
      {"a{1,1000}", true},
      {"[{]{1,5}x{", true},  // braces in brackets and a brace that starts no bound
      {"\\{1000\\}(b)", true},
      {"(ab|cd)*[[:alpha:]]+e?", true},
      {"(", true},  // malformed: left to the compiler to refuse
      {"", true},
      // The program's own patterns.
      {"(precision +)?(lowp|mediump|highp) +(float|int|sampler2D) *;", true},
      {"(lowp|mediump|highp) +(float|int|sampler2D|vec[234])", true},
      {"[^a-z](u)int[^a-z]", true},
      {"void[[:space:]]+mainImage[[:space:]]*\\([[:space:]]*(out)[[:space:]]+vec4[[:space:]]+", true},
  };
  for (const BoundCase &c : cases)
    EXPECT_EQ(KyrTextRegularExpression_isWithinBounds(c.pattern.c_str()), c.withinBounds)
        << c.pattern.substr(0, 80);
}

TEST(KyrTextRegularExpression, TextComparisonRefusesCostlyPatternsWithALogLine) {
  for (const char *pattern : {"(a{1,1000}){1,1000}", "((a{1,100}){1,100}){1,100}"}) {
    KyrTestLogCapture log;
    EXPECT_FALSE(KyrText_compare("aaaa", {KyrTextMatchKind_MatchesRegEx, true}, pattern)) << pattern;
    EXPECT_TRUE(log.contains("regular expression is refused")) << pattern;
  }
  EXPECT_TRUE(KyrText_compare("10.0.0.1", {KyrTextMatchKind_MatchesRegEx, true},
                              "^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
  EXPECT_TRUE(KyrText_compare("aaaa", {KyrTextMatchKind_MatchesRegEx, true}, "^(a{1,2}){2}$"));
  EXPECT_FALSE(KyrText_compare("aaaaa", {KyrTextMatchKind_MatchesRegEx, true}, "^(a{1,2}){2}$"));
}

}  // namespace
