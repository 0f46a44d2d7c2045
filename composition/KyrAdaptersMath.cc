// Adapters of the kyr.math node classes. A count kept as instance data is a plain value in
// the node's 8-byte instance-data cell.

#include "composition/KyrCompositionAdapters.h"

#include <cstring>

#if __has_include("node/kyr.math/kyr.math.calculate.h")
#include "node/kyr.math/kyr.math.calculate.h"
static void calculate(KyrCompositionCall &c) {
  kyr_math_calculate__nodeEvent(c.data<KyrMathExpressionList>(1), c.data<KyrDictionary_KyrText_KyrReal>(2),
                                c.output<KyrReal>(3));
}
#define KYR_CALCULATE {"kyr_math_calculate__nodeEvent", calculate},
#else
#define KYR_CALCULATE
#endif

#if __has_include("node/kyr.math/kyr.math.round.h")
#include "node/kyr.math/kyr.math.round.h"
static void round(KyrCompositionCall &c) { kyr_math_round__nodeEvent(c.data<KyrReal>(1), c.output<KyrInteger>(2)); }
#define KYR_ROUND {"kyr_math_round__nodeEvent", round},
#else
#define KYR_ROUND
#endif

#if __has_include("node/kyr.math/kyr.math.countWithinRange.KyrReal.h")
#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"
static void countWithinRangeRealInit(KyrCompositionCall &c) {
  KyrReal count = kyr_math_countWithinRange_KyrReal__nodeInstanceInit(c.data<KyrReal>(3));
  memcpy(&c.result, &count, sizeof(count));
}
static void countWithinRangeReal(KyrCompositionCall &c) {
  kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
      reinterpret_cast<KyrReal *>(c.instanceData), c.data<KyrReal>(1), c.event(1), c.data<KyrReal>(2), c.event(2),
      c.data<KyrReal>(3), c.event(3), c.data<KyrReal>(4), c.data<KyrReal>(5), c.data<KyrWrapMode>(6),
      c.output<KyrReal>(7));
}
#define KYR_COUNT_WITHIN_RANGE_REAL                                                     \
  {"kyr_math_countWithinRange_KyrReal__nodeInstanceInit", countWithinRangeRealInit}, \
      {"kyr_math_countWithinRange_KyrReal__nodeInstanceEvent", countWithinRangeReal},
#else
#define KYR_COUNT_WITHIN_RANGE_REAL
#endif

#if __has_include("node/kyr.math/kyr.math.countWithinRange.KyrInteger.h")
#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"
static void countWithinRangeIntegerInit(KyrCompositionCall &c) {
  KyrInteger count = kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(c.data<KyrInteger>(3));
  memcpy(&c.result, &count, sizeof(count));
}
static void countWithinRangeInteger(KyrCompositionCall &c) {
  kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
      reinterpret_cast<KyrInteger *>(c.instanceData), c.data<KyrInteger>(1), c.event(1), c.data<KyrInteger>(2),
      c.event(2), c.data<KyrInteger>(3), c.event(3), c.data<KyrInteger>(4), c.data<KyrInteger>(5),
      c.data<KyrWrapMode>(6), c.output<KyrInteger>(7));
}
#define KYR_COUNT_WITHIN_RANGE_INTEGER                                                        \
  {"kyr_math_countWithinRange_KyrInteger__nodeInstanceInit", countWithinRangeIntegerInit}, \
      {"kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent", countWithinRangeInteger},
#else
#define KYR_COUNT_WITHIN_RANGE_INTEGER
#endif

KYR_ADAPTER_GROUP(KyrAdaptersMath,
                  KYR_CALCULATE KYR_ROUND KYR_COUNT_WITHIN_RANGE_REAL KYR_COUNT_WITHIN_RANGE_INTEGER{nullptr, nullptr});
