#pragma once
// How a number becomes text: a plain decimal, a percentage or an amount of money, in the
// conventions of the user's locale. A value of the enumeration family (JSON form: the key,
// summary: the label); a plain value: retain and release do nothing.

#include "type/KyrBoolean.h"
#include "type/KyrInteger.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrNumberFormat_struct;
typedef struct KyrList_KyrNumberFormat_struct *KyrList_KyrNumberFormat;

enum KyrNumberFormat : int32_t {
  KyrNumberFormat_Decimal = 0,     ///< "decimal"
  KyrNumberFormat_Percentage = 1,  ///< "percentage"
  KyrNumberFormat_Currency = 2,    ///< "currency"
};

extern const char *KyrNumberFormat__moduleDetails;

KyrNumberFormat KyrNumberFormat_makeFromJson(struct json_object *js);
struct json_object *KyrNumberFormat_getJson(KyrNumberFormat value);
char *KyrNumberFormat_getSummary(KyrNumberFormat value);
char *KyrNumberFormat_getString(KyrNumberFormat value);
/// A new list of decimal, percentage, currency.
KyrList_KyrNumberFormat KyrNumberFormat_getAllowedValues(void);
bool KyrNumberFormat_areEqual(KyrNumberFormat value1, KyrNumberFormat value2);
bool KyrNumberFormat_isLessThan(KyrNumberFormat a, KyrNumberFormat b);
void KyrNumberFormat_retain(KyrNumberFormat value);
void KyrNumberFormat_release(KyrNumberFormat value);

/// A new text of the value in the user's current locale (LC_ALL, LC_NUMERIC, LANG) and the
/// format's style (decimal for any number outside the enumeration): a percentage is the value
/// times 100 with the locale's percent sign, a currency amount has the locale's currency
/// symbol. The digit counts are taken as 32-bit numbers (their lower 32 bits); negative
/// counts count as 0, and a maximum below the minimum lowers the minimum.
KyrText KyrNumberFormat_format(KyrReal value, KyrNumberFormat format, KyrInteger minimumIntegerDigits,
                               KyrInteger minimumFractionDigits, KyrInteger maximumFractionDigits,
                               KyrBoolean useGroupingSeparator);
