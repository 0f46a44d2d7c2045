// Adapters of the kyr.layer node classes. Their instance data is a layer id, a plain value
// in the node's 8-byte instance-data cell.

#include "composition/KyrCompositionAdapters.h"

#include <cstring>

#if __has_include("node/kyr.layer/kyr.layer.make.text2.h")
#include "node/kyr.layer/kyr.layer.make.text2.h"
static void makeText2Init(KyrCompositionCall &c) {
  uint64_t id = kyr_layer_make_text2__nodeInstanceInit();
  memcpy(&c.result, &id, sizeof(id));
}
static void makeText2(KyrCompositionCall &c) {
  kyr_layer_make_text2__nodeInstanceEvent(reinterpret_cast<uint64_t *>(c.instanceData), c.data<KyrText>(1),
                                          c.data<KyrFont>(2), c.data<KyrAnchor>(3), c.data<KyrPoint2d>(4),
                                          c.data<KyrReal>(5), c.data<KyrReal>(6), c.data<KyrReal>(7),
                                          c.output<KyrLayer>(8));
}
#define KYR_MAKE_TEXT2                                                \
  {"kyr_layer_make_text2__nodeInstanceInit", makeText2Init}, \
      {"kyr_layer_make_text2__nodeInstanceEvent", makeText2},
#else
#define KYR_MAKE_TEXT2
#endif

#if __has_include("node/kyr.layer/kyr.layer.combine.h")
#include "node/kyr.layer/kyr.layer.combine.h"
static void combineInit(KyrCompositionCall &c) {
  uint64_t id = kyr_layer_combine__nodeInstanceInit();
  memcpy(&c.result, &id, sizeof(id));
}
static void combine(KyrCompositionCall &c) {
  kyr_layer_combine__nodeInstanceEvent(reinterpret_cast<uint64_t *>(c.instanceData), c.data<KyrTransform2d>(1),
                                       c.data<KyrList_KyrLayer>(2), c.output<KyrLayer>(3));
}
#define KYR_COMBINE                                           \
  {"kyr_layer_combine__nodeInstanceInit", combineInit}, \
      {"kyr_layer_combine__nodeInstanceEvent", combine},
#else
#define KYR_COMBINE
#endif

KYR_ADAPTER_GROUP(KyrAdaptersLayer, KYR_MAKE_TEXT2 KYR_COMBINE{nullptr, nullptr});
