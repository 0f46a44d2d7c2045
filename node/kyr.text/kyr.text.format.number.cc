// Node class kyr.text.format.number: a number as text in the user's locale.

#include "node/kyr.text/kyr.text.format.number.h"

// Turns a number into text by handing the node's inputs to KyrNumberFormat_format, which does the
// formatting. The JSON beside it describes the ports and names decimal as the default format.
const char *kyr_text_format_number__moduleDetails = R"json({
  "title": "Format Number",
  "description": "Writes a number as text in the conventions of the user's locale: as a decimal, a percentage or an amount of money, with at least the given number of digits before the decimal point and between the least and the most decimals given.",
  "keywords": ["convert", "currency", "decimal", "digits", "locale", "money", "percent", "string", "text"],
  "version": "1.1.0",
  "dependencies": ["KyrNumberFormat"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "value", "type": "KyrReal"},
      {"name": "format", "type": "KyrNumberFormat", "default": "decimal"},
      {"name": "minimumIntegerDigits", "type": "KyrInteger"},
      {"name": "minimumDecimalPlaces", "type": "KyrInteger"},
      {"name": "decimalPlaces", "type": "KyrInteger"},
      {"name": "showThousandSeparator", "type": "KyrBoolean"}
    ],
    "outputs": [{"name": "text", "type": "KyrText"}]
  }
})json";

// The digit counts go through as given: nothing here clamps them or compares the minimum decimals
// with decimalPlaces. All three have the same type, so a swapped pair would still compile; keep
// their order in step with the ports and the call. The separator flag is reduced to 1 or 0.
void kyr_text_format_number__nodeEvent(KyrReal value, KyrNumberFormat format,
                                       KyrInteger minimumIntegerDigits,
                                       KyrInteger minimumDecimalPlaces, KyrInteger decimalPlaces,
                                       KyrBoolean showThousandSeparator, KyrText *text) {
  *text = KyrNumberFormat_format(value, format, minimumIntegerDigits, minimumDecimalPlaces,
                                 decimalPlaces, showThousandSeparator ? 1 : 0);
}
