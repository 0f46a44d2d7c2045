// Adapters of the kyr.type conversion node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.type/kyr.type.integer.real.h")
#include "node/kyr.type/kyr.type.integer.real.h"
// Carries integer and text values to real numbers by reading input port 1 and letting the
// conversion class write straight into output port 2; the group at the end gathers the name and
// adapter pairs, each compiled in only if its class's header exists.
static void integerReal(KyrCompositionCall &c) {
  kyr_type_integer_real__nodeEvent(c.kyrInputData<KyrInteger>(1), c.kyrOutputData<KyrReal>(2));
}
#define KYR_INTEGER_REAL {"kyr_type_integer_real__nodeEvent", integerReal},
#else
#define KYR_INTEGER_REAL
#endif

#if __has_include("node/kyr.type/kyr.type.text.real.h")
#include "node/kyr.type/kyr.type.text.real.h"
static void textReal(KyrCompositionCall &c) {
  kyr_type_text_real__nodeEvent(c.kyrInputData<KyrText>(1), c.kyrOutputData<KyrReal>(2));
}
#define KYR_TEXT_REAL {"kyr_type_text_real__nodeEvent", textReal},
#else
#define KYR_TEXT_REAL
#endif

KYR_ADAPTER_GROUP(KyrAdaptersType, KYR_INTEGER_REAL KYR_TEXT_REAL{nullptr, nullptr});
