// Node class kyr.math.countWithinRange.KyrInteger: a counter kept within a range.

#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"

#include "node/kyr.math/KyrCountWithinRange.h"

// Applies the shared range-limited counting step to integers. The instance data holds the count,
// and each event replaces it with what KyrCountWithinRange::step returns.
const char *kyr_math_countWithinRange_KyrInteger__moduleDetails =
    KYR_COUNT_WITHIN_RANGE_MODULE_DETAILS("KyrInteger");

KyrInteger kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(KyrInteger setCount) { return setCount; }

// KyrInteger_wrap is used in every mode but saturate. The output is copied from the stored count,
// so both agree after each event.
void kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
    KyrInteger *instanceData, KyrInteger increment, bool incrementEvent, KyrInteger decrement, bool decrementEvent,
    KyrInteger setCount, bool setCountEvent, KyrInteger minimum, KyrInteger maximum, KyrWrapMode wrapMode,
    KyrInteger *count) {
  *instanceData = KyrCountWithinRange::step<KyrInteger>(
      *instanceData, increment, incrementEvent, decrement, decrementEvent, setCount,
      setCountEvent, minimum, maximum, wrapMode, KyrInteger_wrap);
  *count = *instanceData;
}
