// Adapters of the kyr.math node classes. A count kept as instance data is a plain value in
// the node's 8-byte instance-data cell.

#include "composition/KyrCompositionAdapters.h"

#include <cstring>

#if __has_include("node/kyr.math/kyr.math.calculate.h")
#include "node/kyr.math/kyr.math.calculate.h"
// Ports: 1 the expressions, 2 the values as a dictionary from text to real; 3 the result, a single
// real. The node has no instance data.
static void calculate(KyrCompositionCall &c) {
  kyr_math_calculate__nodeEvent(c.kyrInputData<KyrMathExpressionList>(1),
                                c.kyrInputData<KyrDictionary_KyrText_KyrReal>(2), c.kyrOutputData<KyrReal>(3));
}
#define KYR_CALCULATE {"kyr_math_calculate__nodeEvent", calculate},
#else
#define KYR_CALCULATE
#endif

#if __has_include("node/kyr.math/kyr.math.round.h")
#include "node/kyr.math/kyr.math.round.h"
// Shares its name with the C library's round. The different parameter makes it an overload, and
// the table entry below picks this one by the function type it expects.
static void round(KyrCompositionCall &c) {
  kyr_math_round__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrOutputData<KyrInteger>(2));
}
#define KYR_ROUND {"kyr_math_round__nodeEvent", round},
#else
#define KYR_ROUND
#endif

#if __has_include("node/kyr.math/kyr.math.countWithinRange.KyrReal.h")
#include "node/kyr.math/kyr.math.countWithinRange.KyrReal.h"
// The count starts from port 3's value at the time of the init, not from zero.
static void countWithinRangeRealInit(KyrCompositionCall &c) {
  KyrReal count = kyr_math_countWithinRange_KyrReal__nodeInstanceInit(c.kyrInputData<KyrReal>(3));
  // Copies the bits of the real into the pointer-sized result. A cast from a floating-point value
  // to a pointer isn't allowed in C++, and going through an integer would lose the fraction: 2.5
  // would become 2.
  memcpy(&c.result, &count, sizeof(count));
}
// The cell's address is passed as a KyrReal pointer, so the count can be changed in place. Ports 1
// to 3 each come with their event, since a value that stands unchanged doesn't tell whether it has
// fired again; ports 4 to 6 come as values alone.
static void countWithinRangeReal(KyrCompositionCall &c) {
  kyr_math_countWithinRange_KyrReal__nodeInstanceEvent(
      reinterpret_cast<KyrReal *>(c.instanceData), c.kyrInputData<KyrReal>(1), c.kyrInputEvent(1),
      c.kyrInputData<KyrReal>(2), c.kyrInputEvent(2), c.kyrInputData<KyrReal>(3), c.kyrInputEvent(3),
      c.kyrInputData<KyrReal>(4), c.kyrInputData<KyrReal>(5), c.kyrInputData<KyrWrapMode>(6),
      c.kyrOutputData<KyrReal>(7));
}
#define KYR_COUNT_WITHIN_RANGE_REAL                                                     \
  {"kyr_math_countWithinRange_KyrReal__nodeInstanceInit", countWithinRangeRealInit}, \
      {"kyr_math_countWithinRange_KyrReal__nodeInstanceEvent", countWithinRangeReal},
#else
#define KYR_COUNT_WITHIN_RANGE_REAL
#endif

#if __has_include("node/kyr.math/kyr.math.countWithinRange.KyrInteger.h")
#include "node/kyr.math/kyr.math.countWithinRange.KyrInteger.h"
// Follows the real version step by step, with KyrInteger in the cell. Init and event have to agree
// on that type, or the event would read the count's bits as another kind of number.
static void countWithinRangeIntegerInit(KyrCompositionCall &c) {
  KyrInteger count = kyr_math_countWithinRange_KyrInteger__nodeInstanceInit(c.kyrInputData<KyrInteger>(3));
  memcpy(&c.result, &count, sizeof(count));
}
static void countWithinRangeInteger(KyrCompositionCall &c) {
  kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent(
      reinterpret_cast<KyrInteger *>(c.instanceData), c.kyrInputData<KyrInteger>(1), c.kyrInputEvent(1),
      c.kyrInputData<KyrInteger>(2), c.kyrInputEvent(2), c.kyrInputData<KyrInteger>(3), c.kyrInputEvent(3),
      c.kyrInputData<KyrInteger>(4), c.kyrInputData<KyrInteger>(5), c.kyrInputData<KyrWrapMode>(6),
      c.kyrOutputData<KyrInteger>(7));
}
#define KYR_COUNT_WITHIN_RANGE_INTEGER                                                        \
  {"kyr_math_countWithinRange_KyrInteger__nodeInstanceInit", countWithinRangeIntegerInit}, \
      {"kyr_math_countWithinRange_KyrInteger__nodeInstanceEvent", countWithinRangeInteger},
#else
#define KYR_COUNT_WITHIN_RANGE_INTEGER
#endif

// The real and the integer counter have separate entries, told apart by the type in their names,
// so either can be there without the other.
KYR_ADAPTER_GROUP(KyrAdaptersMath,
                  KYR_CALCULATE KYR_ROUND KYR_COUNT_WITHIN_RANGE_REAL KYR_COUNT_WITHIN_RANGE_INTEGER{nullptr, nullptr});
