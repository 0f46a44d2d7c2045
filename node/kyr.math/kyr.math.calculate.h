#pragma once
// Node class kyr.math.calculate: the result of a math expression for the given variables.
//
// Ports, after refresh: expression (a math expression list), values (variable names and
// their values); output result, the first expression's result (0 when the expressions
// give none, for example when they did not compile). Angles are in degrees.

#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrMathExpressionList.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_math_calculate__moduleDetails;

void kyr_math_calculate__nodeEvent(KyrMathExpressionList expression,
                                   KyrDictionary_KyrText_KyrReal values, KyrReal *result);

}  // extern "C"
