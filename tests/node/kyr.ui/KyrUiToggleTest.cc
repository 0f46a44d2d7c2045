// The toggle node: the state reported on the first event, through setValue and on clicks,
// and kept even while nothing can be drawn.

#include "node/kyr.ui/kyr.ui.make.toggle.h"

#include "platform/gl/KyrGlContext.h"
#include "tests/node/kyr.ui/KyrUiControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kyrtest::takeFired;
using kyrtest::Window;
using Events = std::vector<std::string>;
using Steps = std::vector<Window::Step>;

using namespace kyrtest::interactions;

const KyrPoint2d out = {0.8f, 0.5f};

// Whether the last layer fired shows the checkmark.
bool showsCheckmark() {
  KyrText name = KyrText_make("Checkmark");
  KyrText_retain(name);
  KyrList_KyrSceneObject ancestors = KyrListCreate_KyrSceneObject();
  KyrList_KyrSceneObject_retain(ancestors);
  KyrSceneObject found = nullptr;
  bool shows = KyrSceneObject_find(kyrtest::lastLayer, name, ancestors, &found);
  KyrList_KyrSceneObject_release(ancestors);
  KyrText_release(name);
  return shows;
}

class KyrUiToggleTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }

  Window window;
  KyrText label = KyrText_make("Loop");

  KyrUiToggleTest() { KyrText_retain(label); }
  ~KyrUiToggleTest() override { KyrText_release(label); }

  Events event(kyrtest::Instance &toggle, KyrRenderedLayers value, bool setValueEvent = false,
               KyrBoolean setValue = false) {
    kyr_ui_make_toggle__nodeInstanceEvent(&toggle.data, value, label, setValue, setValueEvent,
                                          KyrAnchor_makeCentered(), {0, 0}, nullptr,
                                          kyrtest::onUpdatedLayer, kyrtest::onChangedBoolean,
                                          kyrtest::onTurnedOn, kyrtest::onTurnedOff);
    return takeFired();
  }
  Events event(kyrtest::Instance &toggle, Steps steps = {}) {
    return event(toggle, window.next(steps));
  }
  Events setValue(kyrtest::Instance &toggle, KyrBoolean value) {
    return event(toggle, window.next(), true, value);
  }
};

kyrtest::Instance *makeToggle(KyrBoolean setValue, bool sized = true) {
  auto *toggle = new kyrtest::Instance(kyr_ui_make_toggle__nodeInstanceInit(setValue),
                                       kyr_ui_make_toggle__nodeInstanceFini);
  if (sized)
    kyrtest::giveWindowSize(toggle->data);
  return toggle;
}

TEST_F(KyrUiToggleTest, TheFirstEventReportsTheInitialState) {
  std::unique_ptr<kyrtest::Instance> on(makeToggle(true));
  EXPECT_EQ(event(*on), (Events{"changed:on", "on", "layer"}));
  EXPECT_TRUE(showsCheckmark());
  EXPECT_EQ(event(*on), Events{});
  on.reset();
  std::unique_ptr<kyrtest::Instance> off(makeToggle(false));
  EXPECT_EQ(event(*off), (Events{"changed:off", "off", "layer"}));
  EXPECT_FALSE(showsCheckmark());
}

TEST_F(KyrUiToggleTest, SetValue) {
  std::unique_ptr<kyrtest::Instance> toggle(makeToggle(false));
  // On the first event another state is reported twice: once as set, once as the first.
  EXPECT_EQ(setValue(*toggle, true),
            (Events{"changed:on", "on", "changed:on", "on", "layer"}));
  EXPECT_EQ(setValue(*toggle, true), Events{});
  EXPECT_EQ(setValue(*toggle, false), (Events{"changed:off", "off", "layer"}));
  EXPECT_FALSE(showsCheckmark());
  // Any value but 0 is on.
  EXPECT_EQ(setValue(*toggle, 2), (Events{"changed:on", "on", "layer"}));
}

TEST_F(KyrUiToggleTest, ClicksFlipTheState) {
  std::unique_ptr<kyrtest::Instance> toggle(makeToggle(false));
  event(*toggle);
  KyrPoint2d box = window.centerOf("Checkbox Border");
  ASSERT_FALSE(std::isnan(box.x));
  EXPECT_EQ(event(*toggle, Steps{{Press, box}, {Release, box}}),
            (Events{"changed:on", "on", "layer"}));
  EXPECT_TRUE(showsCheckmark());
  // Two clicks in one list report twice and end where they began, drawing nothing new as
  // hover and press end as they were.
  EXPECT_EQ(event(*toggle, Steps{{Press, box}, {Release, box}, {Press, box}, {Release, box}}),
            (Events{"changed:off", "off", "changed:on", "on"}));
  EXPECT_EQ(event(*toggle, Steps{{Move, out}}), Events{"layer"});
  // Pressed on it, released off it: nothing is reported.
  EXPECT_EQ(event(*toggle, Steps{{Press, box}}), Events{"layer"});
  EXPECT_EQ(event(*toggle, Steps{{Release, out}}), Events{"layer"});
  EXPECT_TRUE(showsCheckmark());
  // The same list again (an event through another input) reports nothing.
  EXPECT_EQ(event(*toggle, Steps{{Press, box}, {Release, box}}),
            (Events{"changed:off", "off", "layer"}));
  EXPECT_EQ(event(*toggle, window.again()), Events{});
}

// Before the window's size is known the theme draws nothing; a state set meanwhile is the
// state, and the first layer shows it.
TEST_F(KyrUiToggleTest, AStateSetBeforeTheFirstDrawingIsKept) {
  std::unique_ptr<kyrtest::Instance> toggle(makeToggle(false, false));
  EXPECT_EQ(setValue(*toggle, true), (Events{"changed:on", "on", "changed:on", "on"}));
  kyrtest::giveWindowSize(toggle->data);
  EXPECT_EQ(event(*toggle), (Events{"changed:on", "on", "layer"}));
  EXPECT_TRUE(showsCheckmark());
}

}  // namespace
