#pragma once
// A whole-numbered real as a 64-bit integer, for the rounding classes: values beyond the
// integer range give its nearer end (the infinities included), NaN gives 0.

#include "type/KyrInteger.h"
#include "type/KyrReal.h"

#include <cmath>
#include <cstdint>

inline KyrInteger KyrRealToInteger(KyrReal wholeNumber) {
  if (std::isnan(wholeNumber))
    return 0;
  // -2^63 is the smallest integer; 2^63 is the first real past the largest.
  if (wholeNumber <= -9223372036854775808.0)
    return INT64_MIN;
  if (wholeNumber >= 9223372036854775808.0)
    return INT64_MAX;
  return KyrInteger(wholeNumber);
}
