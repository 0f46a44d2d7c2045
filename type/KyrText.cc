// Text: making, measuring, cutting, joining, searching, comparing and case of UTF-8 texts.
// Character positions are UTF-16 code units, worked out on the UTF-16 form of the text.

#include "type/KyrText.h"

#include "common/KyrLog.h"
#include "platform/locale/KyrEncoding.h"
#include "platform/locale/KyrLocale.h"
#include "platform/locale/KyrUnicode.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrReal.h"
#include "type/KyrTextRegularExpression.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrText.h"

#include <fnmatch.h>
#include <json-c/json.h>
#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Makes, measures and changes UTF-8 C strings held on the heap. Apart from
// KyrText_makeWithoutCopying, new texts pass through makeFromBytes, which copies the bytes and
// registers the copy with free. Work on character positions converts the text to UTF-16, counts
// its units from 1 and converts the result back; text that isn't valid UTF-8 fails at that
// conversion, and the function then falls back on an empty text, an unchanged copy, NULL, 0 or
// false. Equality and searching both rest on the comparison form from KyrUnicode, and
// KyrText_compare builds its rules from case change, search, cutting and equality.
const char *KyrText__moduleDetails =
    "{\"title\":\"Text\",\"description\":\"A Unicode (UTF-8) text string.\","
    "\"keywords\":[\"char *\",\"character\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrInteger\",\"KyrReal\",\"KyrTextCase\",\"KyrList_KyrInteger\","
    "\"KyrList_KyrText\",\"icuuc\",\"icui18n\"]}";

namespace {

const char ellipsis[] = "\u2026";

// Gives a terminated, registered copy of size bytes, or NULL when memory runs out. The bytes need
// no terminator of their own. A size of 0 makes an empty text, with memcpy left out because bytes
// may then be null.
KyrText makeFromBytes(const char *bytes, size_t size) {
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text)
    return nullptr;
  if (size)
    memcpy(text, bytes, size);
  text[size] = 0;
  KyrRegister(text, free);
  return text;
}

KyrText makeFromString(const std::string &s) { return makeFromBytes(s.data(), s.size()); }

KyrText makeFromUtf16(std::u16string_view s) { return makeFromString(KyrUnicode_utf8FromUtf16(s)); }

/// A fresh copy of a text; NULL stays NULL.
KyrText copy(KyrText text) { return text ? makeFromBytes(text, strlen(text)) : nullptr; }

std::string_view view(KyrText text) { return text ? std::string_view(text) : std::string_view(); }

/// The UTF-16 form; false for invalid UTF-8 (NULL reads as the empty text).
bool toUtf16(KyrText text, std::u16string &utf16) { return KyrUnicode_utf16FromUtf8(view(text), utf16); }

bool isValid(KyrText text) { return KyrUnicode_utf16Length(view(text)) >= 0; }

/// Disposes of a temporary text that nobody holds.
void dispose(KyrText text) {
  KyrRetain(text);
  KyrRelease(text);
}

/// `length` units from the 0-based `start`, both already inside the string; a cut through a
/// surrogate pair is moved so that the pair is left out whole.
std::u16string_view cutWhole(std::u16string_view s, size_t start, size_t length) {
  // The mask FC00 keeps the bits that tell a surrogate's half: D800 marks the first and DC00 the
  // second. In the units a, D83D, DE00, b, a cut from 0 of length 2 would end between the halves,
  // so end moves back to 1 and "a" is left; a cut from 2 of length 2 starts on the second half, so
  // start moves on to 3 and "b" is left.
  size_t end = start + length;
  if (start > 0 && start < s.size() && (s[start] & 0xFC00) == 0xDC00 && (s[start - 1] & 0xFC00) == 0xD800)
    ++start;
  if (end > 0 && end < s.size() && (s[end] & 0xFC00) == 0xDC00 && (s[end - 1] & 0xFC00) == 0xD800)
    --end;
  return start < end ? s.substr(start, end - start) : std::u16string_view();
}

std::string currentCaseLocale() { return KyrLocale_getCurrentIdentifier("LC_CTYPE"); }

/// Runs `body` with the calling thread switched to a UTF-8 locale, so that pattern matching
/// sees whole characters; the thread's own locale is put back afterwards.
template <typename Body>
auto withUtf8Locale(Body body) {
  locale_t utf8 = KyrLocale_getPosixLocale("en_US");
  if (!utf8)
    utf8 = KyrLocale_getPosixLocale("en_US_POSIX");
  // uselocale changes this thread alone and returns what was set before. If neither locale can be
  // had, previous stays 0, body runs in the thread's own locale, and there is nothing to put back.
  locale_t previous = utf8 ? uselocale(utf8) : (locale_t)0;
  auto result = body();
  if (previous)
    uselocale(previous);
  return result;
}

bool matchesWildcard(KyrText text, KyrText pattern) {
  // With the flags at 0, * and ? also match slashes and leading full stops. The pattern has to
  // cover the whole text.
  return withUtf8Locale([&] { return fnmatch(pattern, text ? text : "", 0) != FNM_NOMATCH; });
}

bool matchesRegularExpression(KyrText text, KyrText pattern) {
  std::string why;
  if (!KyrTextRegularExpression_isWithinBounds(pattern, &why)) {
    KYR_LOG("Error: The regular expression is refused: %s.", why.c_str());
    return false;
  }
  return withUtf8Locale([&] {
    regex_t expression;
    int error = regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB);
    // A failed regcomp leaves no compiled expression behind, so this path returns without regfree.
    if (error) {
      char message[256];
      regerror(error, &expression, message, sizeof(message));
      KYR_LOG("Error compiling regular expression: %s", message);
      return false;
    }
    // The match may lie anywhere in the text; a pattern that is to cover all of it needs ^ and $.
    // Errors other than a plain mismatch are logged and count as no match.
    error = regexec(&expression, text ? text : "", 0, nullptr, 0);
    if (error && error != REG_NOMATCH) {
      char message[256];
      regerror(error, &expression, message, sizeof(message));
      KYR_LOG("Error executing regular expression: %s", message);
    }
    regfree(&expression);
    return error == 0;
  });
}

/// Finds the places where the characters of a string equal a text to find in the sense of
/// KyrText_areEqual: windows of the text to find's length, compared in comparison form.
class Finder {
 public:
  // The views point into the caller's strings, which must outlive the finder. When both are in
  // comparison form already, a plain search will do; otherwise the sought text is converted once,
  // and the window at each offset is converted and compared with it.
  Finder(std::u16string_view s, std::u16string_view find)
      : s_(s), find_(find), exact_(KyrUnicode_isComparisonForm(s) && KyrUnicode_isComparisonForm(find)) {
    if (!exact_)
      target_ = KyrUnicode_comparisonForm(find);
  }

  /// The first 0-based offset at or after `from`, or -1.
  int64_t first(size_t from) const {
    if (find_.empty() || from >= s_.size())
      return -1;
    if (exact_) {
      // Windows of a string in its comparison form are in that form too: equal is identical.
      size_t at = s_.find(find_, from);
      return at == std::u16string_view::npos ? -1 : (int64_t)at;
    }
    // Runs to the very end, where windows come out shorter than the text to find, as two spellings
    // of a character may differ in length: a single-unit é can equal an e followed by a combining
    // accent.
    for (size_t at = from; at < s_.size(); ++at)
      if (matchesAt(at))
        return (int64_t)at;
    return -1;
  }

  /// The last 0-based offset, or -1.
  int64_t last() const {
    if (find_.empty() || s_.empty())
      return -1;
    if (exact_) {
      size_t at = s_.rfind(find_);
      return at == std::u16string_view::npos ? -1 : (int64_t)at;
    }
    for (size_t at = s_.size(); at-- > 0;)
      if (matchesAt(at))
        return (int64_t)at;
    return -1;
  }

 private:
  bool matchesAt(size_t at) const { return KyrUnicode_comparisonForm(s_.substr(at, find_.size())) == target_; }

  std::u16string_view s_, find_;
  bool exact_;
  std::u16string target_;
};

// The UTF-8 state machine: byte classes, then transitions of 16 classes per state. State 0
// accepts, 1 rejects; 2 to 8 wait for continuation bytes.
const uint8_t utf8ByteClass[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
const uint8_t utf8Transition[9 * 16] = {
    0, 1, 2, 3, 5, 8, 7, 1, 1, 1, 4, 6, 1, 1, 1, 1,  // start
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // rejected
    1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1,  // one continuation byte to go
    1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1,  // two to go
    1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // after E0: A0..BF
    1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1,  // after ED: 80..9F
    1, 1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1,  // after F0: 90..BF
    1, 3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1,  // three to go
    1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // after F4: 80..8F
};

}  // namespace

// ---- making ----

KyrText KyrText_make(const char *unquotedString) {
  return unquotedString ? makeFromBytes(unquotedString, strlen(unquotedString)) : makeFromBytes("", 0);
}

KyrText KyrText_makeWithoutCopying(char *heapString) {
  // Takes over the string: it must come from malloc or its kin, since it is released with free,
  // and the caller must not free it as well.
  KyrRegister(heapString, free);
  return heapString;
}

KyrText KyrText_makeWithMaxLength(const void *bytes, size_t maxLength) {
  if (!bytes || !maxLength)
    return makeFromBytes("", 0);
  const char *chars = static_cast<const char *>(bytes);
  // maxLength counts bytes. Reading stops at the first zero byte or at that limit, so a buffer
  // filled up to the limit needs no terminator.
  return makeFromBytes(chars, strnlen(chars, maxLength));
}

KyrText KyrText_makeFromCFString(const char16_t *units, size_t count) {
  return units ? makeFromUtf16(std::u16string_view(units, count)) : nullptr;
}

KyrText KyrText_makeFromData(const unsigned char *data, size_t size) {
  if (!data || !size || !KyrText_isValidUtf8(data, size))
    return nullptr;
  return KyrText_makeWithMaxLength(data, size);
}

KyrText KyrText_makeFromUtf32(const uint32_t *codePoints, size_t count) {
  if (!codePoints || !count)
    return makeFromBytes("", 0);
  std::u32string_view points(reinterpret_cast<const char32_t *>(codePoints), count);
  return makeFromString(KyrUnicode_utf8FromCodePoints(points, U'?'));
}

KyrText KyrText_makeFromMacRoman(const char *macRomanString) {
  if (!macRomanString)
    return nullptr;
  std::string utf8;
  if (!KyrEncoding_convertToUtf8(macRomanString, strlen(macRomanString), "MACINTOSH", utf8))
    return nullptr;
  return makeFromString(utf8);
}

// The result comes from vasprintf and isn't registered: the caller frees it, or hands it to
// KyrText_makeWithoutCopying to turn it into a text. After a failure the pointer's content is
// undefined, so NULL is returned instead.
char *KyrText_formatV(const char *format, va_list args) {
  char *text = nullptr;
  if (vasprintf(&text, format, args) < 0)
    return nullptr;
  return text;
}

char *KyrText_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = KyrText_formatV(format, args);
  va_end(args);
  return text;
}

// ---- measuring ----

size_t KyrText_length(KyrText text) {
  // A negative length reports invalid UTF-8, which counts as 0 here. A character outside the
  // 16-bit range takes 2 units, so "a" followed by an emoji such as U+1F600 has length 3.
  int64_t length = KyrUnicode_utf16Length(view(text));
  return length < 0 ? 0 : (size_t)length;
}

size_t KyrText_byteCount(KyrText text) { return text ? strlen(text) : 0; }

bool KyrText_isEmpty(KyrText text) { return !text || !text[0]; }

bool KyrText_isPopulated(KyrText text) { return !KyrText_isEmpty(text); }

bool KyrText_isASCII7(KyrText text) {
  // Where char is signed, a byte from 0x80 up would be negative without the cast and pass as
  // ASCII. NULL and the empty text give true.
  for (const char *c = text; c && *c; ++c)
    if ((unsigned char)*c >= 0x80)
      return false;
  return true;
}

bool KyrText_isValidUtf8(const unsigned char *bytes, size_t count) {
  if (!bytes)
    return true;
  uint8_t state = 0;
  for (size_t i = 0; i < count && bytes[i]; ++i) {
    state = utf8Transition[state * 16 + utf8ByteClass[bytes[i]]];
    if (state == 1)
      return false;
  }
  return true;
}

uint32_t *KyrText_getUtf32Values(KyrText text, size_t *count) {
  if (count)
    *count = 0;
  if (KyrText_isEmpty(text))
    return nullptr;
  std::u32string points = KyrUnicode_codePointsFromUtf8(text, U'?');
  // Plain malloc memory, not registered, so the caller frees it. The count was set to 0 at the top
  // so that the early returns leave it right.
  uint32_t *values = static_cast<uint32_t *>(malloc(points.size() * sizeof(uint32_t)));
  if (!values)
    return nullptr;
  memcpy(values, points.data(), points.size() * sizeof(uint32_t));
  if (count)
    *count = points.size();
  return values;
}

// ---- cutting and joining ----

KyrText KyrText_substring(KyrText text, int32_t startIndex, int32_t length) {
  std::u16string s;
  if (!text || !toUtf16(text, s))
    return makeFromBytes("", 0);
  // 64-bit arithmetic: a length of INT32_MAX means "to the end" and must not overflow.
  int64_t start = startIndex, count = length, size = (int64_t)s.size();
  if (start > size)
    return makeFromBytes("", 0);
  // The part of the range before position 1 is cut off, not shifted. For "hello", a start of -1
  // and a length of 4 lose two units, for positions -1 and 0, which gives "he".
  if (start < 1) {
    count -= 1 - start;
    start = 1;
  }
  if (count < 0)
    return makeFromBytes("", 0);
  if (start + count - 1 > size)
    count = size - start + 1;
  return makeFromUtf16(std::u16string_view(s).substr(start - 1, count));
}

KyrText KyrText_append(const KyrText *texts, size_t count) {
  if (!count || !texts)
    return nullptr;
  std::string joined;
  for (size_t i = 0; i < count; ++i)
    if (texts[i] && isValid(texts[i]))
      joined += texts[i];
  return makeFromString(joined);
}

KyrText KyrText_appendWithSeparator(KyrList_KyrText texts, KyrText separator, bool includeEmptyParts) {
  uint64_t count = KyrListGetCount_KyrText(texts);
  if (!count)
    return nullptr;
  std::vector<KyrText> pieces;
  pieces.reserve(count * 2);
  for (uint64_t i = 1; i <= count; ++i) {
    KyrText element = KyrListGetValue_KyrText(texts, i);
    if (!includeEmptyParts && KyrText_isEmpty(element))
      continue;
    // Asks whether a piece is there already, not whether this is the first element, so skipped
    // empty elements leave no stray separator: "", "a", "", "b" joined by a comma give "a,b".
    if (!pieces.empty())
      pieces.push_back(separator);
    pieces.push_back(element);
  }
  // An empty list gives NULL above, but a list whose elements were all skipped gives an empty
  // text; KyrText_append would turn no pieces into NULL.
  if (pieces.empty())
    return makeFromBytes("", 0);
  return KyrText_append(pieces.data(), pieces.size());
}

// The caller frees the array and looks after the texts in it. The separator is matched unit by
// unit, without the comparison form that searching uses.
KyrText *KyrText_split(KyrText text, KyrText separator, bool includeEmptyParts, size_t *partCount) {
  if (partCount)
    *partCount = 0;
  std::u16string s, sep;
  if (!text || !separator || !toUtf16(text, s) || !toUtf16(separator, sep))
    return nullptr;

  std::vector<std::u16string_view> parts;
  std::u16string_view whole(s);
  if (sep.empty()) {
    // One part per character; a surrogate pair stays one part.
    for (size_t i = 0; i < whole.size();) {
      size_t n = (i + 1 < whole.size() && (whole[i] & 0xFC00) == 0xD800 && (whole[i + 1] & 0xFC00) == 0xDC00) ? 2 : 1;
      parts.push_back(whole.substr(i, n));
      i += n;
    }
  } else {
    size_t p = 0, lastSeparatorEnd = 0;
    // With empty parts, "a,,b," gives "a", "", "b" and "", the last added after the loop because
    // the text ends in a separator; without them it gives "a" and "b".
    while (p < whole.size()) {
      size_t e = whole.find(sep, p);
      if (e == std::u16string_view::npos)
        e = whole.size();
      else
        lastSeparatorEnd = e + sep.size();
      if (e > p || includeEmptyParts)
        parts.push_back(whole.substr(p, e - p));
      p = e + sep.size();
    }
    if (includeEmptyParts && !whole.empty() && lastSeparatorEnd == whole.size())
      parts.push_back(std::u16string_view());
  }

  // Makes room for at least one entry, because malloc(0) may return NULL, which would look like a
  // failure. An empty text thus gives an array with a count of 0.
  KyrText *array = static_cast<KyrText *>(malloc(std::max<size_t>(parts.size(), 1) * sizeof(KyrText)));
  if (!array)
    return nullptr;
  for (size_t i = 0; i < parts.size(); ++i)
    array[i] = makeFromUtf16(parts[i]);
  if (partCount)
    *partCount = parts.size();
  return array;
}

KyrText KyrText_insert(KyrText text, int32_t position, KyrText stringToInsert) {
  if (!stringToInsert)
    return copy(text);
  if (!text)
    return copy(stringToInsert);
  std::u16string s;
  bool valid = toUtf16(text, s);
  if (position > (int64_t)s.size() || !valid)
    return makeFromString(std::string(text) + stringToInsert);
  // Position 3 puts "X" into "hello" as "heXllo". Positions up to 1 insert in front, and those
  // past the end append, as happens with a text that isn't valid UTF-8.
  if (position > 1) {
    std::u16string_view whole(s);
    return makeFromString(KyrUnicode_utf8FromUtf16(whole.substr(0, position - 1)) + stringToInsert +
                          KyrUnicode_utf8FromUtf16(whole.substr(position - 1)));
  }
  return makeFromString(std::string(stringToInsert) + text);
}

KyrText KyrText_removeAt(KyrText text, int32_t startIndex, int32_t length) {
  std::u16string s;
  if (!text || !toUtf16(text, s))
    return copy(text);
  int64_t start = startIndex, count = length;
  if (start < 1) {
    count -= 1 - start;
    start = 1;
  }
  if (start > (int64_t)s.size() || count < 1)
    return copy(text);
  // erase stops at the end when the count runs past it. From "hello", start 2 and length 3 leave
  // "ho"; start 0 and length 2 remove just the "h", since position 0 uses up one unit.
  s.erase(start - 1, (size_t)count);
  return makeFromUtf16(s);
}

KyrText KyrText_replace(KyrText text, KyrText stringToFind, KyrText replacement) {
  std::u16string s, find, with;
  if (!text || !stringToFind || !toUtf16(text, s) || !toUtf16(stringToFind, find) || find.empty() ||
      (replacement && !toUtf16(replacement, with)))
    return copy(text);
  return makeFromUtf16(KyrUnicode_replaceCanonical(s, find, with));
}

// maxLength counts the units kept, and the ellipsis comes on top: 3 units of "hello" give "hel…",
// or "…llo" when the beginning is cut. One fewer is kept when the cut would split a surrogate
// pair.
KyrText KyrText_truncateWithEllipsis(KyrText text, int32_t maxLength, KyrTextTruncation end) {
  if (!text)
    return makeFromBytes("", 0);
  std::u16string s;
  if (maxLength < 0 || !toUtf16(text, s) || s.size() <= (size_t)maxLength)
    return copy(text);
  std::u16string_view whole(s);
  std::string kept;
  if (end == KyrTextTruncation_Beginning)
    kept = ellipsis + KyrUnicode_utf8FromUtf16(cutWhole(whole, whole.size() - maxLength, maxLength));
  else
    kept = KyrUnicode_utf8FromUtf16(cutWhole(whole, 0, maxLength)) + ellipsis;
  return makeFromString(kept);
}

KyrText KyrText_trim(KyrText text) {
  if (!text)
    return nullptr;
  // Knows ASCII white space alone: the space and codes 9 to 13. The bytes of multi-byte characters
  // lie outside that set, so working on bytes can't cut into a character.
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const char *start = text;
  while (*start && isSpace(*start))
    ++start;
  const char *end = start + strlen(start);
  while (end > start && isSpace(end[-1]))
    --end;
  return makeFromBytes(start, end - start);
}

// ---- searching ----

size_t KyrText_findFirstOccurrence(KyrText text, KyrText stringToFind, int32_t startIndex) {
  // An empty text is found at position 1 in anything, even in NULL. Otherwise 0 means not found,
  // as positions start at 1.
  if (KyrText_isEmpty(stringToFind))
    return 1;
  std::u16string s, find;
  if (!text || !toUtf16(text, s) || !toUtf16(stringToFind, find))
    return 0;
  size_t from = startIndex > 1 ? (size_t)startIndex - 1 : 0;
  int64_t at = Finder(s, find).first(from);
  return at < 0 ? 0 : (size_t)at + 1;
}

size_t KyrText_findLastOccurrence(KyrText text, KyrText stringToFind) {
  if (KyrText_isEmpty(stringToFind))
    return KyrText_length(text) + 1;
  std::u16string s, find;
  if (!text || !toUtf16(text, s) || !toUtf16(stringToFind, find))
    return 0;
  int64_t at = Finder(s, find).last();
  return at < 0 ? 0 : (size_t)at + 1;
}

KyrList_KyrInteger KyrText_findOccurrences(KyrText text, KyrText stringToFind) {
  std::u16string s, find;
  if (KyrText_isEmpty(text) || KyrText_isEmpty(stringToFind) || !toUtf16(text, s) ||
      !toUtf16(stringToFind, find) || find.size() > s.size())
    return nullptr;
  KyrList_KyrInteger positions = KyrListCreate_KyrInteger();
  Finder finder(s, find);
  // The next search starts one unit on, not behind the match, so overlapping places are found:
  // "aa" in "aaaa" gives 1, 2 and 3.
  for (int64_t at = finder.first(0); at >= 0; at = finder.first(at + 1))
    KyrListAppendValue_KyrInteger(positions, at + 1);
  return positions;
}

// ---- comparing ----

bool KyrText_areEqual(KyrText text1, KyrText text2) {
  if (text1 == text2)
    return true;
  if (!text1 || !text2)
    return false;
  if (KyrText_isASCII7(text1) && KyrText_isASCII7(text2))
    return strcmp(text1, text2) == 0;
  std::u16string a, b;
  // Two texts that aren't valid UTF-8 are unequal even with the same bytes, unless they are the
  // same pointer, which is caught above.
  if (!toUtf16(text1, a) || !toUtf16(text2, b))
    return false;
  return KyrUnicode_comparisonForm(a) == KyrUnicode_comparisonForm(b);
}

// The platform string's order: UTF-16 code units of the comparison form (composition and width
// set aside), so capitals sort before small letters and the order is the same in every
// locale. Ignoring case compares the lower-case forms. NULL, and a text that isn't UTF-8, sort
// last.
static bool isLessThan(KyrText lessThan, KyrText greaterThan, bool caseInsensitive) {
  std::u16string a, b;
  bool hasA = lessThan && toUtf16(lessThan, a);
  bool hasB = greaterThan && toUtf16(greaterThan, b);
  if (!hasA || !hasB)
    return hasA && !hasB;
  if (caseInsensitive) {
    a = KyrUnicode_changeCase(a, KyrUnicodeCase::Lower, "");
    b = KyrUnicode_changeCase(b, KyrUnicodeCase::Lower, "");
  }
  return KyrUnicode_comparisonForm(a) < KyrUnicode_comparisonForm(b);
}

bool KyrText_isLessThan(KyrText lessThan, KyrText greaterThan) {
  return isLessThan(lessThan, greaterThan, false);
}

bool KyrText_isLessThanCaseInsensitive(KyrText lessThan, KyrText greaterThan) {
  return isLessThan(lessThan, greaterThan, true);
}

static double readNumber(KyrText text) {
  if (!text)
    return 0;
  // Text that doesn't parse counts as 0, as NULL does. Numbers compare by value, so "9" comes
  // before "10", which isLessThan puts the other way round.
  json_object *js = json_tokener_parse(text);
  double value = js ? KyrReal_makeFromJson(js) : 0;
  json_object_put(js);
  return value;
}

bool KyrText_isLessThanNumeric(KyrText lessThan, KyrText greaterThan) {
  return readNumber(lessThan) < readNumber(greaterThan);
}

bool KyrText_compare(KyrText text, KyrTextMatchRule rule, KyrText pattern) {
  KyrText t = text, p = pattern;
  // These two are fresh copies that are disposed of at the end, so the cases of the switch must
  // break rather than return.
  if (!rule.isCaseSensitive) {
    t = KyrText_changeCase(text, KyrTextCase_Lower);
    p = KyrText_changeCase(pattern, KyrTextCase_Lower);
  }

  bool matches = false;
  switch (rule.kind) {
    case KyrTextMatchKind_Equals:
      matches = KyrText_areEqual(t, p);
      break;
    case KyrTextMatchKind_Contains:
      matches = KyrText_findFirstOccurrence(t, p, 1) > 0;
      break;
    case KyrTextMatchKind_BeginsWith:
    case KyrTextMatchKind_EndsWith: {
      if (KyrText_isEmpty(p)) {
        matches = true;
        break;
      }
      int64_t patternLength = (int64_t)KyrText_length(p);
      // For "hello" ending in "lo" the start is 5 - 2 + 1 = 4, and two units from there are
      // compared. A pattern longer than the text puts the start below 1, and KyrText_substring
      // then gives back fewer units than the pattern has.
      int64_t start = rule.kind == KyrTextMatchKind_BeginsWith ? 1 : (int64_t)KyrText_length(t) - patternLength + 1;
      if (patternLength > INT32_MAX || start < INT32_MIN)
        break;
      KyrText part = KyrText_substring(t, (int32_t)start, (int32_t)patternLength);
      matches = KyrText_areEqual(part, p);
      dispose(part);
      break;
    }
    case KyrTextMatchKind_MatchesWildcard:
      matches = KyrText_isEmpty(p) ? KyrText_isEmpty(t) : matchesWildcard(t, p);
      break;
    case KyrTextMatchKind_MatchesRegEx:
      // An empty regular expression would match any text, so it is settled here and matches just
      // an empty one.
      matches = KyrText_isEmpty(p) ? KyrText_isEmpty(t) : matchesRegularExpression(t, p);
      break;
  }

  if (!rule.isCaseSensitive) {
    dispose(t);
    dispose(p);
  }
  return matches;
}

// ---- case ----

static std::u16string capitalizeFirst(std::u16string_view sentence, const char *locale) {
  if (sentence.empty())
    return std::u16string();
  size_t first = (sentence.size() > 1 && (sentence[0] & 0xFC00) == 0xD800 && (sentence[1] & 0xFC00) == 0xDC00) ? 2 : 1;
  return KyrUnicode_changeCase(sentence.substr(0, first), KyrUnicodeCase::Title, locale) +
         std::u16string(sentence.substr(first));
}

/// Sentence case: sentences are found on an upper-cased copy (so that a full stop followed by
/// a lower-case word still ends a sentence), each is lower-cased and its first character
/// capitalised.
static std::u16string sentenceCase(std::u16string_view s, const char *locale) {
  // Upper-case character by character, remembering where each character of `s` starts in
  // the copy, so that boundaries found in the copy map back even where case mapping changes
  // lengths (ß becomes SS).
  std::u16string upper;
  std::vector<size_t> upperStart, originalStart;
  // For "ß. b" the copy is "SS. B": upperStart holds 0, 2, 3, 4 and originalStart 0, 1, 2, 3. A
  // sentence start at 4 in the copy therefore maps to 3, the "b".
  for (size_t i = 0; i < s.size();) {
    size_t n = (i + 1 < s.size() && (s[i] & 0xFC00) == 0xD800 && (s[i + 1] & 0xFC00) == 0xDC00) ? 2 : 1;
    upperStart.push_back(upper.size());
    originalStart.push_back(i);
    upper += KyrUnicode_changeCase(s.substr(i, n), KyrUnicodeCase::Upper, locale);
    i += n;
  }
  std::vector<size_t> boundaries;
  size_t k = 0;
  for (size_t at : KyrUnicode_getSentenceStarts(upper, locale)) {
    // k never moves back, so the starts must come in rising order. A start inside a character that
    // grew moves on to the next one, and the same original position isn't entered twice.
    while (k < upperStart.size() && upperStart[k] < at)
      ++k;
    if (k < upperStart.size() && (boundaries.empty() || boundaries.back() != originalStart[k]))
      boundaries.push_back(originalStart[k]);
  }
  // Closes the last sentence, and gives front() something to read when no starts were found; the
  // whole text is then lower-cased below.
  boundaries.push_back(s.size());

  std::u16string out;
  out.reserve(s.size());
  if (boundaries.front() > 0)
    out += KyrUnicode_changeCase(s.substr(0, boundaries.front()), KyrUnicodeCase::Lower, locale);
  for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
    std::u16string lower = KyrUnicode_changeCase(s.substr(boundaries[b], boundaries[b + 1] - boundaries[b]),
                                                 KyrUnicodeCase::Lower, locale);
    out += capitalizeFirst(lower, locale);
  }
  return out;
}

KyrText KyrText_changeCase(KyrText text, KyrTextCase textCase) {
  if (!text)
    return nullptr;
  // Doesn't look at the locale, so ASCII text lower-cases alike everywhere, even where the locale
  // has its own small letter for I.
  if (textCase == KyrTextCase_Lower && KyrText_isASCII7(text)) {
    std::string lower(text);
    for (char &c : lower)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return makeFromString(lower);
  }
  std::u16string s;
  if (!toUtf16(text, s))
    return copy(text);
  std::string locale = currentCaseLocale();
  switch (textCase) {
    case KyrTextCase_Lower:
      return makeFromUtf16(KyrUnicode_changeCase(s, KyrUnicodeCase::Lower, locale.c_str()));
    case KyrTextCase_Upper:
      return makeFromUtf16(KyrUnicode_changeCase(s, KyrUnicodeCase::Upper, locale.c_str()));
    case KyrTextCase_Word:
      return makeFromUtf16(KyrUnicode_changeCase(s, KyrUnicodeCase::Title, locale.c_str()));
    case KyrTextCase_Sentence:
      return makeFromUtf16(sentenceCase(s, locale.c_str()));
  }
  return copy(text);
}

// ---- convention ----

KyrText KyrText_makeFromJson(json_object *js) {
  if (json_object_get_type(js) != json_type_string)
    return nullptr;
  return makeFromBytes(json_object_get_string(js), (size_t)json_object_get_string_len(js));
}

json_object *KyrText_getJson(KyrText text) { return text ? json_object_new_string(text) : nullptr; }

char *KyrText_getSummary(KyrText text) {
  if (KyrText_isEmpty(text))
    return strdup("<code>&#0;</code>");
  // Cut before escaping, so that an entity can't be split. The copy is read by the loop below and
  // must stay until that is done.
  KyrText shown = KyrText_truncateWithEllipsis(text, 1024, KyrTextTruncation_End);
  std::string escaped = "<code>";
  for (const char *c = shown; *c; ++c) {
    if (*c == '&')
      escaped += "&amp;";
    else if (*c == '<')
      escaped += "&lt;";
    else
      escaped += *c;
  }
  escaped += "</code>";
  dispose(shown);
  // Plain heap memory that the caller frees, not a registered text.
  return strdup(escaped.c_str());
}

char *KyrText_getString(KyrText text) { return KyrJsonText_take(KyrText_getJson(text)); }

void KyrText_retain(KyrText text) { KyrRetain(text); }

void KyrText_release(KyrText text) { KyrRelease(text); }
