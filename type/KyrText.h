#pragma once
// Text: UTF-8, NUL-terminated, reference-counted through the heap. NULL is a valid value (no
// text) that most operations treat as the empty text.
//
// A character, for every length and position below, is one UTF-16 code unit, so a character
// outside the Basic Multilingual Plane counts as two. Positions are 1-based. Texts whose bytes
// are not valid UTF-8 measure 0 characters and compare unequal to every other text.
//
// Every function that returns a KyrText returns a fresh text (registered with the heap, count
// 0, never the argument) unless it says otherwise; the caller or the holder it hands the text
// to retains it. Summaries, getString results, KyrText_format and the arrays of
// KyrText_split and KyrText_getUtf32Values are plain heap memory that the caller frees.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "type/KyrTextCase.h"

struct json_object;
struct KyrList_KyrText_struct;
typedef struct KyrList_KyrText_struct *KyrList_KyrText;
struct KyrList_KyrInteger_struct;
typedef struct KyrList_KyrInteger_struct *KyrList_KyrInteger;

typedef const char *KyrText;

/// How KyrText_compare matches a text against a pattern.
enum KyrTextMatchKind : int32_t {
  KyrTextMatchKind_Equals = 0,
  KyrTextMatchKind_Contains = 1,
  KyrTextMatchKind_BeginsWith = 2,
  KyrTextMatchKind_EndsWith = 3,
  KyrTextMatchKind_MatchesWildcard = 4,  ///< POSIX shell pattern (fnmatch), whole text
  KyrTextMatchKind_MatchesRegEx = 5,     ///< POSIX extended regular expression, anywhere
};

typedef struct {
  KyrTextMatchKind kind;
  bool isCaseSensitive;
} KyrTextMatchRule;

/// Which end KyrText_truncateWithEllipsis cuts.
enum KyrTextTruncation : int32_t {
  KyrTextTruncation_Beginning = 0,
  KyrTextTruncation_End = 1,
};

extern const char *KyrText__moduleDetails;

// Making texts.

/// A copy of a NUL-terminated string; NULL gives the empty text (never NULL).
KyrText KyrText_make(const char *unquotedString);
/// Registers a malloc'd string as a text and takes ownership of it; returns the same pointer.
KyrText KyrText_makeWithoutCopying(char *heapString);
/// The bytes up to the first NUL or `maxLength`, whichever comes first; NULL bytes or a
/// maximum of 0 give the empty text.
KyrText KyrText_makeWithMaxLength(const void *bytes, size_t maxLength);
/// The UTF-8 form of a UTF-16 platform string; NULL units give NULL. Unpaired surrogates
/// become U+FFFD.
KyrText KyrText_makeFromCFString(const char16_t *units, size_t count);
/// The bytes as a text if there are some and they are valid UTF-8 (KyrText_isValidUtf8); else NULL.
KyrText KyrText_makeFromData(const unsigned char *data, size_t size);
/// UTF-8 of 32-bit code points; code points that can't be encoded become "?". An empty
/// result gives the empty text.
KyrText KyrText_makeFromUtf32(const uint32_t *codePoints, size_t count);
/// UTF-8 of a NUL-terminated Mac OS Roman string; NULL or a failed conversion gives NULL.
KyrText KyrText_makeFromMacRoman(const char *macRomanString);
/// printf into a new heap string that is NOT registered: free it, or hand it to
/// KyrText_makeWithoutCopying. NULL only when memory runs out.
char *KyrText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *KyrText_formatV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Measuring and testing.

/// Number of UTF-16 code units; NULL or invalid UTF-8 gives 0.
size_t KyrText_length(KyrText text);
/// Number of bytes before the NUL; NULL gives 0.
size_t KyrText_byteCount(KyrText text);
/// True for NULL or a text whose first byte is NUL.
bool KyrText_isEmpty(KyrText text);
bool KyrText_isPopulated(KyrText text);
/// Every byte is below 128 (NULL is).
bool KyrText_isASCII7(KyrText text);
/// Runs the bytes through a strict UTF-8 state machine, stopping at a NUL byte or after
/// `count` bytes. Only a reached reject state fails: a sequence cut off by the end is accepted.
bool KyrText_isValidUtf8(const unsigned char *bytes, size_t count);
/// A new heap array (caller frees) of the code points, ill-formed bytes as "?"; NULL and
/// a count of 0 for NULL or the empty text.
uint32_t *KyrText_getUtf32Values(KyrText text, size_t *count);

// Cutting and joining.

/// `length` characters from `start`; out-of-range parts are cut away (a start before 1
/// shortens the length by the characters before the text). Never NULL.
KyrText KyrText_substring(KyrText text, int32_t startIndex, int32_t length);
/// The texts joined in order, NULL and invalid ones left out; a count of 0 gives NULL.
KyrText KyrText_append(const KyrText *texts, size_t count);
/// The list's texts joined with the separator between them; without `includeEmptyParts` the
/// empty ones (and their separators) are left out. An empty or NULL list gives NULL.
KyrText KyrText_appendWithSeparator(KyrList_KyrText texts, KyrText separator, bool includeEmptyParts);
/// A new heap array (the caller frees it, not the texts) of fresh texts: the parts of `text`
/// between occurrences of `separator` (found literally), and their count. An empty separator
/// gives one part per character (a surrogate pair stays together). With `includeEmptyParts`,
/// empty parts are kept, and a text ending with the separator gets a final empty part.
/// NULL or invalid text or separator: NULL and a count of 0. An empty text: no parts.
KyrText *KyrText_split(KyrText text, KyrText separator, bool includeEmptyParts, size_t *partCount);
/// `stringToInsert` placed before the character at `position` (before the text for
/// positions 1 and less, after it past its end). NULL for two NULL texts.
KyrText KyrText_insert(KyrText text, int32_t position, KyrText stringToInsert);
/// The text without `length` characters from `startIndex`.
KyrText KyrText_removeAt(KyrText text, int32_t startIndex, int32_t length);
/// Every occurrence of `stringToFind` (left to right, no overlap, composition-insensitive)
/// replaced by `replacement` (NULL removes them). NULL text gives NULL; a NULL, empty or
/// invalid text to find, or an invalid replacement, gives an unchanged copy.
KyrText KyrText_replace(KyrText text, KyrText stringToFind, KyrText replacement);
/// At most `maxLength` characters: a longer text keeps its first (end cut) or last
/// (beginning cut) `maxLength` characters, with "…" where it was cut. NULL gives the empty
/// text; a negative maximum never cuts.
KyrText KyrText_truncateWithEllipsis(KyrText text, int32_t maxLength, KyrTextTruncation end);
/// The text without leading and trailing ASCII white space; NULL gives NULL.
KyrText KyrText_trim(KyrText text);

// Searching: positions, 0 for not found.

/// The first position at or after `startIndex` where the characters equal `stringToFind` by
/// KyrText_areEqual; an empty text to find gives 1; NULL text gives 0.
size_t KyrText_findFirstOccurrence(KyrText text, KyrText stringToFind, int32_t startIndex);
/// The last such position; an empty text to find gives the text's length + 1.
size_t KyrText_findLastOccurrence(KyrText text, KyrText stringToFind);
/// A new list of every position, overlapping ones included, ascending; NULL when either text
/// is empty or the text to find is longer than the text.
KyrList_KyrInteger KyrText_findOccurrences(KyrText text, KyrText stringToFind);

// Comparing.

/// Unicode equality that ignores composition and character width and respects case.
bool KyrText_areEqual(KyrText text1, KyrText text2);
/// Unicode order (composition- and width-insensitive, case-sensitive); NULL sorts last.
bool KyrText_isLessThan(KyrText lessThan, KyrText greaterThan);
bool KyrText_isLessThanCaseInsensitive(KyrText lessThan, KyrText greaterThan);
/// Both texts read as JSON numbers (KyrReal_makeFromJson), anything else as 0.
bool KyrText_isLessThanNumeric(KyrText lessThan, KyrText greaterThan);
/// Matches the text against a pattern by the rule.
bool KyrText_compare(KyrText text, KyrTextMatchRule rule, KyrText pattern);

// Case.

/// NULL gives NULL. Uses the current locale's case rules.
KyrText KyrText_changeCase(KyrText text, KyrTextCase textCase);

// Convention.

/// A JSON string gives a copy of its text; anything else, and NULL, gives NULL.
KyrText KyrText_makeFromJson(struct json_object *js);
/// A JSON string; NULL gives NULL.
struct json_object *KyrText_getJson(KyrText text);
/// "<code>…</code>", HTML-escaped and cut to 1024 characters.
char *KyrText_getSummary(KyrText text);
/// The JSON text of getJson ("null" for NULL).
char *KyrText_getString(KyrText text);
void KyrText_retain(KyrText text);
void KyrText_release(KyrText text);
