// Unicode strings on ICU.

#include "platform/locale/KyrUnicode.h"

#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Converts, compares, searches and re-cases UTF-16 and UTF-8 text through ICU. Input too long for
// ICU's 32-bit lengths is refused, given a fallback or decoded piecewise. Results are written into
// the standard strings' own buffers, sized by an estimate or an upper bound and then cut to the
// length ICU returns. Comparison folds width forms first, then relies on canonical decomposition
// or a collator. The collators are the one state kept between calls, a pair for each thread.
const UChar *u(std::u16string_view s) { return reinterpret_cast<const UChar *>(s.data()); }
UChar *u(std::u16string &s) { return reinterpret_cast<UChar *>(s.data()); }

bool fitsInt32(size_t n) { return n <= static_cast<size_t>(INT32_MAX); }

const UNormalizer2 *nfd() {
  UErrorCode status = U_ZERO_ERROR;
  return unorm2_getNFDInstance(&status);  // a process-wide ICU singleton
}

const UNormalizer2 *nfkc() {
  UErrorCode status = U_ZERO_ERROR;
  return unorm2_getNFKCInstance(&status);
}

// Falls back to an unchanged copy when ICU can't normalise (no normaliser, too long, an error), so
// callers get no sign of a failure.
std::u16string normalize(const UNormalizer2 *normalizer, std::u16string_view s) {
  if (s.empty() || !normalizer || !fitsInt32(s.size()))
    return std::u16string(s);
  UErrorCode status = U_ZERO_ERROR;
  std::u16string out(s.size() + 8, u'\0');
  int32_t length = unorm2_normalize(normalizer, u(s), (int32_t)s.size(), u(out), (int32_t)out.size(), &status);
  // Decomposition can outgrow the 8 spare units: ten U+00E9 become 20 units where 18 were
  // reserved. ICU then returns the length it needs, and the second call fits exactly.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(length, u'\0');
    length = unorm2_normalize(normalizer, u(s), (int32_t)s.size(), u(out), (int32_t)out.size(), &status);
  }
  if (U_FAILURE(status))
    return std::u16string(s);
  out.resize(length);
  return out;
}

/// The ideographic space and the half-width and full-width forms: the characters that differ
/// from another only in width.
bool isWidthVariant(UChar32 c) { return c == 0x3000 || (c >= 0xFF01 && c <= 0xFFEE); }

bool hasWidthVariant(std::u16string_view s) {
  for (char16_t c : s)
    if (isWidthVariant(c))  // all width variants lie in the Basic Multilingual Plane
      return true;
  return false;
}

// Puts just the width variants through NFKC: U+FF21 becomes "A", while U+00B2 (superscript two),
// which NFKC would turn into "2", is kept.
std::u16string foldWidth(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (isWidthVariant(c))
      out += normalize(nfkc(), std::u16string_view(&c, 1));
    else
      out += c;
  }
  return out;
}

// Collators are not safe to share between threads while they compare: one pair per thread.
struct Collators {
  UCollator *caseSensitive = nullptr;
  UCollator *caseInsensitive = nullptr;
  // A collator that fails to open stays null, and KyrUnicode_collate then compares by code units.
  Collators() {
    UErrorCode status = U_ZERO_ERROR;
    caseSensitive = ucol_open("", &status);
    if (U_SUCCESS(status))
      ucol_setAttribute(caseSensitive, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    status = U_ZERO_ERROR;
    caseInsensitive = ucol_open("", &status);
    if (U_SUCCESS(status)) {
      // Without this, ICU may tell apart canonically equivalent strings whose combining marks come
      // in an unusual order.
      ucol_setAttribute(caseInsensitive, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
      // Secondary strength stops before the level at which case differs; accents still count.
      ucol_setStrength(caseInsensitive, UCOL_SECONDARY);
    }
  }
  ~Collators() {
    ucol_close(caseSensitive);
    ucol_close(caseInsensitive);
  }
};

}  // namespace

bool KyrUnicode_utf16FromUtf8(std::string_view utf8, std::u16string &utf16) {
  utf16.clear();
  if (utf8.empty())
    return true;
  if (!fitsInt32(utf8.size()))
    return false;
  // Every UTF-8 byte gives at most one UTF-16 unit.
  utf16.resize(utf8.size());
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(u(utf16), (int32_t)utf16.size(), &length, utf8.data(), (int32_t)utf8.size(), &status);
  if (U_FAILURE(status)) {
    utf16.clear();
    return false;
  }
  utf16.resize(length);
  return true;
}

// Counts without building the string. Input too long for 32-bit offsets gives -1 as well.
int64_t KyrUnicode_utf16Length(std::string_view utf8) {
  if (!fitsInt32(utf8.size()))
    return -1;
  int64_t length = 0;
  size_t i = 0;
  const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
  int32_t n = (int32_t)utf8.size();
  while (i < utf8.size()) {
    // ASCII runs are the common case.
    if (bytes[i] < 0x80) {
      ++i;
      ++length;
      continue;
    }
    int32_t at = (int32_t)i;
    UChar32 c;
    U8_NEXT(bytes, at, n, c);
    if (c < 0)
      return -1;
    // One unit up to U+FFFF and two above: U+1F600 takes four bytes and adds 2.
    length += U16_LENGTH(c);
    i = at;
  }
  return length;
}

std::string KyrUnicode_utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  if (utf16.empty() || !fitsInt32(utf16.size()))
    return out;
  // Every UTF-16 unit gives at most three UTF-8 bytes.
  size_t capacity = utf16.size() * 3;
  if (!fitsInt32(capacity))
    capacity = INT32_MAX;
  // A surrogate pair takes 4 bytes for its two units, well within the bound, so ICU can run out of
  // room only when the capacity was capped.
  out.resize(capacity);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), (int32_t)out.size(), &length, u(utf16), (int32_t)utf16.size(),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status))
    return std::string();
  out.resize(length);
  return out;
}

std::u32string KyrUnicode_codePointsFromUtf8(std::string_view utf8, char32_t substitute) {
  std::u32string out;
  const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
  int64_t n = (int64_t)utf8.size();
  for (int64_t i = 0; i < n;) {
    if (bytes[i] < 0x80) {
      out += (char32_t)bytes[i++];
      continue;
    }
    // U8_NEXT takes 32-bit offsets: decode from a window that starts at the sequence.
    int32_t at = 0;
    // Four bytes is the longest sequence. Near the end the window is shorter, so a cut-off
    // sequence reads as ill-formed instead of running past the input.
    int32_t window = (int32_t)std::min<int64_t>(n - i, 4);
    UChar32 c;
    U8_NEXT(bytes + i, at, window, c);
    out += c < 0 ? substitute : (char32_t)c;
    // U8_NEXT moves on by at least one byte even over an ill-formed sequence, so the loop ends.
    i += at;
  }
  return out;
}

std::string KyrUnicode_utf8FromCodePoints(std::u32string_view codePoints, char32_t substitute) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t c : codePoints) {
    if (c > 0x10FFFF || U_IS_SURROGATE(c))
      c = substitute;
    uint8_t bytes[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND((uint8_t *)bytes, length, 4, (UChar32)c, error);
    // An error is left when `substitute` is itself a surrogate or above U+10FFFF; the code point
    // is then dropped.
    if (!error)
      out.append(reinterpret_cast<const char *>(bytes), length);
  }
  return out;
}

std::string KyrUnicode_wellFormedUtf8(std::string_view bytes, char32_t substitute) {
  return KyrUnicode_utf8FromCodePoints(KyrUnicode_codePointsFromUtf8(bytes, substitute), substitute);
}

std::u16string KyrUnicode_comparisonForm(std::u16string_view s) {
  if (KyrUnicode_isComparisonForm(s))
    return std::u16string(s);
  // The folded temporary lives until the end of this whole return expression, so the view of it
  // stays valid while normalize reads it.
  return normalize(nfd(), hasWidthVariant(s) ? std::u16string_view(foldWidth(s)) : s);
}

bool KyrUnicode_isComparisonForm(std::u16string_view s) {
  if (s.empty())
    return true;
  if (hasWidthVariant(s) || !fitsInt32(s.size()))
    return false;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *normalizer = nfd();
  return normalizer && unorm2_isNormalized(normalizer, u(s), (int32_t)s.size(), &status) && U_SUCCESS(status);
}

std::u16string KyrUnicode_decompose(std::u16string_view s) { return normalize(nfd(), s); }

int KyrUnicode_collate(std::u16string_view a, std::u16string_view b, bool caseInsensitive) {
  thread_local Collators collators;
  UCollator *collator = caseInsensitive ? collators.caseInsensitive : collators.caseSensitive;
  // The views are pointed at these strings once folded, so they have to live until the comparison
  // is done.
  std::u16string foldedA, foldedB;
  if (hasWidthVariant(a))
    a = foldedA = foldWidth(a);
  if (hasWidthVariant(b))
    b = foldedB = foldWidth(b);
  if (!collator || !fitsInt32(a.size()) || !fitsInt32(b.size()))
    return a.compare(b);
  return (int)ucol_strcoll(collator, u(a), (int32_t)a.size(), u(b), (int32_t)b.size());
}

// Matches by the segments' decompositions but copies unmatched text from `s` itself, so its
// composition is kept. In "cafe" followed by U+0301 the segments start at 0, 1, 2 and 3. A `find`
// of U+00E9 decomposes to two units and matches the last segment; a plain "e" doesn't, because
// that segment is longer than the target.
std::u16string KyrUnicode_replaceCanonical(std::u16string_view s, std::u16string_view find,
                                           std::u16string_view replacement) {
  if (find.empty() || s.empty())
    return std::u16string(s);
  const UNormalizer2 *normalizer = nfd();
  std::u16string target = KyrUnicode_decompose(find);

  // Cut the string into normalisation segments (a character and the marks that combine with
  // it); a match covers whole segments whose decompositions add up to the target's.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size();) {
    UChar32 c;
    size_t at = i;
    U16_NEXT(s.data(), at, s.size(), c);
    if (i == 0 || !normalizer || unorm2_hasBoundaryBefore(normalizer, c))
      starts.push_back(i);
    i = at;
  }
  starts.push_back(s.size());
  std::vector<std::u16string> decomposed(starts.size() - 1);
  for (size_t k = 0; k + 1 < starts.size(); ++k)
    decomposed[k] = KyrUnicode_decompose(s.substr(starts[k], starts[k + 1] - starts[k]));

  std::u16string out;
  size_t copiedUpTo = 0;
  for (size_t k = 0; k + 1 < starts.size();) {
    size_t matched = 0, j = k;
    for (; j + 1 < starts.size(); ++j) {
      const std::u16string &piece = decomposed[j];
      if (matched + piece.size() > target.size() || target.compare(matched, piece.size(), piece) != 0)
        break;
      matched += piece.size();
      if (matched == target.size())
        break;
    }
    // On a match, `j` is the last segment covered. When a piece differed or the segments ran out
    // first, `matched` is short of the target.
    if (matched == target.size() && j + 1 < starts.size()) {
      out.append(s.substr(copiedUpTo, starts[k] - copiedUpTo));
      out.append(replacement);
      // The search goes on in `s` behind the match, so the text of the replacement is not
      // searched.
      copiedUpTo = starts[j + 1];
      k = j + 1;
    } else {
      ++k;
    }
  }
  out.append(s.substr(copiedUpTo));
  return out;
}

std::u16string KyrUnicode_changeCase(std::u16string_view s, KyrUnicodeCase to, const char *localeIdentifier) {
  if (s.empty() || !fitsInt32(s.size()))
    return std::u16string(s);
  auto map = [&](UChar *dest, int32_t capacity, UErrorCode *status) -> int32_t {
    switch (to) {
      case KyrUnicodeCase::Lower:
        return u_strToLower(dest, capacity, u(s), (int32_t)s.size(), localeIdentifier, status);
      case KyrUnicodeCase::Upper:
        return u_strToUpper(dest, capacity, u(s), (int32_t)s.size(), localeIdentifier, status);
      case KyrUnicodeCase::Title:
        return u_strToTitle(dest, capacity, u(s), (int32_t)s.size(), nullptr, localeIdentifier, status);
    }
    return 0;
  };
  std::u16string out(s.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = map(u(out), (int32_t)out.size(), &status);
  // Case mapping can lengthen a string: nine U+FB03 ligatures in upper case are 27 units ("FFI"
  // each), where the buffer has 9 + 16 = 25.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(length, u'\0');
    length = map(u(out), (int32_t)out.size(), &status);
  }
  if (U_FAILURE(status))
    return std::u16string(s);
  out.resize(length);
  return out;
}

std::vector<size_t> KyrUnicode_getSentenceStarts(std::u16string_view s, const char *localeIdentifier) {
  std::vector<size_t> starts;
  if (s.empty())
    return starts;
  starts.push_back(0);
  if (!fitsInt32(s.size()))
    return starts;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *sentences = ubrk_open(UBRK_SENTENCE, localeIdentifier, u(s), (int32_t)s.size(), &status);
  // Without a break iterator the whole string counts as one sentence.
  if (U_FAILURE(status))
    return starts;
  // The last boundary ICU reports is the end of the string, which starts no sentence: "Hi. Go."
  // gives 0 and 4, but not 7.
  for (int32_t at = ubrk_next(sentences); at != UBRK_DONE && (size_t)at < s.size(); at = ubrk_next(sentences))
    starts.push_back((size_t)at);
  ubrk_close(sentences);
  return starts;
}
