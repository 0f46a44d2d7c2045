// The plus-or-minus-one switch keyhamdler_1minus1, hosted as a parent holds it, with the real
// node classes.

#include "tests/composition/KyrCompositionTestHost.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "library/KyrLayer.h"
#include "node/kyr.text/kyr.text.format.number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>

using KyrCompositionTestHost::Host;
using KyrCompositionTestHost::portValue;

namespace {

const KyrCompositionDescription &d = kyr_composition_keyhamdler_1minus1::description;

// In the order of the published inputs, as start() lists their values; event() takes a set of
// these to say which inputs carry an event.
enum Port { atPosition, atInitialvalue, atTitle, atIncrement, atDecrement };

class Keyhamdler1minus1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    titleText = KyrText_make("Mirror : ");
    KyrText_retain(titleText);
  }
  void TearDown() override {
    KyrText_release(text);
    KyrLayer_release(layer);
    KyrText_release(titleText);
  }

  void start() {
    // The JSON texts repeat the field values below, one for each published input in order; step
    // serves for both Increment and Decrement, hence 1 twice.
    host = std::make_unique<Host>(d, 1, std::vector<std::string>{R"({"x":0,"y":0.5})", "-1", R"("Mirror : ")", "1", "1"});
    host->init(0, [&](KyrCompositionState *s) {
      return keyhamdler_1minus1__nodeInstanceInit(s, position, initial, titleText, step, step);
    });
    host->call(0, [&](KyrCompositionState *s) {
      keyhamdler_1minus1__nodeInstanceTriggerStart(s, nullptr, position, initial, titleText, step, step);
    });
  }

  void stop() {
    host->call(0, [&](KyrCompositionState *s) { keyhamdler_1minus1__nodeInstanceTriggerStop(s, nullptr); });
    host->fini(0, [&](KyrCompositionState *s, void *cell) { keyhamdler_1minus1__nodeInstanceFini(s, cell); });
  }

  // Plays the parent for one event: the current field values are passed for each input, with a
  // flag telling which of them have an event. The call overwrites text and layer with values that
  // carry a reference for the fixture, so the ones they replace are released afterwards, even when
  // the same object comes back.
  void event(std::set<Port> ports) {
    KyrText oldText = text;
    KyrLayer oldLayer = layer;
    auto e = [&](Port port) { return ports.count(port) != 0; };
    host->sendEvent(0, [&](KyrCompositionState *s) {
      keyhamdler_1minus1__nodeInstanceEvent(s, nullptr, position, e(atPosition), initial, e(atInitialvalue), titleText,
                                            e(atTitle), step, e(atIncrement), step, e(atDecrement), &text, &textEvent,
                                            &layer, &layerEvent);
    });
    KyrText_release(oldText);
    KyrLayer_release(oldLayer);
  }

  std::string value() const { return text ? text : "(none)"; }

  KyrRuntimeTestGraph::Watchdog watchdog{"a switch test", 60};
  std::unique_ptr<Host> host;
  KyrPoint2d position{0, 0.5f};
  KyrReal initial = -1;
  KyrText titleText = nullptr;
  KyrInteger step = 1;
  KyrText text = nullptr;
  KyrLayer layer = nullptr;
  bool textEvent = false, layerEvent = false;
};

// The mapping is not by sign: 2 shows -1, while 0, 5 and -3 show 1. Consecutive cases that end at
// the same text, such as 1 and then 0, still have to report a text event.
TEST_F(Keyhamdler1minus1Test, InitialValuesMapOntoMinusOneOrOne) {
  start();
  struct Case {
    KyrReal initial;
    const char *shown;
  } cases[] = {{-1, "-1"}, {1, "1"}, {0, "1"}, {2, "-1"}, {5, "1"}, {-3, "1"}};
  for (const Case &c : cases) {
    initial = c.initial;
    event({atInitialvalue});
    EXPECT_EQ(value(), c.shown) << c.initial;
    EXPECT_TRUE(textEvent) << c.initial;
    EXPECT_TRUE(layerEvent) << c.initial;
  }
  stop();
}

// Each case goes on from the text the one before left. From -1, three steps of 1 give 1, -1 and 1,
// a step of -1 flips back to -1, and 2, 0 or an increment and decrement together leave it there.
TEST_F(Keyhamdler1minus1Test, StepsFlipTheSwitchUnlessTheyAreEven) {
  start();
  event({atInitialvalue});
  ASSERT_EQ(value(), "-1");
  struct Case {
    KyrInteger step;
    std::set<Port> ports;
    const char *shown;
  } cases[] = {
      {1, {atIncrement}, "1"},  {1, {atIncrement}, "-1"},          {1, {atDecrement}, "1"},
      {-1, {atIncrement}, "-1"}, {2, {atIncrement}, "-1"},          {2, {atDecrement}, "-1"},
      {0, {atIncrement}, "-1"}, {1, {atIncrement, atDecrement}, "-1"},
  };
  for (const Case &c : cases) {
    step = c.step;
    event(c.ports);
    EXPECT_EQ(value(), c.shown) << c.step;
  }
  step = 1;
  initial = 1;
  event({atInitialvalue, atIncrement});  // the initial value wins over the step
  EXPECT_EQ(value(), "1");
  stop();
}

TEST_F(Keyhamdler1minus1Test, PositionOrTitleAloneGivesOnlyALayerEvent) {
  start();
  for (Port alone : {atPosition, atTitle}) {
    event({alone});
    EXPECT_FALSE(textEvent) << alone;
    EXPECT_TRUE(layerEvent) << alone;
  }
  event({});
  EXPECT_FALSE(textEvent);
  EXPECT_FALSE(layerEvent);
  stop();
}

TEST_F(Keyhamdler1minus1Test, ACountFormattedWithOtherDigitsStillReadsBack) {
  // Run in a locale whose digits are not ASCII (only KyrKeyhamdler1minus1OtherDigitsTest runs
  // it, with LC_ALL=ar_EG.UTF-8): the count's text must still read back as its number.
  const char *name = getenv("LC_ALL");
  // newlocale is a probe for whether the named locale is installed; it does not switch the process
  // to it, so the object is freed right away.
  locale_t installed = name ? newlocale(LC_ALL_MASK, name, nullptr) : nullptr;
  if (!installed)
    GTEST_SKIP() << "the locale " << (name ? name : "(LC_ALL unset)") << " is not installed (Debian package locales-all)";
  freelocale(installed);
  KyrText one = nullptr;
  kyr_text_format_number__nodeEvent(1, static_cast<KyrNumberFormat>(0), 1, 0, 0, false, &one);
  const std::string digits = one ? one : "(null)";
  KyrText_retain(one);
  KyrText_release(one);
  // With ASCII digits the rest would pass without testing anything, so the run ends here if the
  // formatter writes a plain 1.
  ASSERT_NE(digits, "1") << name << " writes ASCII digits";
  start();
  event({atInitialvalue});
  EXPECT_EQ(value(), "-1");
  // Two steps are needed: the second starts from the count the first one left, and has to come
  // back to -1.
  event({atIncrement});
  EXPECT_EQ(value(), "1");
  event({atIncrement});
  EXPECT_EQ(value(), "-1");
  stop();
}

// No event is sent: the values read first were put in place by init and trigger start alone.
// portValue gives JSON text, so a text value is compared with its quotes.
TEST_F(Keyhamdler1minus1Test, SetUpFillsTheInputsBehindThePublishedOnes) {
  start();
  KyrCompositionState *s = kyrCreateCompositionState(host->runtime(), "Top/Instance0");
  EXPECT_EQ(portValue(s, d, "MakeTextLayer11:text"), "\"Mirror : \"");
  EXPECT_EQ(portValue(s, d, "CountWithinRange4:increment"), "1");
  EXPECT_NE(portValue(s, d, "Calculate:values").find("\"A\""), std::string::npos);
  EXPECT_NE(portValue(s, d, "Calculate2:values").find("\"A\""), std::string::npos);
  // A set on MakeList3's item rebuilds the dictionary behind Calculate with the new key.
  keyhamdler_1minus1__compositionSetPortValue(s, "MakeList3:1", "\"B\"", 1, 1, 1, 1, 1);
  EXPECT_NE(portValue(s, d, "Calculate:values").find("\"B\""), std::string::npos);
  kyrFreeCompositionState(s);
  stop();
}

}  // namespace
