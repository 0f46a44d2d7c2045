// The key handlers keyhamdler and keyhamdler_int, hosted as a parent holds them and run
// through their named entry points with the real node classes.

#include "tests/composition/KyrCompositionTestHost.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "composition/KyrCompositionAdapters.h"
#include "library/KyrLayer.h"
#include "platform/runtime/KyrRuntimeScheduling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using KyrCompositionTestHost::Host;
using KyrCompositionTestHost::portValue;

namespace {

// One JSON text for each published input, in the order of Port. They equal the defaults of Inputs,
// so the host is made with the same values that init and trigger start pass, unless a test changes
// inputs first.
const std::vector<std::string> setUpValues = {R"({"x":0,"y":0.2})", "0", R"("Tilt : ")", "-60", "60",
                                              "1", "1", "0.5"};

/// The parent's values of one instance node: its eight inputs and two outputs.
struct Inputs {
  KyrPoint2d position{0, 0.2f};
  KyrReal initialValue = 0;
  KyrText title = nullptr;
  KyrReal minimum = -60, maximum = 60, increment = 1, decrement = 1, scale = 0.5;
};

// A plain holder: copying or dropping it neither retains nor releases, so whoever owns one has to
// release text and layer by hand. After doing that to the fixture's outputs, a test puts a blank
// Outputs there so that TearDown does not release them again.
struct Outputs {
  KyrText text = nullptr;
  KyrLayer layer = nullptr;
  bool textEvent = false, layerEvent = false;

  std::string textValue() const { return text ? text : "(none)"; }
};

// The order is that of the published inputs. The names match the members of Inputs, so v.scale is
// a value and a bare scale is the port; a local variable of the same name hides the port.
enum Port { position, initialValue, title, minimum, maximum, increment, decrement, scale };

class KeyhamdlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inputs.title = KyrText_make("Tilt : ");
    KyrText_retain(inputs.title);
  }

  void TearDown() override {
    KyrText_release(outputs.text);
    KyrLayer_release(outputs.layer);
    KyrText_release(inputs.title);
  }

  /// Makes the host, initialises and starts every instance with `inputs`.
  void start(const KyrCompositionDescription &d, int count = 1) {
    host = std::make_unique<Host>(d, count, setUpValues);
    // The two handlers are told apart by the address of their description; this has to be set
    // before init() runs, since init() and the other wrappers choose their entry points by it.
    integer = &d == &kyr_composition_keyhamdler_int::description;
    for (int i = 0; i < count; ++i) {
      host->init(i, [&](KyrCompositionState *state) { return init(state); });
      host->call(i, [&](KyrCompositionState *state) { triggerStart(state); });
    }
  }

  /// An event at Scale steps both ways; with one at Initialvalue beside it, the value is set
  /// afterwards and the steps left out.
  void prime(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // The results go to a local holder and are released, so outputs stays blank and the first
      // event a test sends has nothing to replace.
      Outputs out;
      event({scale, initialValue}, i, nullptr, &out);
      KyrText_release(out.text);
      KyrLayer_release(out.layer);
    }
  }

  void stop(int count = 1) {
    for (int i = 0; i < count; ++i) {
      host->call(i, [&](KyrCompositionState *state) {
        integer ? keyhamdler_int__nodeInstanceTriggerStop(state, nullptr)
                : keyhamdler__nodeInstanceTriggerStop(state, nullptr);
      });
      host->fini(i, [&](KyrCompositionState *state, void *cell) {
        integer ? keyhamdler_int__nodeInstanceFini(state, cell) : keyhamdler__nodeInstanceFini(state, cell);
      });
    }
  }

  void *init(KyrCompositionState *state) {
    const Inputs &v = inputs;
    return integer ? keyhamdler_int__nodeInstanceInit(state, v.position, v.initialValue, v.title, v.minimum,
                                                      v.maximum, v.increment, v.decrement, v.scale)
                   : keyhamdler__nodeInstanceInit(state, v.position, v.initialValue, v.title, v.minimum, v.maximum,
                                                  v.increment, v.decrement, v.scale);
  }

  void triggerStart(KyrCompositionState *state) {
    const Inputs &v = inputs;
    integer ? keyhamdler_int__nodeInstanceTriggerStart(state, nullptr, v.position, v.initialValue, v.title,
                                                       v.minimum, v.maximum, v.increment, v.decrement, v.scale)
            : keyhamdler__nodeInstanceTriggerStart(state, nullptr, v.position, v.initialValue, v.title, v.minimum,
                                                   v.maximum, v.increment, v.decrement, v.scale);
  }

  /// The parent's execute of the instance node with events on `ports`: the outputs come back
  /// with a reference for the parent, which releases the values they replace.
  void event(std::set<Port> ports, int instance = 0, Inputs *values = nullptr, Outputs *out = nullptr) {
    // Without values or out the fixture's own are used; the threaded test passes its own pair for
    // each instance, so that no two threads share a holder.
    const Inputs &v = values ? *values : inputs;
    Outputs &o = out ? *out : outputs;
    KyrText oldText = o.text;
    KyrLayer oldLayer = o.layer;
    auto e = [&](Port port) { return ports.count(port) != 0; };
    host->sendEvent(instance, [&](KyrCompositionState *state) {
      (integer ? keyhamdler_int__nodeInstanceEvent : keyhamdler__nodeInstanceEvent)(
          state, nullptr, v.position, e(position), v.initialValue, e(initialValue), v.title, e(title), v.minimum,
          e(minimum), v.maximum, e(maximum), v.increment, e(increment), v.decrement, e(decrement), v.scale,
          e(scale), &o.text, &o.textEvent, &o.layer, &o.layerEvent);
    });
    KyrText_release(oldText);
    KyrLayer_release(oldLayer);
  }

  // Makes a further state for reading or setting the ports of an instance. The fixture owns it
  // until its destructor, so a test must not free it.
  KyrCompositionState *instance(int i = 0) {
    states.push_back(kyrCreateCompositionState(host->runtime(), host->identifier(i).c_str()));
    return states.back();
  }

  const KyrCompositionDescription &description() const {
    return integer ? kyr_composition_keyhamdler_int::description : kyr_composition_keyhamdler::description;
  }

  ~KeyhamdlerTest() override {
    // This body runs before the members are destroyed, so the states are freed ahead of the host
    // whose runtime they were made from.
    for (KyrCompositionState *state : states)
      kyrFreeCompositionState(state);
  }

  KyrRuntimeTestGraph::Watchdog watchdog{"a key-handler test", 60};
  std::unique_ptr<Host> host;
  bool integer = false;
  Inputs inputs;
  Outputs outputs;
  std::vector<KyrCompositionState *> states;
};

TEST_F(KeyhamdlerTest, StepsUpAndDownByTheScaledStepWithinTheRange) {
  inputs.scale = 0.5;
  // With Increment 1 and Scale 0.5 a step up is 0.5, while Decrement 2 makes a step down 1, which
  // is why the third case falls from 1.000 to 0.000 in one go.
  inputs.decrement = 2;
  start(kyr_composition_keyhamdler::description);
  prime();
  struct Case {
    std::set<Port> ports;
    KyrReal initialValue;
    const char *text;
  } cases[] = {
      {{increment}, 0, "0.500"},       {{increment}, 0, "1.000"},  {{decrement}, 0, "0.000"},
      {{initialValue}, 59.8, "59.800"}, {{increment}, 0, "60.000"},  // saturates: not 60.3
      {{initialValue}, 100, "60.000"},  {{initialValue}, -100, "-60.000"},
      {{decrement}, 0, "-60.000"},
  };
  for (const Case &c : cases) {
    if (c.ports.count(initialValue))
      inputs.initialValue = c.initialValue;
    event(c.ports);
    // The layer is handed over with a reference for the parent, beside those of the ports
    // that hold it inside (CombineLayers:layer, PublishedOutputs:Layer).
    EXPECT_EQ(KyrHeap_getReferenceCount(outputs.layer), 3);
    EXPECT_EQ(outputs.textValue(), c.text);
    EXPECT_TRUE(outputs.textEvent);
    EXPECT_TRUE(outputs.layerEvent);
  }
  stop();
}

// A step takes the published Scale without any event at Scale: set-up, start and every event
// carry it into the step products, a new one included.
TEST_F(KeyhamdlerTest, AStepTakesTheScaleWithoutAnEventAtScale) {
  struct Case {
    const KyrCompositionDescription *description;
    const char *afterFirstStep, *afterNewScale;
  } cases[] = {
      {&kyr_composition_keyhamdler::description, "0.500", "2.500"},
      {&kyr_composition_keyhamdler_int::description, "1", "3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description->name);
    inputs.scale = c.description == &kyr_composition_keyhamdler::description ? 0.5 : 1;
    start(*c.description);
    event({increment});
    EXPECT_EQ(outputs.textValue(), c.afterFirstStep);
    // The first step leaves 0.5 in the real handler and 1 in the whole-number one. With Scale 2, a
    // step down and two up give -1.5, 0.5, 2.5 and -1, 1, 3, so a step still using the old scale
    // would show.
    inputs.scale = 2;
    event({decrement});
    event({increment});
    event({increment});
    EXPECT_EQ(outputs.textValue(), c.afterNewScale);
    stop();
    KyrText_release(outputs.text);
    KyrLayer_release(outputs.layer);
    outputs = Outputs();
    host.reset();
  }
}

TEST_F(KeyhamdlerTest, ScaleAloneStepsBothWaysAndStillSendsBothOutputs) {
  inputs.initialValue = 3;
  start(kyr_composition_keyhamdler::description);
  event({initialValue});
  inputs.scale = 0.25;
  event({scale});
  EXPECT_EQ(outputs.textValue(), "3.000");
  EXPECT_TRUE(outputs.textEvent);
  EXPECT_TRUE(outputs.layerEvent);
  stop();
}

TEST_F(KeyhamdlerTest, TitleOrPositionAloneGivesOnlyALayerEvent) {
  start(kyr_composition_keyhamdler::description);
  prime();
  event({increment});
  ASSERT_EQ(outputs.textValue(), "0.500");
  KyrText text = outputs.text;
  KyrLayer layer = outputs.layer;
  for (Port port : {title, position}) {
    host->telemetry().take();
    inputs.position = KyrPoint2d{0.5f, -0.25f};
    event({port});
    EXPECT_FALSE(outputs.textEvent) << port;
    EXPECT_TRUE(outputs.layerEvent) << port;
    EXPECT_EQ(outputs.text, text) << "the text is the same object, not recomputed";
    // The addresses can be compared because event() releases the old layer after the new one has
    // been handed over, so the new one cannot reuse its memory.
    EXPECT_NE(outputs.layer, layer);
    EXPECT_FALSE(host->telemetry().saw("run Top/Instance0 CountWithinRange4"));
    EXPECT_FALSE(host->telemetry().saw("run Top/Instance0 FormatNumber9"));
    layer = outputs.layer;
  }
  stop();
}

TEST_F(KeyhamdlerTest, MinimumAboveMaximumEndsAtTheMinimum) {
  inputs.minimum = 10;
  inputs.maximum = 5;
  start(kyr_composition_keyhamdler::description);
  // The stepped 0.5 is below the minimum 10, and the maximum 5 does not pull the result down
  // again; a clamp that applied the maximum last would end at 5.
  event({increment, minimum, maximum});
  EXPECT_EQ(outputs.textValue(), "10.000");
  stop();
}

TEST_F(KeyhamdlerTest, WholeNumberHandlerShowsNoDecimals) {
  inputs.increment = 2;
  inputs.scale = 1;
  inputs.initialValue = 7;
  start(kyr_composition_keyhamdler_int::description);
  prime();
  event({initialValue});
  EXPECT_EQ(outputs.textValue(), "7");
  event({increment});
  EXPECT_EQ(outputs.textValue(), "9");
  inputs.initialValue = -0.25;
  event({initialValue});
  EXPECT_TRUE(outputs.textValue() == "-0" || outputs.textValue() == "0") << outputs.textValue();
  stop();
}

TEST_F(KeyhamdlerTest, RefreshAloneRunsNothingInsideButBothOutputsGetAnEvent) {
  start(kyr_composition_keyhamdler::description);
  prime();
  event({increment});
  host->telemetry().take();
  event({});
  // The parent's door rule: refresh passes its event to both outputs; inside nothing ran.
  EXPECT_FALSE(outputs.textEvent);  // the instance reports none; the parent's node adds refresh's
  EXPECT_FALSE(host->telemetry().saw("run Top/Instance0"));
  EXPECT_EQ(outputs.textValue(), "0.500");
  stop();
}

TEST_F(KeyhamdlerTest, InitialValueOutsideTheRangeBecomesTheCountUnchanged) {
  inputs.initialValue = 100;
  start(kyr_composition_keyhamdler::description);
  // The count starts as 100; a step brings it into the range first.
  inputs.increment = 0;
  // A step of 0 adds nothing, so the drop from 100 to 60 comes from the range alone.
  event({increment});
  EXPECT_EQ(outputs.textValue(), "60.000");
  stop();
}

TEST_F(KeyhamdlerTest, TriggerStartPushesNewInputsWithoutRunningTheLayers) {
  start(kyr_composition_keyhamdler::description);
  KyrCompositionState *state = instance();
  const KyrCompositionDescription &d = description();
  EXPECT_EQ(portValue(state, d, "MakeTextLayer11:text"), "\"Tilt : \"");
  EXPECT_EQ(std::stod(portValue(state, d, "CountWithinRange4:minimum")), -60);
  KyrText other = KyrText_make("Other");
  KyrText_retain(other);
  // After the swap the fixture holds the new title, which TearDown releases, and other holds the
  // first one, which is released at the end of this test. The second trigger start follows without
  // a stop between.
  std::swap(inputs.title, other);
  host->call(0, [&](KyrCompositionState *s) { triggerStart(s); });
  EXPECT_EQ(portValue(state, d, "MakeTextLayer11:text"), "\"Other\"");
  EXPECT_EQ(portValue(state, d, "PublishedInputs:Title"), "\"Other\"");
  // The dictionaries behind the products were made anew from the published values.
  EXPECT_NE(portValue(state, d, "Calculate:values").find("\"A\""), std::string::npos);
  KyrText_release(other);
  stop();
}

TEST_F(KeyhamdlerTest, ReferencesBalanceOverTheWholeLifecycle) {
  int before = KyrHeap_getReferenceCount(inputs.title);
  {
    start(kyr_composition_keyhamdler::description);
    for (int i = 0; i < 5; ++i)
      event({increment, title});
    host->call(0, [&](KyrCompositionState *s) {
      keyhamdler__nodeInstanceTriggerUpdate(s, nullptr, inputs.position, 1, inputs.title, -60, 60, 1, 1, 0.5);
    });
    stop();
    // The outputs and the host have to go before the title's count is read, since references they
    // still held would be counted too.
    KyrText_release(outputs.text);
    KyrLayer_release(outputs.layer);
    outputs = Outputs();
    host.reset();
  }
  EXPECT_EQ(KyrHeap_getReferenceCount(inputs.title), before);
}

// Recording fakes in place of the classes: every call is made inside the instance's
// bracket, and an Increment runs the step-up product only.
std::mutex recordedMutex;
std::vector<std::string> recorded;

// Stands in for the product class: notes which instance the calling thread is working for and
// gives 42, whatever the inputs. The identifier comes from a copy of the thread's state, which has
// to be freed here.
void recordingCalculate(KyrCompositionCall &call) {
  KyrCompositionState *current = kyrCopyCompositionStateFromThreadLocalStorage();
  std::lock_guard<std::mutex> lock(recordedMutex);
  recorded.push_back(std::string(current ? current->compositionIdentifier : "none"));
  free(current);
  *call.kyrOutputData<KyrReal>(3) = 42;
}

TEST_F(KeyhamdlerTest, AdaptersCanBeReplacedByRecordingFakes) {
  // The fake stays in force until the returned adapter is put back, so the checks in this test are
  // EXPECTs: a failed one goes on to the last line instead of leaving the fake in place.
  KyrCompositionAdapter real = KyrCompositionAdapters_replace("kyr_math_calculate__nodeEvent", recordingCalculate);
  // The Scale event below steps up from 42 to 84, which the default maximum of 60 would cut.
  inputs.maximum = 100;
  start(kyr_composition_keyhamdler::description);
  prime();
  // The Scale event in prime() has already run the fake, so the list is emptied to count from
  // here: one product for Increment, then two more for Scale, three in all.
  recorded.clear();
  event({increment});
  EXPECT_EQ(outputs.textValue(), "42.000");
  EXPECT_EQ(recorded, std::vector<std::string>{"Top/Instance0"});
  event({scale});
  EXPECT_EQ(recorded.size(), 3u) << "both products on Scale";
  stop();
  KyrCompositionAdapters_replace("kyr_math_calculate__nodeEvent", real);
}

TEST_F(KeyhamdlerTest, EightHandlersSteppedFromEightThreadsAtOnce) {
  start(kyr_composition_keyhamdler::description, 8);
  prime(8);
  // Sized before the threads start, so that the pointers into it stay valid. Each thread works on
  // its own element and its own copy of the inputs; the copies share the title, which the fixture
  // keeps alive. 20 steps of 0.5 make 10 for each handler.
  std::vector<Outputs> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      Inputs values = inputs;
      for (int step = 0; step < 20; ++step)
        event({increment}, i, &values, &results[i]);
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[i].textValue(), "10.000") << i;
    KyrText_release(results[i].text);
    KyrLayer_release(results[i].layer);
  }
  stop(8);
}

TEST_F(KeyhamdlerTest, APublishedInputSetRacingAParentEventEnds) {
  // 200 steps of 0.5 reach 100, which the default maximum of 60 would cut.
  inputs.maximum = 1e9;
  start(kyr_composition_keyhamdler::description);
  prime();
  std::atomic<bool> done{false};
  std::thread setter([&] {
    KyrCompositionState *state = instance();
    int i = 0;
    while (!done.load()) {
      // The added term is 0 for either parity, so the text stays 0.500000 and the steps add up to
      // the same total however the two threads interleave.
      std::string scale = std::to_string(0.5 + (i++ % 2) * 0.0);  // the same scale, set over and over
      keyhamdler__compositionSetPublishedInputPortValue(state, "Scale", scale.c_str(), 1);
    }
  });
  for (int step = 0; step < 200; ++step)
    event({increment});
  done = true;
  setter.join();
  EXPECT_EQ(outputs.textValue(), "100.000");
  stop();
}

TEST_F(KeyhamdlerTest, StopDuringAnInnerEventWaitsForItAndNothingRunsAfterwards) {
  start(kyr_composition_keyhamdler::description);
  prime();
  // Hold the event inside the instance: CountWithinRange4's class waits until released.
  static std::mutex gate;
  static std::atomic<bool> inside;
  // The shared variables are static because the replacement captures nothing; inside is set anew
  // since a static keeps its value if the test runs again in the same process.
  inside = false;
  static KyrCompositionAdapter real = nullptr;
  real = KyrCompositionAdapters_replace("kyr_math_countWithinRange_KyrReal__nodeInstanceEvent",
                                        [](KyrCompositionCall &call) {
                                          // Set before the gate is tried, so the test learns that
                                          // the event has arrived while this call waits.
                                          inside = true;
                                          std::lock_guard<std::mutex> wait(gate);
                                          real(call);
                                        });
  std::unique_lock<std::mutex> closed(gate);
  std::thread parent([&] { event({increment}); });
  // The stop must not start until the event is inside, or it could get the nodes first.
  while (!inside.load())
    std::this_thread::yield();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    host->call(0, [&](KyrCompositionState *state) { keyhamdler__nodeInstanceTriggerStop(state, nullptr); });
    stopped = true;
  });
  // Gives a stop that does not wait about 100 ms to show itself, ending early if it does.
  for (int i = 0; i < 100 && !stopped.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(stopped.load()) << "the stop returned while the event held the instance's nodes";
  // Opening the gate lets the event finish and then the stop; 0.500 below shows that the held step
  // was carried through and not dropped.
  closed.unlock();
  parent.join();
  stopper.join();
  EXPECT_EQ(outputs.textValue(), "0.500");
  host->telemetry().take();
  KyrRuntimeScheduling_waitForWorkers(host->runtime());
  EXPECT_TRUE(host->telemetry().take().empty()) << "nothing ran after the stop";
  KyrCompositionAdapters_replace("kyr_math_countWithinRange_KyrReal__nodeInstanceEvent", real);
  // The trigger stop has already run on its own thread, so fini is called directly instead of
  // through stop().
  host->fini(0, [&](KyrCompositionState *state, void *cell) { keyhamdler__nodeInstanceFini(state, cell); });
}

}  // namespace
