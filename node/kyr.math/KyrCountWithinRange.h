#pragma once
// The step and the module details of the range-limited counters (kyr.math.countWithinRange.KyrReal
// and .KyrInteger): one template over the count's type, so that both classes count by the same
// rules and describe themselves alike.
//
// On every event: the stored count is clamped to the bounds (greater-than tests, maximum
// first, so bounds in the wrong order leave it at minimum); then increment, decrement and
// setCount apply in that order, each only when its port received the event; then the count
// is clamped again (saturate) or wrapped into the bounds (wrap, and any other mode).

#include "type/KyrWrapMode.h"

#include <cmath>
#include <limits>
#include <type_traits>

// The module details of the class over the count's type TYPE (a string literal such as
// "KyrReal"): the classes differ in nothing else.
#define KYR_COUNT_WITHIN_RANGE_MODULE_DETAILS(TYPE)                                                    \
  R"({"title": "Count within Range", )"                                                               \
  R"("description": "Keeps a count that goes up or down by a step on each event and stays within )"  \
  R"(a range: at its ends it stops (saturate) or comes round to the other end (wrap).", )"           \
  R"("keywords": ["add", "counter", "decrement", "increment", "limit", "loop", "subtract", "sum", )" \
  R"("wrap"], "version": "1.0.2", "dependencies": [], )"                                             \
  R"("genericTypes": {"KyrGenericType1": {"defaultType": "KyrReal", )"                               \
  R"("compatibleTypes": ["KyrReal", "KyrInteger"]}}, )"                                              \
  R"("node": {"exampleCompositions": [], "isDeprecated": false}, )"                                  \
  R"("ports": {"inputs": [)"                                                                         \
  R"({"name": "increment", "type": ")" TYPE R"(", "event": true}, )"                                 \
  R"({"name": "decrement", "type": ")" TYPE R"(", "event": true}, )"                                 \
  R"({"name": "setCount", "type": ")" TYPE R"(", "event": true}, )"                                  \
  R"({"name": "minimum", "type": ")" TYPE R"("}, )"                                                  \
  R"({"name": "maximum", "type": ")" TYPE R"("}, )"                                                  \
  R"({"name": "wrapMode", "type": "KyrWrapMode", "default": "wrap"}], )"                             \
  R"("outputs": [{"name": "count", "type": ")" TYPE R"("}]}})"

namespace KyrCountWithinRange {

template <typename T>
T clamp(T count, T minimum, T maximum) {
  if (count > maximum)
    count = maximum;
  if (minimum > count)
    count = minimum;
  return count;
}

// The sum and difference of integers saturate at the type's ends instead of overflowing.
template <typename T>
T add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    T sum;
    if (__builtin_add_overflow(a, b, &sum))
      return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return sum;
  } else {
    return a + b;
  }
}

template <typename T>
T subtract(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    T difference;
    if (__builtin_sub_overflow(a, b, &difference))
      return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return difference;
  } else {
    return a - b;
  }
}

template <typename T>
bool isNan(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isnan(value);
  else
    return false;
}

// The count after one event. `wrap` is the type's wrap function.
template <typename T>
T step(T count, T increment, bool incrementEvent, T decrement, bool decrementEvent, T setCount,
       bool setCountEvent, T minimum, T maximum, KyrWrapMode wrapMode, T (*wrap)(T, T, T)) {
  count = clamp(count, minimum, maximum);
  T before = count;
  if (incrementEvent)
    count = add(count, increment);
  if (decrementEvent)
    count = subtract(count, decrement);
  if (setCountEvent)
    count = setCount;
  if (wrapMode == KyrWrapMode_Saturate)
    count = clamp(count, minimum, maximum);
  else
    count = wrap(count, minimum, maximum);
  // A NaN count would never leave again (no clamp moves it), so a step that gives NaN keeps
  // the count it had, and a count that is already NaN restarts from the minimum.
  if (isNan(count))
    count = !isNan(before) ? before : !isNan(minimum) ? minimum : T(0);
  return count;
}

}  // namespace KyrCountWithinRange
