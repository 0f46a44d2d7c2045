#pragma once
// Base64 (the standard alphabet of RFC 4648, "=" padding, no line breaks). Any thread.

#include <cstddef>

extern const char *KyrBase64__moduleDetails;

/// The Base64 text of `size` bytes, as a new NUL-terminated heap string the caller frees.
/// No bytes give the empty text. NULL only when memory runs out.
char *KyrBase64_encode(size_t size, const unsigned char *bytes);

/// The bytes that a Base64 text spells, in a new heap buffer of exactly their number (the
/// caller frees it; never NULL for no bytes, unless memory runs out), their count in `size`.
/// Line feeds and backslashes are skipped; "=" or any other character outside the alphabet
/// ends the input. A last group of two or three characters gives one or two bytes; a single
/// leftover character gives none. NULL text decodes as the empty text.
unsigned char *KyrBase64_decode(const char *text, size_t *size);
