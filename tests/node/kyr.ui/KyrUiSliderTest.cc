// The slider node: its value within the range, presses that jump the handle, drags that move
// it with the pointer, inverted, open and one-point ranges, a handle that can't travel, and
// the user's changes told apart from the others.

#include "node/kyr.ui/kyr.ui.make.slider.h"

#include "platform/gl/KyrGlContext.h"
#include "tests/node/kyr.ui/KyrUiControlTestSupport.h"
#include "type/KyrShader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kyrtest::changedValues;
using kyrtest::takeFired;
using kyrtest::Window;
using Events = std::vector<std::string>;
using Steps = std::vector<Window::Step>;

using namespace kyrtest::interactions;

// The last layer's part of that name.
KyrSceneObject part(const char *name) {
  KyrText text = KyrText_make(name);
  KyrText_retain(text);
  KyrList_KyrSceneObject ancestors = KyrListCreate_KyrSceneObject();
  KyrList_KyrSceneObject_retain(ancestors);
  KyrSceneObject found = nullptr;
  KyrSceneObject_find(kyrtest::lastLayer, text, ancestors, &found);
  KyrList_KyrSceneObject_release(ancestors);
  KyrText_release(text);
  return found;
}

KyrPoint3d handleAt() { return KyrSceneObject_getTransform(part("Slider Handle")).translation; }

KyrColor handleColor() {
  KyrShader shader = KyrSceneObject_getShader(part("Slider Handle"));
  for (uint32_t i = 0; i < shader->uniformCount; ++i)
    if (!strcmp(shader->uniforms[i].name, "color"))
      return shader->uniforms[i].value.color;
  return {NAN, NAN, NAN, NAN};
}

// A slider in the middle of the window, 0.5 long, horizontal unless said otherwise; the
// default theme's handle travels 0.485.
struct Slider {
  kyrtest::Instance instance;
  Window window;
  KyrRange range;
  KyrOrientation orientation;
  double trackLength;
  bool userChangesOnly = false;  ///< through the event that reports the user's changes alone

  Slider(double value, KyrRange range, KyrOrientation orientation = KyrOrientation_Horizontal,
         double trackLength = 0.5, bool sized = true)
      : instance(kyr_ui_make_slider__nodeInstanceInit(value, range),
                 kyr_ui_make_slider__nodeInstanceFini),
        range(range), orientation(orientation), trackLength(trackLength) {
    if (sized)
      kyrtest::giveWindowSize(instance.data);
  }

  Events event(KyrRenderedLayers value, bool setValueEvent = false, KyrReal setValue = 0) {
    changedValues.clear();
    auto nodeEvent = userChangesOnly ? kyr_ui_make_slider__nodeInstanceEventUserChanges
                                     : kyr_ui_make_slider__nodeInstanceEvent;
    nodeEvent(&instance.data, value, true, nullptr, false, setValue, setValueEvent, range,
              orientation, {0, 0}, trackLength, nullptr, kyrtest::onUpdatedLayer,
              kyrtest::onChangedReal);
    return takeFired();
  }
  Events event(Steps steps = {}) { return event(window.next(steps)); }
  Events set(KyrReal value) { return event(window.next(), true, value); }
  double last() const { return changedValues.empty() ? NAN : changedValues.back(); }
};

class KyrUiSliderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

TEST_F(KyrUiSliderTest, TheInitialValueIsClampedIntoTheRange) {
  struct Case {
    double value;
    KyrRange range;
    double expected;
  } cases[] = {{2, {0, 1}, 1}, {2, {1, 0}, 1}, {-1, {1, 0}, 0}, {0.3, {0, 1}, 0.3}, {7, {0, INFINITY}, 7}};
  for (const Case &c : cases) {
    Slider slider(c.value, c.range);
    slider.event();
    EXPECT_DOUBLE_EQ(slider.last(), c.expected) << c.value;
  }
}

TEST_F(KyrUiSliderTest, TheFirstEventReportsTheValueUntilALayerIsDrawn) {
  Slider slider(0.5, {0, 1}, KyrOrientation_Horizontal, 0.5, false);
  EXPECT_EQ(slider.event(), Events{"changed:0.5"});
  EXPECT_EQ(slider.event(), Events{"changed:0.5"});
  kyrtest::giveWindowSize(slider.instance.data);
  EXPECT_EQ(slider.event(), (Events{"changed:0.5", "layer"}));
  EXPECT_EQ(slider.event(), Events{});
  // Set to another value it reports and draws; set to the same, nothing.
  EXPECT_EQ(slider.set(0.25), (Events{"changed:0.25", "layer"}));
  EXPECT_EQ(slider.set(0.25), Events{});
  EXPECT_EQ(slider.set(3), (Events{"changed:1", "layer"}));
}

// Through the event for the user's changes alone, the first event and a value set report
// nothing; the user's press and drag report as ever.
TEST_F(KyrUiSliderTest, TheUsersChangesAloneAreReportedWhenAsked) {
  Slider slider(0.5, {0, 1});
  slider.userChangesOnly = true;
  EXPECT_EQ(slider.event(), Events{"layer"});
  EXPECT_EQ(slider.set(0.25), Events{"layer"});
  EXPECT_EQ(slider.event(Steps{{Press, {0.1f, 0}}}), (Events{"changed:0.706186", "layer"}));
  EXPECT_EQ(slider.event(Steps{{Drag, {0.2f, 0}}}), (Events{"changed:0.912371", "layer"}));
  EXPECT_EQ(slider.set(0), Events{"layer"});
}

TEST_F(KyrUiSliderTest, APressOnTheTrackJumpsTheHandleThere) {
  struct Case {
    KyrPoint2d press;
    Events expected;
    double value;
  } cases[] = {
      {{0.1f, 0}, {"changed:0.706186", "layer"}, (0.1 + 0.2425) / 0.485},
      {{-0.25f, 0}, {"changed:0", "layer"}, 0},  // (-0.25 + 0.2425) / 0.485 < 0
      {{-0.3f, 0}, {}, NAN},                     // outside the slider
      {{0.2f, -0.04f}, {"changed:0.912371", "layer"}, (0.2 + 0.2425) / 0.485},  // on the spacer
  };
  for (const Case &c : cases) {
    Slider slider(0.5, {0, 1});
    slider.event();
    Events events = slider.event(Steps{{Press, c.press}});
    EXPECT_EQ(events, c.expected) << c.press.x;
    if (!std::isnan(c.value)) {
      EXPECT_NEAR(slider.last(), c.value, 1e-6) << c.press.x;
      // The handle is drawn pressed where the value puts it.
      EXPECT_NEAR(handleAt().x, (c.value - 0.5) * 0.485, 1e-6);
      EXPECT_FLOAT_EQ(handleColor().b, 0.8f);
    }
  }
}

TEST_F(KyrUiSliderTest, DraggingTheHandleFollowsThePointer) {
  Slider slider(0.5, {0, 1});
  slider.event();
  // Grabbing the handle changes nothing yet.
  EXPECT_EQ(slider.event(Steps{{Press, {0.01f, 0}}}), Events{"layer"});
  EXPECT_EQ(slider.event(Steps{{Drag, {0.0585f, 0}}}), (Events{"changed:0.6", "layer"}));
  EXPECT_NEAR(slider.last(), 0.6, 1e-6);
  // Past the end the value stays at the bound and is reported once.
  EXPECT_EQ(slider.event(Steps{{Drag, {0.5f, 0}}}), (Events{"changed:1", "layer"}));
  EXPECT_EQ(slider.event(Steps{{Drag, {0.7f, 0.1f}}}), Events{});
  // Back over the track, and released: the look returns to normal.
  EXPECT_EQ(slider.event(Steps{{Drag, {-0.0385f, 0}}, {DragFinish, {-0.0385f, 0}}}),
            (Events{"changed:0.4", "layer"}));
  EXPECT_FLOAT_EQ(handleColor().b, 0.64f);  // hovered, not pressed
  EXPECT_EQ(slider.event(Steps{{Drag, {0.2f, 0}}}), Events{});
  // A release without a drag still draws.
  EXPECT_EQ(slider.event(Steps{{Release, {0.2f, 0}}}), Events{"layer"});
}

TEST_F(KyrUiSliderTest, ACancelEndsTheDrag) {
  Slider slider(0.5, {0, 1});
  slider.event();
  slider.event(Steps{{Press, {0, 0}}});
  EXPECT_EQ(slider.event(Steps{{Canceled, {0, 0}}}), Events{"layer"});
  EXPECT_EQ(slider.event(Steps{{Drag, {0.1f, 0}}}), Events{});
}

TEST_F(KyrUiSliderTest, AListAlreadyWalkedIsNotWalkedAgain) {
  Slider slider(0.5, {0, 1});
  slider.event();
  EXPECT_EQ(slider.event(Steps{{Press, {0.1f, 0}}, {Release, {0.1f, 0}}}),
            (Events{"changed:0.706186", "layer"}));
  EXPECT_EQ(slider.event(slider.window.again()), Events{});
  EXPECT_EQ(slider.event(slider.window.again(), true, 0.706186), Events{});
}

TEST_F(KyrUiSliderTest, OrientationAndRanges) {
  struct Case {
    const char *what;
    KyrRange range;
    KyrOrientation orientation;
    KyrPoint2d press;
    double value;
  } cases[] = {
      {"vertical: above the centre is above the middle", {0, 1}, KyrOrientation_Vertical,
       {0, 0.1f}, (0.1 + 0.2425) / 0.485},
      {"vertical: below", {0, 1}, KyrOrientation_Vertical, {0, -0.2f}, (-0.2 + 0.2425) / 0.485},
      {"an inverted range is used in order", {10, 0}, KyrOrientation_Horizontal, {0.1f, 0},
       10 * (0.1 + 0.2425) / 0.485},
      {"a range of other bounds", {-2, 2}, KyrOrientation_Horizontal, {-0.1f, 0},
       -2 + 4 * (-0.1 + 0.2425) / 0.485},
  };
  for (const Case &c : cases) {
    Slider slider(c.range.minimum, c.range, c.orientation);
    slider.event();
    slider.event(Steps{{Press, c.press}});
    EXPECT_NEAR(slider.last(), c.value, 1e-5) << c.what;
  }
}

TEST_F(KyrUiSliderTest, AnOpenRangeShowsTheValueItselfAsProgress) {
  Slider slider(0.25, {0, INFINITY});
  EXPECT_EQ(slider.event(), (Events{"changed:0.25", "layer"}));
  EXPECT_NEAR(handleAt().x, (0.25 - 0.5) * 0.485, 1e-6);
  EXPECT_EQ(slider.set(-3), (Events{"changed:0", "layer"}));  // clamped on its closed side
}

// A range of one point and a track too short for the handle to travel give values within the
// range, never NaN or infinity.
TEST_F(KyrUiSliderTest, ARangeOfOnePointAndAHandleThatCantTravel) {
  {
    Slider slider(2, {2, 2});
    EXPECT_EQ(slider.event(), (Events{"changed:2", "layer"}));
    EXPECT_NEAR(handleAt().x, -0.2425, 1e-6);  // progress 0
    slider.event(Steps{{Press, {0.1f, 0}}});
    EXPECT_EQ(slider.last(), 2);
    EXPECT_TRUE(std::isfinite(handleAt().x));
  }
  {
    // No longer than the theme's minimum: the handle stays in the middle.
    Slider slider(0.5, {0, 1}, KyrOrientation_Horizontal, 0);
    EXPECT_EQ(slider.event(), (Events{"changed:0.5", "layer"}));
    EXPECT_NEAR(handleAt().x, 0, 1e-7);
    // Beside the handle, on the spacer below it: a jump that goes nowhere.
    EXPECT_EQ(slider.event(Steps{{Press, {0, -0.04f}}}), (Events{"changed:0.5", "layer"}));
    EXPECT_EQ(slider.event(Steps{{Drag, {0.02f, -0.04f}}, {Drag, {-0.02f, -0.04f}}}), Events{});
    EXPECT_EQ(slider.event(Steps{{Release, {0, 0}}}), Events{"layer"});
    // On the handle: a drag that moves nothing.
    slider.event(Steps{{Press, {0, 0}}});
    EXPECT_EQ(slider.event(Steps{{Drag, {0.02f, 0}}, {Drag, {0, 0}}}), Events{});
    for (double value : changedValues)
      EXPECT_TRUE(std::isfinite(value));
  }
}

TEST_F(KyrUiSliderTest, HoveringDrawsTheHoveredLook) {
  Slider slider(0.5, {0, 1});
  slider.event();
  EXPECT_FLOAT_EQ(handleColor().b, 0.6f);
  EXPECT_EQ(slider.event(Steps{{Move, {0.2f, 0}}}), Events{"layer"});
  EXPECT_FLOAT_EQ(handleColor().b, 0.64f);
  EXPECT_EQ(slider.event(Steps{{Move, {0.21f, 0}}}), Events{});
  EXPECT_EQ(slider.event(Steps{{Move, {0.6f, 0}}}), Events{"layer"});
  EXPECT_FLOAT_EQ(handleColor().b, 0.6f);
}

}  // namespace
