// Adapters of the kyr.window node classes: each appends one property to a copy of the
// window description it is given.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.window/kyr.window.nodes.h")
#include "node/kyr.window/kyr.window.nodes.h"
// Port 1 is always windowDescription; the output comes after the class's own inputs.
static void level(KyrCompositionCall &c) {
  // Neither retains nor releases anything: callNode copies the old output value before the call,
  // then retains the new one and releases the old.
  kyr_window_level__nodeEvent(c.kyrInputData<KyrWindowDescription>(1), c.kyrInputData<KyrInteger>(2),
                              c.kyrOutputData<KyrWindowDescription>(3));
}
static void aspectRatio2(KyrCompositionCall &c) {
  kyr_window_aspectRatio2__nodeEvent(c.kyrInputData<KyrWindowDescription>(1), c.kyrInputData<KyrReal>(2),
                                     c.kyrInputData<KyrReal>(3), c.kyrOutputData<KyrWindowDescription>(4));
}
static void size2(KyrCompositionCall &c) {
  // Three inputs of its own take ports 2 to 4, so the output is port 5; a wrong index here would
  // read or write another port's slot.
  kyr_window_size2__nodeEvent(c.kyrInputData<KyrWindowDescription>(1), c.kyrInputData<KyrInteger>(2),
                              c.kyrInputData<KyrInteger>(3), c.kyrInputData<KyrCoordinateUnit>(4),
                              c.kyrOutputData<KyrWindowDescription>(5));
}
static void position2(KyrCompositionCall &c) {
  kyr_window_position2__nodeEvent(c.kyrInputData<KyrWindowDescription>(1), c.kyrInputData<KyrPoint2d>(2),
                                  c.kyrInputData<KyrCoordinateUnit>(3), c.kyrOutputData<KyrWindowDescription>(4));
}
static void fullscreen2(KyrCompositionCall &c) {
  kyr_window_fullscreen2__nodeEvent(c.kyrInputData<KyrWindowDescription>(1), c.kyrInputData<KyrBoolean>(2),
                                    c.kyrInputData<KyrScreen>(3), c.kyrOutputData<KyrWindowDescription>(4));
}
// Each string is the key under which adapterFor looks the function up, so it must equal the
// class's entry name exactly; otherwise the slot stays NULL and callNode logs that there is no
// adapter. The trailing comma lets the closing entry follow directly.
#define KYR_WINDOW_SETTINGS                                       \
  {"kyr_window_level__nodeEvent", level},                         \
      {"kyr_window_aspectRatio2__nodeEvent", aspectRatio2},       \
      {"kyr_window_size2__nodeEvent", size2},                     \
      {"kyr_window_position2__nodeEvent", position2},             \
      {"kyr_window_fullscreen2__nodeEvent", fullscreen2},
#else
#define KYR_WINDOW_SETTINGS
#endif

// The null entry keeps the array from being empty when the header is absent; the Registry
// constructor skips it because its entryPoint is NULL.
KYR_ADAPTER_GROUP(KyrAdaptersWindow, KYR_WINDOW_SETTINGS{nullptr, nullptr});
