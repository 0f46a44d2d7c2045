// Number formatting on ICU's C number-format interface.

#include "platform/locale/KyrNumberFormatter.h"

#include <unicode/unum.h>

#include <algorithm>

// Opens an ICU formatter for one number, sets the digit counts and grouping on it, and writes the
// text into a stack buffer, or straight into the result when that is too small. The formatter
// lives for one call, so calls share no state.
bool KyrNumberFormatter_format(double value, KyrNumberFormatterStyle style,
                               const KyrNumberFormatterOptions &options,
                               const char *localeIdentifier, std::u16string &text) {
  UNumberFormatStyle icuStyle = UNUM_DECIMAL;
  if (style == KyrNumberFormatterStyle::Percent)
    icuStyle = UNUM_PERCENT;
  else if (style == KyrNumberFormatterStyle::Currency)
    icuStyle = UNUM_CURRENCY;

  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat *formatter = unum_open(icuStyle, nullptr, 0, localeIdentifier, nullptr, &status);
  if (U_FAILURE(status) || !formatter) {
    unum_close(formatter);
    return false;
  }
  unum_setAttribute(formatter, UNUM_MIN_INTEGER_DIGITS, std::max(0, options.minimumIntegerDigits));
  unum_setAttribute(formatter, UNUM_MIN_FRACTION_DIGITS, std::max(0, options.minimumFractionDigits));
  unum_setAttribute(formatter, UNUM_MAX_FRACTION_DIGITS, std::max(0, options.maximumFractionDigits));
  unum_setAttribute(formatter, UNUM_GROUPING_USED, options.usesGroupingSeparator);

  UChar buffer[128];
  int32_t length = unum_formatDouble(formatter, value, buffer, 128, nullptr, &status);
  // ICU still returns the full length on overflow. The status must be reset, since ICU functions
  // do nothing when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    text.assign(length, u'\0');
    unum_formatDouble(formatter, value, reinterpret_cast<UChar *>(text.data()), length, nullptr, &status);
  } else if (U_SUCCESS(status)) {
    text.assign(reinterpret_cast<const char16_t *>(buffer), length);
  }
  unum_close(formatter);
  // The retry buffer is exactly as long as the text, without room for a terminating NUL, which ICU
  // reports as a warning.
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}
