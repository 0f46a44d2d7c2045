// The shift-key subcomposition key_shift_noshift, hosted as a parent holds it, with a fake
// keyboard in place of the key-button class: the fake keeps what each listener was started
// with and answers a key with the modifiers held by the rule the class itself applies. Real
// keys through the real class: KyrKeyShiftNoshiftKeysTest, and in the whole player
// KyrTopLevelKeyShiftTest.

#include "tests/composition/KyrCompositionTestHost.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "composition/KyrCompositionAdapters.h"
#include "platform/runtime/KyrLog.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/window/KyrInputEvent.h"
#include "type/KyrKey.h"
#include "type/KyrModifierKey.h"
#include "tests/KyrTestLogCapture.h"

#include <json-c/json.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using KyrCompositionTestHost::Host;
using KyrCompositionTestHost::portValue;

namespace {

struct Listener {
  std::string key, modifier;
  KyrModifierKey modifierKey = KyrModifierKey_Any;
  void (*pressed)() = nullptr;
  void (*released)() = nullptr;
  bool listening = false;
  int starts = 0;
};

std::mutex listenersMutex;
std::map<void *, Listener> listeners;  // by instance (the heap object in the node's cell)

void record(KyrCompositionCall &c, bool start) {
  std::lock_guard<std::mutex> lock(listenersMutex);
  Listener &listener = listeners[*c.instanceData];
  char *key = KyrKey_getString(c.kyrInputData<KyrKey>(2));
  char *modifier = KyrModifierKey_getString(c.kyrInputData<KyrModifierKey>(3));
  bool changed = listener.key != key || listener.modifier != modifier;
  listener.key = key;
  listener.modifier = modifier;
  listener.modifierKey = c.kyrInputData<KyrModifierKey>(3);
  free(key);
  free(modifier);
  listener.pressed = reinterpret_cast<void (*)()>(c.trigger(5));
  listener.released = reinterpret_cast<void (*)()>(c.trigger(6));
  if (start || changed) {
    listener.listening = true;
    ++listener.starts;
  }
}

void fakeInit(KyrCompositionCall &c) {
  void *instance = calloc(1, 8);
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "fakeKeyboard");
  c.result = instance;
}
void fakeStart(KyrCompositionCall &c) { record(c, true); }
void fakeUpdate(KyrCompositionCall &c) {
  bool listening;
  {
    std::lock_guard<std::mutex> lock(listenersMutex);
    listening = listeners.count(*c.instanceData) && listeners[*c.instanceData].listening;
  }
  if (listening)
    record(c, false);
}
void fakeStop(KyrCompositionCall &c) {
  std::lock_guard<std::mutex> lock(listenersMutex);
  listeners[*c.instanceData].listening = false;
}
void fakeNothing(KyrCompositionCall &) {}

/// A key going down or up with the modifiers held: what the class reports, by the modifier
/// rule it applies to the event's flags.
void press(const std::string &key, bool shift, bool control, bool down = true) {
  uint64_t flags = 0;
  if (shift)
    flags |= KyrInputEvent_shiftFlag;
  if (control)
    flags |= KyrInputEvent_controlFlag;
  std::vector<void (*)()> calls;
  {
    std::lock_guard<std::mutex> lock(listenersMutex);
    for (auto &[instance, listener] : listeners) {
      if (!listener.listening || listener.key != "\"" + key + "\"")
        continue;
      if (KyrModifierKey_doMacEventFlagsMatch(flags, listener.modifierKey))
        calls.push_back(down ? listener.pressed : listener.released);
    }
  }
  for (auto call : calls)
    call();
}

KyrKey keyOf(const char *text) {
  json_object *js = json_tokener_parse(text);
  KyrKey key = KyrKey_makeFromJson(js);
  json_object_put(js);
  return key;
}

class KeyShiftNoshiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listeners.clear();
    const char *names[] = {"Init", "Event", "TriggerStart", "TriggerUpdate", "TriggerStop", "Fini"};
    KyrCompositionAdapter fakes[] = {fakeInit, fakeNothing, fakeStart, fakeUpdate, fakeStop, fakeNothing};
    for (int i = 0; i < 6; ++i) {
      std::string name = std::string("kyr_keyboard_button2__nodeInstance") + names[i];
      real[i] = KyrCompositionAdapters_replace(name.c_str(), fakes[i]);
    }
  }
  void TearDown() override {
    const char *names[] = {"Init", "Event", "TriggerStart", "TriggerUpdate", "TriggerStop", "Fini"};
    for (int i = 0; i < 6; ++i)
      KyrCompositionAdapters_replace((std::string("kyr_keyboard_button2__nodeInstance") + names[i]).c_str(), real[i]);
  }

  void start(bool paused = false) {
    host = std::make_unique<Host>(kyr_composition_key_shift_noshift::description, 1,
                                  std::vector<std::string>{"\"V\""}, paused);
    host->init(0, [&](KyrCompositionState *s) { return key_shift_noshift__nodeInstanceInit(s, key); });
    host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStart(s, nullptr, key); });
  }

  void stop() {
    host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStop(s, nullptr); });
    host->fini(0, [&](KyrCompositionState *s, void *cell) { key_shift_noshift__nodeInstanceFini(s, cell); });
  }

  /// Waits (the watchdog ends a hang) until every event of the instance has run.
  void drain() { KyrRuntimeScheduling_waitForWorkers(host->runtime()); }

  KyrRuntimeTestGraph::Watchdog watchdog{"a shift-key test", 60};
  KyrCompositionAdapter real[6] = {};
  std::unique_ptr<Host> host;
  KyrKey key = keyOf("\"V\"");
};

TEST_F(KeyShiftNoshiftTest, ShiftAndTheKeyIncrementTheBareKeyDecrements) {
  start();
  ASSERT_EQ(listeners.size(), 2u);
  struct Case {
    bool shift, control, down;
    int increments, decrements;
  } cases[] = {
      {true, false, true, 1, 0},   // Shift+V
      {false, false, true, 1, 1},  // V
      {false, true, true, 1, 1},   // Control+V: neither
      {true, true, true, 2, 1},    // Shift+Control+V: Increment
      {false, false, false, 2, 1}, // releasing V: nothing
      {true, false, false, 2, 1},  // releasing Shift+V: nothing
  };
  for (const Case &c : cases) {
    press("V", c.shift, c.control, c.down);
    drain();
    EXPECT_EQ(host->firedCount(0, 0), c.increments);
    EXPECT_EQ(host->firedCount(0, 1), c.decrements);
  }
  press("W", true, false);  // another key
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 2);
  stop();
  press("V", true, false);  // stopped: the listeners are gone
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 2);
}

TEST_F(KeyShiftNoshiftTest, RepeatsOfAHeldKeyEachFire) {
  start();
  for (int repeat = 0; repeat < 25; ++repeat)
    press("V", true, false);
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 25);
  stop();
}

TEST_F(KeyShiftNoshiftTest, WhilePausedNothingFiresButEveryEventIsReportedFinished) {
  start(true);
  int before = host->telemetry().finishedCount();
  press("V", true, false);
  press("V", false, false);
  press("V", false, false, false);
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 0);
  EXPECT_EQ(host->firedCount(0, 1), 0);
  EXPECT_EQ(host->telemetry().finishedCount(), before + 3);
  stop();
}

TEST_F(KeyShiftNoshiftTest, ANewKeyRestartsTheListeners) {
  start();
  KyrKey w = keyOf("\"W\"");
  host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerUpdate(s, nullptr, w); });
  press("V", true, false);
  press("W", true, false);
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 1);
  // The same key again restarts nothing.
  int starts = listeners.begin()->second.starts;
  host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerUpdate(s, nullptr, w); });
  EXPECT_EQ(listeners.begin()->second.starts, starts);
  // So does a port-value write of the published input with the port-update step.
  host->call(0, [&](KyrCompositionState *s) {
    key_shift_noshift__compositionSetPortValue(s, "PublishedInputs:Key", "\"X\"", 1, 1, 1, 1, 1);
    EXPECT_EQ(portValue(s, kyr_composition_key_shift_noshift::description, "ReceiveKeyboardButtons15:key"), "\"X\"");
  });
  press("X", false, false);
  drain();
  EXPECT_EQ(host->firedCount(0, 1), 1);
  stop();
}

TEST_F(KeyShiftNoshiftTest, AnEventFromTheParentEndsWithoutFiring) {
  start();
  host->sendEvent(0, [&](KyrCompositionState *s) {
    key_shift_noshift__nodeInstanceEvent(s, nullptr, key, true, nullptr, nullptr);
  });
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 0);
  EXPECT_EQ(host->firedCount(0, 1), 0);
  stop();
}

TEST_F(KeyShiftNoshiftTest, FiringByNameRunsThePathOfAKeyPress) {
  start();
  host->call(0, [&](KyrCompositionState *s) {
    key_shift_noshift__compositionFireTriggerPortEvent(s, "ReceiveKeyboardButtons15:pressed");
    key_shift_noshift__compositionFireTriggerPortEvent(s, "ReceiveKeyboardButtons16:released");
    key_shift_noshift__compositionFireTriggerPortEvent(s, "PublishedOutputs:Increment");
  });
  drain();
  EXPECT_EQ(host->firedCount(0, 0), 1);
  EXPECT_EQ(host->firedCount(0, 1), 0);
  stop();
}

TEST_F(KeyShiftNoshiftTest, ThePublishedInputTriggerFiredByNameOutsideAParentEventIsRefused) {
  start();
  KyrTestLogCapture log;
  host->call(0, [&](KyrCompositionState *s) {
    key_shift_noshift__compositionFireTriggerPortEvent(s, "PublishedInputsTrigger:spunOff");
  });
  log.stop();
  std::vector<std::string> logged = log.lines();
  drain();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("PublishedInputsTrigger:spunOff"), std::string::npos);
  // Nothing was left locked: a trigger stop, which locks every node, still returns.
  stop();
}

TEST_F(KeyShiftNoshiftTest, NodesWithoutInstanceDataAreLeftAloneWithALogLine) {
  // The runtime was never asked to make the keyboard nodes' instance data (no init): the
  // entry points that use it skip those nodes instead of reading a missing cell.
  host = std::make_unique<Host>(kyr_composition_key_shift_noshift::description, 1, std::vector<std::string>{"\"V\""});
  KyrTestLogCapture log;
  host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStart(s, nullptr, key); });
  host->sendEvent(0, [&](KyrCompositionState *s) {
    key_shift_noshift__nodeInstanceEvent(s, nullptr, key, true, nullptr, nullptr);
  });
  host->call(0, [&](KyrCompositionState *s) { key_shift_noshift__nodeInstanceTriggerStop(s, nullptr); });
  log.stop();
  std::vector<std::string> logged = log.lines();
  drain();
  EXPECT_TRUE(listeners.empty());
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged[0].find("ReceiveKeyboardButtons15 has no instance data"), std::string::npos) << logged[0];
}

}  // namespace
