// Render Layers to Window on the private two-monitor X server: the layers are drawn, the
// mouse over the window (moves, presses of any button, releases also outside it) is reported
// as an interaction in the window's graph coordinates, and interactions brought by a
// description take over from the mouse.

#include "node/kyr.layer/kyr.layer.render.window2.h"

#include "library/KyrGraphicsWindow.h"
#include "library/KyrWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrRenderedLayers.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/platform/window/KyrWindowNodeTestSupport.h"

namespace {

using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::runOffMainThread;
using kyrtest::screenPixel;

// Guards lastMousePosition, whose two coordinates have to be read as a pair. The counter and the
// pressed flag are atomic, so the waiting predicates can poll them without the lock.
std::mutex lastMutex;
// Grows for as long as the process runs, so a test compares it with a value read just before its
// own action, not with a fixed number.
std::atomic<int> mouseReports{0};
KyrPoint2d lastMousePosition{};
std::atomic<bool> lastPressed{false};

// Receives the node's output. Only rendered layers that name no window and carry exactly one
// interaction count as a mouse report; others are let go without touching the recorded state.
void updatedWindow(KyrRenderedLayers renderedLayers) {
  KyrRetain(renderedLayers);
  KyrWindowReference window = nullptr;
  KyrList_KyrInteraction interactions = KyrRenderedLayers_getInteractions(renderedLayers);
  if (!KyrRenderedLayers_getWindow(renderedLayers, &window) &&
      KyrListGetCount_KyrInteraction(interactions) == 1) {
    std::lock_guard<std::mutex> lock(lastMutex);
    KyrInteraction interaction = KyrListGetValue_KyrInteraction(interactions, 1);
    lastMousePosition = interaction.position;
    lastPressed = interaction.isPressed;
    // The count rises last and under the lock. A test that sees it grow and then takes the lock
    // reads the position of that report or of a later one.
    ++mouseReports;
  }
  KyrRelease(renderedLayers);
}

class KyrLayerWindowNodeTest : public kyrtest::WindowNodeTest {
 protected:
  // Hands the base fixture the node's init, start, stop and fini functions and the output trigger.
  // The event call is left to the method below because its arguments are particular to this node.
  KyrLayerWindowNodeTest()
      : WindowNodeTest({kyr_layer_render_window2__nodeInstanceInit,
                        kyr_layer_render_window2__nodeInstanceTriggerStart,
                        kyr_layer_render_window2__nodeInstanceTriggerStop,
                        kyr_layer_render_window2__nodeInstanceFini, updatedWindow}) {}
  // Sends one event to the node from a worker thread. A null descriptionJson gives a null
  // description, and the flag passed after it is then false.
  void event(KyrList_KyrLayer layers, const char *descriptionJson) {
    KyrWindowDescription d = nullptr;
    if (descriptionJson) {
      json_object *js = json_tokener_parse(descriptionJson);
      d = KyrWindowDescription_makeFromJson(js);
      // Drops the reference the parser returned, as the description has been built by now.
      json_object_put(js);
    }
    KyrRetain(d);
    // The extra references span the worker's call, which captures these locals by reference, and
    // are dropped after it. The caller's own reference to the layers remains, so the same list can
    // go into a second event.
    KyrRetain(layers);
    runOffMainThread([&] {
      kyr_layer_render_window2__nodeInstanceEvent(&instance_, layers, KyrMultisample_Off, d,
                                                  d != nullptr, updatedWindow);
    });
    KyrRelease(layers);
    KyrRelease(d);
  }
};

TEST_F(KyrLayerWindowNodeTest, DrawsLayersAndReportsTheMouseInGraphCoordinates) {
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrRetain(layers);
  // A red square over the left half of the window's centre line.
  KyrListAppendValue_KyrLayer(
      layers, KyrLayer_makeColor(nullptr, KyrColor{1, 0, 0, 1}, KyrPoint2d{-0.5f, 0}, 0, 1, 0.5));
  event(layers, "[{\"width\":400,\"height\":300,\"unit\":\"points\"},"
                "{\"left\":100,\"top\":200,\"unit\":\"points\"}]");
  // In the order left, top, width, height. The window must end up with the same numbers in pixels
  // as the description gives in points.
  const kyrtest::Geometry expected{100, 200, 400, 300};
  unsigned long x = KyrPlatformWindow_getXWindow(window_->platformWindow());
  ASSERT_TRUE(pumpUntil([&] { return kyrtest::windowGeometry(x) == expected; }))
      << ::testing::PrintToString(kyrtest::windowGeometry(x));
  // One graph unit is half the window's width, here 200 pixels, so the square spans 100 to 300
  // across and 300 to 400 down on the screen. The point (200, 350) is its middle and (400, 350)
  // lies to its right. Each pass redraws, so the check does not hang on a single frame.
  EXPECT_TRUE(pumpUntil([&] {
    KyrWindowOpenGl_redraw(window_);
    return screenPixel(100 + 100, 200 + 150).near(Rgb{255, 0, 0}) &&
           !screenPixel(100 + 300, 200 + 150).near(Rgb{255, 0, 0});
  })) << ::testing::PrintToString(screenPixel(200, 350));

  // The pointer at three quarters of the width, a quarter of the height from the top.
  // From outside the window first, so that the move below is a move whatever came before.
  ASSERT_EQ(system("xdotool mousemove 20 20"), 0);
  // The predicate is never true, so this just pumps events for 0.3 seconds and lets reports of the
  // first move arrive before the count is read.
  pumpUntil([] { return false; }, 0.3);
  int before = mouseReports;
  ASSERT_EQ(system("xdotool mousemove 400 275"), 0);
  EXPECT_TRUE(pumpUntil([&] { return mouseReports > before; }));
  {
    std::lock_guard<std::mutex> lock(lastMutex);
    // The pointer is 300 pixels from the window's left and 75 from its top. That gives x = (300 -
    // 200) / 200 = 0.5 and, with y pointing up, y = (150 - 75) / 200 = 0.375. The tolerance of
    // 0.02 is four pixels.
    EXPECT_NEAR(lastMousePosition.x, 0.5, 0.02);
    EXPECT_NEAR(lastMousePosition.y, 0.375, 0.02);
  }

  // Any button presses; a release counts also outside the window.
  ASSERT_EQ(system("xdotool mousedown 2"), 0);
  // Seeing the press first matters: the wait for the release below would otherwise succeed at once
  // on a flag that was never set.
  EXPECT_TRUE(pumpUntil([&] { return lastPressed.load(); })) << "the middle button's press";
  ASSERT_EQ(system("xdotool mousemove 20 20 mouseup 2"), 0);
  EXPECT_TRUE(pumpUntil([&] { return !lastPressed; })) << "the release outside the window";

  // A description with an interaction of its own: the mouse no longer reports.
  KyrInteraction own = KyrInteraction_make();
  json_object *js = KyrInteraction_getJson(own);
  std::string description = std::string("[{\"interaction\":") +
                            json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN) + "}]";
  // The text belongs to the JSON object, so this comes after it has been copied into the string.
  json_object_put(js);
  event(layers, description.c_str());
  // Lets reports already under way arrive, so that they fall into the new baseline.
  pumpUntil([] { return false; }, 0.2);
  before = mouseReports;
  ASSERT_EQ(system("xdotool mousemove 300 300"), 0);
  // Nothing marks a report that does not come, so the whole half second has to pass. The point
  // (300, 300) lies within the window placed above, so a mouse still listened to would have raised
  // the count.
  pumpUntil([] { return false; }, 0.5);
  EXPECT_EQ(mouseReports, before);
  KyrRelease(layers);
}

TEST(KyrLayerWindowInteractions, ReportOnlyNewAndChangedOnes) {
  KyrInteraction a = KyrInteraction_make(), b = KyrInteraction_make();
  KyrList_KyrWindowProperty properties = KyrListCreate_KyrWindowProperty();
  KyrRetain(properties);
  for (const KyrInteraction &i : {a, b}) {
    KyrWindowProperty property{};
    property.type = KyrWindowProperty_Interaction;
    property.interaction = i;
    KyrListAppendValue_KyrWindowProperty(properties, property);
  }
  KyrList_KyrInteraction stored = KyrListCreate_KyrInteraction();
  KyrRetain(stored);
  // The call also brings stored up to date, which is why the identical second call finds nothing.
  KyrList_KyrInteraction changed = kyr_layer_render_window2_modifiedInteractions(stored, properties);
  KyrRetain(changed);
  EXPECT_EQ(KyrListGetCount_KyrInteraction(changed), 2u) << "both are new";
  KyrRelease(changed);
  changed = kyr_layer_render_window2_modifiedInteractions(stored, properties);
  KyrRetain(changed);
  EXPECT_EQ(KyrListGetCount_KyrInteraction(changed), 0u) << "the same again";
  KyrRelease(changed);
  // This is a copy of the second property, so the new position takes effect only once it is
  // written back to the list.
  KyrWindowProperty second = KyrListGetValue_KyrWindowProperty(properties, 2);
  second.interaction.position = KyrPoint2d{0.5f, 0.5f};
  KyrListSetValue_KyrWindowProperty(properties, second, 2, false);
  changed = kyr_layer_render_window2_modifiedInteractions(stored, properties);
  KyrRetain(changed);
  ASSERT_EQ(KyrListGetCount_KyrInteraction(changed), 1u) << "one changed";
  EXPECT_FLOAT_EQ(KyrListGetValue_KyrInteraction(changed, 1).position.x, 0.5f);
  // The changed interaction replaced its earlier entry; appending it would have made three.
  EXPECT_EQ(KyrListGetCount_KyrInteraction(stored), 2u);
  KyrRelease(changed);
  KyrRelease(stored);
  KyrRelease(properties);
}

}  // namespace
