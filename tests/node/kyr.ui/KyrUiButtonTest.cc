// The button node: hover and press from the window's interactions, one `pressed` per click,
// drawing only on change, and no replay of an interaction list already walked.

#include "node/kyr.ui/kyr.ui.make.button.h"

#include "node/kyr.ui/KyrUiThemeButtonRounded.h"
#include "platform/gl/KyrGlContext.h"
#include "tests/node/kyr.ui/KyrUiControlTestSupport.h"

#include "type/KyrShader.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kyrtest::takeFired;
using kyrtest::Window;
using Events = std::vector<std::string>;
using Steps = std::vector<Window::Step>;

using namespace kyrtest::interactions;

// The default button at the window's centre, "Play": 0.26 × 0.09 units.
const KyrPoint2d in = {0.05f, 0.01f}, alsoIn = {-0.1f, -0.03f}, out = {0.5f, 0.3f};

class KyrUiButtonTest : public testing::Test {
 protected:
  // A fatal failure here skips the test body. The constructor has already run by then, and the
  // destructor still runs.
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }

  // Constructing the instance also clears the recorded triggers and the last layer, so nothing
  // from an earlier test is left over.
  kyrtest::Instance button{kyr_ui_make_button__nodeInstanceInit(),
                           kyr_ui_make_button__nodeInstanceFini};
  Window window;
  KyrText label = KyrText_make("Play");
  KyrUiTheme theme = nullptr;

  KyrUiButtonTest() {
    KyrText_retain(label);
    kyrtest::giveWindowSize(button.data);
  }
  ~KyrUiButtonTest() override {
    KyrText_release(label);
    KyrUiTheme_release(theme);
  }

  // The new theme is retained before the old one is released, so setting the theme already held
  // can't free it. Null is accepted and selects the default look.
  void setTheme(KyrUiTheme newTheme) {
    KyrUiTheme_retain(newTheme);
    KyrUiTheme_release(theme);
    theme = newTheme;
  }

  Events event(KyrRenderedLayers value) {
    kyr_ui_make_button__nodeInstanceEvent(&button.data, value, label, KyrAnchor_makeCentered(),
                                          {0, 0}, theme, kyrtest::onUpdatedLayer,
                                          kyrtest::onPressed);
    return takeFired();
  }
  // The window's root is the layer fired last, so the steps meet the button as an earlier event
  // drew it. With no steps the value is new but its interaction list is empty.
  Events event(Steps steps = {}) { return event(window.next(steps)); }
};

TEST_F(KyrUiButtonTest, TheFirstEventDrawsAndAnIdenticalOneDoesNothing) {
  EXPECT_EQ(event(), Events{"layer"});
  uint64_t id = KyrLayer_getId(kyrtest::lastLayer);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(event(), Events{});
  // Every layer carries the instance's id.
  EXPECT_EQ(event(Steps{{Move, in}}), Events{"layer"});
  EXPECT_EQ(KyrLayer_getId(kyrtest::lastLayer), id);
}

// Each case: the events after the first one, with what each fires.
TEST_F(KyrUiButtonTest, InteractionWalks) {
  struct Case {
    const char *what;
    // Each pair is one event: its interaction list, then the triggers expected in firing order. A
    // click fires "pressed" before "layer", and a list draws at most once, however many steps it
    // holds.
    std::vector<std::pair<Steps, Events>> events;
  } cases[] = {
      {"a click in one list", {{{{Press, in}, {Release, in}}, {"pressed", "layer"}}}},
      {"a click as a release", {{{{Press, in}}, {"layer"}}, {{{Release, in}}, {"pressed", "layer"}}}},
      {"a click as a click", {{{{Press, in}}, {"layer"}}, {{{Click, alsoIn}}, {"pressed", "layer"}}}},
      {"a drag that ends on the button",
       {{{{DragStart, in}, {Drag, alsoIn}}, {"layer"}}, {{{DragFinish, alsoIn}}, {"pressed", "layer"}}}},
      {"pressed on it, released off it",
       {{{{Press, in}}, {"layer"}}, {{{Move, out}}, {"layer"}}, {{{Release, out}}, {"layer"}}}},
      {"pressed off it, released on it",
       {{{{Press, out}}, {}}, {{{Move, in}}, {"layer"}}, {{{Release, in}}, {}}}},
      {"a cancel after a press", {{{{Press, in}}, {"layer"}}, {{{Canceled, in}}, {"layer"}}}},
      {"two clicks in one list",
       {{{{Press, in}, {Release, in}, {Press, in}, {Release, in}}, {"pressed", "pressed", "layer"}}}},
      {"hovering in and out",
       {{{{Move, in}}, {"layer"}}, {{{Move, alsoIn}}, {}}, {{{Move, out}}, {"layer"}}, {{{Move, out}}, {}}}},
      {"in and out again within one list", {{{{Move, in}, {Move, out}}, {}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kyrtest::Instance fresh(kyr_ui_make_button__nodeInstanceInit(),
                            kyr_ui_make_button__nodeInstanceFini);
    // event() works on button.data, so the swap gives each case an instance with no hover, press
    // or walked list. The swap at the end of the loop hands the used instance to `fresh`, which
    // finalises it. If the assertion below returns early, both instances are still finalised once
    // each.
    std::swap(button.data, fresh.data);
    kyrtest::giveWindowSize(button.data);
    ASSERT_EQ(event(), Events{"layer"});
    int n = 0;
    for (const auto &[steps, expected] : c.events)
      EXPECT_EQ(event(steps), expected) << "event " << ++n;
    std::swap(button.data, fresh.data);
  }
}

TEST_F(KyrUiButtonTest, TheLookFollowsHoverAndPress) {
  json_object *js = json_tokener_parse(R"({"type":"KyrUiThemeButtonRounded"})");
  KyrUiTheme defaults = KyrUiTheme_makeFromJson(js);
  json_object_put(js);
  // Held to the end of the test, because `v` refers to values inside this theme. The button itself
  // gets a null theme, so its default look is compared with these values.
  KyrUiTheme_retain(defaults);
  const auto &v =
      dynamic_cast<const KyrUiThemeButtonRounded *>(KyrUiTheme_getObject(defaults))->values;
  // Reads the green of the "color" uniform of the child at index 2. It stays NaN when there is no
  // such uniform, and NaN fails every comparison below.
  auto backgroundGreen = [] {
    KyrList_KyrLayer children = KyrLayer_getChildLayers(kyrtest::lastLayer);
    KyrList_KyrLayer_retain(children);
    KyrShader shader = KyrSceneObject_getShader(KyrListGetValue_KyrLayer(children, 2));
    float green = NAN;
    for (uint32_t i = 0; i < shader->uniformCount; ++i)
      if (!strcmp(shader->uniforms[i].name, "color"))
        green = shader->uniforms[i].value.color.g;
    KyrList_KyrLayer_release(children);
    return green;
  };
  event();
  EXPECT_FLOAT_EQ(backgroundGreen(), v.backgroundColor.g);
  event(Steps{{Move, in}});
  EXPECT_FLOAT_EQ(backgroundGreen(), v.backgroundColorHovered.g);
  event(Steps{{Press, in}});
  EXPECT_FLOAT_EQ(backgroundGreen(), v.backgroundColorPressed.g);
  // The pointer is still on the button after the release, so the look goes back to hovered, not to
  // idle.
  event(Steps{{Release, in}});
  EXPECT_FLOAT_EQ(backgroundGreen(), v.backgroundColorHovered.g);
  KyrUiTheme_release(defaults);
}

// An event through the label, the anchor, the position or the theme brings the window's value
// again: its list was walked already, so its click must not fire again.
TEST_F(KyrUiButtonTest, AnEventThroughAnotherInputDoesNotReplayTheClicks) {
  event();
  EXPECT_EQ(event(Steps{{Press, in}, {Release, in}}), (Events{"pressed", "layer"}));
  KyrText_release(label);
  label = KyrText_make("Play again");
  KyrText_retain(label);
  // The value is the same but the label is new: the button draws, and the missing "pressed" shows
  // that the list was not walked again.
  EXPECT_EQ(event(window.again()), Events{"layer"});
  EXPECT_EQ(event(window.again()), Events{});
  // A new list with the same kind of click fires again.
  EXPECT_EQ(event(Steps{{Press, in}, {Release, in}}), Events{"pressed"});
}

// A click that fired while the theme drew nothing still ends the press: a later release
// without a press activates nothing.
TEST_F(KyrUiButtonTest, APressEndedWhileNothingWasDrawnStaysEnded) {
  event();
  EXPECT_EQ(event(Steps{{Press, in}}), Events{"layer"});
  // A theme of no size with no label draws nothing.
  setTheme(KyrUiTheme_makeButtonRounded(0, 0, KyrFont_make(KyrText_make("Avenir-Medium"), 24,
                                                           false, {1, 1, 1, 1},
                                                           KyrHorizontalAlignment_Center, 1, 1),
                                        5, {0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                        {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                        {0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0.5));
  KyrText_release(label);
  label = KyrText_make("");
  KyrText_retain(label);
  // The last layer fired is still the window's root, so the release lands on the button and fires,
  // though nothing new is drawn.
  EXPECT_EQ(event(Steps{{Release, in}}), Events{"pressed"});
  setTheme(nullptr);
  KyrText_release(label);
  label = KyrText_make("Play");
  KyrText_retain(label);
  // DragFinish would activate a button still held down, as in the drag case above. Only the redraw
  // with the restored label and theme fires, so the press did end.
  EXPECT_EQ(event(Steps{{DragFinish, in}}), Events{"layer"});
}

TEST_F(KyrUiButtonTest, AnotherKindOfThemeGivesTheDefaultButton) {
  json_object *js = json_tokener_parse(R"({"type":"KyrUiThemeToggleRounded"})");
  setTheme(KyrUiTheme_makeFromJson(js));
  json_object_put(js);
  EXPECT_EQ(event(), Events{"layer"});
  KyrList_KyrLayer children = KyrLayer_getChildLayers(kyrtest::lastLayer);
  KyrList_KyrLayer_retain(children);
  // The child's name shows that the button's own parts were drawn, although the theme given was a
  // toggle's.
  EXPECT_STREQ(KyrSceneObject_getName(KyrListGetValue_KyrLayer(children, 1)), "Button Border");
  KyrList_KyrLayer_release(children);
}

}  // namespace
