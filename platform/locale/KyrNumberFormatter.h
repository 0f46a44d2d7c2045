#pragma once
// Numbers as text in a locale's conventions (ICU number formats). Any thread.

#include <cstdint>
#include <string>

enum class KyrNumberFormatterStyle { Decimal, Percent, Currency };

struct KyrNumberFormatterOptions {
  int32_t minimumIntegerDigits = 1;
  int32_t minimumFractionDigits = 0;
  int32_t maximumFractionDigits = 3;
  bool usesGroupingSeparator = true;
};

/// `value` formatted in the style of the locale (an identifier such as "de_DE"): a decimal
/// number, a percentage (the value times 100 with the locale's percent sign) or an amount in
/// the locale's currency. The digit counts are applied in the order given (so a maximum below
/// the minimum lowers the minimum); negative counts count as 0. False when the locale's
/// formats can't be had.
bool KyrNumberFormatter_format(double value, KyrNumberFormatterStyle style,
                               const KyrNumberFormatterOptions &options,
                               const char *localeIdentifier, std::u16string &text);
