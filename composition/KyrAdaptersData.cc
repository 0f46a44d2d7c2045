// Adapters of the kyr.data node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.data/kyr.data.share.KyrReal.h")
#include "node/kyr.data/kyr.data.share.KyrReal.h"
// These adapters serve nodes without an instance: each reads port 1, lets the node function write
// through the pointer for port 2, and touches neither c.result nor c.instanceData. One event entry
// per node is therefore enough.
static void shareReal(KyrCompositionCall &c) {
  kyr_data_share_KyrReal__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrOutputData<KyrReal>(2));
}
#define KYR_SHARE_REAL {"kyr_data_share_KyrReal__nodeEvent", shareReal},
#else
#define KYR_SHARE_REAL
#endif

#if __has_include("node/kyr.data/kyr.data.share.KyrPoint2d.h")
#include "node/kyr.data/kyr.data.share.KyrPoint2d.h"
static void sharePoint2d(KyrCompositionCall &c) {
  kyr_data_share_KyrPoint2d__nodeEvent(c.kyrInputData<KyrPoint2d>(1), c.kyrOutputData<KyrPoint2d>(2));
}
#define KYR_SHARE_POINT2D {"kyr_data_share_KyrPoint2d__nodeEvent", sharePoint2d},
#else
#define KYR_SHARE_POINT2D
#endif

#if __has_include("node/kyr.data/kyr.data.summarize.KyrReal.h")
#include "node/kyr.data/kyr.data.summarize.KyrReal.h"
static void summarizeReal(KyrCompositionCall &c) {
  // Input and output types differ here: a real goes in and a text comes out, so the two template
  // arguments must not be made alike.
  kyr_data_summarize_KyrReal__nodeEvent(c.kyrInputData<KyrReal>(1), c.kyrOutputData<KyrText>(2));
}
#define KYR_SUMMARIZE_REAL {"kyr_data_summarize_KyrReal__nodeEvent", summarizeReal},
#else
#define KYR_SUMMARIZE_REAL
#endif

// Each macro brings its own trailing comma, so the three stand side by side without separators.
KYR_ADAPTER_GROUP(KyrAdaptersData, KYR_SHARE_REAL KYR_SHARE_POINT2D KYR_SUMMARIZE_REAL{nullptr, nullptr});
