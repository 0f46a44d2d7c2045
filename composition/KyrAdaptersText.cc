// Adapters of the kyr.text node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.text/kyr.text.format.number.h")
#include "node/kyr.text/kyr.text.format.number.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <string>

#include "platform/runtime/KyrHeap.h"
static void formatNumber(KyrCompositionCall &c) {
  kyr_text_format_number__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrInputData<KyrNumberFormat>(2),
                                    c.kyrInputData<KyrInteger>(3), c.kyrInputData<KyrInteger>(4),
                                    c.kyrInputData<KyrInteger>(5), c.kyrInputData<KyrBoolean>(6),
                                    c.kyrOutputData<KyrText>(7));
}
// The switch subcomposition formats its count and reads it back as a number: there the
// digits must be ASCII whatever digits the locale writes, or the value reads as 0 for ever.
static void formatNumberWithAsciiDigits(KyrCompositionCall &c) {
  formatNumber(c);
  KyrText *text = c.kyrOutputData<KyrText>(7);
  if (!*text)
    return;
  std::string ascii;
  const char *bytes = *text;
  int32_t length = int32_t(strlen(bytes)), i = 0;
  bool changed = false;
  while (i < length) {
    int32_t start = i;
    UChar32 character;
    U8_NEXT(bytes, i, length, character);
    int32_t digit = character >= 0x80 ? u_charDigitValue(character) : -1;
    if (digit >= 0 && u_charType(character) == U_DECIMAL_DIGIT_NUMBER) {
      ascii += char('0' + digit);
      changed = true;
    } else {
      ascii.append(bytes + start, size_t(i - start));
    }
  }
  if (!changed)
    return;
  KyrText written = *text;
  *text = KyrText_make(ascii.c_str());
  if (KyrHeap_getReferenceCount(written) == 0) {  // the class's fresh text, which nobody holds
    KyrText_retain(written);
    KyrText_release(written);
  }
}
#define KYR_FORMAT_NUMBER                                            \
  {"kyr_text_format_number__nodeEvent", formatNumber},              \
      {"kyr_text_format_number__nodeEventWithAsciiDigits", formatNumberWithAsciiDigits},
#else
#define KYR_FORMAT_NUMBER
#endif

KYR_ADAPTER_GROUP(KyrAdaptersText, KYR_FORMAT_NUMBER{nullptr, nullptr});
