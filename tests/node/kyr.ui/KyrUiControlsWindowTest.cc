// A button, a toggle and a slider in a window on the private two-monitor X server, wired as
// the player's graph wires its control window: the window node's updated-window trigger goes
// to each control, and the controls' layers come back to the window node. XTest moves, clicks
// and drags the pointer as a user would; the test checks what the controls fire and what the
// screen shows.

#include "node/kyr.layer/kyr.layer.render.window2.h"
#include "node/kyr.ui/kyr.ui.make.button.h"
#include "node/kyr.ui/kyr.ui.make.slider.h"
#include "node/kyr.ui/kyr.ui.make.toggle.h"

#include "library/KyrGraphicsWindow.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrRenderedLayers.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/KyrTestWatchdog.h"
#include "tests/platform/window/KyrWindowTestSupport.h"

namespace {

using kyrtest::pumpUntil;
using kyrtest::Rgb;
using kyrtest::runOffMainThread;
using kyrtest::screenPixel;

// The window: 800 × 600 points with its top left at 100, 100 of the primary screen. Graph
// units run from -1 to 1 across it, and from 0.75 to -0.75 down it.
constexpr int windowLeft = 100, windowTop = 100, windowWidth = 800, windowHeight = 600;
const KyrPoint2d buttonPosition = {-0.5f, 0.35f}, togglePosition = {0.4f, 0.35f},
                 sliderPosition = {0, -0.3f};
constexpr double sliderTrackLength = 1;

// The graph around the four nodes. Events run on the graph's own thread, as the generated code
// runs them off the main thread; what the controls fire is recorded for the test.
struct Graph {
  void *window = nullptr, *button = nullptr, *toggle = nullptr, *slider = nullptr;
  KyrText label = nullptr;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<KyrRenderedLayers> pending;  ///< the window's values not yet handed on, in order
  KyrRenderedLayers shown = nullptr;    ///< the latest value with the layers drawn
  bool stopping = false;
  std::vector<std::string> fired;
  double sliderValue = NAN;

  KyrLayer layers[3] = {};  ///< the graph thread's: button, toggle, slider
  bool layersChanged = false;
  std::thread thread;
};

Graph *graph = nullptr;

void record(const std::string &what) {
  std::lock_guard<std::mutex> lock(graph->mutex);
  graph->fired.push_back(what);
}

void updatedWindow(KyrRenderedLayers value) {
  KyrRetain(value);
  std::lock_guard<std::mutex> lock(graph->mutex);
  graph->pending.push_back(value);
  KyrWindowReference reference = nullptr;
  if (KyrRenderedLayers_getWindow(value, &reference)) {
    // A value of a drawn frame: the one to find the controls' parts in.
    KyrRetain(value);
    KyrRelease(graph->shown);
    graph->shown = value;
  }
  graph->wake.notify_all();
}

void setLayer(int index, KyrLayer layer) {
  KyrLayer_retain(layer);
  KyrLayer_release(graph->layers[index]);
  graph->layers[index] = layer;
  graph->layersChanged = true;
}
void buttonLayer(KyrLayer layer) { setLayer(0, layer); }
void toggleLayer(KyrLayer layer) { setLayer(1, layer); }
void sliderLayer(KyrLayer layer) { setLayer(2, layer); }
void pressed() { record("pressed"); }
void toggleChanged(KyrBoolean on) { record(on ? "changed:on" : "changed:off"); }
void turnedOn() { record("on"); }
void turnedOff() { record("off"); }
void sliderChanged(KyrReal value) {
  std::lock_guard<std::mutex> lock(graph->mutex);
  graph->sliderValue = value;
}

// One pass of the graph: the window's value to every control, and their layers to the window.
void runControls(KyrRenderedLayers value) {
  Graph &g = *graph;
  kyr_ui_make_button__nodeInstanceEvent(&g.button, value, g.label, KyrAnchor_makeCentered(),
                                        buttonPosition, nullptr, buttonLayer, pressed);
  kyr_ui_make_toggle__nodeInstanceEvent(&g.toggle, value, g.label, false, false,
                                        KyrAnchor_makeCentered(), togglePosition, nullptr,
                                        toggleLayer, toggleChanged, turnedOn, turnedOff);
  kyr_ui_make_slider__nodeInstanceEvent(&g.slider, value, true, nullptr, false, 0, false,
                                        KyrRange{0, 1}, KyrOrientation_Horizontal, sliderPosition,
                                        sliderTrackLength, nullptr, sliderLayer, sliderChanged);
  if (!g.layersChanged)
    return;
  g.layersChanged = false;
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  KyrRetain(list);
  for (KyrLayer layer : g.layers)
    if (layer)
      KyrListAppendValue_KyrLayer(list, layer);
  kyr_layer_render_window2__nodeInstanceEvent(&g.window, list, KyrMultisample_Off, nullptr, false,
                                              updatedWindow);
  KyrRelease(list);
}

void graphThread() {
  Graph &g = *graph;
  for (;;) {
    KyrRenderedLayers value = nullptr;
    {
      std::unique_lock<std::mutex> lock(g.mutex);
      g.wake.wait(lock, [&] { return g.stopping || !g.pending.empty(); });
      if (g.stopping)
        return;
      value = g.pending.front();
      g.pending.pop_front();
    }
    runControls(value);
    KyrRelease(value);
  }
}

// Where a part of the drawn controls is on the screen, and its box (pixels).
struct Part {
  bool found = false;
  double x = 0, y = 0;         ///< centre
  double left = 0, right = 0;  ///< horizontal extent
};

double screenX(double graphX) {
  return windowLeft + (graphX + 1) * windowWidth / 2;
}
double screenY(double graphY) {
  return windowTop + windowHeight / 2.0 - graphY * windowWidth / 2;
}

Part findPart(const char *name) {
  KyrRenderedLayers value = nullptr;
  {
    std::lock_guard<std::mutex> lock(graph->mutex);
    value = graph->shown;
    KyrRetain(value);
  }
  Part part;
  if (!value)
    return part;
  KyrList_KyrSceneObject ancestors = KyrListCreate_KyrSceneObject();
  KyrRetain(ancestors);
  KyrText text = KyrText_make(name);
  KyrRetain(text);
  KyrSceneObject layer = nullptr;
  KyrPoint2d center = {NAN, NAN}, corners[4];
  if (KyrRenderedLayers_findLayer(value, text, ancestors, &layer) &&
      KyrRenderedLayers_getTransformedLayer(value, ancestors, layer, &center, corners, false) &&
      !std::isnan(center.x)) {
    part.found = true;
    part.x = screenX(center.x);
    part.y = screenY(center.y);
    part.left = part.right = part.x;
    for (const KyrPoint2d &c : corners) {
      part.left = std::min(part.left, screenX(c.x));
      part.right = std::max(part.right, screenX(c.x));
    }
  }
  KyrRelease(text);
  KyrRelease(ancestors);
  KyrRelease(value);
  return part;
}

Rgb pixelAt(double x, double y) {
  return screenPixel(int(std::lround(x)), int(std::lround(y)));
}

void xdotool(const std::string &arguments) {
  std::string command = "xdotool " + arguments;
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

void moveTo(double x, double y) {
  xdotool("mousemove " + std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y)));
}

class KyrUiControlsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    KyrApp_windowFadeSeconds = 0.05;
    graph = new Graph;
    // Start with the pointer away from where the window will be.
    moveTo(1000, 780);
    runOffMainThread([&] {
      Graph &g = *graph;
      g.label = KyrText_make("Play");
      KyrRetain(g.label);
      g.button = kyr_ui_make_button__nodeInstanceInit();
      g.toggle = kyr_ui_make_toggle__nodeInstanceInit(false);
      g.slider = kyr_ui_make_slider__nodeInstanceInit(0, KyrRange{0, 1});
      g.window = kyr_layer_render_window2__nodeInstanceInit();
      for (void *instance : {g.button, g.toggle, g.slider, g.window})
        KyrRetain(instance);
      kyr_layer_render_window2__nodeInstanceTriggerStart(&g.window, updatedWindow);
      json_object *js = json_tokener_parse(
          "[{\"width\":800,\"height\":600,\"unit\":\"points\"},"
          "{\"left\":100,\"top\":100,\"unit\":\"points\"}]");
      KyrWindowDescription description = KyrWindowDescription_makeFromJson(js);
      json_object_put(js);
      KyrRetain(description);
      KyrList_KyrLayer none = KyrListCreate_KyrLayer();
      KyrRetain(none);
      kyr_layer_render_window2__nodeInstanceEvent(&g.window, none, KyrMultisample_Off,
                                                  description, true, updatedWindow);
      KyrRelease(none);
      KyrRelease(description);
      g.thread = std::thread(graphThread);
    });
    window_ = *static_cast<KyrGraphicsWindow **>(graph->window);
    ASSERT_NE(window_, nullptr);
    unsigned long x = KyrPlatformWindow_getXWindow(window_->platformWindow());
    const kyrtest::Geometry expected{windowLeft, windowTop, windowWidth, windowHeight};
    ASSERT_TRUE(pumpUntil([&] { return kyrtest::windowGeometry(x) == expected; }))
        << ::testing::PrintToString(kyrtest::windowGeometry(x));
  }

  void TearDown() override {
    Graph &g = *graph;
    runOffMainThread([&] {
      {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.stopping = true;
      }
      g.wake.notify_all();
      g.thread.join();
      kyr_layer_render_window2__nodeInstanceTriggerStop(&g.window);
      kyr_layer_render_window2__nodeInstanceFini(&g.window);
      kyr_ui_make_button__nodeInstanceFini(&g.button);
      kyr_ui_make_toggle__nodeInstanceFini(&g.toggle);
      kyr_ui_make_slider__nodeInstanceFini(&g.slider);
    });
    for (void *instance : {g.button, g.toggle, g.slider, g.window})
      KyrRelease(instance);
    for (KyrLayer layer : g.layers)
      KyrLayer_release(layer);
    for (KyrRenderedLayers value : g.pending)
      KyrRelease(value);
    KyrRelease(g.shown);
    KyrRelease(g.label);
    delete graph;
    graph = nullptr;
    // Closed after its fade, and freed with the last window reference the values held.
    KyrGraphicsWindow *w = window_;
    EXPECT_TRUE(pumpUntil([&] { return !KyrGraphicsWindow::isLive(w); }));
  }

  std::vector<std::string> fired() {
    std::lock_guard<std::mutex> lock(graph->mutex);
    return graph->fired;
  }
  std::vector<std::string> takeFired() {
    std::lock_guard<std::mutex> lock(graph->mutex);
    std::vector<std::string> taken;
    taken.swap(graph->fired);
    return taken;
  }
  double sliderValue() {
    std::lock_guard<std::mutex> lock(graph->mutex);
    return graph->sliderValue;
  }
  // Pumps until the part is among the layers of a drawn frame.
  Part waitForPart(const char *name) {
    Part part;
    pumpUntil([&] {
      part = findPart(name);
      return part.found;
    });
    return part;
  }

  KyrGraphicsWindow *window_ = nullptr;
};

TEST_F(KyrUiControlsWindowTest, ClicksAndDragsChangeTheControlsAsAUserWould) {
  KyrTestWatchdog watchdog("the controls window test", 90);
  using Events = std::vector<std::string>;

  // All three are drawn. The slider reports its first value.
  Part button = waitForPart("Button Background");
  Part checkbox = waitForPart("Checkbox Background");
  Part handle = waitForPart("Slider Handle");
  ASSERT_TRUE(button.found && checkbox.found && handle.found);
  EXPECT_TRUE(pumpUntil([&] { return sliderValue() == 0; })) << sliderValue();
  // The toggle reports its first state; from here on only what the pointer does counts.
  EXPECT_EQ(takeFired(), (Events{"changed:off", "off"}));
  // A point of the button's face left of its label.
  const double faceX = button.left + 6, faceY = button.y;
  Rgb idle;
  ASSERT_TRUE(pumpUntil([&] {
    idle = pixelAt(faceX, faceY);
    return !idle.near(Rgb{0, 0, 0}, 2);
  })) << "the button is not on the screen";

  // The button: hovered, then held down, shows other colours; one click fires once.
  moveTo(faceX, faceY);
  Rgb hovered;
  EXPECT_TRUE(pumpUntil([&] {
    hovered = pixelAt(faceX, faceY);
    return !hovered.near(idle, 2);
  })) << "hovering changes nothing on the screen";
  xdotool("mousedown 1");
  Rgb held;
  EXPECT_TRUE(pumpUntil([&] {
    held = pixelAt(faceX, faceY);
    return !held.near(hovered, 2);
  })) << "pressing changes nothing on the screen";
  EXPECT_EQ(fired(), Events{}) << "nothing fires before the release";
  xdotool("mouseup 1");
  ASSERT_TRUE(pumpUntil([&] { return !fired().empty(); }));
  EXPECT_TRUE(pumpUntil([&] { return pixelAt(faceX, faceY).near(hovered, 2); }));
  EXPECT_EQ(fired(), Events{"pressed"});

  // The toggle: a click turns it on and draws its checkmark, another turns it off again.
  Rgb unchecked = pixelAt(checkbox.x, checkbox.y);
  moveTo(checkbox.x, checkbox.y);
  xdotool("click 1");
  ASSERT_TRUE(pumpUntil([&] { return fired().size() >= 3; })) << ::testing::PrintToString(fired());
  EXPECT_EQ(fired(), (Events{"pressed", "changed:on", "on"}));
  moveTo(checkbox.x + 150, checkbox.y + 150);  // off the control: no hover colour
  Rgb checked;
  EXPECT_TRUE(pumpUntil([&] {
    checked = pixelAt(checkbox.x, checkbox.y);
    return !checked.near(unchecked, 8);
  })) << "the checkmark is not drawn";
  moveTo(checkbox.x, checkbox.y);
  xdotool("click 1");
  ASSERT_TRUE(pumpUntil([&] { return fired().size() >= 5; })) << ::testing::PrintToString(fired());
  EXPECT_EQ(fired(), (Events{"pressed", "changed:on", "on", "changed:off", "off"}));
  moveTo(checkbox.x + 150, checkbox.y + 150);
  EXPECT_TRUE(pumpUntil([&] { return pixelAt(checkbox.x, checkbox.y).near(unchecked, 8); }));

  // The slider: the handle dragged from the start of the track to its middle. The track is
  // filled up to the handle in the handle's own colour, so the handle is told by its face just
  // above the track: the track and its border reach 5 pixels from their centre line, the
  // handle's face 12.
  const double middle = screenX(sliderPosition.x), handleFaceY = handle.y - 8;
  const Rgb handleFace = pixelAt(handle.x, handleFaceY), background = pixelAt(middle, handleFaceY);
  const Rgb trackAtMiddle = pixelAt(middle, handle.y);
  ASSERT_FALSE(handleFace.near(background, 8))
      << "the handle's face " << ::testing::PrintToString(handleFace)
      << " is not told from the window behind it";
  moveTo(handle.x, handle.y);
  xdotool("mousedown 1");
  for (double x = handle.x + 20; x < middle; x += 40)
    moveTo(x, handle.y);
  moveTo(middle, handle.y);
  xdotool("mouseup 1");
  EXPECT_TRUE(pumpUntil([&] { return std::abs(sliderValue() - 0.5) < 0.02; })) << sliderValue();
  moveTo(middle, handle.y + 150);
  Part moved;
  Rgb faceAtMiddle, faceAtStart, onTrackAtMiddle;
  EXPECT_TRUE(pumpUntil([&] {
    moved = findPart("Slider Handle");
    faceAtMiddle = pixelAt(middle, handleFaceY);
    faceAtStart = pixelAt(handle.x, handleFaceY);
    onTrackAtMiddle = pixelAt(middle, handle.y);
    return moved.found && std::abs(moved.x - middle) < 3 && faceAtMiddle.near(handleFace, 8) &&
           faceAtStart.near(background, 8) && !onTrackAtMiddle.near(trackAtMiddle, 8);
  })) << "the handle is not drawn at the middle alone: laid out "
      << (moved.found ? "at x " + std::to_string(moved.x) : std::string("nowhere")) << " (middle "
      << middle << "); above the track " << ::testing::PrintToString(faceAtMiddle)
      << " at the middle and " << ::testing::PrintToString(faceAtStart)
      << " at the start (the face " << ::testing::PrintToString(handleFace)
      << ", the window behind " << ::testing::PrintToString(background) << "); on the track "
      << ::testing::PrintToString(onTrackAtMiddle) << " at the middle (was "
      << ::testing::PrintToString(trackAtMiddle) << ")";
  EXPECT_EQ(fired().size(), 5u) << "the slider drag fires none of the others";
}

}  // namespace
