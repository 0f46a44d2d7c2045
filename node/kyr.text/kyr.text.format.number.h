#pragma once
// Node class kyr.text.format.number: a number as text in the user's locale, as a decimal, a
// percentage or an amount of money.
//
// Ports, after refresh: value, format, minimumIntegerDigits, minimumDecimalPlaces,
// decimalPlaces (the most decimals shown), showThousandSeparator; output text.

#include "type/KyrBoolean.h"
#include "type/KyrInteger.h"
#include "type/KyrNumberFormat.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_text_format_number__moduleDetails;

void kyr_text_format_number__nodeEvent(KyrReal value, KyrNumberFormat format,
                                       KyrInteger minimumIntegerDigits,
                                       KyrInteger minimumDecimalPlaces, KyrInteger decimalPlaces,
                                       KyrBoolean showThousandSeparator, KyrText *text);

}  // extern "C"
