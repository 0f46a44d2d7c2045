// Cleaning Shadertoy texts and placing them between the Shadertoy include files.

#include "node/kyr.image/KyrShadertoySource.h"

#include "common/KyrLog.h"

#include <regex.h>

#include <string>

const KyrShadertoyCleaningStep KyrShadertoy_cleaningSteps[] = {
    // Precision statements.
    {"(precision +)?(lowp|mediump|highp) +(float|int|sampler2D) *;", 0, ""},
    // Precision qualifiers; the blank after them stays.
    {"(lowp|mediump|highp) +(float|int|sampler2D|vec[234])", 1, ""},
    // Unsigned integers become int.
    {"[^a-z](u)int[^a-z]", 1, ""},
    // mainImage's colour parameter becomes inout, so that the suffix can start it off.
    {"void[[:space:]]+mainImage[[:space:]]*\\([[:space:]]*(out)[[:space:]]+vec4[[:space:]]+", 1,
     "inout"},
};
const size_t KyrShadertoy_cleaningStepCount =
    sizeof KyrShadertoy_cleaningSteps / sizeof KyrShadertoy_cleaningSteps[0];

const char *const KyrShadertoy_vertexSource = "#include \"shadertoy.vs\"";

namespace {

constexpr size_t maximumGroups = 10;

// Applies one compiled step to `text` until it no longer matches.
void applyStep(regex_t &expression, const KyrShadertoyCleaningStep &step, std::string &text) {
  regmatch_t matches[maximumGroups];
  size_t group = size_t(step.group) < maximumGroups ? size_t(step.group) : 0;
  std::string replacement = step.replacement ? step.replacement : "";
  while (regexec(&expression, text.c_str(), maximumGroups, matches, 0) == 0) {
    const regmatch_t &match = matches[group];
    if (match.rm_so < 0)
      break;  // the group took no part in the match: nothing to replace
    std::string replaced = text;
    replaced.replace(size_t(match.rm_so), size_t(match.rm_eo - match.rm_so), replacement);
    if (replaced == text)
      break;  // a replacement that changes nothing would match again for ever
    text = std::move(replaced);
  }
}

}  // namespace

KyrText KyrShadertoy_clean(const char *text, const KyrShadertoyCleaningStep *steps, size_t count) {
  std::string cleaned = text ? text : "";
  for (size_t i = 0; i < count; ++i) {
    regex_t expression;
    if (regcomp(&expression, steps[i].pattern, REG_EXTENDED) != 0) {
      KYR_LOG("Error: Couldn't compile regex.");
      return nullptr;
    }
    applyStep(expression, steps[i], cleaned);
    regfree(&expression);
  }
  return KyrText_make(cleaned.c_str());
}

KyrText KyrShadertoy_makeFragmentSource(const char *text) {
  KyrText cleaned = KyrShadertoy_clean(text, KyrShadertoy_cleaningSteps,
                                       KyrShadertoy_cleaningStepCount);
  if (!cleaned)
    return nullptr;
  KyrText_retain(cleaned);
  std::string source =
      "#include \"shadertoy-prefix.glsl\"\n"
      "#include \"ashima-math.glsl\"\n"
      "#include \"ashima-matrix.glsl\"\n"
      "#line 0\n";
  source += cleaned;
  source += "\n#include \"shadertoy-suffix.glsl\"";
  KyrText_release(cleaned);
  return KyrText_make(source.c_str());
}
