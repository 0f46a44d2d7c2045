#pragma once
// KyrMathExpressionList: one or more math expressions as texts, kept beside the parser compiled
// from them, so that the expressions compile once (when the value is made) and then evaluate on
// every calculation. A plain structure with two counted members: retain and release act on
// both; making a value retains neither.
//
// JSON: {"expressions": ["a = b + 1"]}; written with "inputVariables" and "outputVariables"
// as well when the expressions compile (those two are ignored when read).

#include "library/KyrMathExpressionParser.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrList.h"

struct json_object;

typedef struct KyrMathExpressionList {
  KyrList_KyrText expressions;     ///< Never NULL in a made value; possibly empty.
  KyrMathExpressionParser parser;  ///< NULL when there are no expressions or they don't compile.
} KyrMathExpressionList;

extern const char *KyrMathExpressionList__moduleDetails;

/// Takes the list as the expressions (not copied) and compiles them; an empty list gives no
/// parser, and a NULL list a new empty list and no parser. Expressions that fail to compile are kept, with no
/// parser and no error reported.
KyrMathExpressionList KyrMathExpressionList_make(KyrList_KyrText expressions);
KyrMathExpressionList KyrMathExpressionList_makeFromJson(struct json_object *js);
struct json_object *KyrMathExpressionList_getJson(KyrMathExpressionList value);
/// The summary of the expression list ("Empty list" when there are none).
char *KyrMathExpressionList_getSummary(KyrMathExpressionList value);
char *KyrMathExpressionList_getString(KyrMathExpressionList value);
/// The output variables and their results for the given inputs (see
/// KyrMathExpressionParser_calculate); without a parser a new empty dictionary. Not retained
/// for the caller. One value is calculated by one thread at a time.
KyrDictionary_KyrText_KyrReal KyrMathExpressionList_calculate(KyrMathExpressionList value,
                                                              KyrDictionary_KyrText_KyrReal values);
void KyrMathExpressionList_retain(KyrMathExpressionList value);
void KyrMathExpressionList_release(KyrMathExpressionList value);
