// Node class kyr.math.countWithinRange.KyrReal: a counter kept within a range.

#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"

#include "node/kyr.math/KyrCountWithinRange.h"

// Applies the shared range-limited counting step to reals. The instance data carries the count
// from one event to the next.
const char *kyr_math_countWithinRange_KyrReal__moduleDetails =
    KYR_COUNT_WITHIN_RANGE_MODULE_DETAILS("KyrReal");

KyrReal kyr_math_countWithinRange_KyrReal__nodeInstanceInit(KyrReal setCount) { return setCount; }

// The step's NaN handling matters for this type: a NaN increment on a count of 4 within 0 to 10
// leaves 4 stored and output.
void kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
    KyrReal *instanceData, KyrReal increment, bool incrementEvent, KyrReal decrement, bool decrementEvent,
    KyrReal setCount, bool setCountEvent, KyrReal minimum, KyrReal maximum, KyrWrapMode wrapMode,
    KyrReal *count) {
  *instanceData = KyrCountWithinRange::step<KyrReal>(
      *instanceData, increment, incrementEvent, decrement, decrementEvent, setCount,
      setCountEvent, minimum, maximum, wrapMode, KyrReal_wrap);
  *count = *instanceData;
}
