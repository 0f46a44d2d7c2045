#pragma once
// Shadertoy-style sources as the GL layer compiles them.
//
// A Shadertoy shader is a function mainImage(out vec4 fragColor, in vec2 fragCoord) written
// against predefined uniforms (iResolution, iTime, iChannel0, ...). Before it compiles, its
// text is cleaned of what desktop GLSL refuses or reads differently (precision statements and
// qualifiers, unsigned integers; the colour parameter becomes inout), and it is placed between
// the include files that declare the uniforms ("shadertoy-prefix.glsl", with the helpers of
// "ashima-math.glsl" and "ashima-matrix.glsl") and call mainImage ("shadertoy-suffix.glsl").

#include "type/KyrText.h"

#include <cstddef>

/// One cleaning step: every match of `pattern` (POSIX extended) has its subexpression `group`
/// (0: the whole match) replaced by `replacement`; the search starts over from the beginning
/// after each replacement, until nothing matches.
struct KyrShadertoyCleaningStep {
  const char *pattern;
  int group;
  const char *replacement;
};

/// The steps applied to every Shadertoy text, in order.
extern const KyrShadertoyCleaningStep KyrShadertoy_cleaningSteps[];
extern const size_t KyrShadertoy_cleaningStepCount;

/// The text after the steps, as a new text; NULL (logged: "Error: Couldn't compile regex.")
/// when a pattern can't be compiled. NULL text reads as empty.
KyrText KyrShadertoy_clean(const char *text, const KyrShadertoyCleaningStep *steps, size_t count);

/// The fragment source for the Shadertoy text: the prefix includes, "#line 0" (so that the
/// compiler counts lines from the text's first line), the cleaned text, a line feed and the
/// suffix include. NULL when the text can't be cleaned.
KyrText KyrShadertoy_makeFragmentSource(const char *text);

/// The vertex source of Shadertoy shaders.
extern const char *const KyrShadertoy_vertexSource;
