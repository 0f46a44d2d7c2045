// A list of math expressions with the parser compiled from them.

#include "type/KyrMathExpressionList.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrText.h"

#include <json-c/json.h>

// Pairs a list of expression texts with the parser compiled from them, and leaves calculation to
// that parser. Reading JSON and making a value directly both go through
// KyrMathExpressionList_make, where a null parser becomes the only sign that nothing can be
// calculated. The JSON writer and the calculation test that pointer before they use it.
const char *KyrMathExpressionList__moduleDetails =
    "{\"title\":\"Math Expression List\",\"description\":\"A list of mathematical expressions "
    "that can be used for calculations.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrDictionary_KyrText_KyrReal\",\"KyrMathExpressionParser\"]}";

KyrMathExpressionList KyrMathExpressionList_make(KyrList_KyrText expressions) {
  // An empty list stays the member itself: one put in its place would leave the given list,
  // which may be fresh, to nobody.
  if (!expressions) return KyrMathExpressionList{KyrListCreate_KyrText(), nullptr};
  if (KyrListGetCount_KyrText(expressions) == 0) return KyrMathExpressionList{expressions, nullptr};
  KyrMathExpressionError error = nullptr;
  KyrMathExpressionParser parser =
      KyrMathExpressionParser_makeFromMultipleExpressions(expressions, &error);
  // Freed unread: callers learn of a failed compilation only from the null parser.
  KyrMathExpressionError_free(error);
  return KyrMathExpressionList{expressions, parser};
}

// If js is no object or lacks the key, the pointer stays null, and the text list's own reader
// decides what that yields.
KyrMathExpressionList KyrMathExpressionList_makeFromJson(json_object *js) {
  json_object *expressions = nullptr;
  if (json_object_get_type(js) == json_type_object)
    json_object_object_get_ex(js, "expressions", &expressions);
  return KyrMathExpressionList_make(KyrList_KyrText_makeFromJson(expressions));
}

namespace {
// Adds a fresh text list of the parser's variables as a member, then disposes of the list.
void addVariables(json_object *js, const char *key, KyrList_KyrText variables) {
  // The fresh list has no owner yet. Retaining it first gives the release below a count to drop,
  // once the JSON has been built.
  KyrList_KyrText_retain(variables);
  json_object_object_add(js, key, KyrList_KyrText_getJson(variables));
  KyrList_KyrText_release(variables);
}
}  // namespace

json_object *KyrMathExpressionList_getJson(KyrMathExpressionList value) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "expressions", KyrList_KyrText_getJson(value.expressions));
  if (value.parser) {
    addVariables(js, "inputVariables", KyrMathExpressionParser_getInputVariables(value.parser));
    addVariables(js, "outputVariables", KyrMathExpressionParser_getOutputVariables(value.parser));
  }
  return js;
}

char *KyrMathExpressionList_getSummary(KyrMathExpressionList value) {
  return KyrList_KyrText_getSummary(value.expressions);
}

char *KyrMathExpressionList_getString(KyrMathExpressionList value) {
  return KyrJsonText_take(KyrMathExpressionList_getJson(value));
}

KyrDictionary_KyrText_KyrReal KyrMathExpressionList_calculate(
    KyrMathExpressionList value, KyrDictionary_KyrText_KyrReal values) {
  if (!value.parser) return KyrDictionaryCreate_KyrText_KyrReal();
  return KyrMathExpressionParser_calculate(value.parser, values);
}

// The structure itself is passed by value and has no count; ownership lies in its two members, so
// each retain needs a matching release.
void KyrMathExpressionList_retain(KyrMathExpressionList value) {
  KyrRetain(value.expressions);
  KyrRetain(value.parser);
}

void KyrMathExpressionList_release(KyrMathExpressionList value) {
  KyrRelease(value.expressions);
  KyrRelease(value.parser);
}
