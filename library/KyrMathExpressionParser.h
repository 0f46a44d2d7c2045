#pragma once
// Math expressions: one or several texts such as "A * B" or "x = y + 1", compiled once into a
// parser object with named input and output variables, then evaluated any number of times
// with input values given as a dictionary from variable names to reals.
//
// Built on muparser, plus a fixed standard library in which angles are degrees ("sin(90)" is
// 1), "%" as fmod, "pi", gradient noise and "random"; muparser's own functions and operators
// (log, sqrt, min, max, sum, ?:, comparisons, ...) stay available.
//
// Variables: each distinct name an expression uses is bound to one of 64 slots. An expression
// "<name> = <expression>" outputs <name>; one without "=" outputs "result" (several such:
// "result1", "result2", ... skipping names already taken). Every other name is an input.
// Several expressions are checked together: an output may not be the output of two
// expressions, nor an input of any.
//
// Ownership: a parser is registered with the heap when made (count 0); holders retain and
// release it. An error object belongs to the caller, who frees it with
// KyrMathExpressionError_free. No exception leaves this module.
//
// A calculation writes the parser's variable slots: one parser must not be evaluated on two
// threads at once. Making parsers may happen on any thread.

#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrList.h"
#include "type/KyrText.h"

typedef struct KyrMathExpressionParserInternal *KyrMathExpressionParser;
typedef struct KyrMathExpressionErrorInternal *KyrMathExpressionError;

extern const char *KyrMathExpressionParser__moduleDetails;

/// The parser of one expression, or NULL with `*error` set (the caller sets it to NULL first).
KyrMathExpressionParser KyrMathExpressionParser_makeFromSingleExpression(
    KyrText expression, KyrMathExpressionError *error);
/// The parser of several expressions, evaluated together; or NULL with `*error` set, naming the
/// 1-based positions of the expressions at fault (the caller sets it to NULL first).
KyrMathExpressionParser KyrMathExpressionParser_makeFromMultipleExpressions(
    KyrList_KyrText expressions, KyrMathExpressionError *error);

/// A new list (not retained) of the input variable names, ascending by byte value.
KyrList_KyrText KyrMathExpressionParser_getInputVariables(KyrMathExpressionParser parser);
/// A new list (not retained) of the output variable names, one per expression, in order.
KyrList_KyrText KyrMathExpressionParser_getOutputVariables(KyrMathExpressionParser parser);

/// Sets every variable to 0, then each variable named by a key of `values` to that key's value
/// (the value at the key's position; a key without one gives 0), evaluates, and returns a new
/// dictionary (not retained) from each output name to its result. A NULL parser gives an
/// empty dictionary.
KyrDictionary_KyrText_KyrReal KyrMathExpressionParser_calculate(
    KyrMathExpressionParser parser, KyrDictionary_KyrText_KyrReal values);
/// Evaluates once per list item k (1-based), with the variables set from `values` and then "x"
/// and "X" set to the item and "i" and "I" to k; returns a new list (not retained) of the first
/// result of each. A NULL parser or list gives NULL.
KyrList_KyrReal KyrMathExpressionParser_calculateList(KyrMathExpressionParser parser,
                                                      KyrList_KyrReal list,
                                                      KyrDictionary_KyrText_KyrReal values);

/// The heap's destroy function for parsers (NULL allowed); holders release instead.
void KyrMathExpressionParser_free(void *parser);

/// The error's message, valid while the error lives.
KyrText KyrMathExpressionError_getMessage(KyrMathExpressionError error);
/// A new list (not retained) of the 1-based positions of the expressions the message concerns;
/// empty when it concerns no particular one.
KyrList_KyrInteger KyrMathExpressionError_getExpressionIndices(KyrMathExpressionError error);
/// Frees an error; NULL does nothing.
void KyrMathExpressionError_free(KyrMathExpressionError error);
