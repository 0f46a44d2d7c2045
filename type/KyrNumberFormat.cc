// Number formats: keys, labels, menu order, and numbers formatted in the current locale.

#include "type/KyrNumberFormat.h"

#include "common/KyrLog.h"
#include "platform/locale/KyrLocale.h"
#include "platform/locale/KyrNumberFormatter.h"
#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrNumberFormat.h"

#include <iterator>

// Names the number formats and applies them. The naming half forwards to a constant
// KyrEnumeration; KyrNumberFormat_format doesn't use that table but maps the enum to a formatter
// style, gathers the digit options, looks up the locale and has the formatter produce UTF-16,
// which becomes a KyrText. A new format therefore needs a row, a menu entry and a branch in the
// style mapping.
const char *KyrNumberFormat__moduleDetails =
    "{\"title\":\"Number Format\",\"description\":\"How to convert a number into text.\","
    "\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrText\",\"KyrList_KyrNumberFormat\",\"icuuc\",\"icui18n\"]}";

namespace {

const KyrEnumerationMember members[] = {
    {KyrNumberFormat_Decimal, "decimal", "Decimal"},
    {KyrNumberFormat_Percentage, "percentage", "Percentage"},
    {KyrNumberFormat_Currency, "currency", "Currency"},
};

const int32_t menu[] = {0, 1, 2};

// Decimal fills the fallback slots: it is the value for unrecognized JSON, and its key and label
// stand in for a number outside the rows.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrNumberFormat_Decimal, "decimal", "Decimal",
    menu, std::size(menu)};

}  // namespace

KyrNumberFormat KyrNumberFormat_makeFromJson(json_object *js) {
  return static_cast<KyrNumberFormat>(enumeration.makeFromJson(js));
}

json_object *KyrNumberFormat_getJson(KyrNumberFormat value) { return enumeration.getJson(value); }

char *KyrNumberFormat_getSummary(KyrNumberFormat value) { return enumeration.getSummary(value); }

char *KyrNumberFormat_getString(KyrNumberFormat value) { return enumeration.getString(value); }

KyrList_KyrNumberFormat KyrNumberFormat_getAllowedValues(void) {
  return enumeration.makeAllowedValues<KyrNumberFormat>(KyrListCreate_KyrNumberFormat,
                                                        KyrListAppendValue_KyrNumberFormat);
}

bool KyrNumberFormat_areEqual(KyrNumberFormat value1, KyrNumberFormat value2) { return value1 == value2; }

// Compared as unsigned, so a negative number sorts after currency, not before decimal.
bool KyrNumberFormat_isLessThan(KyrNumberFormat a, KyrNumberFormat b) { return (uint32_t)a < (uint32_t)b; }

void KyrNumberFormat_retain(KyrNumberFormat) {}

void KyrNumberFormat_release(KyrNumberFormat) {}

KyrText KyrNumberFormat_format(KyrReal value, KyrNumberFormat format, KyrInteger minimumIntegerDigits,
                               KyrInteger minimumFractionDigits, KyrInteger maximumFractionDigits,
                               KyrBoolean useGroupingSeparator) {
  // Decimal is set first and replaced just for the two other formats, so an out-of-range number
  // such as 7 still formats.
  KyrNumberFormatterStyle style = KyrNumberFormatterStyle::Decimal;
  if (format == KyrNumberFormat_Percentage)
    style = KyrNumberFormatterStyle::Percent;
  else if (format == KyrNumberFormat_Currency)
    style = KyrNumberFormatterStyle::Currency;

  KyrNumberFormatterOptions options;
  // The casts keep the lower 32 bits, so a count of 4294967298 arrives as 2.
  options.minimumIntegerDigits = (int32_t)minimumIntegerDigits;
  options.minimumFractionDigits = (int32_t)minimumFractionDigits;
  options.maximumFractionDigits = (int32_t)maximumFractionDigits;
  options.usesGroupingSeparator = useGroupingSeparator != 0;

  // Looked up on each call and held in a local string, because both the formatter and the log
  // message below read it through c_str().
  std::string locale = KyrLocale_getCurrentIdentifier("LC_NUMERIC");
  std::u16string text;
  // A failure shows up just in the log; the caller still gets a text, made from an empty string.
  if (!KyrNumberFormatter_format(value, style, options, locale.c_str(), text)) {
    KYR_LOG("Couldn't format the number %g in the locale %s.", value, locale.c_str());
    return KyrText_make("");
  }
  // The size is passed along in UTF-16 units, which is not the character count when a symbol needs
  // a surrogate pair.
  return KyrText_makeFromCFString(text.data(), text.size());
}
