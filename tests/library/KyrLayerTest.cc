// Layers: every maker rendered and probed, groups and anchors placed, bounding rectangles.

#include "library/KyrLayer.h"

#include "library/KyrImageText.h"
#include "library/KyrSceneText.h"
#include "tests/library/KyrSceneTestSupport.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using kyrtest::expectColor;
using kyrtest::Frame;
using kyrtest::render;
using kyrtest::Renderer;

const KyrColor red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};

KyrText text(const char *t) { return KyrText_make(t); }

// Holds a layer for the test.
struct Held {
  KyrLayer layer;
  // The makers return a layer without a reference for the caller, so this retain makes Held its
  // holder. The last test shows it: with Held alone the count is 1.
  explicit Held(KyrLayer l) : layer(l) { KyrLayer_retain(layer); }
  // A copy would release the same layer a second time without having retained it.
  Held(const Held &) = delete;
  ~Held() { KyrLayer_release(layer); }
  operator KyrLayer() const { return layer; }
};

// Searches the shader's uniforms by name. An absent name gives NAN, which equals no number, so an
// expectation on it fails instead of passing by chance.
KyrReal realUniform(KyrShader shader, const char *name) {
  for (uint32_t i = 0; i < shader->uniformCount; ++i)
    if (!strcmp(shader->uniforms[i].name, name))
      return shader->uniforms[i].value.real;
  return NAN;
}

// Renders a layer into a width × height frame (0.01 units a pixel at 200 pixels wide).
struct Rendered {
  // Must be declared before frame: members are initialised in this order, and rendering the frame
  // already uses the renderer.
  Renderer renderer;
  Frame frame;
  Rendered(KyrLayer layer, uint32_t width = 200, uint32_t height = 200, int samples = 0)
      : frame(render(renderer, layer, width, height, samples)) {}
  // Pixel of a point in units (x from -1 to 1 across the width).
  std::vector<int> at(float x, float y) const {
    // One unit is half the width on both axes, so y is scaled by the width too and only centred by
    // the height. In a 200 × 200 frame (0.2, 0.3) becomes column 120, row 130; in a 400 × 200
    // frame y 0 is row 100. Rows grow upwards with y, and the point must lie within the frame.
    double perUnit = frame.width / 2.0;
    return frame.at(uint64_t((x + 1) * perUnit), uint64_t(y * perUnit + frame.height / 2.0));
  }
};

// Compares the four channels one by one; the tolerance absorbs rounding in the rendering.
void expectAt(const Rendered &r, float x, float y, std::vector<int> expected, int tolerance = 3) {
  std::vector<int> got = r.at(x, y);
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], expected[c], tolerance) << "at (" << x << ", " << y << ") channel " << c;
}

class KyrLayerTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test tries to render without
  // a GL context.
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

TEST_F(KyrLayerTest, ColourLayer) {
  Held layer(KyrLayer_makeColor(text("Red"), red, KyrPoint2d{0.2f, 0.3f}, 0, 0.4f, 0.2f));
  EXPECT_STREQ(KyrSceneObject_getName(layer), "Red");
  Rendered r(layer);
  // From x 0 to 0.4, y 0.2 to 0.4.
  expectAt(r, 0.2f, 0.3f, {255, 0, 0, 255});
  expectAt(r, 0.02f, 0.22f, {255, 0, 0, 255});
  expectAt(r, 0.38f, 0.38f, {255, 0, 0, 255});
  // The probes just outside lie 0.03 from an edge, three pixels here, far enough that a softened
  // edge pixel cannot disturb them.
  expectAt(r, -0.03f, 0.3f, {0, 0, 0, 0});
  expectAt(r, 0.43f, 0.3f, {0, 0, 0, 0});
  expectAt(r, 0.2f, 0.43f, {0, 0, 0, 0});
  expectAt(r, 0.2f, 0.17f, {0, 0, 0, 0});
}

TEST_F(KyrLayerTest, RotatedColourLayerTurnsCounterClockwise) {
  // A bar 0.8 long, 0.1 high, turned 90 degrees: it stands upright.
  Held layer(KyrLayer_makeColor(nullptr, red, KyrPoint2d{0, 0}, 90, 0.8f, 0.1f));
  Rendered r(layer);
  // Upright, the bar covers x -0.05 to 0.05 and y -0.4 to 0.4. Unturned it would cover the second
  // point and miss the first.
  expectAt(r, 0, 0.35f, {255, 0, 0, 255});
  expectAt(r, 0.35f, 0, {0, 0, 0, 0});
}

TEST_F(KyrLayerTest, OvalLayer) {
  Held unit(KyrLayer_makeOval(nullptr, green, KyrPoint2d{0, 0}, 0, 1, 1, 1));
  // The scale is that of the quad, which is twice the oval's size in x and y: size 1 gives scale
  // 2.
  KyrPoint3d scale = KyrSceneObject_getTransform(unit).scale;
  EXPECT_FLOAT_EQ(scale.x, 2);
  EXPECT_FLOAT_EQ(scale.y, 2);
  EXPECT_FLOAT_EQ(scale.z, 1);
  // 0.5 wide and 0.25 high, on a quad twice that size (the shape's margin).
  Held layer(KyrLayer_makeOval(text("Oval"), green, KyrPoint2d{0, 0}, 0, 0.5f, 0.25f, 1));
  Rendered r(layer);
  expectAt(r, 0, 0, {0, 255, 0, 255});
  expectAt(r, 0.22f, 0, {0, 255, 0, 255});
  expectAt(r, 0, 0.1f, {0, 255, 0, 255});
  // With half axes 0.25 and 0.125, (0.2 / 0.25)² + (0.1 / 0.125)² = 1.28, more than 1 and so
  // outside, although the point is inside the 0.5 × 0.25 box.
  expectAt(r, 0.2f, 0.1f, {0, 0, 0, 0});  // the box's corner is outside the ellipse
  expectAt(r, 0.28f, 0, {0, 0, 0, 0});
  // The three -1 arguments stand for an unknown viewport. The box is that of the visible oval,
  // without the margin: 0.5 wide although the quad is 1 wide.
  KyrRectangle box = KyrLayer_getBoundingRectangle(layer, -1, -1, -1);
  EXPECT_FLOAT_EQ(box.size.x, 0.5f);
  EXPECT_FLOAT_EQ(box.size.y, 0.25f);
}

TEST_F(KyrLayerTest, RoundedRectangleLayer) {
  Held layer(KyrLayer_makeRoundedRectangle(text("Box"), blue, KyrPoint2d{0, 0}, 0, 0.5f, 0.25f, 1, 1));
  KyrPoint3d scale = KyrSceneObject_getTransform(layer).scale;
  // The quad is doubled as for the oval: 0.5 × 0.25 becomes 1 × 0.5.
  EXPECT_FLOAT_EQ(scale.x, 1);
  EXPECT_FLOAT_EQ(scale.y, 0.5f);
  EXPECT_FLOAT_EQ(scale.z, 1);
  // Width over height, 0.5 / 0.25. The quad's own sides differ, so the shader has to know the
  // proportion to draw round corners.
  EXPECT_DOUBLE_EQ(realUniform(KyrSceneObject_getShader(layer), "aspect"), 2);
  Rendered r(layer);
  // 0.5 × 0.25 with fully rounded ends.
  expectAt(r, 0, 0, {0, 0, 255, 255});
  expectAt(r, 0.2f, 0, {0, 0, 255, 255});
  expectAt(r, 0, 0.1f, {0, 0, 255, 255});
  // The end cap is a circle of radius 0.125 around (0.125, 0). This point is 0.105 across and 0.11
  // up from there, about 0.152 away, so it lies outside.
  expectAt(r, 0.23f, 0.11f, {0, 0, 0, 0});  // the rounded corner
  expectAt(r, 0.28f, 0, {0, 0, 0, 0});
}

TEST_F(KyrLayerTest, CheckmarkLayer) {
  Held layer(KyrLayer_makeCheckmark(text("Check"), white, KyrColor{0, 0, 0, 1}, 0.1, KyrPoint2d{0, 0},
                                    0, 0.5f, 0.5f));
  Rendered r(layer);
  int minX, minY, maxX, maxY;
  // The test fails here if nothing was drawn at all; the four bounds would then have no meaning.
  // The bounds are inclusive pixel positions.
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY));
  // Inside its quad (pixels 75 to 125).
  EXPECT_GE(minX, 74);
  EXPECT_LE(maxX, 125);
  EXPECT_GE(minY, 74);
  EXPECT_LE(maxY, 125);
  // Counts pixels that are both bright and nearly opaque, so ink from the black second colour does
  // not count as the white one.
  int light = 0;
  for (uint64_t y = 75; y < 125; ++y)
    for (uint64_t x = 75; x < 125; ++x)
      light += r.frame.at(x, y)[0] > 200 && r.frame.alpha(x, y) > 200;
  EXPECT_GT(light, 20);
}

TEST_F(KyrLayerTest, GradientLayers) {
  KyrList_KyrColor colors = KyrListCreate_KyrColor();
  KyrListAppendValue_KyrColor(colors, red);
  KyrListAppendValue_KyrColor(colors, blue);
  Held linear(KyrLayer_makeLinearGradient(text("Linear"), colors, KyrPoint2d{-0.5f, 0},
                                          KyrPoint2d{0.5f, 0}, KyrPoint2d{0, 0}, 0, 1, 0.5f, 0));
  Rendered r(linear);
  // The gradient runs from x -0.5 to 0.5, so these probes sit 5 per cent from either end, where
  // one colour must clearly dominate.
  std::vector<int> left = r.at(-0.45f, 0), right = r.at(0.45f, 0), middle = r.at(0, 0);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 55);
  EXPECT_GT(right[2], 200);
  EXPECT_LT(right[0], 55);
  // The middle has only to contain some of both colours; the low limit does not tie the test to an
  // exact mixture.
  EXPECT_GT(middle[0], 40);
  EXPECT_GT(middle[2], 40);
  // The quad is 1 wide and ends at 0.5, so the last colour does not run on beyond it.
  expectAt(r, 0.55f, 0, {0, 0, 0, 0});

  Held radial(KyrLayer_makeRadialGradient(text("Radial"), colors, KyrPoint2d{0, 0}, 0.5, KyrPoint2d{0, 0},
                                          0, 1, 1, 0));
  Rendered q(radial);
  // The second point is about 0.64 from the centre, past the gradient's radius of 0.5 but still on
  // the 1 × 1 quad: the last colour fills the rest.
  std::vector<int> centre = q.at(0, 0), edge = q.at(0.45f, 0.45f);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[2], 55);
  EXPECT_GT(edge[2], 200);
  EXPECT_LT(edge[0], 55);
}

struct ImageLayerCase {
  float size;
  // With 0 the size is the layer's width, with 1 its height; the other side follows from the
  // image's proportions.
  int32_t fixed;
  float width, height;  // units
};

class KyrLayerImage : public testing::TestWithParam<ImageLayerCase> {};

TEST_P(KyrLayerImage, SizeIsTheWidthOrTheHeight) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  const ImageLayerCase &c = GetParam();
  // Twice as wide as high: size 1 gives 1 × 0.5 when it is the width and 2 × 1 when it is the
  // height.
  KyrImage image = KyrImage_makeColorImage(red, 100, 50);
  Held layer(KyrLayer_make(text("Image"), image, KyrPoint2d{0, 0}, 0, c.size, c.fixed, 1));
  KyrPoint3d scale = KyrSceneObject_getTransform(layer).scale;
  EXPECT_FLOAT_EQ(scale.x, c.width);
  EXPECT_FLOAT_EQ(scale.y, c.height);
  KyrRectangle box = KyrLayer_getBoundingRectangle(layer, -1, -1, -1);
  EXPECT_FLOAT_EQ(box.size.x, c.width);
  EXPECT_FLOAT_EQ(box.size.y, c.height);
  Rendered r(layer, 400, 400);
  int minX, minY, maxX, maxY;
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY));
  // In a 400-pixel frame a unit is 200 pixels. The layer 2 units wide fills all 400 columns. The 1
  // is added because both ends of the ink box are inclusive.
  EXPECT_NEAR(maxX - minX + 1, c.width * 200, 1);
  EXPECT_NEAR(maxY - minY + 1, c.height * 200, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KyrLayerImage,
                         testing::Values(ImageLayerCase{1, 0, 1, 0.5f}, ImageLayerCase{1, 1, 2, 1},
                                         ImageLayerCase{0.5f, 0, 0.5f, 0.25f}));

TEST_F(KyrLayerTest, NullImagesMakeNoLayers) {
  // Each image maker must return NULL for a missing image, including the shadow makers, which
  // would otherwise build a group.
  EXPECT_EQ(KyrLayer_make(nullptr, nullptr, KyrPoint2d{0, 0}, 0, 1, 0, 1), nullptr);
  EXPECT_EQ(KyrLayer_makeWithTransform(nullptr, nullptr, 1, KyrTransform2d_makeIdentity()), nullptr);
  EXPECT_EQ(KyrLayer_makeRealSize(nullptr, nullptr, KyrPoint2d{0, 0}, 1, false), nullptr);
  EXPECT_EQ(KyrLayer_makeWithShadow(nullptr, nullptr, KyrPoint2d{0, 0}, 0, 1, 1, red, 2, 0, 0.1), nullptr);
  EXPECT_EQ(KyrLayer_makeRealSizeWithShadow(nullptr, nullptr, KyrPoint2d{0, 0}, 1, false, red, 2, 0, 0.1), nullptr);
}

TEST_F(KyrLayerTest, ImageLayerWithATransformTakesItsScaleAsTheSize) {
  KyrImage image = KyrImage_makeColorImage(green, 100, 50);
  Held layer(KyrLayer_makeWithTransform(text("T"), image, 1,
                                        KyrTransform2d_make(KyrPoint2d{0.5f, 0}, M_PI / 2, KyrPoint2d{0.4f, 0.2f})));
  KyrTransform t = KyrSceneObject_getTransform(layer);
  EXPECT_FLOAT_EQ(t.scale.x, 0.4f);
  EXPECT_FLOAT_EQ(t.scale.y, 0.2f);
  // KyrTransform2d_make takes its angle in radians, unlike the layer makers with a rotation
  // argument, which take degrees.
  EXPECT_NEAR(KyrTransform_getEuler(t).z, M_PI / 2, 1e-4);
  Rendered r(layer);
  // Turned upright: 0.2 wide, 0.4 high around (0.5, 0).
  int minX, minY, maxX, maxY;
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY));
  EXPECT_NEAR(maxX - minX + 1, 20, 1);
  EXPECT_NEAR(maxY - minY + 1, 40, 1);
  // x 0.5 lies 50 pixels right of the centre column 100.
  EXPECT_NEAR((minX + maxX) / 2.0, 150, 1);
}

TEST_F(KyrLayerTest, RealSizeImageLayerKeepsItsPixels) {
  KyrImage image = KyrImage_makeColorImage(red, 40, 20);
  Held layer(KyrLayer_makeRealSize(text("Real"), image, KyrPoint2d{0, 0}, 1, false));
  EXPECT_TRUE(KyrSceneObject_isRealSize(layer));
  // Whatever the frame's size, 40 × 20 pixels.
  for (uint32_t width : {200u, 400u}) {
    // The layer is drawn anew at each width. A layer sized in units would double its pixels
    // between 200 and 400.
    Rendered r(layer, width, 200);
    int minX, minY, maxX, maxY;
    ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY));
    EXPECT_EQ(maxX - minX + 1, 40) << width;
    EXPECT_EQ(maxY - minY + 1, 20) << width;
  }
  // Measured in a known viewport: 40 pixels of 400 are 0.2 units.
  KyrRectangle box = KyrLayer_getBoundingRectangle(layer, 400, 200, 1);
  EXPECT_NEAR(box.size.x, 0.2, 1e-4);
  // The height is measured against the viewport's width as well: 20 pixels at 200 pixels a unit
  // are 0.1, not 0.2 as half of the 200-pixel height might suggest.
  EXPECT_NEAR(box.size.y, 0.1, 1e-4);
}

TEST_F(KyrLayerTest, ShadowedImageIsAGroupWithTheShadowBeneath) {
  KyrImage image = KyrImage_makeColorImage(white, 40, 40);
  Held layer(KyrLayer_makeWithShadow(text("Shadowed"), image, KyrPoint2d{0, 0}, 0, 0.4, 1,
                                     KyrColor{0, 0, 1, 1}, 4, -45, 0.5));
  ASSERT_EQ(KyrSceneObject_getType(layer), KyrSceneObjectSubType_Group);
  // The name goes to the front child, not to the group or the shadow.
  EXPECT_EQ(KyrSceneObject_getName(layer), nullptr);
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(layer);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(children), 2u);
  // List positions start at 1. The shadow comes first and the image second, which places the image
  // on top, as the probe at the centre confirms.
  KyrSceneObject shadow = KyrListGetValue_KyrSceneObject(children, 1);
  KyrSceneObject front = KyrListGetValue_KyrSceneObject(children, 2);
  EXPECT_EQ(KyrSceneObject_getName(shadow), nullptr);
  EXPECT_STREQ(KyrSceneObject_getName(front), "Shadowed");
  // The blurred shadow grew by the blur's reach, and its quad by as much.
  KyrImage shadowImage = KyrShader_getUniform_KyrImage(KyrSceneObject_getShader(shadow), "texture");
  ASSERT_TRUE(shadowImage);
  EXPECT_GT(shadowImage->pixelsWide, 40u);
  // The quad must grow in proportion to the image, or the shadow would be drawn shrunk: a 60-pixel
  // shadow of this 40-pixel image would need a quad 0.6 wide.
  EXPECT_NEAR(KyrSceneObject_getTransform(shadow).scale.x, 0.4 * shadowImage->pixelsWide / 40.0, 1e-5);
  // At -45°, 0.5 away in the layer's own size (0.4): down and to the right.
  KyrPoint3d offset = KyrSceneObject_getTranslation(shadow);
  // The distance is a fraction of the layer's size: 0.5 × 0.4 = 0.2, which at -45 degrees is about
  // 0.141 right and 0.141 down.
  EXPECT_NEAR(offset.x, 0.2 * cos(M_PI / 4), 1e-5);
  EXPECT_NEAR(offset.y, -0.2 * sin(M_PI / 4), 1e-5);

  Rendered r(layer);
  expectAt(r, 0, 0, {255, 255, 255, 255});
  // The white image ends at x 0.2. The shadow, moved by about 0.141, reaches to about 0.341 right
  // and down even before the blur, so it covers this point.
  std::vector<int> below = r.at(0.3f, -0.2f);  // only the shadow reaches here
  EXPECT_GT(below[2], 100);
  EXPECT_LT(below[0], 20);
  expectAt(r, -0.25f, 0.25f, {0, 0, 0, 0});  // nothing up and to the left
}

TEST_F(KyrLayerTest, RealSizeShadowedImage) {
  KyrImage image = KyrImage_makeColorImage(white, 30, 30);
  Held layer(KyrLayer_makeRealSizeWithShadow(text("R"), image, KyrPoint2d{0.5f, 0}, 1, true,
                                             KyrColor{0, 0, 0, 1}, 3, 90, 0.2));
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(layer);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(children), 2u);
  for (uint64_t i = 1; i <= 2; ++i) {
    KyrSceneObject child = KyrListGetValue_KyrSceneObject(children, i);
    EXPECT_TRUE(KyrSceneObject_isRealSize(child));
    EXPECT_TRUE(KyrSceneObject_shouldPreservePhysicalSize(child));
  }
  // Size 1 and rotation 0: the shadow 0.2 straight up.
  KyrPoint3d offset = KyrSceneObject_getTranslation(KyrListGetValue_KyrSceneObject(children, 1));
  // The children carry the layer's own position: x is the 0.5 given to the maker, y is 0 plus the
  // shadow's offset.
  EXPECT_NEAR(offset.x, 0.5, 1e-5);
  EXPECT_NEAR(offset.y, 0.2, 1e-5);
  // Drawn at 30 pixels (0.3 units of a 200-pixel frame), the black shadow shows above it.
  Rendered r(layer);
  expectAt(r, 0.5f, 0, {255, 255, 255, 255});
  // The image covers y -0.15 to 0.15 and its shadow about 0.05 to 0.35, so 0.25 is well inside the
  // shadow and clear of the image. The alpha check matters because an empty pixel would be just as
  // dark.
  std::vector<int> above = r.at(0.5f, 0.25f);
  EXPECT_LT(above[0], 10);
  EXPECT_GT(above[3], 200);
  expectAt(r, 0.5f, -0.25f, {0, 0, 0, 0});
  int minX, minY, maxX, maxY;
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY, 250));
  EXPECT_NEAR(maxX - minX + 1, 30, 2);
}

TEST_F(KyrLayerTest, GroupsPlaceTheirChildren) {
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  // A new list has to be retained before use here, to pair with the release below.
  KyrList_KyrLayer_retain(list);
  KyrListAppendValue_KyrLayer(list, KyrLayer_makeColor(text("a"), red, KyrPoint2d{-0.2f, 0}, 0, 0.2f, 0.2f));
  KyrListAppendValue_KyrLayer(list, KyrLayer_makeColor(text("b"), blue, KyrPoint2d{0.2f, 0}, 0, 0.2f, 0.2f));
  Held group(KyrLayer_makeGroup(list, KyrTransform2d_make(KyrPoint2d{0.3f, 0.3f}, 0, KyrPoint2d{2, 2})));
  EXPECT_EQ(KyrLayer_getId(group), 0u);
  EXPECT_EQ(KyrSceneObject_getName(group), nullptr);
  // The caller's list is not kept.
  KyrListRemoveAll_KyrLayer(list);
  // After this the group alone keeps the two layers alive, so reading their names below also tests
  // that it holds them.
  KyrList_KyrLayer_release(list);
  KyrList_KyrLayer children = KyrLayer_getChildLayers(group);
  KyrList_KyrLayer_retain(children);
  ASSERT_EQ(KyrListGetCount_KyrLayer(children), 2u);
  EXPECT_STREQ(KyrSceneObject_getName(KyrListGetValue_KyrLayer(children, 1)), "a");
  KyrList_KyrLayer_release(children);
  // Scaled by 2 about the origin, then moved by (0.3, 0.3): the red square spans -0.3 to 0.1
  // in x, the blue one 0.5 to 0.9.
  Rendered r(group);
  expectAt(r, -0.1f, 0.3f, {255, 0, 0, 255});
  expectAt(r, 0.7f, 0.3f, {0, 0, 255, 255});
  // The gap between the squares, from 0.1 to 0.5, must stay empty.
  expectAt(r, 0.3f, 0.3f, {0, 0, 0, 0});
  // The squares are 0.4 high after scaling and reach up to 0.3 + 0.2 = 0.5; this point is three
  // pixels above.
  expectAt(r, -0.1f, 0.53f, {0, 0, 0, 0});

  Held two(KyrLayer_makeGroup2(KyrLayer_makeEmpty(), KyrLayer_makeEmpty(), KyrTransform2d_makeIdentity()));
  Held three(KyrLayer_makeGroup3(KyrLayer_makeEmpty(), KyrLayer_makeEmpty(), KyrLayer_makeEmpty(),
                                 KyrTransform2d_makeIdentity()));
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(two)), 2u);
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(three)), 3u);
  // A group without children has no child layers: NULL, not an empty list.
  Held empty(KyrLayer_makeGroup(nullptr, KyrTransform2d_makeIdentity()));
  EXPECT_EQ(KyrLayer_getChildLayers(empty), nullptr);
  EXPECT_EQ(KyrLayer_getChildLayers(KyrLayer_makeEmpty()), nullptr);
}

TEST_F(KyrLayerTest, TheCentredAnchorChangesNothing) {
  Held layer(KyrLayer_makeColor(text("c"), red, KyrPoint2d{0.2f, 0.3f}, 0, 1, 0.5f));
  // The very same layer must come back, not a group around it, so the raw pointers are compared.
  EXPECT_EQ(KyrLayer_setAnchor(layer, KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Center),
                               -1, -1, -1),
            layer.layer);
  // A missing layer gives NULL whatever the anchor.
  EXPECT_EQ(KyrLayer_setAnchor(nullptr, 0, -1, -1, -1), nullptr);
}

TEST_F(KyrLayerTest, ALeftTopAnchorPutsTheCornerAtTheCentre) {
  // Not put into a Held of its own: the group returned below takes the layer in and keeps it
  // alive.
  KyrLayer layer = KyrLayer_makeColor(text("Corner"), red, KyrPoint2d{0.2f, 0.3f}, 0, 1, 0.5f);
  Held group(KyrLayer_setAnchor(layer, KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top),
                                -1, -1, -1));
  ASSERT_NE(group.layer, layer);
  EXPECT_EQ(KyrSceneObject_getType(group), KyrSceneObjectSubType_Group);
  EXPECT_EQ(KyrLayer_getId(group), 0u);
  // The group takes over the layer's name so that a search by name finds the whole, and the layer
  // itself is renamed.
  EXPECT_STREQ(KyrSceneObject_getName(group), "Corner");
  EXPECT_STREQ(KyrSceneObject_getName(layer), "Corner (Child)");
  // The layer's transform is split: the group takes its position and its size as scale, and the
  // layer keeps scale 1 and a shift of half a side.
  KyrTransform g = KyrSceneObject_getTransform(group);
  EXPECT_FLOAT_EQ(g.translation.x, 0.2f);
  EXPECT_FLOAT_EQ(g.translation.y, 0.3f);
  EXPECT_FLOAT_EQ(g.scale.x, 1);
  EXPECT_FLOAT_EQ(g.scale.y, 0.5f);
  KyrTransform l = KyrSceneObject_getTransform(layer);
  // In the group's space the shift is (0.5, -0.5); the group's scale of 1 × 0.5 turns it into
  // (0.5, -0.25). The centre lands at (0.7, 0.05), so the layer spans x 0.2 to 1.2 and y -0.2 to
  // 0.3.
  EXPECT_FLOAT_EQ(l.translation.x, 0.5f);
  EXPECT_FLOAT_EQ(l.translation.y, -0.5f);
  EXPECT_FLOAT_EQ(l.scale.x, 1);
  EXPECT_FLOAT_EQ(l.scale.y, 1);
  // Drawn: the layer, 1 × 0.5, hangs right and down from (0.2, 0.3).
  Rendered r(group);
  expectAt(r, 0.23f, 0.27f, {255, 0, 0, 255});
  // The layer's right edge at 1.2 is off the frame, so the probe stays just inside the frame's own
  // edge at 1.
  expectAt(r, 0.97f, 0.27f, {255, 0, 0, 255});
  expectAt(r, 0.17f, 0.27f, {0, 0, 0, 0});
  expectAt(r, 0.23f, 0.33f, {0, 0, 0, 0});
  expectAt(r, 0.23f, -0.17f, {255, 0, 0, 255});
  expectAt(r, 0.23f, -0.23f, {0, 0, 0, 0});
}

struct AnchorCase {
  KyrHorizontalAlignment h;
  KyrVerticalAlignment v;
  // Half a side away from the anchor point: for left-top of a 0.4 × 0.2 layer, 0.2 to the right
  // and 0.1 down.
  float x, y;  // where the layer's centre lands, the anchor point at (0, 0)
};

class KyrLayerAnchors : public testing::TestWithParam<AnchorCase> {};

TEST_P(KyrLayerAnchors, TheAnchorPointLandsOnTheCentre) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  const AnchorCase &c = GetParam();
  // 0.4 × 0.2, turned by 90° and anchored: the group keeps the turn.
  Held group(KyrLayer_setAnchor(KyrLayer_makeColor(nullptr, red, KyrPoint2d{0, 0}, 0, 0.4f, 0.2f),
                                KyrAnchor_make(c.h, c.v), -1, -1, -1));
  KyrRectangle box = KyrLayer_getBoundingRectangle(group, -1, -1, -1);
  EXPECT_NEAR(box.center.x, c.x, 1e-5);
  EXPECT_NEAR(box.center.y, c.y, 1e-5);
  // The layer is made with rotation 0, so the box keeps 0.4 across and 0.2 up.
  EXPECT_NEAR(box.size.x, 0.4, 1e-5);
  EXPECT_NEAR(box.size.y, 0.2, 1e-5);
  Rendered r(group);
  int minX, minY, maxX, maxY;
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY));
  // Adding 1 to the inclusive maximum gives the ink's true middle. For left-top that is column 120
  // and row 90.
  EXPECT_NEAR((minX + maxX + 1) / 2.0, 100 + c.x * 100, 1);
  EXPECT_NEAR((minY + maxY + 1) / 2.0, 100 + c.y * 100, 1);
}

// Eight of the nine combinations; centre with centre returns the layer unwrapped and has its own
// test above.
INSTANTIATE_TEST_SUITE_P(
    Anchors, KyrLayerAnchors,
    testing::Values(AnchorCase{KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top, 0.2f, -0.1f},
                    AnchorCase{KyrHorizontalAlignment_Center, KyrVerticalAlignment_Top, 0, -0.1f},
                    AnchorCase{KyrHorizontalAlignment_Right, KyrVerticalAlignment_Top, -0.2f, -0.1f},
                    AnchorCase{KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center, 0.2f, 0},
                    AnchorCase{KyrHorizontalAlignment_Right, KyrVerticalAlignment_Center, -0.2f, 0},
                    AnchorCase{KyrHorizontalAlignment_Left, KyrVerticalAlignment_Bottom, 0.2f, 0.1f},
                    AnchorCase{KyrHorizontalAlignment_Center, KyrVerticalAlignment_Bottom, 0, 0.1f},
                    AnchorCase{KyrHorizontalAlignment_Right, KyrVerticalAlignment_Bottom, -0.2f, 0.1f}));

TEST_F(KyrLayerTest, ANamelessRoundedRectangleCanBeAnchored) {
  // The rounded-rectangle node makes its layers without a name.
  KyrLayer layer = KyrLayer_makeRoundedRectangle(nullptr, blue, KyrPoint2d{0, 0}, 0, 0.2f, 0.1f, 1, 0.5);
  Held group(KyrLayer_setAnchor(layer, KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Bottom),
                                -1, -1, -1));
  EXPECT_EQ(KyrSceneObject_getName(group), nullptr);
  // A missing name counts as empty text when the suffix is added, while the group stays without a
  // name.
  EXPECT_STREQ(KyrSceneObject_getName(layer), " (Child)");
}

TEST_F(KyrLayerTest, BoundingRectangles) {
  // Nothing to measure.
  Held empty(KyrLayer_makeEmpty());
  // NAN in the centre marks a box with nothing in it. It has to be tested with isnan, since NAN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(KyrLayer_getBoundingRectangle(empty, -1, -1, -1).center.x));
  Held emptyGroup(KyrLayer_makeGroup(nullptr, KyrTransform2d_makeIdentity()));
  EXPECT_TRUE(std::isnan(KyrLayer_getBoundingRectangle(emptyGroup, -1, -1, -1).center.x));
  // Two unit quads at -1 and 1.
  Held pair(KyrLayer_makeGroup2(KyrLayer_makeColor(nullptr, red, KyrPoint2d{-1, 0}, 0, 1, 1),
                                KyrLayer_makeColor(nullptr, red, KyrPoint2d{1, 0}, 0, 1, 1),
                                KyrTransform2d_makeIdentity()));
  KyrRectangle box = KyrLayer_getBoundingRectangle(pair, -1, -1, -1);
  EXPECT_FLOAT_EQ(box.center.x, 0);
  EXPECT_FLOAT_EQ(box.center.y, 0);
  // The outer edges are at -1.5 and 1.5; the gap between the quads counts as part of the box.
  EXPECT_FLOAT_EQ(box.size.x, 3);
  EXPECT_FLOAT_EQ(box.size.y, 1);
  // Turned groups measure the axis-aligned box of their turned contents; empty children are
  // left out.
  Held turned(KyrLayer_makeGroup2(KyrLayer_makeColor(nullptr, red, KyrPoint2d{0, 0}, 0, 1, 0.5f),
                                  KyrLayer_makeEmpty(),
                                  KyrTransform2d_make(KyrPoint2d{0.5f, 0}, M_PI / 2, KyrPoint2d{1, 1})));
  box = KyrLayer_getBoundingRectangle(turned, -1, -1, -1);
  EXPECT_NEAR(box.center.x, 0.5, 1e-5);
  // Turned by a quarter, the 1 × 0.5 layer measures 0.5 across and 1 up.
  EXPECT_NEAR(box.size.x, 0.5, 1e-5);
  EXPECT_NEAR(box.size.y, 1, 1e-5);
}

// The font's name is made once, on the first call, and retained so that later calls can share it;
// it is kept until the process ends.
KyrFont textFont() {
  static KyrText name = [] {
    KyrText t = KyrText_make("Helvetica");
    KyrRetain(t);
    return t;
  }();
  return KyrFont_make(name, 24, false, white, KyrHorizontalAlignment_Left, 1, 1);
}

TEST_F(KyrLayerTest, TextLayerBoundsInAKnownAndAnUnknownViewport) {
  KyrText words = text("Measure me");
  // The text's size in pixels is the yardstick for all the boxes below, so the test does not
  // depend on the exact metrics of the installed font.
  KyrRectangle pixels = KyrImage_getTextRectangle(words, textFont(), 1, 1, 0, INFINITY);
  // Without real ink the comparisons below could pass as 0 against 0.
  ASSERT_GT(pixels.size.x, 10);

  // A text that doesn't scale with the scene, in a 500-pixel viewport: its pixels ÷ 250,
  // anchored left-top at its translation.
  Held anchored(KyrSceneText_make(words, textFont(), false, INFINITY,
                                  KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top)));
  KyrSceneObject_setTranslation(anchored, KyrPoint3d{0.1f, 0.2f, 0});
  KyrRectangle box = KyrLayer_getBoundingRectangle(anchored, 500, 300, 1);
  EXPECT_NEAR(box.size.x, pixels.size.x / 250, 1e-5);
  EXPECT_NEAR(box.size.y, pixels.size.y / 250, 1e-5);
  // The left edge and the top edge must meet the translation: half the size is taken off the
  // centre in x and added in y.
  EXPECT_NEAR(box.center.x - box.size.x / 2, 0.1, 1e-5);
  EXPECT_NEAR(box.center.y + box.size.y / 2, 0.2, 1e-5);

  // Scaling with the scene, the default width times the backing scale is the viewport.
  Held scaling(KyrSceneText_make(words, textFont(), true, INFINITY, 5));
  box = KyrLayer_getBoundingRectangle(scaling, 500, 300, 1);
  // 512 is half of a 1024-pixel width, so the 500 passed in does not enter the result.
  EXPECT_NEAR(box.size.x, pixels.size.x / 512, 1e-5);

  // Unknown viewport: centred on the translation whatever the rotation, in default-width units.
  Held turned(KyrSceneText_make(words, textFont(), false, INFINITY, 0));
  KyrSceneObject_setTransform(turned, KyrTransform_makeEuler(KyrPoint3d{-0.4f, 0.3f, 0},
                                                             KyrPoint3d{0, 0, 1.2f}, KyrPoint3d{1, 1, 1}));
  box = KyrLayer_getBoundingRectangle(turned, -1, -1, -1);
  // The rotation of 1.2 neither moves the centre nor changes the width measured below.
  EXPECT_FLOAT_EQ(box.center.x, -0.4f);
  EXPECT_FLOAT_EQ(box.center.y, 0.3f);
  EXPECT_NEAR(box.size.x, pixels.size.x / 512, 1e-5);
}

TEST_F(KyrLayerTest, TextLayersRenderAtTheirAnchor) {
  // Right-centre anchored at (0, 0): the text ends at the centre column.
  Held layer(KyrSceneText_make(text("Title : "), textFont(), true, INFINITY,
                               KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Center)));
  Rendered r(layer, 400, 200);
  int minX, minY, maxX, maxY;
  ASSERT_TRUE(r.frame.inkBox(&minX, &minY, &maxX, &maxY, 60));
  // Column 200 of 400 is x 0, where the right edge of the text is anchored.
  EXPECT_LE(maxX, 200);
  EXPECT_GE(maxX, 185);  // the trailing blanks and the colon's side bearing
  // Only roughly centred: the text box is centred on the anchor, and the ink of the letters need
  // not be symmetric within it.
  EXPECT_NEAR((minY + maxY) / 2.0, 100, 6);
}

TEST_F(KyrLayerTest, DataTypeFormsAreTheSceneObjects) {
  Held layer(KyrLayer_makeColor(text("Json"), red, KyrPoint2d{0.25f, 0}, 0, 1, 1));
  KyrLayer_setId(layer, 42);
  EXPECT_EQ(KyrLayer_getId(layer), 42u);
  EXPECT_TRUE(KyrLayer_isPopulated(layer));
  EXPECT_FALSE(KyrLayer_isPopulated(KyrLayer_makeEmpty()));
  // The string is the layer's JSON and belongs to the caller, who frees it, as with the summary
  // below.
  char *string = KyrLayer_getString(layer);
  json_object *js = json_tokener_parse(string);
  ASSERT_TRUE(js);
  Held back(KyrLayer_makeFromJson(js));
  // Given back only after the new layer has been read from it.
  json_object_put(js);
  free(string);
  EXPECT_EQ(KyrLayer_getId(back), 42u);
  EXPECT_STREQ(KyrSceneObject_getName(back), "Json");
  EXPECT_FLOAT_EQ(KyrSceneObject_getTranslation(back).x, 0.25f);
  char *summary = KyrLayer_getSummary(layer);
  EXPECT_TRUE(summary && *summary);
  free(summary);

  // The list of layers holds them and writes their JSON.
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(list);
  // The same layer is appended twice on purpose: each entry holds a reference of its own, which
  // makes 3 together with the Held.
  KyrListAppendValue_KyrLayer(list, layer);
  KyrListAppendValue_KyrLayer(list, layer);
  EXPECT_EQ(KyrHeap_getReferenceCount(layer.layer), 3);
  json_object *array = KyrList_KyrLayer_getJson(list);
  EXPECT_EQ(json_object_array_length(array), 2u);
  json_object_put(array);
  KyrList_KyrLayer_release(list);
  // Releasing the list must give back both entries' references and leave the one of the Held.
  EXPECT_EQ(KyrHeap_getReferenceCount(layer.layer), 1);
}

}  // namespace
