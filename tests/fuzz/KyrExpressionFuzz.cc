// Math expressions as the Calculate nodes take them: one expression per line, compiled
// together, then evaluated with a few variables set and over a short list.

#include "library/KyrMathExpressionParser.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <cstdint>
#include <string>

// Splits the input at newlines, compiles the resulting list in one call, and stops early if no
// parser comes back. Otherwise the same parser and the same dictionary of x and y serve a single
// calculation and then one over a list of three numbers. Each counted object is retained before
// use and released once its last use is over, so the parser and the dictionary go last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  std::string input(reinterpret_cast<const char *>(data), size);
  KyrList_KyrText expressions = KyrListCreate_KyrText();
  KyrList_KyrText_retain(expressions);
  size_t start = 0;
  // With <=, empty input still gives one empty expression, and "a\n" gives "a" and then "".
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    KyrListAppendValue_KyrText(expressions, KyrText_make(input.substr(start, end - start).c_str()));
    start = end + 1;
  }
  KyrMathExpressionError error = nullptr;
  KyrMathExpressionParser parser = KyrMathExpressionParser_makeFromMultipleExpressions(expressions, &error);
  KyrList_KyrText_release(expressions);
  // The list is already released on both paths, so only the error remains to be freed here.
  if (!parser) {
    KyrMathExpressionError_free(error);
    return 0;
  }
  KyrRetain(parser);
  KyrDictionary_KyrText_KyrReal values = KyrDictionaryCreate_KyrText_KyrReal();
  KyrDictionary_KyrText_KyrReal_retain(values);
  KyrDictionarySetKeyValue_KyrText_KyrReal(values, KyrText_make("x"), 1e10);
  KyrDictionarySetKeyValue_KyrText_KyrReal(values, KyrText_make("y"), -0.5);
  KyrDictionary_KyrText_KyrReal results = KyrMathExpressionParser_calculate(parser, values);
  KyrDictionary_KyrText_KyrReal_retain(results);
  KyrDictionary_KyrText_KyrReal_release(results);
  KyrList_KyrReal list = KyrListCreate_KyrReal();
  KyrList_KyrReal_retain(list);
  for (double x : {0.0, 1.0, -3.5})
    KyrListAppendValue_KyrReal(list, x);
  KyrList_KyrReal computed = KyrMathExpressionParser_calculateList(parser, list, values);
  KyrList_KyrReal_retain(computed);
  KyrList_KyrReal_release(computed);
  KyrList_KyrReal_release(list);
  KyrDictionary_KyrText_KyrReal_release(values);
  KyrRelease(parser);
  return 0;
}
