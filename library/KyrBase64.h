#pragma once
// Base64 (the standard alphabet of RFC 4648, "=" padding, no line breaks). Any thread.

#include <cstddef>

extern const char *KyrBase64__moduleDetails;

/// The Base64 text of `size` bytes, as a new NUL-terminated heap string the caller frees.
/// No bytes give the empty text. NULL only when memory runs out.
char *KyrBase64_encode(size_t size, const unsigned char *bytes);

/// The bytes that a Base64 text spells, in a new heap buffer of exactly their number (the
/// caller frees it; never NULL for no bytes), their count in `size`. The URL-safe "-" and
/// "_" read as "+" and "/"; blanks, tabs, line breaks and backslashes are skipped; padding
/// "=" is optional. A last group of two or three characters gives one or two bytes. NULL,
/// with `size` 0, for a text that is not wholly Base64 (a foreign character, characters after
/// the padding, a single leftover character) or when memory runs out. NULL text decodes as
/// the empty text.
unsigned char *KyrBase64_decode(const char *text, size_t *size);
