// Adapters of the kyr.logic node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.logic/kyr.logic.areAnyTrue.h")
#include "node/kyr.logic/kyr.logic.areAnyTrue.h"
// Keeps no state between calls: the list of booleans comes in at port 1, the single answer goes
// out at port 2, and one nodeEvent entry is enough.
static void areAnyTrue(KyrCompositionCall &c) {
  kyr_logic_areAnyTrue__nodeEvent(c.kyrInputData<KyrList_KyrBoolean>(1), c.kyrOutputData<KyrBoolean>(2));
}
#define KYR_ARE_ANY_TRUE {"kyr_logic_areAnyTrue__nodeEvent", areAnyTrue},
#else
#define KYR_ARE_ANY_TRUE
#endif

KYR_ADAPTER_GROUP(KyrAdaptersLogic, KYR_ARE_ANY_TRUE{nullptr, nullptr});
