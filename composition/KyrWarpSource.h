#pragma once
// The warp source as the graph assembles it, checked and made ready for the shader compiler.
//
// The graph joins thirteen parameter lines and the two code pieces into one text
// (KyrWarpShader.h tells the layout). Two things can make that text unfit to compile:
// - a part that hasn't arrived yet: at start the first event to reach the shader brings
//   either the code pieces without the parameter block or the block without the pieces, and
//   a line whose key handler hasn't spoken yet has no value;
// - numbers written in the user's locale: the key handlers show their values with the
//   locale's decimal mark and digits ("5,100" in German), which the shading language reads as
//   two numbers.
// So the warp image node compiles only a whole source, and compiles it with the values
// rewritten as numerals of the shading language; until the first whole source it keeps its
// placeholder program. The text in the graph itself is left as it was assembled.

#include "composition/KyrWarpShader.h"
#include "type/KyrText.h"

#include <cstddef>

/// Reads one parameter value as a key handler writes it in any locale: an optional minus sign
/// (hyphen-minus or U+2212), the decimal digits of any script and at most one decimal mark
/// (a point, a comma or U+066B); bidirectional marks are skipped. False for anything else,
/// the empty text included.
bool KyrWarpSource_readValue(const char *text, size_t length, double *value);

/// Reads the fifteen values (in KyrWarpParameter order) of an assembled warp source. True only
/// for a whole source: the thirteen parameter lines in their order, each with its value(s),
/// followed directly by the helper and the mainImage code piece, and nothing else.
bool KyrWarpSource_read(KyrText source, double values[KyrWarpParameter_Count]);

/// The text to compile for an assembled warp source: the same source with every value written
/// as a numeral of the shading language (a new text, unretained); NULL when the source isn't
/// whole (KyrWarpSource_read).
KyrText KyrWarpSource_makeCompilable(KyrText source);
