// The rounded themes' layers: their trees, sizes and state colours, and a few pixels of them
// drawn by the scene renderer (headless). Text sizes are measured on the installed fonts.

#include "library/KyrUiTheme.h"

#include "library/KyrImageText.h"
#include "node/kyr.ui/KyrUiThemeButtonRounded.h"
#include "node/kyr.ui/KyrUiThemeSliderRounded.h"
#include "node/kyr.ui/KyrUiThemeTextFieldRounded.h"
#include "node/kyr.ui/KyrUiThemeToggleRounded.h"
#include "platform/app/KyrApp.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrSceneTestSupport.h"
#include "type/KyrShader.h"
#include "type/KyrTransform.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kyrtest::Frame;
using kyrtest::Renderer;

// Values held for the test.
struct HeldTheme {
  // Holds one reference for the life of the test. Copying is deleted because a copied holder would
  // release a second time without having retained, dropping the theme early.
  KyrUiTheme theme;
  explicit HeldTheme(KyrUiTheme t) : theme(t) { KyrUiTheme_retain(theme); }
  HeldTheme(const HeldTheme &) = delete;
  ~HeldTheme() { KyrUiTheme_release(theme); }
  // Gives the theme's object as the interface or concrete class a test needs. The cast yields null
  // when the object isn't a T, and the tests use the result without checking, so T must match the
  // type the theme was made with.
  template <typename T>
  const T *as() const {
    return dynamic_cast<const T *>(KyrUiTheme_getObject(theme));
  }
};

// Same holding rule as for themes. The layer may be null: tests of cases that draw nothing still
// wrap the result, so retain and release are called on null here.
struct HeldLayer {
  KyrLayer layer;
  explicit HeldLayer(KyrLayer l) : layer(l) { KyrLayer_retain(layer); }
  HeldLayer(const HeldLayer &) = delete;
  ~HeldLayer() { KyrLayer_release(layer); }
  // Lets the holder itself be passed to helpers such as namesOf and childNamed. The object it
  // yields stays valid only as long as the holder or another owner keeps it.
  operator KyrLayer() const { return layer; }
};

struct HeldRenderedLayers {
  KyrRenderedLayers rl;
  explicit HeldRenderedLayers(KyrRenderedLayers r) : rl(r) { KyrRenderedLayers_retain(rl); }
  HeldRenderedLayers(const HeldRenderedLayers &) = delete;
  ~HeldRenderedLayers() { KyrRenderedLayers_release(rl); }
  operator KyrRenderedLayers() const { return rl; }
};

// Makes a theme from JSON that names nothing but its type, so the remaining values are the ones
// the theme falls back to. The object takes over the type string when it is added, so the single
// put after the theme is made lets go of both.
KyrUiTheme defaultOf(const char *type) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "type", json_object_new_string(type));
  KyrUiTheme theme = KyrUiTheme_makeFromJson(js);
  json_object_put(js);
  return theme;
}

// A window 800 × 600 pixels at scale 1, or one whose size isn't known yet.
KyrRenderedLayers window() { return KyrRenderedLayers_make(nullptr, 800, 600, 1, nullptr); }

KyrText text(const char *t) { return KyrText_make(t); }

// Copies the direct children into a vector in list order, which the name comparisons depend on.
// The pointers aren't retained, so the parent must outlive the result.
std::vector<KyrSceneObject> childrenOf(KyrSceneObject object) {
  std::vector<KyrSceneObject> children;
  KyrList_KyrSceneObject list = KyrSceneObject_getChildObjects(object);
  // These lists count from 1, so the loop includes the count itself.
  for (uint64_t i = 1; i <= KyrListGetCount_KyrSceneObject(list); ++i)
    children.push_back(KyrListGetValue_KyrSceneObject(list, i));
  return children;
}

// An unnamed object gives an empty string, since a std::string can't be built from a null pointer.
std::string nameOf(KyrSceneObject object) {
  KyrText name = KyrSceneObject_getName(object);
  return name ? name : "";
}

// Describes a group's direct children in order, so one comparison checks which layers exist, how
// many there are and how they are stacked. Text layers appear as "(text)" whatever they are named,
// so an expected list never depends on a text layer's own name.
std::vector<std::string> namesOf(KyrSceneObject group) {
  std::vector<std::string> names;
  for (KyrSceneObject child : childrenOf(group))
    names.push_back(KyrSceneObject_getType(child) == KyrSceneObjectSubType_Text ? "(text)"
                                                                               : nameOf(child));
  return names;
}

// Returns the first direct child of that name, or null. It doesn't descend, which is why the
// toggle tests step into the inner group before calling it.
KyrSceneObject childNamed(KyrSceneObject group, const char *name) {
  for (KyrSceneObject child : childrenOf(group))
    if (nameOf(child) == name)
      return child;
  return nullptr;
}

// Finds the label by its type instead of its name. Null means that no text was drawn at this
// level.
KyrSceneObject textChild(KyrSceneObject group) {
  for (KyrSceneObject child : childrenOf(group))
    if (KyrSceneObject_getType(child) == KyrSceneObjectSubType_Text)
      return child;
  return nullptr;
}

// The object's own translation, without those of its parents. A button rendered at (0.1, 0.1)
// carries that position on its outer layer, while its border still reports an offset from there.
KyrPoint3d translationOf(KyrSceneObject object) {
  return KyrSceneObject_getTransform(object).translation;
}

// The drawn size of a quad layer whose shader draws in the quad's central half (rounded
// rectangles and tracks).
KyrPoint2d shapeSize(KyrSceneObject object) {
  // The transform holds the quad's size, twice the drawn shape's: a border drawn 0.26 wide has a
  // scale of 0.52.
  KyrPoint3d scale = KyrSceneObject_getTransform(object).scale;
  return KyrPoint2d{scale.x / 2, scale.y / 2};
}

// For layers measured by their whole quad, such as spacers and text highlights, where halving
// would give the wrong size.
KyrPoint2d quadSize(KyrSceneObject object) {
  KyrPoint3d scale = KyrSceneObject_getTransform(object).scale;
  return KyrPoint2d{scale.x, scale.y};
}

// Looks a uniform up by name. An object without a shader and a shader without that uniform both
// give null. The pointer leads into the shader's own array, so it is valid no longer than the
// shader.
const KyrShaderUniformEntry *uniform(KyrSceneObject object, const char *name) {
  KyrShader shader = KyrSceneObject_getShader(object);
  for (uint32_t i = 0; shader && i < shader->uniformCount; ++i)
    if (!strcmp(shader->uniforms[i].name, name))
      return &shader->uniforms[i];
  return nullptr;
}

// A missing uniform becomes NAN, which is within no tolerance of anything, so EXPECT_NEAR fails
// for it instead of reading through a null pointer.
double realUniform(KyrSceneObject object, const char *name) {
  const KyrShaderUniformEntry *entry = uniform(object, name);
  return entry ? entry->value.real : NAN;
}

// Uniform colours are stored premultiplied.
void expectColorUniform(KyrSceneObject object, const char *name, KyrColor expected) {
  // Callers pass the plain theme colour and the multiplication by alpha happens below: white at
  // alpha 0.7 is expected as 0.7 in all four channels.
  const KyrShaderUniformEntry *entry = uniform(object, name);
  // A failed ASSERT leaves this helper but not the test that called it. It is needed here because
  // the entry is read on the next line.
  ASSERT_NE(entry, nullptr) << nameOf(object) << " " << name;
  KyrColor c = entry->value.color;
  EXPECT_NEAR(c.r, expected.r * expected.a, 1e-5) << nameOf(object) << " " << name;
  EXPECT_NEAR(c.g, expected.g * expected.a, 1e-5) << nameOf(object) << " " << name;
  EXPECT_NEAR(c.b, expected.b * expected.a, 1e-5) << nameOf(object) << " " << name;
  EXPECT_NEAR(c.a, expected.a, 1e-5) << nameOf(object) << " " << name;
}

// Compares channels as they are, for font colours, which aren't premultiplied. Uniform colours
// belong in expectColorUniform instead.
void expectColor(KyrColor got, KyrColor expected) {
  EXPECT_NEAR(got.r, expected.r, 1e-6);
  EXPECT_NEAR(got.g, expected.g, 1e-6);
  EXPECT_NEAR(got.b, expected.b, 1e-6);
  EXPECT_NEAR(got.a, expected.a, 1e-6);
}

// Measures in the same 800 × 600 window the themes are rendered for, so the result can be added
// directly to paddings and margins in window units.
KyrPoint2d measure(KyrText label, KyrFont font) {
  HeldRenderedLayers rl(window());
  return KyrRenderedLayers_getTextSize(rl, label, font, true, true, 1, 0, INFINITY);
}

// A frame the renderer drew of the layer, probed in window units (x from -1 to 1).
struct Drawn {
  // Declared before the frame because members are initialised in this order and the frame's
  // initialiser already draws with the renderer. Swapping the two would use the renderer before it
  // is constructed.
  Renderer renderer;
  Frame frame;
  Drawn(KyrLayer layer, uint32_t width, uint32_t height)
      : frame(kyrtest::render(renderer, layer, width, height)) {}
  std::vector<int> at(float x, float y) const {
    // The window is 2 units wide, so half the pixel width is one unit on both axes. In a 400 × 300
    // frame a unit is 200 pixels, and the point (-0.325, 0) lands on pixel (135, 150). Points must
    // lie inside the frame, as the casts turn a negative pixel into a huge unsigned one.
    double perUnit = frame.width / 2.0;
    return frame.at(uint64_t(std::lround((x + 1) * perUnit)),
                    uint64_t(std::lround(y * perUnit + frame.height / 2.0)));
  }
};

// Compares the plain colour with the pixel without premultiplying. That holds for the colours
// tested here, which are either opaque or fully transparent; a half transparent one would need its
// channels scaled first.
void expectPixel(const Drawn &d, float x, float y, KyrColor c, int tolerance = 3) {
  std::vector<int> got = d.at(x, y);
  // Channels go from 0 to 1 onto 0 to 255, rounded: 0.46 becomes 117, and with the default
  // tolerance 114 to 120 pass.
  int expected[4] = {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                     int(std::lround(c.b * 255)), int(std::lround(c.a * 255))};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], expected[i], tolerance) << "at (" << x << ", " << y << ") channel " << i;
}

KyrFont font(const char *name, double points, KyrColor color) {
  return KyrFont_make(KyrText_make(name), points, false, color, KyrHorizontalAlignment_Center, 1, 1);
}

// A button theme with the given sizes and the default colours.
KyrUiTheme buttonTheme(double minimumWidth, double minimumHeight, KyrPoint2d padding,
                       double borderThickness, double cornerRoundness,
                       KyrFont labelFont = font("Avenir-Medium", 24, {1, 1, 1, 1}),
                       KyrAnchor labelPosition = 5) {
  // The first colour, the label's at rest, has alpha 0.7 and the others are opaque, which is what
  // lets the pixel test compare backgrounds and borders directly. Anchor 5, the default label
  // position, is the centred one.
  return KyrUiTheme_makeButtonRounded(
      minimumWidth, minimumHeight, labelFont, labelPosition, padding, {1, 1, 1, 0.7f},
      {1, 1, 1, 1}, {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.42f, 0.44f, 1},
      {0.4f, 0.5f, 0.6f, 1}, {0.46f, 0.46f, 0.46f, 1}, {0.46f, 0.48f, 0.49f, 1},
      {0.46f, 0.55f, 0.64f, 1}, borderThickness, cornerRoundness);
}

class KyrUiThemeRenderTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so without a GL context each test
  // is reported as failed instead of going on to render.
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

// Button.

TEST_F(KyrUiThemeRenderTest, TheDefaultButtonIsABorderABackgroundAndItsText) {
  // Fixes the default button's tree, position and sizes, so a change to the theme's fallback
  // values shows up here.
  HeldTheme theme(defaultOf("KyrUiThemeButtonRounded"));
  HeldRenderedLayers rl(window());
  HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, text("Play"), {0.2f, -0.1f}, 5,
                                                       false, false));
  ASSERT_NE(layer.layer, nullptr);
  // The comparison is ordered: the border must come before the background and the text last.
  EXPECT_EQ(namesOf(layer), (std::vector<std::string>{"Button Border", "Button Background",
                                                      "(text)"}));
  // The outer layer alone carries the requested position; the parts inside are laid out around its
  // origin.
  KyrPoint3d at = translationOf(layer);
  EXPECT_FLOAT_EQ(at.x, 0.2f);
  EXPECT_FLOAT_EQ(at.y, -0.1f);
  KyrPoint2d border = shapeSize(childNamed(layer, "Button Border"));
  KyrPoint2d background = shapeSize(childNamed(layer, "Button Background"));
  // The border adds its thickness on both sides, so the difference is 2 × 0.005 on each axis.
  EXPECT_NEAR(border.x - background.x, 0.01, 1e-6);
  EXPECT_NEAR(border.y - background.y, 0.01, 1e-6);
  // "Play" is narrower than the minimum width and lower than the minimum height.
  EXPECT_NEAR(border.x, 0.26, 1e-6);
  // The minimum height of 0.08 plus the border's 0.01, just as the width is 0.25 plus 0.01.
  EXPECT_NEAR(border.y, 0.09, 1e-6);
  // The label's colour (alpha 0.7) tints the font's white.
  KyrFont labelFont = KyrSceneObject_getTextFont(textChild(layer));
  expectColor(labelFont.color, {1, 1, 1, 0.7f});
  EXPECT_STREQ(KyrSceneObject_getText(textChild(layer)), "Play");
}

// Checks that each side of the background is the larger of the minimum and the text plus twice its
// padding, and that the two sides are decided separately.
TEST_F(KyrUiThemeRenderTest, ButtonSizesFollowTheLabelTheMinimumAndThePadding) {
  HeldRenderedLayers rl(window());
  KyrFont labelFont = font("Avenir-Medium", 24, {1, 1, 1, 1});
  KyrText longLabel = text("A much longer label than the minimum width allows");
  // Retained because the label is measured, kept in the case table and rendered later in the loop.
  // The matching release is after the loop.
  KyrText_retain(longLabel);
  KyrPoint2d longSize = measure(longLabel, labelFont);
  // The last case needs the text to be wider than the minimum of 0.25. With a narrower font the
  // minimum would decide the width and the case would no longer test the label.
  ASSERT_GT(longSize.x, 0.25f);  // measured on the installed fonts
  // With padding 0.03 and no text the width would be 0.06, so the minimum of 0.25 wins. Padding
  // (0.2, 0.1) alone gives 0.4 × 0.2, above both minimums. The long label adds 2 × 0.03 to its
  // measured width and, as its vertical padding is 0, nothing to its height.
  struct Case {
    const char *what;
    KyrText label;
    KyrPoint2d padding;
    float width, height;  // of the background
  } cases[] = {
      {"no label: the minimum", nullptr, {0.03f, 0}, 0.25f, 0.08f},
      {"an empty label: the minimum", text(""), {0.03f, 0}, 0.25f, 0.08f},
      {"no label, wide padding", nullptr, {0.2f, 0.1f}, 0.4f, 0.2f},
      {"a long label: the text and its padding", longLabel, {0.03f, 0},
       longSize.x + 0.06f, std::max(0.08f, longSize.y)},
  };
  for (const Case &c : cases) {
    // Padding belongs to the theme, not to the render call, so each case needs a theme of its own.
    // The font must be the one longLabel was measured with.
    HeldTheme theme(buttonTheme(0.25, 0.08, c.padding, 0.005, 0.5, labelFont));
    HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, c.label, {0, 0}, 5, false, false));
    ASSERT_NE(layer.layer, nullptr) << c.what;
    KyrPoint2d background = shapeSize(childNamed(layer, "Button Background"));
    EXPECT_NEAR(background.x, c.width, 1e-5) << c.what;
    EXPECT_NEAR(background.y, c.height, 1e-5) << c.what;
    // The third child is the text layer. A null label and an empty one both count as length 0 and
    // leave just the border and the background.
    EXPECT_EQ(childrenOf(layer).size(), KyrText_length(c.label) ? 3u : 2u) << c.what;
  }
  KyrText_release(longLabel);
}

// Covers the sizes at which render returns null instead of a layer, which callers must be ready
// for.
TEST_F(KyrUiThemeRenderTest, AButtonWithoutSizeDrawsNothing) {
  HeldRenderedLayers rl(window());
  // The minimum, the padding and the border are all zero and the label is empty, so nothing gives
  // the button a size.
  HeldTheme theme(buttonTheme(0, 0, {0, 0}, 0, 0.5));
  EXPECT_EQ(theme.as<KyrUiThemeButton>()->render(rl, text(""), {0, 0}, 5, false, false), nullptr);
  // Any side of size draws.
  HeldTheme thin(buttonTheme(0.1, 0, {0, 0}, 0, 0.5));
  // A minimum width of 0.1 isn't enough while the height is 0 and there is no label. With the
  // label "x" below, the text supplies the missing height and a layer is made.
  HeldLayer layer(thin.as<KyrUiThemeButton>()->render(rl, nullptr, {0, 0}, 5, false, false));
  EXPECT_EQ(layer.layer, nullptr);
  HeldLayer labelled(thin.as<KyrUiThemeButton>()->render(rl, text("x"), {0, 0}, 5, false, false));
  EXPECT_NE(labelled.layer, nullptr);
}

TEST_F(KyrUiThemeRenderTest, TheAnchorPutsItsPointOfTheButtonAtThePosition) {
  HeldRenderedLayers rl(window());
  HeldTheme theme(buttonTheme(0.4, 0.2, {0, 0}, 0.05, 0.5));  // outer 0.5 × 0.3
  // The offset runs from the anchored point to the centre. With the left-top corner at the
  // position, the centre of a 0.5 × 0.3 button lies 0.25 to the right and 0.15 down, and y grows
  // upwards, hence -0.15.
  struct Case {
    KyrAnchor anchor;
    float x, y;  // of the border's centre, from the position
  } cases[] = {
      {KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top), 0.25f, -0.15f},
      {KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Bottom), -0.25f, 0.15f},
      {KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Bottom), 0, 0.15f},
      {KyrAnchor_makeCentered(), 0, 0},
  };
  for (const Case &c : cases) {
    HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, nullptr, {0.1f, 0.1f}, c.anchor,
                                                         false, false));
    // Both parts must move together. The anchor is applied to the outer size, border included, so
    // shifting the background by its own half size would leave it off centre in the border.
    for (const char *name : {"Button Border", "Button Background"}) {
      KyrPoint3d at = translationOf(childNamed(layer, name));
      EXPECT_NEAR(at.x, c.x, 1e-6) << c.anchor << " " << name;
      EXPECT_NEAR(at.y, c.y, 1e-6) << c.anchor << " " << name;
    }
  }
}

// The label's anchor point sits on the text's own corner here, so the expected position doesn't
// depend on the installed font, provided that "Go" with its padding fits into the minimum of 0.4 ×
// 0.2.
TEST_F(KyrUiThemeRenderTest, TheLabelSitsAtItsPositionInsideThePadding) {
  HeldRenderedLayers rl(window());
  KyrAnchor rightTop = KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Top);
  HeldTheme theme(buttonTheme(0.4, 0.2, {0.04f, 0.02f}, 0.05, 0.5,
                              font("Avenir-Medium", 24, {1, 1, 1, 1}), rightTop));
  HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, text("Go"), {0, 0}, 5, false, false));
  // Outer 0.5 × 0.3; the text's right-top corner half the padding in from the outer edge.
  KyrPoint3d at = translationOf(textChild(layer));
  // Half the outer width less half the padding: 0.25 - 0.02 = 0.23. The height gives 0.15 - 0.01 =
  // 0.14 in the same way.
  EXPECT_NEAR(at.x, 0.5 * (0.5 - 0.04), 1e-6);
  EXPECT_NEAR(at.y, 0.5 * (0.3 - 0.02), 1e-6);
}

// Takes the expected colours from the theme's own values, so it checks which state picks which
// colour and not what the colours are.
TEST_F(KyrUiThemeRenderTest, ButtonStateColours) {
  HeldRenderedLayers rl(window());
  HeldTheme theme(defaultOf("KyrUiThemeButtonRounded"));
  // A reference into the held theme, valid as long as the theme above it is.
  const auto &v = theme.as<KyrUiThemeButtonRounded>()->values;
  struct Case {
    bool hovered, pressed;
    KyrColor label, background, border;
  } cases[] = {
      {false, false, v.labelColor, v.backgroundColor, v.borderColor},
      {true, false, v.labelColorHovered, v.backgroundColorHovered, v.borderColorHovered},
      {false, true, v.labelColorPressed, v.backgroundColorPressed, v.borderColorPressed},
      {true, true, v.labelColorPressed, v.backgroundColorPressed, v.borderColorPressed},
  };
  // The last row sets both flags and expects the pressed colours: pressed wins over hovered.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hovered " << c.hovered << " pressed " << c.pressed);
    HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, text("Stop"), {0, 0}, 5, c.hovered,
                                                         c.pressed));
    expectColorUniform(childNamed(layer, "Button Background"), "color", c.background);
    expectColorUniform(childNamed(layer, "Button Border"), "color", c.border);
    expectColor(KyrSceneObject_getTextFont(textChild(layer)).color, c.label);
  }
  // The font's own colour is tinted by the label colour.
  HeldTheme red(KyrUiTheme_makeButtonRounded(0.25, 0.08, font("Avenir-Medium", 24, {1, 0, 0, 1}),
                                             5, {0.03f, 0}, {1, 1, 1, 0.7f}, {1, 1, 1, 1},
                                             {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 1},
                                             {0.4f, 0.42f, 0.44f, 1}, {0.4f, 0.5f, 0.6f, 1},
                                             {0.46f, 0.46f, 0.46f, 1}, {0.46f, 0.48f, 0.49f, 1},
                                             {0.46f, 0.55f, 0.64f, 1}, 0.005, 0.5));
  HeldLayer layer(red.as<KyrUiThemeButton>()->render(rl, text("Stop"), {0, 0}, 5, false, false));
  // The tint multiplies channel by channel: red {1, 0, 0, 1} by {1, 1, 1, 0.7} is {1, 0, 0, 0.7}.
  // A white font couldn't show whether the font's colour was kept at all.
  expectColor(KyrSceneObject_getTextFont(textChild(layer)).color, {1, 0, 0, 0.7f});
}

TEST_F(KyrUiThemeRenderTest, WithoutABorderTheBackgroundIsAsRoundAsTheBorder) {
  HeldRenderedLayers rl(window());
  HeldTheme flat(buttonTheme(0.3, 0.1, {0, 0}, 0, 0.8));
  HeldLayer layer(flat.as<KyrUiThemeButton>()->render(rl, nullptr, {0, 0}, 5, false, false));
  // With a thickness of 0 the two outlines coincide, so the theme's roundness of 0.8 is passed on
  // unchanged.
  EXPECT_NEAR(realUniform(childNamed(layer, "Button Background"), "roundness"), 0.8, 1e-6);
  // With a border the background's corners follow the border's inner edge.
  HeldTheme bordered(buttonTheme(0.3, 0.1, {0, 0}, 0.01, 0.8));
  HeldLayer inner(bordered.as<KyrUiThemeButton>()->render(rl, nullptr, {0, 0}, 5, false, false));
  // Roundness is a share of half the height. The border is 0.1 + 2 × 0.01 = 0.12 high, so its
  // corner radius is 0.8 × 0.06 = 0.048. Its inner edge has 0.048 - 0.01 = 0.038, which is 0.76 of
  // the background's half height of 0.05. The expression gives the same 0.76.
  EXPECT_NEAR(realUniform(childNamed(inner, "Button Background"), "roundness"),
              (0.1 - 0.2 * 0.12) / 0.1, 1e-5);
}

// A button with a thick border drawn: its background and border show the state's colours.
TEST_F(KyrUiThemeRenderTest, HoveredAndPressedButtonsDrawTheirColours) {
  HeldRenderedLayers rl(window());
  // The background reaches 0.3 and 0.15 from the centre and the border 0.35 and 0.2. The probes
  // below are placed by these numbers, so a change of size here moves the points they must hit.
  HeldTheme theme(buttonTheme(0.6, 0.3, {0, 0}, 0.05, 0.2));  // outer 0.7 × 0.4
  const auto &v = theme.as<KyrUiThemeButtonRounded>()->values;
  struct Case {
    bool hovered, pressed;
    KyrColor background, border;
  } cases[] = {
      {false, false, v.backgroundColor, v.borderColor},
      {true, false, v.backgroundColorHovered, v.borderColorHovered},
      {true, true, v.backgroundColorPressed, v.borderColorPressed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hovered " << c.hovered << " pressed " << c.pressed);
    HeldLayer layer(theme.as<KyrUiThemeButton>()->render(rl, nullptr, {0, 0}, 5, c.hovered,
                                                         c.pressed));
    // A frame of 400 × 300 has the shape of the 800 × 600 window. The left border covers about the
    // pixels 130 to 140, so the probe at 135 is well away from the blended edges.
    Drawn drawn(layer, 400, 300);
    expectPixel(drawn, 0, 0, c.background);
    expectPixel(drawn, -0.2f, 0.1f, c.background);
    expectPixel(drawn, -0.325f, 0, c.border);  // within the left border, 0.3 to 0.35 out
    // Halfway between the background's edge at 0.15 and the border's at 0.2.
    expectPixel(drawn, 0, 0.175f, c.border);
    // Beyond the border's edge at 0.35 the frame must stay fully transparent, so the button draws
    // nothing outside its shape.
    expectPixel(drawn, -0.5f, 0, {0, 0, 0, 0});  // outside
  }
}

// Toggle.

TEST_F(KyrUiThemeRenderTest, AToggleWaitsForTheWindowsSize) {
  HeldTheme theme(defaultOf("KyrUiThemeToggleRounded"));
  // An empty set of rendered layers has no window size yet, which the toggle needs to lay itself
  // out.
  HeldRenderedLayers unknown(KyrRenderedLayers_makeEmpty());
  // The bits of the counter are the flags: 1 for hovered, 2 for pressed and 4 for toggled. State
  // 5, for example, is hovered and toggled, and the eight values cover the full set of
  // combinations.
  for (int state = 0; state < 8; ++state)
    EXPECT_EQ(theme.as<KyrUiThemeToggle>()->render(unknown, text("Loop"), {0, 0}, 5, state & 1,
                                                   state & 2, state & 4),
              nullptr);
}

TEST_F(KyrUiThemeRenderTest, TheToggleIsASpacerACheckboxACheckmarkWhileOnAndItsText) {
  HeldTheme theme(defaultOf("KyrUiThemeToggleRounded"));
  HeldRenderedLayers rl(window());
  const auto &v = theme.as<KyrUiThemeToggleRounded>()->values;
  // Both states are rendered from one theme, and apart from the checkmark they must agree in tree,
  // size and position.
  for (bool toggled : {false, true}) {
    HeldLayer layer(theme.as<KyrUiThemeToggle>()->render(rl, text("Loop"), {0.3f, 0.2f}, 5,
                                                         false, false, toggled));
    ASSERT_NE(layer.layer, nullptr);
    // The position sits on the inner group, one level below the returned layer, so the parts are
    // looked up there and not among the layer's own children.
    std::vector<KyrSceneObject> outer = childrenOf(layer);
    ASSERT_EQ(outer.size(), 1u);  // a centred anchor leaves the inner group as it is
    KyrSceneObject inner = outer[0];
    // The order is part of the check: the checkmark comes after the box it lies on and before the
    // text.
    std::vector<std::string> expected = {"Spacer", "Checkbox Border", "Checkbox Background"};
    if (toggled)
      expected.push_back("Checkmark");
    expected.push_back("(text)");
    EXPECT_EQ(namesOf(inner), expected);

    // Checkbox, margin and text are centred together on the position.
    double lineHeight =
        KyrImageText_getLineHeight(v.labelFont, KyrGraphicsWindowDefaultWidth, 1);
    // The box is 0.6 of a line of the label's font, plus the border of 0.005 on both sides, so it
    // grows with the font and not with the length of the label.
    float outerSide = float(2 * 0.005 + float(0.6 * lineHeight));
    float textWidth = measure(text("Loop"), v.labelFont).x;
    KyrPoint3d at = translationOf(inner);
    // The inner group's origin is the checkbox's centre. Box, margin of 0.025 and text together
    // have their centre half of margin and text further right, so the group moves left by that
    // much. A text 0.1 wide would shift it by 0.0625. The box's own width drops out.
    EXPECT_NEAR(at.x, 0.3 - 0.5 * (textWidth + 0.025), 1e-5);
    EXPECT_NEAR(at.y, 0.2, 1e-6);
    EXPECT_NEAR(shapeSize(childNamed(inner, "Checkbox Border")).x, outerSide, 1e-6);
    // The background is the box without its border, 2 × 0.005 less than the outer side.
    EXPECT_NEAR(shapeSize(childNamed(inner, "Checkbox Background")).x, outerSide - 0.01, 1e-6);
    // The label starts past the checkbox and the margin, a hair below the centre line.
    KyrPoint3d textAt = translationOf(textChild(inner));
    // The text is placed by its left edge, so its own width doesn't appear here.
    EXPECT_NEAR(textAt.x, 0.5 * outerSide + 0.025, 1e-6);
    EXPECT_NEAR(textAt.y, -0.0024, 1e-7);
  }
}

TEST_F(KyrUiThemeRenderTest, ToggleStateColours) {
  HeldTheme theme(defaultOf("KyrUiThemeToggleRounded"));
  HeldRenderedLayers rl(window());
  const auto &v = theme.as<KyrUiThemeToggleRounded>()->values;
  struct Case {
    bool hovered, pressed, toggled;
    // The checkmark's colours are left empty in the rows that aren't toggled. No checkmark exists
    // there, and the loop doesn't look at them.
    KyrColor background, border, label, checkmark, checkmarkBorder;
  } cases[] = {
      {false, false, false, v.checkboxBackgroundColor, v.checkboxBorderColor, v.labelColor,
       {}, {}},
      {true, false, false, v.checkboxBackgroundColorHovered, v.checkboxBorderColorHovered,
       v.labelColorHovered, {}, {}},
      {false, false, true, v.checkboxBackgroundColorToggled, v.checkboxBorderColorToggled,
       v.labelColorToggled, v.checkmarkColor, v.checkmarkBorderColor},
      {true, false, true, v.checkboxBackgroundColorToggledAndHovered,
       v.checkboxBorderColorToggledAndHovered, v.labelColorToggledAndHovered,
       v.checkmarkColorHovered, v.checkmarkBorderColorHovered},
      {true, true, true, v.checkboxBackgroundColorPressed, v.checkboxBorderColorPressed,
       v.labelColorPressed, v.checkmarkColorPressed, v.checkmarkBorderColorPressed},
  };
  // The last row sets all three flags: pressed takes precedence over hovered and toggled, for the
  // checkmark as well as for the box and the label.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hovered " << c.hovered << " pressed " << c.pressed
                                    << " toggled " << c.toggled);
    HeldLayer layer(theme.as<KyrUiThemeToggle>()->render(rl, text("Loop"), {0, 0}, 5, c.hovered,
                                                         c.pressed, c.toggled));
    // With the centred anchor the layer has the inner group as its one child, so index 0 is the
    // group that holds the parts.
    KyrSceneObject inner = childrenOf(layer)[0];
    expectColorUniform(childNamed(inner, "Checkbox Background"), "color", c.background);
    expectColorUniform(childNamed(inner, "Checkbox Border"), "color", c.border);
    expectColor(KyrSceneObject_getTextFont(textChild(inner)).color,
                KyrColor{c.label.r, c.label.g, c.label.b, c.label.a});
    if (c.toggled) {
      // The checkmark's shader takes two colours, its fill and its outline, so it has two uniforms
      // to check.
      expectColorUniform(childNamed(inner, "Checkmark"), "color", c.checkmark);
      expectColorUniform(childNamed(inner, "Checkmark"), "lineColor", c.checkmarkBorder);
    }
  }
}

TEST_F(KyrUiThemeRenderTest, AnEmptyToggleLabelLeavesTheCheckboxAndTheMargin) {
  HeldTheme theme(defaultOf("KyrUiThemeToggleRounded"));
  HeldRenderedLayers rl(window());
  HeldLayer layer(theme.as<KyrUiThemeToggle>()->render(rl, text(""), {0, 0}, 5, false, false,
                                                       false));
  KyrSceneObject inner = childrenOf(layer)[0];
  EXPECT_EQ(namesOf(inner),
            (std::vector<std::string>{"Spacer", "Checkbox Border", "Checkbox Background"}));
  // The centring rule with a text width of 0: the margin still counts and shifts the group left by
  // 0.0125, so an empty label doesn't put the checkbox exactly on the position.
  EXPECT_NEAR(translationOf(inner).x, -0.5 * 0.025, 1e-6);
}

// Renders the same toggle twice, centred and anchored, and compares the two bounds, so no text
// width has to be known.
TEST_F(KyrUiThemeRenderTest, AnAnchoredToggleMovesByItsBoundsSpacerIncluded) {
  HeldTheme theme(defaultOf("KyrUiThemeToggleRounded"));
  HeldRenderedLayers rl(window());
  KyrAnchor leftCentre = KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center);
  HeldLayer centred(theme.as<KyrUiThemeToggle>()->render(rl, text("Loop"), {0.1f, 0}, 5, false,
                                                         false, false));
  HeldLayer anchored(theme.as<KyrUiThemeToggle>()->render(rl, text("Loop"), {0.1f, 0}, leftCentre,
                                                          false, false, false));
  KyrRectangle box = KyrLayer_getBoundingRectangle(centred, 800, 600, 1);
  KyrRectangle moved = KyrLayer_getBoundingRectangle(anchored, 800, 600, 1);
  // The left anchor moves the whole group right by half the width of its bounds: bounds 0.2 wide
  // would move by 0.1. The comparison starts from the centred bounds and not from the position,
  // since the two needn't share a centre.
  EXPECT_NEAR(moved.center.x, box.center.x + box.size.x / 2, 1e-4);
  EXPECT_NEAR(moved.center.y, box.center.y, 1e-4);
  // Anchoring may move the toggle but must not change its size.
  EXPECT_NEAR(moved.size.x, box.size.x, 1e-4);
}

// Slider.

TEST_F(KyrUiThemeRenderTest, SliderGeometryOfTheDefaultTheme) {
  HeldTheme theme(defaultOf("KyrUiThemeSliderRounded"));
  const KyrUiThemeSlider *slider = theme.as<KyrUiThemeSlider>();
  // Equals the track's thickness in this theme.
  EXPECT_NEAR(slider->minimumTrackLength(), 0.015, 1e-12);
  // The handle's centre stays half the thickness, 0.0075, away from both ends of the track, so a
  // length of 0.5 leaves 0.5 - 0.015 of travel.
  EXPECT_NEAR(slider->handleMovementLength(0.5), 0.485, 1e-12);
  HeldRenderedLayers rl(window());
  // Borders add 2 × 0.005 to the track and to the handle. The spacer covers the handle's whole
  // sweep: 0.485 of travel plus the handle's outer 0.07 is 0.555 along the track, and 0.07 across.
  // The height gets a further 0.01 in both orientations, hence 0.08 for the horizontal slider and
  // 0.565 for the vertical one.
  struct Case {
    KyrOrientation orientation;
    KyrPoint2d track, border, handle, handleBorder, spacer;
  } cases[] = {
      {KyrOrientation_Horizontal, {0.5f, 0.015f}, {0.51f, 0.025f}, {0.06f, 0.06f}, {0.07f, 0.07f},
       {0.555f, 0.08f}},
      {KyrOrientation_Vertical, {0.015f, 0.5f}, {0.025f, 0.51f}, {0.06f, 0.06f}, {0.07f, 0.07f},
       {0.07f, 0.565f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.orientation);
    // Rendered without a label, so the tree has no text. At progress 0.5 the handle is centred,
    // while the spacer's size must cover the full sweep regardless.
    HeldLayer layer(slider->render(rl, nullptr, 0.5, 0.5, {0, 0}, 5, c.orientation, false, false));
    ASSERT_NE(layer.layer, nullptr);
    EXPECT_EQ(namesOf(layer), (std::vector<std::string>{"Slider Track Border", "Slider Track",
                                                        "Spacer", "Slider Handle Border",
                                                        "Slider Handle"}));
    auto expectSize = [](KyrPoint2d got, KyrPoint2d expected, const char *what) {
      EXPECT_NEAR(got.x, expected.x, 1e-6) << what;
      EXPECT_NEAR(got.y, expected.y, 1e-6) << what;
    };
    expectSize(shapeSize(childNamed(layer, "Slider Track")), c.track, "track");
    expectSize(shapeSize(childNamed(layer, "Slider Track Border")), c.border, "border");
    expectSize(shapeSize(childNamed(layer, "Slider Handle")), c.handle, "handle");
    expectSize(shapeSize(childNamed(layer, "Slider Handle Border")), c.handleBorder, "handle border");
    expectSize(quadSize(childNamed(layer, "Spacer")), c.spacer, "spacer");
    // The spacer's extra 0.01 lies below the slider, so its centre drops by half of that. For the
    // horizontal one the top stays at 0.04 - 0.005 = 0.035, the handle's outer edge, and the
    // bottom is at -0.045.
    EXPECT_NEAR(translationOf(childNamed(layer, "Spacer")).y, -0.005, 1e-7);
  }
}

TEST_F(KyrUiThemeRenderTest, TheHandleTravelsWithTheProgress) {
  HeldTheme theme(defaultOf("KyrUiThemeSliderRounded"));
  const KyrUiThemeSlider *slider = theme.as<KyrUiThemeSlider>();
  HeldRenderedLayers rl(window());
  // The offset along the track is (progress - 0.5) × 0.485, so progress 0 gives -0.2425 and 0.25
  // gives -0.12125. A vertical slider fills upwards, as y grows that way.
  struct Case {
    KyrOrientation orientation;
    double progress;
    float x, y;
  } cases[] = {
      {KyrOrientation_Horizontal, 0, -0.2425f, 0}, {KyrOrientation_Horizontal, 0.5, 0, 0},
      {KyrOrientation_Horizontal, 1, 0.2425f, 0},  {KyrOrientation_Vertical, 1, 0, 0.2425f},
      {KyrOrientation_Vertical, 0.25, 0, -0.12125f},
  };
  for (const Case &c : cases) {
    HeldLayer layer(slider->render(rl, nullptr, 0.5, c.progress, {0, 0}, 5, c.orientation,
                                   false, false));
    // The handle and its border are separate layers and must travel together.
    for (const char *name : {"Slider Handle", "Slider Handle Border"}) {
      KyrPoint3d at = translationOf(childNamed(layer, name));
      EXPECT_NEAR(at.x, c.x, 1e-6) << c.orientation << " " << c.progress << " " << name;
      EXPECT_NEAR(at.y, c.y, 1e-6) << c.orientation << " " << c.progress << " " << name;
    }
    // The fill reaches the handle's centre: a fraction of the track and of its border.
    double p1 = (0.0075 + 0.485 * c.progress) / 0.5;
    // At progress 0.25 the handle's centre is 0.0075 + 0.12125 = 0.12875 from the track's start,
    // 0.2575 of its length. The border starts 0.005 earlier and is 0.51 long, so its share is
    // 0.13375 / 0.51, about 0.262. Passing one fraction to both would end the two fills at
    // different points.
    EXPECT_NEAR(realUniform(childNamed(layer, "Slider Track"), "progress"), p1, 1e-6);
    EXPECT_NEAR(realUniform(childNamed(layer, "Slider Track Border"), "progress"),
                (p1 * 0.5 + 0.005) / 0.51, 1e-6);
  }
}

TEST_F(KyrUiThemeRenderTest, SliderColoursLabelAndWaitForTheWindow) {
  HeldTheme theme(defaultOf("KyrUiThemeSliderRounded"));
  const KyrUiThemeSlider *slider = theme.as<KyrUiThemeSlider>();
  const auto &v = theme.as<KyrUiThemeSliderRounded>()->values;
  HeldRenderedLayers rl(window());
  // Both flags are set so that one layer shows which parts follow the press and which follow the
  // hover.
  HeldLayer pressed(slider->render(rl, text("Volume"), 0.5, 0.3, {0, 0}, 5,
                                   KyrOrientation_Horizontal, true, true));
  expectColorUniform(childNamed(pressed, "Slider Handle"), "color", v.handleColorPressed);
  expectColorUniform(childNamed(pressed, "Slider Handle Border"), "color",
                     v.handleBorderColorPressed);
  // The press belongs to the handle: the track and the label are expected in their hovered colours
  // even while the handle is pressed.
  expectColorUniform(childNamed(pressed, "Slider Track"), "activeColor", v.activeTrackColorHovered);
  expectColorUniform(childNamed(pressed, "Slider Track"), "backgroundColor",
                     v.inactiveTrackColorHovered);
  KyrSceneObject label = textChild(pressed);
  // Stops the test here if the label is missing, since its font and translation are read next.
  ASSERT_NE(label, nullptr);
  expectColor(KyrSceneObject_getTextFont(label).color, v.labelColorHovered);
  // Below the track by the margin and half the handle's height with its border.
  EXPECT_NEAR(translationOf(label).y, -0.01 - (0.06 + 0.005) / 2, 1e-6);

  HeldLayer plain(slider->render(rl, text("Volume"), 0.5, 0.3, {0, 0}, 5,
                                 KyrOrientation_Horizontal, false, false));
  expectColorUniform(childNamed(plain, "Slider Handle"), "color", v.handleColor);
  expectColorUniform(childNamed(plain, "Slider Track Border"), "backgroundColor",
                     v.inactiveTrackBorderColor);
  expectColor(KyrSceneObject_getTextFont(textChild(plain)).color, v.labelColor);

  // The slider, like the toggle, returns null until the window's size is known.
  HeldRenderedLayers unknown(KyrRenderedLayers_makeEmpty());
  EXPECT_EQ(slider->render(unknown, text("Volume"), 0.5, 0.3, {0, 0}, 5,
                           KyrOrientation_Horizontal, false, false),
            nullptr);
}

TEST_F(KyrUiThemeRenderTest, TheHandlesHitTestIncludesItsBorder) {
  HeldTheme theme(defaultOf("KyrUiThemeSliderRounded"));
  const KyrUiThemeSlider *slider = theme.as<KyrUiThemeSlider>();
  HeldRenderedLayers rl(window());
  // At progress 0.5 the handle is centred on the position (0.1, 0.2) and reaches 0.06 / 2 + 0.005
  // = 0.035 from there. The points lie 0.034 and 0.036 away, just inside and just outside; without
  // the border the limit would be 0.03 and the inside points would fail.
  struct Case {
    KyrOrientation orientation;
    KyrPoint2d point;
    bool inside;
  } cases[] = {
      {KyrOrientation_Horizontal, {0.134f, 0.2f}, true},  // 0.034 from the centre (0.1, 0.2)
      {KyrOrientation_Horizontal, {0.136f, 0.2f}, false},
      {KyrOrientation_Horizontal, {0.066f, 0.2f}, true},
      {KyrOrientation_Horizontal, {0.1f, 0.234f}, true},
      {KyrOrientation_Horizontal, {0.1f, 0.164f}, false},
      {KyrOrientation_Vertical, {0.1f, 0.234f}, true},
      {KyrOrientation_Vertical, {0.1f, 0.236f}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(slider->isPointInsideSliderHandle(rl, 0.5, 0.5, {0.1f, 0.2f}, 5, c.orientation,
                                                c.point),
              c.inside)
        << c.orientation << " (" << c.point.x << ", " << c.point.y << ")";
}

// The track drawn: active colour up to the handle, inactive beyond.
TEST_F(KyrUiThemeRenderTest, TheTrackIsFilledUpToTheHandle) {
  // Handle, active track and inactive track get pure blue, red and green, so a probe that hits the
  // wrong part misses by far more than the pixel tolerance.
  HeldTheme theme(KyrUiTheme_makeSliderRounded(
      font("Avenir-Medium", 24, {1, 1, 1, 1}), {1, 1, 1, 1}, {1, 1, 1, 1}, 0.06, 0.06, 0.005, 1,
      {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.1,
      0.01, 0.2, {1, 0, 0, 1}, {1, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 1, 0, 1},
      {0, 1, 0, 1}, {0, 0.5f, 0, 1}, {0, 0.5f, 0, 1}, 0.01));
  HeldRenderedLayers rl(window());
  HeldLayer layer(theme.as<KyrUiThemeSlider>()->render(rl, nullptr, 1.2, 0.25, {0, 0}, 5,
                                                       KyrOrientation_Horizontal, false, false));
  // The track runs from -0.6 to 0.6 and the handle, with its border, covers about -0.33 to -0.26.
  // The probes at -0.45 and 0.3 are therefore clear of it on either side.
  Drawn drawn(layer, 400, 300);
  // The handle sits at (0.25 - 0.5) × (1.2 - 0.02) = -0.295.
  expectPixel(drawn, -0.45f, 0, {1, 0, 0, 1});   // active
  expectPixel(drawn, 0.3f, 0, {0, 1, 0, 1});     // inactive
  expectPixel(drawn, -0.295f, 0, {0, 0, 1, 1});  // the handle
}

// Text field.

TEST_F(KyrUiThemeRenderTest, ATextFieldDrawsItsTextOrAFadedPlaceholder) {
  HeldTheme theme(defaultOf("KyrUiThemeTextFieldRounded"));
  const KyrUiThemeTextField *field = theme.as<KyrUiThemeTextField>();
  const auto &v = theme.as<KyrUiThemeTextFieldRounded>()->values;
  // Text fields are given the window's size and scale directly, not a set of rendered layers as
  // the other themes are.
  KyrPoint2d size = {800, 600};
  // The placeholder uses the text colour at a quarter of its alpha, 0.7 × 0.25 = 0.175, and
  // appears while the field is empty and not active. In the third row the active field shows a
  // cursor in its place; in the fourth, with no placeholder either, just the box is drawn.
  struct Case {
    const char *what;
    const char *text, *placeholder;
    bool active;
    std::vector<std::string> names;
    const char *drawn;  // the text layer's text
    float alpha;        // of the text colour
  } cases[] = {
      {"text", "Hello", "Type here", false,
       {"Text Field Border", "Text Field Background", "(text)"}, "Hello", 0.7f},
      {"placeholder", "", "Type here", false,
       {"Text Field Border", "Text Field Background", "(text)"}, "Type here", 0.7f * 0.25f},
      {"active without text", "", "Type here", true,
       {"Text Field Border", "Text Field Background", "Text Cursor"}, nullptr, 0},
      {"nothing at all", "", "", true, {"Text Field Border", "Text Field Background"}, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set to null before each render because the field fills it in when it lays out text. The
    // checks below tell by it whether that happened.
    KyrImageTextData data = nullptr;
    HeldLayer layer(field->render(size, 1, text(c.text), text(c.placeholder), 1, 0, 0, 0, {0, 0},
                                  0.5, 5, false, c.active, &data));
    ASSERT_NE(layer.layer, nullptr);
    EXPECT_EQ(namesOf(layer), c.names);
    if (c.drawn) {
      KyrSceneObject t = textChild(layer);
      EXPECT_STREQ(KyrSceneObject_getText(t), c.drawn);
      EXPECT_NEAR(KyrSceneObject_getTextFont(t).color.a, c.alpha, 1e-6);
      EXPECT_EQ(nameOf(t), "Text");
      EXPECT_NE(data, nullptr);
    } else {
      EXPECT_EQ(data, nullptr);
    }
    if (data) {
      // The same pairing of retain and release as in the holders, done on the spot because nothing
      // reads the data afterwards.
      KyrRetain(data);
      KyrRelease(data);
    }
    // The border's colour follows the active flag alone here, whether or not there is any text.
    expectColorUniform(childNamed(layer, "Text Field Border"), "color",
                       c.active ? v.borderColorActive : v.borderColor);
  }
}

TEST_F(KyrUiThemeRenderTest, AnActiveFieldDrawsItsCursorAndSelection) {
  HeldTheme theme(defaultOf("KyrUiThemeTextFieldRounded"));
  const KyrUiThemeTextField *field = theme.as<KyrUiThemeTextField>();
  KyrImageTextData data = nullptr;
  // A selection from 5 back to 2 highlights characters 2 to 4.
  HeldLayer layer(field->render({800, 600}, 1, text("Hello world"), nullptr, 1, 7, 5, 2, {0, 0},
                                0.5, 5, true, true, &data));
  ASSERT_NE(data, nullptr);
  // The highlight comes before the text and the cursor after it, so a selection is drawn behind
  // its characters.
  EXPECT_EQ(namesOf(layer), (std::vector<std::string>{"Text Field Border", "Text Field Background",
                                                      "Text Highlight 0", "(text)",
                                                      "Text Cursor"}));
  uint32_t count = 0;
  // Asks for 3 characters from index 2, which is the selection from 5 back to 2 put in order. The
  // data comes from the same render, so these rectangles belong to the layout that was drawn.
  KyrRectangle *expected = KyrImageTextData_getRectsForHighlight(data, 2, 3, &count);
  // The text takes one line and so gives one rectangle. The check must be fatal, as the first
  // entry is read next.
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR(quadSize(childNamed(layer, "Text Highlight 0")).x, expected[0].size.x, 1e-6);
  // The caller owns the array, so it is freed here, after the last read of it.
  free(expected);
  KyrRetain(data);
  KyrRelease(data);

  // Equal ends select nothing; the indices are clamped to the text.
  KyrImageTextData other = nullptr;
  HeldLayer none(field->render({800, 600}, 1, text("Hello"), nullptr, 1, 99, 3, 3, {0, 0}, 0.5,
                               5, false, true, &other));
  // The selection from 3 to 3 has no length and gives no highlight, while the cursor at index 99,
  // far past the five characters of "Hello", is still drawn.
  EXPECT_EQ(childNamed(none, "Text Highlight 0"), nullptr);
  EXPECT_NE(childNamed(none, "Text Cursor"), nullptr);
  // Let go before the next render, which stores new data in the same variable.
  KyrRetain(other);
  KyrRelease(other);
  // Not active: no cursor, no highlights.
  HeldLayer idle(field->render({800, 600}, 1, text("Hello"), nullptr, 1, 2, 1, 4, {0, 0}, 0.5, 5,
                               true, false, &other));
  // The cursor at 2 and the selection from 1 to 4 are passed in as before, and hovered is set, but
  // an inactive field draws neither of them.
  EXPECT_EQ(namesOf(idle), (std::vector<std::string>{"Text Field Border", "Text Field Background",
                                                     "(text)"}));
  KyrRetain(other);
  KyrRelease(other);
}

TEST_F(KyrUiThemeRenderTest, TextFieldBoxSizesAndAnchor) {
  HeldTheme theme(defaultOf("KyrUiThemeTextFieldRounded"));
  const KyrUiThemeTextField *field = theme.as<KyrUiThemeTextField>();
  const auto &v = theme.as<KyrUiThemeTextFieldRounded>()->values;
  // Taken from the theme's own font at the 800 pixel width given to render, since the box's height
  // is counted in lines of this font.
  double lineHeight = KyrImageText_getLineHeight(
      KyrFont{v.font.fontName, v.font.pointSize, false, {0, 0, 0, 0.25f * 0.7f},
              KyrHorizontalAlignment_Left, 1, 1},
      800, 1);
  KyrImageTextData data = nullptr;
  KyrAnchor rightBottom = KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Bottom);
  HeldLayer empty(field->render({800, 600}, 1, nullptr, nullptr, 3, 0, 0, 0, {0.5f, -0.2f}, 0.4,
                                rightBottom, false, false, &data));
  // With neither text nor placeholder there is nothing to lay out, so the variable is still null
  // for its reuse by the second render.
  EXPECT_EQ(data, nullptr);
  KyrSceneObject border = childNamed(empty, "Text Field Border");
  // The width is 0.01 for both borders, 0.04 of padding and the field's 0.4, together 0.45. The
  // height has room for three lines although the field is empty, so the box depends on the line
  // count and not on the content.
  float W = float(0.01 + 0.04 + 0.4), H = float(0.01 + 0.02 + 3 * lineHeight);
  EXPECT_NEAR(shapeSize(border).x, W, 1e-5);
  EXPECT_NEAR(shapeSize(border).y, H, 1e-5);
  // Roundness is relative to the height, so it is divided by the number of lines, giving about
  // 0.167 for three. This keeps the corners of a tall field close to those of a single line.
  EXPECT_NEAR(realUniform(border, "roundness"), 0.5 / 3, 1e-6);
  // Right-bottom: the field's bottom-right corner at the position.
  EXPECT_NEAR(translationOf(border).x, -W / 2, 1e-6);
  EXPECT_NEAR(translationOf(border).y, H / 2, 1e-6);
  EXPECT_FLOAT_EQ(translationOf(empty).x, 0.5f);

  // A text wider than the field widens it to the text.
  HeldLayer wide(field->render({800, 600}, 1, text("A text much wider than the narrow field"),
                               nullptr, 1, 0, 0, 0, {0, 0}, 0.05, 5, false, false, &data));
  // Fatal because the measured width is read from the data just below.
  ASSERT_NE(data, nullptr);
  // The requested width of 0.05 gives way to the laid out text's width, and the padding and
  // borders are added as before. The field width is thus a minimum, not a limit.
  EXPECT_NEAR(shapeSize(childNamed(wide, "Text Field Border")).x, 0.01 + 0.04 + data->width,
              1e-5);
  KyrRetain(data);
  KyrRelease(data);
}

}  // namespace
