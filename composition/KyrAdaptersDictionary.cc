// Adapters of the kyr.dictionary node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.dictionary/kyr.dictionary.make.KyrText.KyrReal.h")
#include "node/kyr.dictionary/kyr.dictionary.make.KyrText.KyrReal.h"
// Builds a dictionary on port 3 from the texts on port 1 and the reals on port 2. Both lists go on
// unchanged, so pairing them is left to the node function.
static void makeTextReal(KyrCompositionCall &c) {
  kyr_dictionary_make_KyrText_KyrReal__nodeEvent(c.kyrInputData<KyrList_KyrText>(1), c.kyrInputData<KyrList_KyrReal>(2),
                                                 c.kyrOutputData<KyrDictionary_KyrText_KyrReal>(3));
}
#define KYR_MAKE_TEXT_REAL {"kyr_dictionary_make_KyrText_KyrReal__nodeEvent", makeTextReal},
#else
#define KYR_MAKE_TEXT_REAL
#endif

// Without the node's header only the null pair remains.
KYR_ADAPTER_GROUP(KyrAdaptersDictionary, KYR_MAKE_TEXT_REAL{nullptr, nullptr});
