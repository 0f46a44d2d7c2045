/*
 * Compiles one or several math expressions with muparser and evaluates them for named values or
 * for each number of a list. The two makers first check every expression alone on throwaway
 * records, which yields precise messages and the names read and assigned, and then build one final
 * record from the whole text. That record binds each name to a numbered slot. A calculation fills
 * the slots, runs the compiled expressions and pairs the results with the output names. Since the
 * slots belong to the parser and are overwritten by every calculation, calculations on the same
 * parser must not overlap.
 */
#include "library/KyrMathExpressionParser.h"

#include "common/KyrLog.h"
#include "library/KyrGradientNoiseCommon.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrInteger.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

const char *KyrMathExpressionParser__moduleDetails =
    "{\"title\":\"KyrMathExpressionParser\",\"dependencies\":[\"muparser\","
    "\"KyrGradientNoiseCommon\",\"KyrDictionary_KyrText_KyrReal\",\"KyrList_KyrInteger\","
    "\"KyrList_KyrReal\",\"KyrList_KyrText\",\"KyrText\"]}";

namespace {
// Counts the distinct names of one record, inputs and assigned outputs together, so joined
// expressions share the 64 slots.
constexpr int64_t maximumVariableCount = 64;
}

// Compiled expressions hold pointers into `variables`, and the variable factory holds a pointer to
// the record itself. A record must therefore stay at one address once it has parsed something,
// which is why it lives on the heap and is handed over by pointer.
struct KyrMathExpressionParserInternal {
  mu::Parser parser;  ///< With the standard library defined and the expression set.
  int64_t variableCount = 0;
  double variables[maximumVariableCount] = {};
  // The transparent comparison lets look-ups use a string_view, with no temporary std::string for
  // each key.
  std::map<std::string, int64_t, std::less<>> variableMap;  ///< Name to slot index.
  // Names that are bound but not listed as outputs, in the map's order rather than the order they
  // appear in the text.
  std::vector<std::string> inputVariables;                  ///< Ascending by byte value.
  std::vector<std::string> outputVariables;                 ///< One per expression.
};

// Created by `fail` and destroyed by KyrMathExpressionError_free, which also releases the message.
// The indices count from 1 and stay empty when the failure can't be tied to particular
// expressions.
struct KyrMathExpressionErrorInternal {
  KyrText message;  ///< Retained.
  std::vector<uint64_t> expressionIndices;
};

namespace {

using Record = KyrMathExpressionParserInternal;

const char *const defaultOutputName = "result";
const double piValue = 3.14159265359;  // this value, not full double precision
// Rounded conversion factors, so results at exact angles are close rather than exact: 180 degrees
// becomes 3.14159265 radians, whose sine is about 3.6e-9 and not 0.
const double radiansPerDegree = 0.0174532925;
const double degreesPerRadian = 57.2957795;

// ---- The standard library: angles in degrees ----------------------------------------------

double modulo(double a, double b) { return std::fmod(a, b); }
double deg2rad(double x) { return x * radiansPerDegree; }
double rad2deg(double x) { return x * degreesPerRadian; }
double sinDegrees(double x) { return std::sin(x * radiansPerDegree); }
double cosDegrees(double x) { return std::cos(x * radiansPerDegree); }
double tanDegrees(double x) { return std::tan(x * radiansPerDegree); }
double asinDegrees(double x) { return std::asin(x) * degreesPerRadian; }
double acosDegrees(double x) { return std::acos(x) * degreesPerRadian; }
double atanDegrees(double x) { return std::atan(x) * degreesPerRadian; }
double atan2Degrees(double y, double x) { return std::atan2(y, x) * degreesPerRadian; }
// The hyperbolic functions are converted like the circular ones, so sinh(1) is the hyperbolic sine
// of about 0.01745, and asinh scales its result back.
double sinhDegrees(double x) { return std::sinh(x * radiansPerDegree); }
double coshDegrees(double x) { return std::cosh(x * radiansPerDegree); }
double tanhDegrees(double x) { return std::tanh(x * radiansPerDegree); }
double asinhDegrees(double x) { return std::asinh(x) * degreesPerRadian; }
double acoshDegrees(double x) { return std::acosh(x) * degreesPerRadian; }
double atanhDegrees(double x) { return std::atanh(x) * degreesPerRadian; }
// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double roundHalfUp(double x) { return std::floor(x + 0.5); }
double floorOf(double x) { return std::floor(x); }
double ceilOf(double x) { return std::ceil(x); }
double truncOf(double x) { return std::trunc(x); }
// Stays non-negative for negative input because it subtracts the floor: -1.25 gives -1.25 + 2 =
// 0.75.
double fract(double x) { return x - std::floor(x); }
// The lower bound is applied first, so when the bounds are reversed `hi` wins: clamp(5, 3, 1)
// gives 1. A NaN `x` fails the first comparison and becomes `lo`.
double clamp(double x, double lo, double hi) {
  double t = lo < x ? x : lo;
  return t < hi ? t : hi;
}
// The edge itself belongs to the upper side, so step(2, 2) is 1.
double step(double edge, double x) { return x < edge ? 0 : 1; }
double smoothstep(double edge0, double edge1, double x) {
  // For edges 0 and 10, an `x` of 2.5 gives t = 0.25 and a result of 0.0625 × 2.5 = 0.15625. With
  // equal edges the division yields an infinity or NaN; the order of the comparisons below turns
  // NaN into 0, so the result is still 0 or 1 for finite input.
  double t = (x - edge0) / (edge1 - edge0);
  t = 0 < t ? t : 0;
  t = t < 1 ? t : 1;
  return t * t * (3 - 2 * t);
}
// `t` is not limited to 0 to 1, so it extrapolates: mix(10, 20, 1.5) gives 25.
double mix(double a, double b, double t) { return b * t + (1 - t) * a; }
double random(double minimum, double maximum) { return KyrReal_random(minimum, maximum); }
double perlin1d(double x) { return KyrGradientNoise_perlin_KyrReal_KyrReal(x); }
// The noise functions of two or more dimensions take float coordinates, so large inputs lose their
// fine steps; the one-dimensional ones get the double unchanged.
double perlin2d(double x, double y) {
  return KyrGradientNoise_perlin_KyrPoint2d_KyrReal({(float)x, (float)y});
}
double perlin3d(double x, double y, double z) {
  return KyrGradientNoise_perlin_KyrPoint3d_KyrReal({(float)x, (float)y, (float)z});
}
double perlin4d(double x, double y, double z, double w) {
  return KyrGradientNoise_perlin_KyrPoint4d_KyrReal({(float)x, (float)y, (float)z, (float)w});
}
double simplex1d(double x) { return KyrGradientNoise_simplex_KyrReal_KyrReal(x); }
double simplex2d(double x, double y) {
  return KyrGradientNoise_simplex_KyrPoint2d_KyrReal({(float)x, (float)y});
}
double simplex3d(double x, double y, double z) {
  return KyrGradientNoise_simplex_KyrPoint3d_KyrReal({(float)x, (float)y, (float)z});
}
double simplex4d(double x, double y, double z, double w) {
  return KyrGradientNoise_simplex_KyrPoint4d_KyrReal({(float)x, (float)y, (float)z, (float)w});
}

/// Defines the standard library on a parser; the names replace muparser's own (radian)
/// definitions. Everything but "random" may be folded at compile time.
void KyrMathExpressionParser_defineStandardLibrary(mu::Parser &parser) {
  parser.DefineConst("pi", piValue);
  parser.DefineConst("PI", piValue);
  // Binds as tightly as * and / and groups from the left, so 20 % 7 * 2 is 12. It uses fmod, whose
  // result takes the sign of the left operand: fmod(-7, 3) is -1.
  parser.DefineOprt("%", modulo, mu::prMUL_DIV, mu::oaLEFT, true);
  parser.DefineFun("deg2rad", deg2rad);
  parser.DefineFun("rad2deg", rad2deg);
  parser.DefineFun("sin", sinDegrees);
  parser.DefineFun("cos", cosDegrees);
  parser.DefineFun("tan", tanDegrees);
  parser.DefineFun("asin", asinDegrees);
  parser.DefineFun("acos", acosDegrees);
  parser.DefineFun("atan", atanDegrees);
  parser.DefineFun("atan2", atan2Degrees);
  parser.DefineFun("sinh", sinhDegrees);
  parser.DefineFun("cosh", coshDegrees);
  parser.DefineFun("tanh", tanhDegrees);
  parser.DefineFun("asinh", asinhDegrees);
  parser.DefineFun("acosh", acoshDegrees);
  parser.DefineFun("atanh", atanhDegrees);
  parser.DefineFun("round", roundHalfUp);
  parser.DefineFun("floor", floorOf);
  parser.DefineFun("ceil", ceilOf);
  parser.DefineFun("trunc", truncOf);
  parser.DefineFun("fract", fract);
  parser.DefineFun("clamp", clamp);
  parser.DefineFun("step", step);
  parser.DefineFun("smoothstep", smoothstep);
  parser.DefineFun("mix", mix);
  // The false flag keeps muparser from folding a call with constant arguments; random(0, 1) would
  // otherwise be drawn once at compile time and repeat that number in every calculation.
  parser.DefineFun("random", random, false);
  parser.DefineFun("perlin1d", perlin1d);
  parser.DefineFun("perlin2d", perlin2d);
  parser.DefineFun("perlin3d", perlin3d);
  parser.DefineFun("perlin4d", perlin4d);
  parser.DefineFun("simplex1d", simplex1d);
  parser.DefineFun("simplex2d", simplex2d);
  parser.DefineFun("simplex3d", simplex3d);
  parser.DefineFun("simplex4d", simplex4d);
}

/// The variable factory: binds each new name muparser meets to the next free slot.
double *addVariable(const char *name, void *userData) {
  // The returned address is compiled into the expression, so writing to the slot later is all it
  // takes to change the variable.
  Record *record = static_cast<Record *>(userData);
  // Checked before a slot is touched: the 65th distinct name throws, and `catching` turns that
  // into an ordinary failure.
  if (record->variableCount >= maximumVariableCount)
    throw mu::ParserError(std::string("Too many variables"));
  double *slot = &record->variables[record->variableCount];
  *slot = 0;
  // Slot numbers follow the order of first appearance, whereas the map is sorted by name, so a
  // slot is to be found through the map and not by a name's position in a list.
  record->variableMap.emplace(name, record->variableCount);
  ++record->variableCount;
  return slot;
}

/// muparser's argument separator, which also joins several expressions into one text.
const std::string &getExpressionSeparator() {
  // Asked of a parser once and then kept, so the text joined here uses the separator that muparser
  // itself will look for.
  static const std::string separator(1, mu::Parser().GetArgSep());
  return separator;
}

/// A failed step: the message and the 1-based positions of the expressions it concerns.
struct Failure {
  std::string message;
  std::vector<uint64_t> indices;
};

/// muparser's message without its position part (positions in a text the user did not type
/// as such, for example several expressions joined, would mislead).
Failure failureFromMuparser(const mu::ParserError &error) {
  std::string message = error.GetMsg();
  // Everything from the phrase onwards is dropped: a message ending in "found at position 3." ends
  // in "found". Messages without it stay whole.
  size_t cut = message.find(" at position ");
  if (cut != std::string::npos) message.erase(cut);
  return Failure{message, {}};
}

/// Runs a step that builds muparser records; whatever it throws becomes a failure.
template <typename Step>
std::optional<Failure> catching(Step &&step) {
  // An empty optional means success, so callers can write `if (auto failure = ...)`. The indices
  // are left empty here, because only the caller knows which expression it was working on.
  try {
    step();
    return std::nullopt;
  } catch (const mu::ParserError &error) {
    return failureFromMuparser(error);
  } catch (const std::exception &error) {
    return Failure{error.what(), {}};
  }
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// Names the results that have no name yet: "result" for a single one, else "result" and the
/// smallest number from 1 that no output has yet.
void nameResults(std::vector<std::string> &outputNames, int resultCount) {
  // The checking passes supply no names and want none, so an empty list is left alone.
  if (outputNames.empty()) return;
  if (resultCount == 1) {
    if (outputNames.front().empty()) outputNames.front() = defaultOutputName;
    return;
  }
  if (resultCount < 2) return;
  for (std::string &name : outputNames) {
    if (!name.empty()) continue;
    // For the names "", "result1", "" the first gap skips the taken result1 and becomes result2,
    // and the last becomes result3. Each name is stored before the next gap is looked at, so
    // generated names can't collide.
    for (int n = 1;; ++n) {
      std::string candidate = defaultOutputName + std::to_string(n);
      if (!contains(outputNames, candidate)) {
        name = candidate;
        break;
      }
    }
  }
}

/// A parser record compiled from one text. Throws muparser's errors.
std::unique_ptr<Record> buildRecord(const std::string &expression,
                                    std::vector<std::string> outputNames) {
  auto record = std::make_unique<Record>();
  // The library and the variable factory have to be in place before the text is parsed, or its
  // functions would be unknown and its variables undefined.
  KyrMathExpressionParser_defineStandardLibrary(record->parser);
  record->parser.SetVarFactory(addVariable, record.get());
  // muparser folds constant operands of && and || through a cast to int, undefined for
  // values past the int range (1e10||0); evaluated unfolded, they compare as doubles.
  if (expression.find("&&") != std::string::npos || expression.find("||") != std::string::npos)
    record->parser.EnableOptimizer(false);
  record->parser.SetExpr(expression);
  record->parser.GetUsedVar();  // parses the whole text, binding every name to a slot

  // The number of results is known only after the parse above, and the names must be complete
  // before the inputs are filtered against them.
  nameResults(outputNames, record->parser.GetNumResults());
  // Assigned names occupy slots too, so listed outputs are filtered out. A record built without
  // output names thus lists every name it binds, which the checks on partial expressions depend
  // on.
  for (const auto &[name, slot] : record->variableMap)
    if (!contains(outputNames, name)) record->inputVariables.push_back(name);
  // The map's order is already ascending by byte value.
  record->outputVariables = std::move(outputNames);
  return record;
}

/// The expression's parts between its assignment operators ("=", but not "==", "!=", "<=",
/// ">="), untrimmed.
std::vector<std::string> splitSingleExpressionOnAssignmentOperators(const std::string &expression) {
  std::vector<std::string> parts;
  // `partStart` marks the current part, while `searchFrom` can run ahead of it past comparison
  // operators. "a=b<=c" splits into "a" and "b<=c"; a text without an assignment comes back as a
  // single part, so the result is never empty.
  size_t partStart = 0, searchFrom = 0;
  for (;;) {
    size_t at = expression.find('=', searchFrom);
    if (at == std::string::npos) {
      parts.push_back(expression.substr(partStart));
      return parts;
    }
    char before = at > 0 ? expression[at - 1] : '\0';
    if (before == '!' || before == '<' || before == '>') {
      searchFrom = at + 1;
    } else if (at + 1 < expression.size() && expression[at + 1] == '=') {
      // Skips both characters of "==", as the second one would otherwise be taken for an
      // assignment.
      searchFrom = at + 2;
    } else {
      parts.push_back(expression.substr(partStart, at - partStart));
      partStart = searchFrom = at + 1;
    }
  }
}

// Runs muparser first, so its own syntax errors take precedence over the two extra rules below.
std::optional<Failure> checkSyntaxOfSingleExpression(const std::string &expression) {
  int resultCount = 0;
  if (auto failure = catching(
          [&] { resultCount = buildRecord(expression, {})->parser.GetNumResults(); }))
    return failure;
  // More than one result means a separator at the top level: "a, b" has two results, while the
  // comma within a function call adds none.
  if (resultCount > 1) return Failure{"Unexpected \"" + getExpressionSeparator() + "\"", {}};
  // Three or more parts mean a chained assignment such as "a=b=c", for which a single output name
  // would not do.
  if (splitSingleExpressionOnAssignmentOperators(expression).size() > 2)
    return Failure{"Too many \"=\" operators", {}};
  return std::nullopt;
}

std::string bothSidesMessage(const std::string &name) {
  return "Variable \"" + name + "\" can't be on both sides of the \"=\" operator";
}

/// The names an expression (already checked) reads, and the name it assigns ("" for none).
struct ExpressionVariables {
  std::vector<std::string> inputs;
  std::string output;
};

// Compiles the two sides separately, so reading and assigning can be told apart. "y = x * 2" gives
// the output y and the input x; without an assignment the only part is the right side and the
// output stays empty.
std::optional<Failure> parseVariablesFromSingleExpression(const std::string &expression,
                                                          ExpressionVariables &variables) {
  std::vector<std::string> parts = splitSingleExpressionOnAssignmentOperators(expression);
  if (auto failure = catching([&] {
        if (parts.size() > 1) {
          // muparser assigns only to variables, so the left side is a single name.
          auto left = buildRecord(parts.front(), {});
          if (!left->inputVariables.empty()) variables.output = left->inputVariables.front();
        }
        variables.inputs = buildRecord(parts.back(), {})->inputVariables;
      }))
    return failure;
  // "x = x + 1" is refused because x would have to be both a value supplied by the caller and a
  // result.
  if (!variables.output.empty() && contains(variables.inputs, variables.output))
    return Failure{bothSidesMessage(variables.output), {}};
  return std::nullopt;
}

/// Builds the final record, compiles it once (so that calculations only run bytecode) and
/// registers it with the heap.
std::optional<Failure> makeParser(const std::string &text, std::vector<std::string> outputNames,
                                  KyrMathExpressionParser &parser) {
  std::unique_ptr<Record> record;
  if (auto failure = catching([&] {
        record = buildRecord(text, std::move(outputNames));
        int resultCount = 0;
        // Evaluated with all slots still at 0, purely to get the bytecode made; the value is
        // thrown away.
        record->parser.Eval(resultCount);
      }))
    return failure;
  // Ownership leaves the unique_ptr only after every throwing step has succeeded, so a failed
  // build deletes its record and the heap sees just finished parsers.
  parser = record.release();
  KyrRegister(parser, KyrMathExpressionParser_free);
  return std::nullopt;
}

// Returns NULL so that makers can return its result directly. The error is optional, and `*error`
// is written only on failure, so a caller should set it to NULL beforehand if it means to test it.
KyrMathExpressionParser fail(Failure failure, KyrMathExpressionError *error) {
  if (error) {
    auto *made = new KyrMathExpressionErrorInternal{KyrText_make(failure.message.c_str()),
                                                    std::move(failure.indices)};
    KyrRetain(made->message);
    *error = made;
  }
  return nullptr;
}

// The set sorts the positions and drops repeats: {1, 3} and {2, 3} give {1, 2, 3}.
std::vector<uint64_t> mergedIndices(const std::vector<uint64_t> &a,
                                    const std::vector<uint64_t> &b) {
  std::set<uint64_t> merged(a.begin(), a.end());
  merged.insert(b.begin(), b.end());
  return {merged.begin(), merged.end()};
}

/// Sets every slot to 0, then the slot of each variable that a key names to the key's value.
/// Only values that exist are read: a key past the end of the value list gives 0.
void loadVariables(Record *record, KyrDictionary_KyrText_KyrReal values) {
  // Clearing first keeps values from an earlier calculation out of this one; a variable with no
  // key counts as 0.
  std::fill(std::begin(record->variables), std::end(record->variables), 0.0);
  uint64_t keyCount = KyrListGetCount_KyrText(values.keys);
  uint64_t valueCount = KyrListGetCount_KyrReal(values.values);
  const KyrText *keys = KyrListGetData_KyrText(values.keys);
  const KyrReal *reals = KyrListGetData_KyrReal(values.values);
  for (uint64_t i = 0; i < keyCount; ++i) {
    // NULL keys and names the expression does not use are passed over, and when a key occurs twice
    // the later value stands.
    if (!keys[i]) continue;
    auto found = record->variableMap.find(std::string_view(keys[i]));
    if (found != record->variableMap.end())
      record->variables[found->second] = i < valueCount ? reals[i] : 0;
  }
}

/// Runs the compiled expressions; `results` receives one value per output (NaN for every one
/// should muparser fail, which a made parser does not).
void evaluate(Record *record, std::vector<double> &results) {
  // Sized by the output names and filled with NaN beforehand, so the result has one entry per
  // output even if evaluation throws.
  results.assign(record->outputVariables.size(), std::nan(""));
  try {
    int resultCount = 0;
    // The array belongs to muparser, so the values are copied out, and no more of them than there
    // are names.
    const double *values = record->parser.Eval(resultCount);
    size_t count = std::min(results.size(), static_cast<size_t>(std::max(resultCount, 0)));
    std::copy(values, values + count, results.begin());
  } catch (const mu::ParserError &error) {
    KYR_LOG("Couldn't evaluate \"%s\": %s", record->parser.GetExpr().c_str(),
            error.GetMsg().c_str());
  }
}

// NULL means the expression never mentions the name. The look-up is case-sensitive, so x and X are
// different variables.
double *slotNamed(Record *record, const char *name) {
  auto found = record->variableMap.find(std::string_view(name));
  return found == record->variableMap.end() ? nullptr : &record->variables[found->second];
}

KyrList_KyrText makeTextList(const std::vector<std::string> &names) {
  KyrList_KyrText list = KyrListCreate_KyrText();
  for (const std::string &name : names) KyrListAppendValue_KyrText(list, KyrText_make(name.c_str()));
  return list;
}

}  // namespace

KyrMathExpressionParser KyrMathExpressionParser_makeFromSingleExpression(
    KyrText expression, KyrMathExpressionError *error) {
  // A NULL text is treated as an empty one and goes through the same syntax check.
  std::string text = expression ? expression : "";
  if (auto failure = checkSyntaxOfSingleExpression(text)) return fail(*failure, error);
  ExpressionVariables variables;
  if (auto failure = parseVariablesFromSingleExpression(text, variables))
    return fail(*failure, error);

  KyrMathExpressionParser parser = nullptr;
  // The one-element list may hold an empty name, which buildRecord fills in: "x*2" gets the output
  // "result", while "y=x*2" keeps y.
  if (auto failure = makeParser(text, {variables.output}, parser)) return fail(*failure, error);
  return parser;
}

KyrMathExpressionParser KyrMathExpressionParser_makeFromMultipleExpressions(
    KyrList_KyrText expressions, KyrMathExpressionError *error) {
  std::vector<std::string> texts;
  uint64_t count = KyrListGetCount_KyrText(expressions);
  const KyrText *data = KyrListGetData_KyrText(expressions);
  for (uint64_t i = 0; i < count; ++i) texts.emplace_back(data[i] ? data[i] : "");

  // Each expression on its own.
  for (uint64_t i = 0; i < texts.size(); ++i) {
    // Each text must yield exactly one result before the texts are joined. A stray separator in
    // one of them would add a result and shift all later values onto the wrong names.
    if (auto failure = checkSyntaxOfSingleExpression(texts[i])) {
      failure->indices.push_back(i + 1);
      return fail(*failure, error);
    }
  }

  // Their variables, and no output assigned twice.
  std::map<std::string, std::vector<uint64_t>> inputOccurrences, outputOccurrences;
  std::vector<std::string> outputNames;
  for (uint64_t i = 0; i < texts.size(); ++i) {
    ExpressionVariables variables;
    if (auto failure = parseVariablesFromSingleExpression(texts[i], variables)) {
      failure->indices.push_back(i + 1);
      return fail(*failure, error);
    }
    for (const std::string &name : variables.inputs) inputOccurrences[name].push_back(i + 1);
    // Recorded before the duplicate test, so the failure lists the current expression as well as
    // the earlier one: "a=x" and "a=y" report 1 and 2. Unnamed results gather under the empty
    // name, which is not a conflict.
    outputOccurrences[variables.output].push_back(i + 1);
    if (!variables.output.empty() && contains(outputNames, variables.output))
      return fail(Failure{"Variable \"" + variables.output +
                              "\" can't be on the left side of the \"=\" operator in multiple "
                              "expressions",
                          outputOccurrences[variables.output]},
                  error);
    outputNames.push_back(variables.output);
  }

  // No output of one expression read by another.
  std::set<std::string> names;
  // Going through a sorted set of all names makes the reported conflict the first by byte value,
  // whatever the order of the expressions.
  for (const auto &[name, indices] : inputOccurrences) names.insert(name);
  for (const auto &[name, indices] : outputOccurrences) names.insert(name);
  for (const std::string &name : names) {
    auto input = inputOccurrences.find(name), output = outputOccurrences.find(name);
    // A conflict needs the name on both sides: for "a=x" and "b=a*2", a is assigned in 1 and read
    // in 2, so both positions are reported. The empty name only marks results without an
    // assignment.
    if (name.empty() || input == inputOccurrences.end() || output == outputOccurrences.end())
      continue;
    return fail(Failure{bothSidesMessage(name), mergedIndices(input->second, output->second)},
                error);
  }

  // The joined text yields its results in list order, which is what matches them to `outputNames`.
  // Failures from here on carry no positions, as when the expressions together use too many names.
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i)
    joined += (i ? getExpressionSeparator() : std::string()) + texts[i];
  KyrMathExpressionParser parser = nullptr;
  if (auto failure = makeParser(joined, std::move(outputNames), parser))
    return fail(*failure, error);
  return parser;
}

// A NULL parser gives an empty list rather than NULL, as does the output version below.
KyrList_KyrText KyrMathExpressionParser_getInputVariables(KyrMathExpressionParser parser) {
  return makeTextList(parser ? parser->inputVariables : std::vector<std::string>());
}

KyrList_KyrText KyrMathExpressionParser_getOutputVariables(KyrMathExpressionParser parser) {
  return makeTextList(parser ? parser->outputVariables : std::vector<std::string>());
}

KyrDictionary_KyrText_KyrReal KyrMathExpressionParser_calculate(
    KyrMathExpressionParser parser, KyrDictionary_KyrText_KyrReal values) {
  if (!parser) return KyrDictionaryCreate_KyrText_KyrReal();
  loadVariables(parser, values);
  std::vector<double> results;
  evaluate(parser, results);

  // Keys and values line up by position, because `evaluate` sizes its results from the same output
  // list.
  KyrList_KyrText keys = makeTextList(parser->outputVariables);
  KyrList_KyrReal reals = KyrListCreateWithValueArray_KyrReal(results.data(), results.size());
  return KyrDictionaryCreateWithLists_KyrText_KyrReal(keys, reals);
}

// Evaluates once per item with x set to the item and i to its position from 1: "x*i" over 10 and
// 20 gives 10 and 40. Only the first output is collected, even if the parser has several.
KyrList_KyrReal KyrMathExpressionParser_calculateList(KyrMathExpressionParser parser,
                                                      KyrList_KyrReal list,
                                                      KyrDictionary_KyrText_KyrReal values) {
  if (!parser || !list) return nullptr;
  // Loaded once, so the other variables hold the same value for every item. The item and index
  // slots are written afterwards and override keys of those names.
  loadVariables(parser, values);
  double *itemSlots[] = {slotNamed(parser, "x"), slotNamed(parser, "X")};
  double *indexSlots[] = {slotNamed(parser, "i"), slotNamed(parser, "I")};

  uint64_t count = KyrListGetCount_KyrReal(list);
  const KyrReal *items = KyrListGetData_KyrReal(list);
  // Gathered first: a list made with a count refuses counts past its growth limit, which a
  // list the caller already holds may exceed.
  std::vector<KyrReal> calculated(count);
  std::vector<double> results;
  for (uint64_t k = 0; k < count; ++k) {
    for (double *slot : itemSlots)
      if (slot) *slot = items[k];
    for (double *slot : indexSlots)
      if (slot) *slot = static_cast<double>(k + 1);
    evaluate(parser, results);
    calculated[k] = results.empty() ? std::nan("") : results.front();
  }
  return KyrListCreateWithValueArray_KyrReal(calculated.data(), count);
}

// The destructor callback given to KyrRegister in makeParser; it takes a void pointer to fit that
// use and restores the type so that the record's members are destroyed.
void KyrMathExpressionParser_free(void *parser) {
  delete static_cast<KyrMathExpressionParserInternal *>(parser);
}

// The text still belongs to the error, so a caller that needs it after KyrMathExpressionError_free
// has to retain it first.
KyrText KyrMathExpressionError_getMessage(KyrMathExpressionError error) {
  return error ? error->message : nullptr;
}

// Builds a new list on each call; it is empty for a NULL error and for failures without positions.
KyrList_KyrInteger KyrMathExpressionError_getExpressionIndices(KyrMathExpressionError error) {
  KyrList_KyrInteger list = KyrListCreate_KyrInteger();
  if (error)
    for (uint64_t index : error->expressionIndices)
      KyrListAppendValue_KyrInteger(list, static_cast<KyrInteger>(index));
  return list;
}

// Errors come from plain `new` and are not registered with the heap as parsers are, so this call
// is what ends them. The message is released first, while the record that points to it still
// exists.
void KyrMathExpressionError_free(KyrMathExpressionError error) {
  if (!error) return;
  KyrRelease(error->message);
  delete error;
}
