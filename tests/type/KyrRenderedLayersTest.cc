// Rendered layers: fields, JSON, the window's size, and hit tests against the layers drawn.

#include "type/KyrRenderedLayers.h"

#include "library/KyrImageText.h"
#include "library/KyrLayer.h"
#include "library/KyrSceneText.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrSceneTestSupport.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Stand-ins for the window layer's side of window references: windows with a title and a
// content size, registered with the heap like real ones. (When the window layer lands, these
// give way to real windows.)
namespace {

// The code under test sees this only as an opaque reference and reads it through the functions
// below. Tests change width and scale directly to act out a resize or a move to another display.
struct FakeWindow {
  std::string title;
  int64_t width = 0, height = 0;
  float scale = 1;
};

// The heap deletes the window through the registered callback, so tests never delete it
// themselves. It starts with a count of 0: a test that needs it beyond one owner's life retains it
// first and releases it last.
FakeWindow *makeWindow(const char *title, int64_t width, int64_t height, float scale) {
  auto window = new FakeWindow{title, width, height, scale};
  KyrRegisterF(window, [](void *w) { delete static_cast<FakeWindow *>(w); }, __FILE__, __LINE__,
               __func__, "window");
  return window;
}

}  // namespace

KyrWindowReference KyrWindowReference_make(void *window) { return window; }

// Reads the address back as a number, so the JSON is good only in the process that wrote it and
// while the window is alive. A missing object or "pointer" key gives null. The returned reference
// adds no count of its own; a caller that keeps it must retain it.
KyrWindowReference KyrWindowReference_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (!js || !json_object_object_get_ex(js, "pointer", &pointer))
    return nullptr;
  auto window = reinterpret_cast<KyrWindowReference>(intptr_t(json_object_get_int64(pointer)));
  // Pairs with the retain in KyrWindowReference_getJson: when the JSON object is freed, json-c
  // runs this callback and the reference taken for the JSON is given back.
  json_object_set_userdata(js, window, [](json_object *, void *w) { KyrRelease(w); });
  return window;
}

json_object *KyrWindowReference_getJson(KyrWindowReference reference) {
  if (!reference)
    return nullptr;
  // The JSON holds just a number, which keeps nothing alive, so a reference is taken on its
  // behalf. The matching release is attached when KyrWindowReference_makeFromJson reads the
  // object.
  KyrRetain(reference);
  json_object *js = json_object_new_object();
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(intptr_t(reference))));
  return js;
}

char *KyrWindowReference_getSummary(KyrWindowReference reference) {
  if (!reference)
    return strdup("No window");
  return KyrText_format("Title: “%s”", static_cast<FakeWindow *>(reference)->title.c_str());
}

// Without a window, all three outputs are still written, as 0, the scale included.
void KyrWindowReference_getContentSize(KyrWindowReference reference, int64_t *width,
                                       int64_t *height, float *backingScaleFactor) {
  auto window = static_cast<FakeWindow *>(reference);
  *width = window ? window->width : 0;
  *height = window ? window->height : 0;
  *backingScaleFactor = window ? window->scale : 0;
}

namespace {

using kyrtest::Frame;
using kyrtest::render;
using kyrtest::Renderer;

const KyrColor red{1, 0, 0, 1};

// Holds a counted value for the test.
template <typename T>
struct Held {
  T value;
  // Several values in one test are released in reverse order of declaration, as with any C++
  // locals.
  explicit Held(T v) : value(v) { KyrRetain(value); }
  // A copy would release the same reference a second time, so copying is ruled out.
  Held(const Held &) = delete;
  ~Held() { KyrRelease(value); }
  // Lets a held value be passed straight to the functions that take the plain reference.
  operator T() const { return value; }
  T operator->() const { return value; }
};

KyrLayer colour(uint64_t id, KyrPoint2d center, float rotation, float width, float height) {
  KyrLayer layer = KyrLayer_makeColor(nullptr, red, center, rotation, width, height);
  KyrLayer_setId(layer, id);
  return layer;
}

// The name is made and retained once, on the first call, and shared by every font returned.
// Without the retain, the static could be left pointing at a text already freed.
KyrFont font(double size = 24) {
  static KyrText name = [] {
    KyrText t = KyrText_make("Helvetica");
    KyrRetain(t);
    return t;
  }();
  return KyrFont_make(name, size, false, KyrColor{1, 1, 1, 1}, KyrHorizontalAlignment_Left, 1, 1);
}

KyrList_KyrInteraction interactions(std::vector<KyrInteraction> values) {
  KyrList_KyrInteraction list = KyrListCreate_KyrInteraction();
  for (const KyrInteraction &i : values)
    KyrListAppendValue_KyrInteraction(list, i);
  return list;
}

KyrInteraction interaction(float x, float y, bool pressed, KyrInteractionType type) {
  KyrInteraction i = KyrInteraction_make();
  i.position = KyrPoint2d{x, y};
  i.isPressed = pressed;
  i.type = type;
  return i;
}

// Checks what an empty value holds, then that one built with a window takes exactly one reference
// to each thing it stores and gives the window's back when it is replaced.
TEST(KyrRenderedLayers, FieldsAndTheirReferences) {
  Held<KyrRenderedLayers> empty(KyrRenderedLayers_makeEmpty());
  EXPECT_EQ(empty->rootSceneObject, nullptr);
  EXPECT_EQ(empty->interactions, nullptr);
  EXPECT_FLOAT_EQ(empty->backingScaleFactor, 1);
  // The outputs start at 7 so that a getter which fails and yet writes to them would be noticed.
  uint64_t wide = 7, high = 7;
  float scale = 7;
  EXPECT_FALSE(KyrRenderedLayers_getRenderingDimensions(empty, &wide, &high, &scale));
  EXPECT_EQ(wide, 7u);
  // The address 1 is a marker that is only compared, never followed. Unlike null, it can show that
  // the failed getter left the output alone.
  KyrWindowReference window = reinterpret_cast<KyrWindowReference>(1);
  EXPECT_FALSE(KyrRenderedLayers_getWindow(empty, &window));
  EXPECT_EQ(window, reinterpret_cast<KyrWindowReference>(1));

  KyrLayer root = colour(1, KyrPoint2d{0, 0}, 0, 1, 1);
  KyrList_KyrInteraction list = interactions({interaction(0, 0, false, KyrInteractionType_Move)});
  FakeWindow *w = makeWindow("Controls", 800, 600, 2);
  // The test's own reference, which keeps the window alive when the rendered layers drop theirs,
  // so that its count can still be read.
  KyrRetain(w);
  {
    Held<KyrRenderedLayers> rl(KyrRenderedLayers_makeWithWindow(root, 800, 600, w, list, 2));
    EXPECT_EQ(KyrHeap_getReferenceCount(root), 1);
    EXPECT_EQ(KyrHeap_getReferenceCount(list), 1);
    // One reference is the test's and one belongs to the rendered layers; root and list have only
    // the latter.
    EXPECT_EQ(KyrHeap_getReferenceCount(w), 2);
    EXPECT_TRUE(KyrRenderedLayers_getRenderingDimensions(rl, &wide, &high, &scale));
    EXPECT_EQ(wide, 800u);
    EXPECT_EQ(high, 600u);
    EXPECT_FLOAT_EQ(scale, 2);
    EXPECT_TRUE(KyrRenderedLayers_getWindow(rl, &window));
    EXPECT_EQ(window, w);
    // Storing the value already held is safe.
    KyrRenderedLayers_setRootSceneObject(rl, root);
    KyrRenderedLayers_setWindow(rl, w);
    KyrRenderedLayers_setInteractions(rl, list);
    // The root's only reference is the one held here. A setter that released the old value before
    // retaining the new one would free the root while storing it.
    EXPECT_EQ(KyrHeap_getReferenceCount(root), 1);
    EXPECT_EQ(KyrHeap_getReferenceCount(w), 2);
    // A NULL window still counts as a window stored.
    KyrRenderedLayers_setWindow(rl, nullptr);
    // "Has a window" is kept apart from the pointer itself, so the getter succeeds and hands back
    // null.
    EXPECT_TRUE(KyrRenderedLayers_getWindow(rl, &window));
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(KyrHeap_getReferenceCount(w), 1);
  }
  KyrRelease(w);
}

// The older value comes first and the newer second. Only a newer value that has a window can
// report a change: it does so if the older has none or a different one.
TEST(KyrRenderedLayers, WindowChanges) {
  FakeWindow *a = makeWindow("A", 10, 10, 1), *b = makeWindow("B", 10, 10, 1);
  KyrRetain(a);
  KyrRetain(b);
  {
    Held<KyrRenderedLayers> none(KyrRenderedLayers_makeEmpty());
    Held<KyrRenderedLayers> withA(KyrRenderedLayers_makeEmpty()), alsoA(KyrRenderedLayers_makeEmpty()),
        withB(KyrRenderedLayers_makeEmpty());
    KyrRenderedLayers_setWindow(withA, a);
    KyrRenderedLayers_setWindow(alsoA, a);
    KyrRenderedLayers_setWindow(withB, b);
    EXPECT_FALSE(KyrRenderedLayers_windowChanged(withA, none));   // the newer has none
    EXPECT_FALSE(KyrRenderedLayers_windowChanged(withA, alsoA));  // the same window
    EXPECT_TRUE(KyrRenderedLayers_windowChanged(withA, withB));
    EXPECT_TRUE(KyrRenderedLayers_windowChanged(none, withA));
  }
  KyrRelease(a);
  KyrRelease(b);
}

// Follows one long-lived value through a series of updates, each from a newer value that is only
// partly filled in. The window's size is changed behind its back between calls.
TEST(KyrRenderedLayers, UpdateTakesTheNewerValueAndRereadsTheSize) {
  FakeWindow *w = makeWindow("Controls", 800, 600, 1);
  KyrRetain(w);
  {
    KyrLayer oldRoot = colour(1, KyrPoint2d{0, 0}, 0, 1, 1);
    Held<KyrRenderedLayers> mine(KyrRenderedLayers_makeEmpty());
    KyrRenderedLayers_setRootSceneObject(mine, oldRoot);
    // An empty list, not null, so that its replacement by null can be seen below.
    KyrRenderedLayers_setInteractions(mine, interactions({}));

    // A newer value with a window but no root: the root stays, the interactions (even none) go.
    Held<KyrRenderedLayers> newer(KyrRenderedLayers_makeEmpty());
    KyrRenderedLayers_setWindow(newer, w);
    // Starts false, so the true expected next must come from the update.
    bool changed = false;
    KyrRenderedLayers_update(mine, newer, &changed);
    EXPECT_TRUE(changed);  // the first size read
    EXPECT_EQ(mine->rootSceneObject, oldRoot);
    EXPECT_EQ(mine->interactions, nullptr);
    EXPECT_EQ(mine->window, w);
    // The newer value carries no size of its own; 800 is read from the window it refers to.
    EXPECT_EQ(mine->pixelsWide, 800u);

    KyrRenderedLayers_update(mine, newer, &changed);
    EXPECT_FALSE(changed);
    // Only the window changes here, not the value passed in, so the change is found by reading the
    // content size again.
    w->width = 1024;
    KyrRenderedLayers_update(mine, newer, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(mine->pixelsWide, 1024u);
    w->scale = NAN;
    KyrRenderedLayers_update(mine, newer, &changed);
    EXPECT_TRUE(changed);
    // The first NaN differs from the old scale of 1, which alone would explain a change. This
    // second call compares NaN with NaN and still reports one.
    KyrRenderedLayers_update(mine, newer, &changed);
    EXPECT_TRUE(changed);  // NaN never equals itself

    // A newer root replaces the old one.
    KyrLayer newRoot = colour(2, KyrPoint2d{0, 0}, 0, 1, 1);
    Held<KyrRenderedLayers> newest(KyrRenderedLayers_makeEmpty());
    KyrRenderedLayers_setRootSceneObject(newest, newRoot);
    KyrRenderedLayers_update(mine, newest, &changed);
    EXPECT_EQ(mine->rootSceneObject, newRoot);
    // The newest value has a root but no window, so the window taken over earlier stays.
    EXPECT_EQ(mine->window, w);
  }
  KyrRelease(w);
}

// Sends a full value through JSON and back, counting the window's references on the way, then
// reads incomplete and null JSON.
TEST(KyrRenderedLayers, JsonForms) {
  Held<KyrRenderedLayers> empty(KyrRenderedLayers_makeEmpty());
  // The text belongs to the caller, who has to free it.
  char *text = KyrRenderedLayers_getString(empty);
  EXPECT_STREQ(text, "{}");
  free(text);

  FakeWindow *w = makeWindow("Controls", 800, 600, 2);
  KyrRetain(w);
  {
    KyrLayer root = colour(5, KyrPoint2d{0.5f, 0}, 0, 1, 1);
    Held<KyrRenderedLayers> rl(KyrRenderedLayers_makeWithWindow(
        root, 800, 600, w, interactions({interaction(0.25f, 0, true, KyrInteractionType_Press)}), 2));
    json_object *js = KyrRenderedLayers_getJson(rl);
    // The three are the test's, the one held by the rendered layers and the one taken for the
    // JSON.
    EXPECT_EQ(KyrHeap_getReferenceCount(w), 3);  // one taken for the JSON's window
    // Takes its own reference to the window, so it stays valid once the JSON is gone. The count is
    // 4 until then.
    Held<KyrRenderedLayers> back(KyrRenderedLayers_makeFromJson(js));
    ASSERT_TRUE(back.value);
    EXPECT_TRUE(back->hasRenderingDimensions);
    EXPECT_EQ(back->pixelsWide, 800u);
    EXPECT_EQ(back->pixelsHigh, 600u);
    EXPECT_FLOAT_EQ(back->backingScaleFactor, 2);
    EXPECT_TRUE(back->hasWindow);
    EXPECT_EQ(back->window, w);
    EXPECT_EQ(KyrSceneObject_getId(back->rootSceneObject), 5u);
    ASSERT_EQ(KyrListGetCount_KyrInteraction(back->interactions), 1u);
    // These lists count from 1, so this is the first and only interaction.
    EXPECT_TRUE(KyrListGetValue_KyrInteraction(back->interactions, 1).isPressed);
    json_object_put(js);  // gives the JSON's window reference back
    EXPECT_EQ(KyrHeap_getReferenceCount(w), 3);  // rl's, back's and the test's

    char *summary = KyrRenderedLayers_getSummary(rl);
    EXPECT_NE(strstr(summary, "<p>Title: “Controls”</p>"), nullptr) << summary;
    EXPECT_NE(strstr(summary, "<p>Size: 800×600 @ 2x</p>"), nullptr) << summary;
    free(summary);
  }
  KyrRelease(w);

  // Half a size is no size; the backing scale defaults to 1.
  json_object *half = json_tokener_parse("{\"pixelsWide\": 640}");
  Held<KyrRenderedLayers> partial(KyrRenderedLayers_makeFromJson(half));
  json_object_put(half);
  // Width alone is given, so the size as a whole counts as unknown.
  EXPECT_FALSE(partial->hasRenderingDimensions);
  EXPECT_FLOAT_EQ(partial->backingScaleFactor, 1);
  EXPECT_FALSE(partial->hasWindow);
  EXPECT_EQ(KyrRenderedLayers_makeFromJson(nullptr), nullptr);
}

// The corners run in rows, not around the edge: lower left, lower right, upper left, upper right.
// Points on an edge or a corner are inside. The points (0.5, 0.5) and (0.2, 0.8) lie on the line
// from corner 1 to corner 2, where a quad cut into triangles could leave a gap. A NaN coordinate
// is never inside.
TEST(KyrRenderedLayers, PointsInQuads) {
  const KyrPoint2d square[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  struct {
    KyrPoint2d point;
    bool inside;
  } cases[] = {{{0.5f, 0.5f}, true},  {{0.3f, 0.3f}, true},  {{0.2f, 0.8f}, true},
               {{0, 0}, true},        {{1, 1}, true},        {{0.5f, 0}, true},
               {{1, 0.5f}, true},     {{1.01f, 0.5f}, false}, {{0.5f, -0.01f}, false},
               {{NAN, 0.5f}, false},  {{-5, -5}, false}};
  for (auto &c : cases)
    EXPECT_EQ(KyrRenderedLayers_isPointInQuad(square, c.point), c.inside) << c.point.x << ", " << c.point.y;
  // All four corners lie on one line, so the quad has no area and even its own corner (1, 0) is
  // outside.
  const KyrPoint2d flat[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_FALSE(KyrRenderedLayers_isPointInQuad(flat, KyrPoint2d{1, 0}));
}

class KyrRenderedLayersHits : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so without a GL context these tests
  // fail here instead of going on to draw or measure.
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

TEST_F(KyrRenderedLayersHits, TheWindowSpansItsAspect) {
  Held<KyrRenderedLayers> rl(KyrRenderedLayers_make(colour(9, KyrPoint2d{0, 0}, 0, 4, 4), 1000, 500, 1, nullptr));
  EXPECT_TRUE(KyrRenderedLayers_isPointInLayerId(rl, 9, KyrPoint2d{0, 0.5f}));
  EXPECT_TRUE(KyrRenderedLayers_isPointInLayerId(rl, 9, KyrPoint2d{1, -0.5f}));
  EXPECT_FALSE(KyrRenderedLayers_isPointInLayerId(rl, 9, KyrPoint2d{0, 0.51f}));
  EXPECT_FALSE(KyrRenderedLayers_isPointInLayerId(rl, 9, KyrPoint2d{1.01f, 0}));
  EXPECT_FALSE(KyrRenderedLayers_isPointInLayerId(rl, 8, KyrPoint2d{0, 0}));
}

// A rotated and scaled group around a layer, with a sibling: hit tests agree with the pixels
// the renderer draws.
TEST_F(KyrRenderedLayersHits, HitTestsAgreeWithTheRenderedPixels) {
  // Both layers are turned, and their group scales x and y differently, so applying scale,
  // rotation and translation in the wrong order would move the hits away from the pixels.
  KyrLayer inner = colour(2, KyrPoint2d{0.15f, 0.05f}, 30, 0.3f, 0.1f);
  KyrLayer other = colour(3, KyrPoint2d{-0.6f, -0.2f}, -10, 0.2f, 0.2f);
  KyrLayer group = KyrLayer_makeGroup2(inner, other, KyrTransform2d_make(KyrPoint2d{0.1f, -0.05f},
                                                                         0.7, KyrPoint2d{1.5f, 0.8f}));
  KyrLayer_setId(group, 1);
  // One more group with an identity transform puts the layers two levels deep, so the search and
  // the combined transform have to pass through nested groups.
  Held<KyrLayer> root(KyrLayer_makeGroup2(group, KyrLayer_makeEmpty(), KyrTransform2d_makeIdentity()));
  // Both axes are divided by the width when a pixel becomes a point. Pixel (1, 1) has its centre
  // at (1.5, 1.5): x is 1.5 / 200 * 2 - 1 = -0.985 and y is (1.5 - 60) / 200 * 2 = -0.585.
  const uint32_t width = 200, height = 120;
  Renderer renderer;
  Frame frame(render(renderer, root, width, height));
  Held<KyrRenderedLayers> rl(KyrRenderedLayers_make(root, width, height, 1, nullptr));

  int agreed = 0, hits = 0;
  for (uint32_t y = 1; y < height - 1; y += 2)
    for (uint32_t x = 1; x < width - 1; x += 2) {
      // Smoothed edges give partly covered pixels, for which a yes-or-no hit test has no right
      // answer, so only fully empty and fully covered ones are compared.
      int alpha = frame.alpha(x, y);
      if (alpha > 0 && alpha < 255)
        continue;  // an edge pixel
      // The pixel's centre in window units.
      KyrPoint2d p{float((x + 0.5) / width * 2 - 1), float((y + 0.5 - height / 2.0) / width * 2)};
      bool drawn = alpha == 255;
      bool inInner = KyrRenderedLayers_isPointInLayerId(rl, 2, p);
      bool inOther = KyrRenderedLayers_isPointInLayerId(rl, 3, p);
      EXPECT_EQ(drawn, inInner || inOther) << x << ", " << y;
      // The group is hit through either child.
      EXPECT_EQ(KyrRenderedLayers_isPointInLayerId(rl, 1, p), inInner || inOther);
      hits += drawn;
      ++agreed;
    }
  // Without these two limits the test would pass on an empty picture with no hits, or if nearly
  // all pixels were skipped as edges. The loops sample 99 by 59 points, 5841 in all.
  EXPECT_GT(hits, 50);
  EXPECT_GT(agreed, 2000);
}

TEST_F(KyrRenderedLayersHits, TransformedLayersAndPoints) {
  KyrLayer inner = colour(2, KyrPoint2d{0.2f, 0}, 90, 0.4f, 0.2f);
  KyrLayer group = KyrLayer_makeGroup2(inner, KyrLayer_makeEmpty(),
                                       KyrTransform2d_make(KyrPoint2d{0.1f, 0.1f}, 0, KyrPoint2d{2, 2}));
  Held<KyrLayer> root(group);
  Held<KyrRenderedLayers> rl(KyrRenderedLayers_make(root, 800, 600, 1, nullptr));

  Held<KyrList_KyrSceneObject> ancestors(KyrListCreate_KyrSceneObject());
  KyrSceneObject found = nullptr;
  // Fills the list with the groups above the layer, leaving out the layer itself. The calls below
  // need this list to combine the group's transform with the layer's.
  ASSERT_TRUE(KyrRenderedLayers_findLayerId(rl, 2, ancestors, &found));
  EXPECT_EQ(found, inner);
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(ancestors), 1u);

  // The inner layer turned upright is 0.2 wide, 0.4 high at (0.2, 0); the group doubles it
  // and moves it to (0.5, 0.1): 0.4 × 0.8.
  KyrPoint2d center, corners[4];
  ASSERT_TRUE(KyrRenderedLayers_getTransformedLayer(rl, ancestors, inner, &center, corners, false));
  EXPECT_NEAR(center.x, 0.5, 1e-5);
  EXPECT_NEAR(center.y, 0.1, 1e-5);
  // corners[0] holds the smallest x and y of the upright box and corners[3] the largest: the
  // centre (0.5, 0.1) less and plus (0.2, 0.4). They don't follow the layer's quarter turn,
  // whereas getTransformedPoint does, which is why the local point (0.5, 0.5) lands at (0.3, 0.5)
  // below and not on corners[3].
  EXPECT_NEAR(corners[0].x, 0.3, 1e-5);
  EXPECT_NEAR(corners[0].y, -0.3, 1e-5);
  EXPECT_NEAR(corners[3].x, 0.7, 1e-5);
  EXPECT_NEAR(corners[3].y, 0.5, 1e-5);

  // Points of the layer's own frame (the unit square) into the window and back.
  for (KyrPoint2d local : {KyrPoint2d{0, 0}, KyrPoint2d{0.5f, 0.5f}, KyrPoint2d{-0.25f, 0.4f}}) {
    KyrPoint2d window, back;
    ASSERT_TRUE(KyrRenderedLayers_getTransformedPoint(rl, ancestors, inner, local, &window));
    // Going there and back checks that the two functions undo each other, whatever the window
    // point in between.
    ASSERT_TRUE(KyrRenderedLayers_getInverseTransformedPoint(rl, ancestors, inner, window, &back));
    EXPECT_NEAR(back.x, local.x, 1e-5);
    EXPECT_NEAR(back.y, local.y, 1e-5);
  }
  KyrPoint2d corner;
  KyrRenderedLayers_getTransformedPoint(rl, ancestors, inner, KyrPoint2d{0.5f, 0.5f}, &corner);
  // (0.5, 0.5) of the quad is its far corner: scaled (0.2, 0.1), turned (-0.1, 0.2), moved
  // (0.1, 0.2), then doubled and moved by the group: (0.3, 0.5).
  EXPECT_NEAR(corner.x, 0.3, 1e-5);
  EXPECT_NEAR(corner.y, 0.5, 1e-5);

  // By id: into the frame the layer is placed in (the group's inside).
  KyrPoint2d placed;
  // Only the group's transform is undone, not the layer's own: (0.5 - 0.1) / 2 = 0.2 and (0.1 -
  // 0.1) / 2 = 0, which is just where the layer's centre was placed.
  ASSERT_TRUE(KyrRenderedLayers_getInverseTransformedPointLayer(rl, 2, KyrPoint2d{0.5f, 0.1f}, &placed));
  EXPECT_NEAR(placed.x, 0.2, 1e-5);
  EXPECT_NEAR(placed.y, 0, 1e-5);
  EXPECT_FALSE(KyrRenderedLayers_getInverseTransformedPointLayer(rl, 99, KyrPoint2d{0, 0}, &placed));

  // A layer without a mesh or shader can't be placed.
  KyrSceneObject empty = KyrListGetValue_KyrSceneObject(KyrSceneObject_getChildObjects(group), 2);
  // The group's second child is the empty layer. On failure the corners are overwritten with NaN,
  // so results left from the earlier call can't be taken for this layer's, and a hit test against
  // them fails.
  ASSERT_FALSE(KyrRenderedLayers_getTransformedLayer(rl, ancestors, empty, &center, corners, false));
  for (const KyrPoint2d &c : corners)
    EXPECT_TRUE(std::isnan(c.x) && std::isnan(c.y));
  KyrPoint2d unused;
  EXPECT_FALSE(KyrRenderedLayers_getTransformedPoint(rl, ancestors, empty, KyrPoint2d{0, 0}, &unused));
}

// A real-size layer takes its size from the image's pixels and the window's width, while its place
// still comes from its transform and its groups.
TEST_F(KyrRenderedLayersHits, RealSizeLayersMeasureInPixels) {
  KyrImage image = KyrImage_makeColorImage(red, 200, 100);
  Held<KyrLayer> layer(KyrLayer_makeRealSize(nullptr, image, KyrPoint2d{0.1f, 0.2f}, 1, false));
  // The scale of 3 and the turn of 0.6 are there to be ignored; only the translation should show
  // in the rectangle.
  KyrSceneObject_setTransform(layer, KyrTransform_makeEuler(KyrPoint3d{0.1f, 0.2f, 0}, KyrPoint3d{0, 0, 0.6f},
                                                            KyrPoint3d{3, 3, 1}));
  Held<KyrRenderedLayers> rl(KyrRenderedLayers_make(layer, 1000, 800, 2, nullptr));
  KyrRectangle rect;
  ASSERT_TRUE(KyrRenderedLayers_getRect(rl, layer, false, &rect));
  // Whatever its scale and rotation: 200 of 1000 pixels wide.
  EXPECT_NEAR(rect.size.x, 0.4, 1e-5);
  EXPECT_NEAR(rect.size.y, 0.2, 1e-5);
  EXPECT_NEAR(rect.center.x, 0.1, 1e-5);
  EXPECT_NEAR(rect.center.y, 0.2, 1e-5);
  // Keeping its physical size on a scale-2 window: twice.
  KyrSceneObject_setPreservePhysicalSize(layer, true);
  ASSERT_TRUE(KyrRenderedLayers_getRect(rl, layer, false, &rect));
  // The backing scale of 2 doubles the pixels: 200 * 2 / 1000 * 2 = 0.8.
  EXPECT_NEAR(rect.size.x, 0.8, 1e-5);
  EXPECT_NEAR(rect.size.y, 0.4, 1e-5);

  // Inside a moved group, its corners move with its centre.
  Held<KyrLayer> group(KyrLayer_makeGroup2(layer, KyrLayer_makeEmpty(),
                                           KyrTransform2d_make(KyrPoint2d{-0.3f, 0}, 0, KyrPoint2d{1, 1})));
  // The layer is now a child of the new root, so the rendered layers reach it through a group.
  KyrRenderedLayers_setRootSceneObject(rl, group);
  Held<KyrList_KyrSceneObject> ancestors(KyrListCreate_KyrSceneObject());
  KyrSceneObject_setId(layer, 11);
  KyrSceneObject found = nullptr;
  ASSERT_TRUE(KyrRenderedLayers_findLayerId(rl, 11, ancestors, &found));
  KyrPoint2d center, corners[4];
  ASSERT_TRUE(KyrRenderedLayers_getTransformedLayer(rl, ancestors, found, &center, corners, false));
  // The group moves 0.1 to -0.2. The physical-size setting from above still holds, so the layer is
  // 0.8 wide and reaches from -0.6 to 0.2.
  EXPECT_NEAR(center.x, -0.2, 1e-5);
  EXPECT_NEAR(corners[0].x, -0.6, 1e-5);
  EXPECT_NEAR(corners[3].x, 0.2, 1e-5);
  EXPECT_NEAR(corners[3].y - corners[0].y, 0.4, 1e-5);
}

TEST_F(KyrRenderedLayersHits, TextSizesFollowTheWindowUnlessTheyScaleWithTheScene) {
  KyrText words = KyrText_make("Play");
  // The text is used in many calls below, so the test holds it until the end.
  KyrRetain(words);
  // The text's size in pixels, measured without any window, is what the sizes in window units are
  // checked against.
  KyrRectangle pixels = KyrImage_getTextRectangle(words, font(), 1, 1, 0, INFINITY);
  // No root is needed here, as measuring text uses only the window's size.
  Held<KyrRenderedLayers> small(KyrRenderedLayers_make(nullptr, 500, 400, 1, nullptr));
  Held<KyrRenderedLayers> large(KyrRenderedLayers_make(nullptr, 1000, 800, 1, nullptr));
  KyrPoint2d a = KyrRenderedLayers_getTextSize(small, words, font(), false, true, 1, 0, INFINITY);
  KyrPoint2d b = KyrRenderedLayers_getTextSize(large, words, font(), false, true, 1, 0, INFINITY);
  // Text 50 pixels wide would take 50 / 500 * 2 = 0.2 units in the small window and 0.1 in the one
  // twice as wide.
  EXPECT_NEAR(a.x, pixels.size.x / 500 * 2, 1e-5);
  EXPECT_NEAR(b.x, a.x / 2, 1e-5);
  // Height is divided by the window's width as well, so the text keeps its proportions.
  EXPECT_NEAR(a.y / a.x, pixels.size.y / pixels.size.x, 1e-4);
  // Scaling with the scene: against the default width, whatever the window.
  KyrPoint2d c = KyrRenderedLayers_getTextSize(small, words, font(), true, true, 1, 0, INFINITY);
  KyrPoint2d d = KyrRenderedLayers_getTextSize(large, words, font(), true, true, 1, 0, INFINITY);
  EXPECT_FLOAT_EQ(c.x, d.x);
  EXPECT_NEAR(c.x, pixels.size.x / KyrGraphicsWindowDefaultWidth * 2, 1e-5);
  // Not scaling, without a known size: nothing.
  Held<KyrRenderedLayers> unknown(KyrRenderedLayers_makeEmpty());
  KyrPoint2d e = KyrRenderedLayers_getTextSize(unknown, words, font(), false, true, 1, 0, INFINITY);
  EXPECT_EQ(e.x, 0);
  EXPECT_EQ(e.y, 0);

  // A text layer is hit over its text's box, anchored: left-centre at (-0.5, 0) in a 500-wide
  // window spans from x -0.5 to -0.5 + a.x.
  KyrSceneObject label = KyrSceneText_make(words, font(), false, INFINITY,
                                           KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center));
  KyrSceneObject_setTranslation(label, KyrPoint3d{-0.5f, 0, 0});
  KyrSceneObject_setId(label, 4);
  // The label is hit-tested in the 500-wide window because the width in a.x was measured for that
  // one.
  KyrRenderedLayers_setRootSceneObject(small, label);
  EXPECT_TRUE(KyrRenderedLayers_isPointInLayerId(small, 4, KyrPoint2d{-0.5f + a.x * 0.9f, 0}));
  // Centred vertically, the box reaches half the text's height up and down, so 0.4 of the height
  // is still inside.
  EXPECT_TRUE(KyrRenderedLayers_isPointInLayerId(small, 4, KyrPoint2d{-0.49f, a.y * 0.4f}));
  EXPECT_FALSE(KyrRenderedLayers_isPointInLayerId(small, 4, KyrPoint2d{-0.51f, 0}));
  EXPECT_FALSE(KyrRenderedLayers_isPointInLayerId(small, 4, KyrPoint2d{-0.5f + a.x * 1.1f, 0}));
  KyrRelease(words);
}

// The button covers -0.25 to 0.25 on both axes, so the press at (0.1, 0.1) and the click at (-0.2,
// 0) fall on it and the release at (0.9, 0.9) doesn't.
TEST_F(KyrRenderedLayersHits, EventsInALayer) {
  KyrLayer button = colour(7, KyrPoint2d{0, 0}, 0, 0.5f, 0.5f);
  Held<KyrRenderedLayers> rl(KyrRenderedLayers_make(
      button, 400, 400, 1,
      interactions({interaction(0.1f, 0.1f, true, KyrInteractionType_Press),
                    interaction(0.9f, 0.9f, false, KyrInteractionType_Release),
                    interaction(-0.2f, 0, false, KyrInteractionType_Click)})));
  // released starts as true and the others as false, so each expected answer differs from its
  // starting value and has to be written by the call.
  bool any = false, pressed = false, released = true, clicked = false;
  KyrRenderedLayers_getEventsInLayer(rl, 7, &any, &pressed, &released, &clicked);
  EXPECT_TRUE(any);
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(released);  // the release was outside
  EXPECT_TRUE(clicked);
  // An id no layer has, or no interactions: nothing.
  any = pressed = released = clicked = true;
  KyrRenderedLayers_getEventsInLayer(rl, 8, &any, &pressed, &released, &clicked);
  // All four started as true, so the call clears its outputs even when no layer has the id.
  EXPECT_FALSE(any || pressed || released || clicked);
  KyrRenderedLayers_setInteractions(rl, nullptr);
  any = true;
  KyrRenderedLayers_getEventsInLayer(rl, 7, &any, &pressed, &released, &clicked);
  EXPECT_FALSE(any);
}

}  // namespace
