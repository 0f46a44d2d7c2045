// Integers: JSON forms, comparisons, list statistics, wrapping and random numbers.

#include "type/KyrInteger.h"

#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrInteger.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Converts 64-bit integers to and from JSON, computes list statistics, wraps values into a range
// and draws random numbers. Doubles and text pass through saturate, which turns infinities into
// the two extreme integers, and KyrInteger_getJson writes those extremes back as infinities, so
// they survive a round trip. Sums and spans that can exceed the signed 64-bit range use 128-bit or
// unsigned arithmetic. Both random paths redraw values that would favour some results: one uses
// the system generator, the other a state the caller owns.
const char *KyrInteger__moduleDetails =
    "{\"title\":\"Integer\",\"description\":\"A signed 64-bit integer.\","
    "\"keywords\":[\"number\",\"signed\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrInteger\"]}";

namespace {

/// A real truncated toward zero into the 64-bit range (beyond it the end of the range, NaN 0).
KyrInteger saturate(long double value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value))
    return 0;
  if (value <= (long double)INT64_MIN)
    return INT64_MIN;
  if (value >= (long double)INT64_MAX)  // 2^63: the first value past the range
    return INT64_MAX;
  return (KyrInteger)value;
}

/// A uniform draw below `bound` from the cryptographic generator, without modulo bias; a
/// bound of 0 stands for 2^64, the whole 64-bit range.
uint64_t uniformBelow(uint64_t bound) {
  uint64_t r;
  if (bound == 0) {
    arc4random_buf(&r, sizeof r);
    return r;
  }
  if (bound < 2)
    return 0;
  // Negating the unsigned bound gives 2^64 - bound, which has the same remainder as 2^64. For a
  // bound of 10 the threshold is 6: draws 0 to 5 are repeated, and the 2^64 - 6 values left divide
  // evenly among the ten remainders.
  uint64_t threshold = (uint64_t)(-bound) % bound;  // 2^64 mod bound
  do
    arc4random_buf(&r, sizeof r);
  while (r < threshold);
  return r % bound;
}

}  // namespace

KyrInteger KyrInteger_makeFromJson(json_object *js) {
  switch (json_object_get_type(js)) {
    case json_type_null:
      return 0;
    case json_type_int:
      return json_object_get_int64(js);
    case json_type_double:
      return saturate(json_object_get_double(js));
    default: {
      // Strings, booleans, arrays and objects end here: "12.9" gives 12, while true has no leading
      // number and gives 0. The text belongs to js and must not be freed.
      const char *text = json_object_get_string(js);
      return text ? saturate(strtold(text, nullptr)) : 0;
    }
  }
}

json_object *KyrInteger_getJson(KyrInteger value) {
  if (value == INT64_MIN)
    return json_object_new_double(-INFINITY);
  if (value == INT64_MAX)
    return json_object_new_double(INFINITY);
  return json_object_new_int64(value);
}

char *KyrInteger_getSummary(KyrInteger value) { return KyrInteger_getString(value); }

char *KyrInteger_getString(KyrInteger value) { return KyrJsonText_take(KyrInteger_getJson(value)); }

bool KyrInteger_areEqual(KyrInteger value1, KyrInteger value2) { return value1 == value2; }

bool KyrInteger_isLessThan(KyrInteger a, KyrInteger b) { return a < b; }

bool KyrInteger_isWithinRange(KyrInteger value, KyrInteger minimum, KyrInteger maximum) {
  return minimum <= value && value <= maximum;
}

static KyrInteger extremum(KyrList_KyrInteger list, uint64_t *position, bool largest) {
  uint64_t count = KyrListGetCount_KyrInteger(list);
  const KyrInteger *values = KyrListGetData_KyrInteger(list);
  KyrInteger best = 0;
  uint64_t bestPosition = 0;
  // A bestPosition of 0 means nothing has been taken yet, so the first element always wins. The
  // strict comparison keeps the earliest of equals: the largest of 4, 9, 9 is 9 at position 2.
  for (uint64_t i = 0; i < count; ++i)
    if (!bestPosition || (largest ? values[i] > best : values[i] < best)) {
      best = values[i];
      bestPosition = i + 1;
    }
  if (position)
    *position = bestPosition;
  return best;
}

KyrInteger KyrInteger_minList(KyrList_KyrInteger list, uint64_t *position) { return extremum(list, position, false); }

KyrInteger KyrInteger_maxList(KyrList_KyrInteger list, uint64_t *position) { return extremum(list, position, true); }

KyrInteger KyrInteger_average(KyrList_KyrInteger list) {
  uint64_t count = KyrListGetCount_KyrInteger(list);
  if (!count)
    return 0;
  const KyrInteger *values = KyrListGetData_KyrInteger(list);
  __int128 sum = 0;
  for (uint64_t i = 0; i < count; ++i)
    sum += values[i];
  return (KyrInteger)(sum / (__int128)count);
}

bool KyrInteger_areEqualListWithinTolerance(KyrList_KyrInteger list, KyrInteger tolerance) {
  if (KyrListGetCount_KyrInteger(list) < 2)
    return true;
  KyrInteger smallest = KyrInteger_minList(list, nullptr), largest = KyrInteger_maxList(list, nullptr);
  // Widening before the subtraction matters: INT64_MAX minus INT64_MIN doesn't fit in 64 bits.
  return (__int128)largest - smallest <= tolerance;
}

KyrInteger KyrInteger_wrap(KyrInteger value, KyrInteger a, KyrInteger b) {
  // 128-bit arithmetic: the span of the whole 64-bit range is 2^64.
  __int128 minimum = a < b ? a : b, maximum = a < b ? b : a;
  __int128 span = maximum - minimum + 1;
  if (value > maximum)
    return (KyrInteger)(minimum + (value - maximum - 1) % span);
  // The remainder is zero or negative here, so it counts back from the maximum. In the range 1 to
  // 10, 0 becomes 10 and -1 becomes 9; on the other side 12 becomes 1 + 1 = 2.
  if (value < minimum)
    return (KyrInteger)(maximum + (value - minimum + 1) % span);
  return value;
}

KyrInteger KyrInteger_random(KyrInteger a, KyrInteger b) {
  if (a == b)
    return a;
  KyrInteger minimum = a < b ? a : b, maximum = a < b ? b : a;
  uint64_t span = (uint64_t)maximum - (uint64_t)minimum + 1;  // 0 for the whole range
  // The unsigned sum wraps modulo 2^64, which brings negative minimums out right: for -3 to 2 the
  // span is 6, and a draw of 5 gives 2.
  return (KyrInteger)((uint64_t)minimum + uniformBelow(span));
}

void KyrInteger_setRandomState(unsigned short state[3], KyrInteger seed) {
  // Bits 48 to 63 are dropped, so seeds that differ only there start the same sequence.
  state[0] = (unsigned short)(seed & 0xFFFF);
  state[1] = (unsigned short)((seed >> 16) & 0xFFFF);
  state[2] = (unsigned short)((seed >> 32) & 0xFFFF);
}

KyrInteger KyrInteger_randomWithState(unsigned short state[3], KyrInteger minimum, KyrInteger maximum) {
  __int128 difference = (__int128)maximum - minimum;
  if (maximum < INT32_MIN || maximum > INT32_MAX || difference > INT32_MAX || -difference > INT32_MAX)
    return 0;
  if (minimum == maximum)
    return minimum;
  KyrInteger low = minimum < maximum ? minimum : maximum;
  KyrInteger span = (minimum < maximum ? maximum : minimum) - low + 1;
  // The largest multiple of span within 2^31. For a span of 10 it is 2147483640, so the top eight
  // values are redrawn along with the negative half of jrand48's output. Each redraw advances the
  // state.
  KyrInteger limit = (2147483648ll / span) * span;
  long r;
  do
    r = jrand48(state);
  while (r < 0 || r >= limit);
  return low + r % span;
}

KyrInteger KyrInteger_makeFromHexByte(char byte) {
  static const int8_t values[256] = {
      // '0'-'9' at 0x30, 'A'-'F' at 0x41, 'a'-'f' at 0x61; everything else 0
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0,
      0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  };
  // Where char is signed, bytes from 0x80 up would index before the table without this cast.
  return values[(unsigned char)byte];
}

void KyrInteger_retain(KyrInteger) {}

void KyrInteger_release(KyrInteger) {}
