// The shift-key subcomposition with its real key-button class, on the private X server: keys
// injected by XTest with and without Shift, Control, Option and Command reach the graph, and
// only Shift with the key fires Increment, only the bare key Decrement.

#include "tests/composition/KyrCompositionTestHost.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"
#include "tests/composition/KyrKeyMarker.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/window/KyrWindowSystem.h"
#include "type/KyrKey.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <initializer_list>
#include <string>

using KyrCompositionTestHost::Host;

namespace {

// The counts are running totals over one started instance, so each row checks what its own key
// added: Shift+V takes 0, 0 to 1, 0, and Control+V must leave 1, 1 as the bare V left it. A wrong
// fire in one row therefore shows in the later rows too.
TEST(KeyShiftNoshiftKeys, ShiftAndTheKeyIncrementTheBareKeyDecrementsOtherModifiersNeither) {
  KyrRuntimeTestGraph::Watchdog watchdog{"the shift-key instance on the X server", 100};
  ASSERT_TRUE(KyrWindowSystem_init());
  void *owner = calloc(1, 16);
  // The owner is put under reference counting with free as its destructor; the retain keeps it
  // until the release at the end, after the window made with it is destroyed.
  KyrRegisterF(owner, free, __FILE__, __LINE__, __func__, "owner");
  KyrRetain(owner);
  KyrPlatformWindow window = kyrtest::makeFocusedWindow({100, 100, 300, 200}, owner);
  ASSERT_NE(window, nullptr);

  Host host(kyr_composition_key_shift_noshift::description, 1, {"\"V\""});
  json_object *js = json_tokener_parse("\"V\"");
  KyrKey key = KyrKey_makeFromJson(js);
  json_object_put(js);
  host.init(0, [&](KyrCompositionState *s) { return key_shift_noshift__nodeInstanceInit(s, key); });
  host.call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStart(s, nullptr, key); });
  const struct {
    const char *keys;
    std::initializer_list<unsigned int> modifiers;
    int increments, decrements;
  } cases[] = {
      {"Shift+V", {KEY_LEFTSHIFT}, 1, 0},
      {"V", {}, 1, 1},
      {"Control+V", {KEY_LEFTCTRL}, 1, 1},
      {"Option+V", {KEY_LEFTALT}, 1, 1},
      {"Command+V", {KEY_LEFTMETA}, 1, 1},
      {"Shift+Control+V", {KEY_LEFTSHIFT, KEY_LEFTCTRL}, 2, 1},
      {"W", {}, 2, 1},
  };
  for (const auto &c : cases) {
    kyrtest::tapKey(c.keys == std::string("W") ? KEY_W : KEY_V, c.modifiers);
    // The order matters: the marker shows that the tapped key has reached the listeners, and
    // whatever they set off in the runtime is then waited for. Waiting for the workers first could
    // find them idle while the key was still on its way from the X server.
    kyrtest::settleKeys();
    KyrRuntimeScheduling_waitForWorkers(host.runtime());
    EXPECT_EQ(host.firedCount(0, 0), c.increments) << c.keys;
    EXPECT_EQ(host.firedCount(0, 1), c.decrements) << c.keys;
  }
  host.call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStop(s, nullptr); });
  host.fini(0, [&](KyrCompositionState *s, void *cell) { key_shift_noshift__nodeInstanceFini(s, cell); });
  KyrPlatformWindow_destroy(window);
  KyrRelease(owner);
}

}  // namespace
