// Node class kyr.math.calculate: the result of a math expression.

#include "node/kyr.math/kyr.math.calculate.h"

#include "type/list/KyrList_KyrText.h"

// Evaluates a list of math expressions with the given variable values and passes on one number.
// The node event receives a dictionary of results from KyrMathExpressionList_calculate, reads the
// value stored under its first key, and then gives the dictionary up.
const char *kyr_math_calculate__moduleDetails = R"json({
  "title": "Calculate",
  "description": "Calculates a math expression, such as \"A * B\", with the values given for its variables. Trigonometric functions take and give degrees.",
  "keywords": ["arithmetic", "equation", "expression", "formula", "function", "math", "operation"],
  "version": "1.0.0",
  "dependencies": ["KyrMathExpressionParser"],
  "node": {"exampleCompositions": [], "isDeprecated": false},
  "ports": {
    "inputs": [
      {"name": "expression", "type": "KyrMathExpressionList"},
      {"name": "values", "type": "KyrDictionary_KyrText_KyrReal"}
    ],
    "outputs": [{"name": "result", "type": "KyrReal"}]
  }
})json";

void kyr_math_calculate__nodeEvent(KyrMathExpressionList expression,
                                   KyrDictionary_KyrText_KyrReal values, KyrReal *result) {
  KyrDictionary_KyrText_KyrReal results = KyrMathExpressionList_calculate(expression, values);
  // Later expressions are calculated too; only the first one's result is passed on.
  *result = KyrListGetCount_KyrText(results.keys) > 0
                ? KyrDictionaryGetValueForKey_KyrText_KyrReal(
                      results, KyrListGetValue_KyrText(results.keys, 1))
                : 0;
  // The pair of retain and release lets go of a dictionary that nothing else holds. It has to
  // follow the lookup above, which still reads the keys and values of results.
  KyrDictionary_KyrText_KyrReal_retain(results);
  KyrDictionary_KyrText_KyrReal_release(results);
}
