// Reals: JSON forms, comparisons within 0.00001, list statistics, wrapping and random numbers.

#include "type/KyrReal.h"

#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrReal.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>

// Reads and writes reals as JSON and text, compares them, reduces lists of them, and wraps, blends
// and draws them. NaN and the infinities are ordinary inputs here, so most functions settle them
// before doing arithmetic or rely on how comparisons treat them. The list minimum, maximum and
// tolerance test share one search, and both random functions map an integer draw onto the bounds.
const char *KyrReal__moduleDetails =
    "{\"title\":\"Real\",\"description\":\"A floating-point number.\","
    "\"keywords\":[\"double\",\"float\",\"number\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrInteger\",\"KyrList_KyrReal\"]}";

KyrReal KyrReal_makeFromJson(json_object *js) {
  switch (json_object_get_type(js)) {
    case json_type_null:
      return 0;
    case json_type_double:
    case json_type_int:
      return json_object_get_double(js);
    // Strings, booleans, arrays and objects arrive here as text; atof gives 0 where it finds no
    // number, so true reads as 0.
    default: {
      const char *text = json_object_get_string(js);
      return text ? atof(text) : 0;
    }
  }
}

json_object *KyrReal_getJson(KyrReal value) {
  // JSON has no literal for these values; makeFromJson turns the texts back through atof.
  if (std::isnan(value))
    return json_object_new_string("nan");
  if (std::isinf(value))
    return json_object_new_string(value < 0 ? "-inf" : "inf");
  return json_object_new_double(value);
}

char *KyrReal_getSummary(KyrReal value) { return KyrText_format("%.11g", value); }

char *KyrReal_getString(KyrReal value) { return KyrJsonText_take(KyrReal_getJson(value)); }

bool KyrReal_areEqual(KyrReal value1, KyrReal value2) {
  if (std::isnan(value1) || std::isnan(value2))
    return false;
  // Handled before the subtraction, because infinity minus infinity is NaN and would make equal
  // infinities differ.
  if (std::isinf(value1) || std::isinf(value2))
    return value1 == value2;
  return std::fabs(value1 - value2) <= 0.00001;
}

bool KyrReal_isLessThan(KyrReal a, KyrReal b) { return a < b; }

bool KyrReal_isWithinRange(KyrReal value, KyrReal minimum, KyrReal maximum) {
  return minimum <= value && value <= maximum;
}

static KyrReal extremum(KyrList_KyrReal list, uint64_t *position, bool largest) {
  uint64_t count = KyrListGetCount_KyrReal(list);
  const KyrReal *values = KyrListGetData_KyrReal(list);
  KyrReal best = 0;
  uint64_t bestPosition = 0;
  bool anyNumber = false;
  for (uint64_t i = 0; i < count; ++i) {
    if (std::isnan(values[i]))
      continue;
    // A bestPosition of 0 means nothing is chosen yet, so the first number is taken whatever its
    // size. The strict comparison keeps the earlier of equal elements: {3, NaN, 1, 1} has its
    // minimum 1 at position 3.
    if (!bestPosition || (largest ? values[i] > best : values[i] < best)) {
      best = values[i];
      bestPosition = i + 1;
    }
    anyNumber = true;
  }
  if (position)
    *position = bestPosition;
  // A list of nothing but NaN has no smallest element: NaN, at no position.
  return count && !anyNumber ? NAN : best;
}

KyrReal KyrReal_minList(KyrList_KyrReal list, uint64_t *position) { return extremum(list, position, false); }

KyrReal KyrReal_maxList(KyrList_KyrReal list, uint64_t *position) { return extremum(list, position, true); }

KyrReal KyrReal_average(KyrList_KyrReal list) {
  uint64_t count = KyrListGetCount_KyrReal(list);
  if (!count)
    return 0;
  const KyrReal *values = KyrListGetData_KyrReal(list);
  KyrReal sum = 0;
  for (uint64_t i = 0; i < count; ++i)
    sum += values[i];
  return sum / (KyrReal)count;
}

bool KyrReal_areEqualListWithinTolerance(KyrList_KyrReal list, KyrReal tolerance) {
  if (KyrListGetCount_KyrReal(list) < 2)
    return true;
  // Both searches skip NaN, so {1, NaN} has a spread of 0.
  return KyrReal_maxList(list, nullptr) - KyrReal_minList(list, nullptr) <= tolerance;
}

KyrReal KyrReal_lerp(KyrReal a, KyrReal b, float t) {
  return a * double(1.0f - t) + b * double(t);
}

KyrReal KyrReal_wrap(KyrReal value, KyrReal minimum, KyrReal maximum) {
  // Bounds in either order give the same range.
  if (maximum < minimum) {
    KyrReal swap = minimum;
    minimum = maximum;
    maximum = swap;
  }
  KyrReal span = maximum - minimum;
  // Without this, fmod by a zero span would give NaN.
  if (span == 0)
    return minimum;
  // fmod keeps the sign of its first operand, hence the correction below. In [-180, 180), 190
  // gives 370 mod 360 = 10 and so -170; -190 gives -10, corrected to 350, and so 170.
  KyrReal d = std::fmod(value - minimum, span);
  if (d < 0)
    d = span + d;
  KyrReal result = minimum + d;
  // A tiny negative remainder can round up to the span itself: that place is the minimum.
  if (result >= maximum)
    result = minimum;
  // Turns a negative zero into a plain 0.
  return result == 0 ? 0.0 : result;
}

KyrReal KyrReal_random(KyrReal minimum, KyrReal maximum) {
  KyrInteger r = KyrInteger_random(0, 2147483647);
  // A draw of 0 gives `minimum`, and 2147483647 gives `maximum`.
  return minimum + (maximum - minimum) * ((KyrReal)r / 2147483647.0);
}

KyrReal KyrReal_randomWithState(unsigned short state[3], KyrReal minimum, KyrReal maximum) {
  KyrInteger r = KyrInteger_randomWithState(state, 0, 2147483647);
  return minimum + (maximum - minimum) * ((KyrReal)r / 2147483647.0);
}

KyrReal KyrReal_retain(KyrReal value) { return value; }

KyrReal KyrReal_release(KyrReal value) { return value; }
