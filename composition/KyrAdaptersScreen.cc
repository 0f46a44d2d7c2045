// Adapters of the kyr.screen node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.screen/kyr.screen.get.h")
#include "node/kyr.screen/kyr.screen.get.h"
// Ports: 1 screen; 2 name, 3 topLeft, 4 width, 5 height, 6 dpiHorizontal, 7 dpiVertical.
static void get(KyrCompositionCall &c) {
  kyr_screen_get__nodeEvent(c.kyrInputData<KyrScreen>(1), c.kyrOutputData<KyrText>(2), c.kyrOutputData<KyrPoint2d>(3),
                            c.kyrOutputData<KyrInteger>(4), c.kyrOutputData<KyrInteger>(5),
                            c.kyrOutputData<KyrInteger>(6), c.kyrOutputData<KyrInteger>(7));
}
#define KYR_SCREEN_GET {"kyr_screen_get__nodeEvent", get},
#else
#define KYR_SCREEN_GET
#endif

KYR_ADAPTER_GROUP(KyrAdaptersScreen, KYR_SCREEN_GET{nullptr, nullptr});
