#pragma once
// Unicode strings as the rest of the program measures them: UTF-16 code units (the platform
// string), converted from and to the UTF-8 of texts, with comparison, search, case mapping
// and sentence boundaries. Any thread; no state of its own beyond per-thread collators.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The UTF-16 form of UTF-8 bytes. False (and `utf16` cleared) when the bytes are not
/// well-formed UTF-8 or too long to convert.
bool KyrUnicode_utf16FromUtf8(std::string_view utf8, std::u16string &utf16);
/// The number of UTF-16 code units of UTF-8 bytes, or -1 when they are not well-formed.
int64_t KyrUnicode_utf16Length(std::string_view utf8);
/// The UTF-8 form of UTF-16 code units; unpaired surrogates become U+FFFD.
std::string KyrUnicode_utf8FromUtf16(std::u16string_view utf16);
/// The code points of UTF-8 bytes; each ill-formed sequence becomes `substitute`.
std::u32string KyrUnicode_codePointsFromUtf8(std::string_view utf8, char32_t substitute);
/// The UTF-8 form of code points; surrogates and values above U+10FFFF become `substitute`.
std::string KyrUnicode_utf8FromCodePoints(std::u32string_view codePoints, char32_t substitute);
/// The bytes with each ill-formed UTF-8 sequence replaced by `substitute`: a text to show
/// whatever encoding its bytes were in.
std::string KyrUnicode_wellFormedUtf8(std::string_view bytes, char32_t substitute);

/// The form in which two strings are equal when they differ only in composition (canonical
/// equivalence) or character width (full-width and half-width forms): width forms folded,
/// then canonically decomposed. Case is kept.
std::u16string KyrUnicode_comparisonForm(std::u16string_view s);
/// True when `s` is its own comparison form (so are all of its substrings).
bool KyrUnicode_isComparisonForm(std::u16string_view s);
/// Canonical decomposition (NFD).
std::u16string KyrUnicode_decompose(std::u16string_view s);
/// Orders two strings by the Unicode collation algorithm's root order, ignoring composition
/// and width; case decides last unless `caseInsensitive`. Negative, 0 or positive.
int KyrUnicode_collate(std::u16string_view a, std::u16string_view b, bool caseInsensitive);

/// Replaces every occurrence of `find` in `s`, left to right without overlap, matched up to
/// canonical equivalence on whole normalisation segments. An empty `find` changes nothing.
std::u16string KyrUnicode_replaceCanonical(std::u16string_view s, std::u16string_view find,
                                           std::u16string_view replacement);

enum class KyrUnicodeCase { Lower, Upper, Title };
/// Full case mapping in a locale ("en_US", "tr", ...): lower, upper, or title (each word's
/// first letter title case, the rest lower case).
std::u16string KyrUnicode_changeCase(std::u16string_view s, KyrUnicodeCase to,
                                     const char *localeIdentifier);
/// The offsets at which sentences start (0 first for a non-empty string), by the locale's
/// sentence boundaries.
std::vector<size_t> KyrUnicode_getSentenceStarts(std::u16string_view s, const char *localeIdentifier);
