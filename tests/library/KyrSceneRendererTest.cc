// The scene renderer on the surfaceless GL platform: scenes rendered into images and probed.

#include "library/KyrSceneRenderer.h"

#include "library/KyrImageText.h"
#include "library/KyrLayer.h"
#include "library/KyrSceneRendererInternal.h"
#include "tests/library/KyrSceneTestSupport.h"
#include "library/KyrSceneText.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrTransform.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kyrtest::expectColor;
using kyrtest::Frame;
using kyrtest::render;
using kyrtest::Renderer;

KyrSceneObject quad(KyrColor color, float x, float y, float width, float height, float z = 0,
                    float rotationDegrees = 0) {
  return KyrSceneObject_makeQuad(KyrShader_makeUnlitColorShader(color), KyrPoint3d{x, y, z},
                                 KyrPoint3d{0, 0, rotationDegrees}, width, height);
}

KyrSceneObject group(std::vector<KyrSceneObject> children) {
  KyrList_KyrSceneObject list = KyrListCreate_KyrSceneObject();
  for (KyrSceneObject child : children)
    KyrListAppendValue_KyrSceneObject(list, child);
  return KyrSceneObject_makeGroup(list, KyrTransform_makeIdentity());
}

KyrTransform at(float x, float y, float z) {
  return KyrTransform_makeEuler(KyrPoint3d{x, y, z}, KyrPoint3d{0, 0, 0}, KyrPoint3d{1, 1, 1});
}

const KyrColor red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

class KyrSceneRendererTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

TEST_F(KyrSceneRendererTest, WithoutARootTheFrameIsTransparent) {
  Renderer r;
  Frame f(render(r, nullptr, 64, 32));
  ASSERT_TRUE(f.rgba);
  EXPECT_EQ(f.width, 64u);
  EXPECT_EQ(f.height, 32u);
  for (uint64_t y = 0; y < 32; y += 7)
    for (uint64_t x = 0; x < 64; x += 9)
      expectColor(f, x, y, {0, 0, 0, 0}, 0);
}

TEST_F(KyrSceneRendererTest, AColouredQuadLandsWhereTheUnitsSay) {
  // 200 × 100 pixels: x from -1 to 1 is 200 pixels, so 0.01 units a pixel; y spans ±0.5.
  Renderer r;
  Frame f(render(r, quad(red, 0.5f, 0.1f, 0.5f, 0.2f), 200, 100));
  ASSERT_TRUE(f.rgba);
  // Columns 125 to 175, rows 50 + 10 ± 10.
  expectColor(f, 150, 60, {255, 0, 0, 255});
  expectColor(f, 126, 51, {255, 0, 0, 255});
  expectColor(f, 174, 69, {255, 0, 0, 255});
  expectColor(f, 123, 60, {0, 0, 0, 0});
  expectColor(f, 177, 60, {0, 0, 0, 0});
  expectColor(f, 150, 48, {0, 0, 0, 0});
  expectColor(f, 150, 72, {0, 0, 0, 0});
  expectColor(f, 100, 50, {0, 0, 0, 0});
}

TEST_F(KyrSceneRendererTest, TheRootIsUploadedOnceAndReplacedWhenQueued) {
  Renderer r;
  KyrSceneObject first = quad(red, 0, 0, 1, 1);
  Frame a(render(r, first, 40, 40));
  bool isSet = false;
  EXPECT_EQ(KyrSceneRenderer_getRootSceneObject(r, &isSet), first);
  EXPECT_TRUE(isSet);
  // Rendering again without a new root draws the same scene.
  Frame b(render(r, nullptr, 40, 40));
  expectColor(b, 20, 20, {255, 0, 0, 255});
  Frame c(render(r, quad(blue, 0, 0, 1, 1), 40, 40));
  expectColor(c, 20, 20, {0, 0, 255, 255});
  // A queued NULL root draws nothing.
  KyrSceneRenderer_setRootSceneObject(r, nullptr);
  Frame d(render(r, nullptr, 40, 40));
  expectColor(d, 20, 20, {0, 0, 0, 0});
}

TEST_F(KyrSceneRendererTest, DepthBufferDecidesWhatIsInFront) {
  // The red quad is nearer (z 0.5) but comes first in the tree.
  auto scene = [] {
    return group({quad(red, 0, 0, 0.25f, 0.25f, 0.5f), quad(green, 0, 0, 1.8f, 1.8f, 0)});
  };
  Renderer withDepth;
  KyrImage depth = nullptr;
  Frame f(render(withDepth, scene(), 100, 100, 0, &depth));
  Frame depthFrame(depth);
  expectColor(f, 50, 50, {255, 0, 0, 255});
  expectColor(f, 80, 80, {0, 255, 0, 255});
  EXPECT_TRUE(depth);

  // Without a depth buffer the later sibling covers the earlier one.
  Renderer without;
  Frame g(render(without, scene(), 100, 100));
  expectColor(g, 50, 50, {0, 255, 0, 255});
}

TEST_F(KyrSceneRendererTest, DepthImagesClearToTheFarPlaneEitherWay) {
  for (int samples : {0, 4}) {
    int quadDepth[2] = {};
    for (bool invert : {false, true}) {
      Renderer r;
      KyrImage depth = nullptr;
      Frame color(render(r, quad(red, 0, 0, 0.5f, 0.5f), 64, 64, samples, &depth, invert));
      Frame depthFrame(depth);
      ASSERT_TRUE(depth);
      EXPECT_EQ(depth->glInternalFormat, uint32_t(GL_DEPTH_COMPONENT));
      const unsigned char *bytes = KyrImage_getBuffer(depth, GL_DEPTH_COMPONENT16);
      ASSERT_TRUE(bytes);
      auto depthAt = [&](int x, int y) { return reinterpret_cast<const uint16_t *>(bytes)[y * 64 + x]; };
      // Cleared to 1 (far) normally, to 0 with inverted depth, where the far plane then is.
      EXPECT_EQ(depthAt(2, 2), invert ? 0 : 65535) << invert << " " << samples;
      quadDepth[invert] = depthAt(32, 32);
      EXPECT_GT(quadDepth[invert], 0);
      EXPECT_LT(quadDepth[invert], 65535);
    }
    // Inverted, the same surface stores one minus its depth.
    EXPECT_NEAR(quadDepth[0] + quadDepth[1], 65535, 2) << samples;
  }
}

struct BlendCase {
  KyrBlendMode mode;
  std::vector<int> expected;  // over a mid-grey (0.5) opaque background
};

class KyrSceneRendererBlend : public testing::TestWithParam<BlendCase> {};

TEST_P(KyrSceneRendererBlend, ModesCombineWithWhatIsBelow) {
  ASSERT_TRUE(KyrGlContext_isAvailable());
  const BlendCase &c = GetParam();
  KyrSceneObject top = quad(KyrColor{1, 0.25f, 0, 1}, 0, 0, 1, 1);
  KyrSceneObject_setBlendMode(top, c.mode);
  Renderer r;
  Frame f(render(r, group({quad(KyrColor{0.5f, 0.5f, 0.5f, 1}, 0, 0, 2, 2), top}), 32, 32));
  expectColor(f, 16, 16, c.expected, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KyrSceneRendererBlend,
    testing::Values(BlendCase{KyrBlendMode_Normal, {255, 64, 0, 255}},
                    BlendCase{KyrBlendMode_Multiply, {128, 32, 0, 255}},
                    BlendCase{KyrBlendMode_DarkerComponents, {128, 64, 0, 255}},
                    BlendCase{KyrBlendMode_LighterComponents, {255, 128, 128, 255}},
                    BlendCase{KyrBlendMode_LinearDodge, {255, 192, 128, 255}},
                    BlendCase{KyrBlendMode_Subtract, {0, 64, 128, 255}}));

TEST_F(KyrSceneRendererTest, AMultiplyObjectSkipsTheDepthTestAndNormalOnesUseIt) {
  // With a depth buffer: a farther "multiply" quad drawn after a nearer opaque one still
  // blends over it, while a farther "normal" quad is hidden.
  KyrSceneObject nearQuad = quad(KyrColor{0.5f, 0.5f, 0.5f, 1}, 0, 0, 1, 1, 0.5f);
  KyrSceneObject multiply = quad(KyrColor{1, 0, 0, 1}, 0, 0, 1, 1, 0);
  KyrSceneObject_setBlendMode(multiply, KyrBlendMode_Multiply);
  Renderer r;
  KyrImage depth = nullptr;
  Frame f(render(r, group({nearQuad, multiply}), 64, 64, 0, &depth));
  Frame d(depth);
  expectColor(f, 32, 32, {128, 0, 0, 255}, 3);

  KyrSceneObject hidden = quad(KyrColor{0, 0, 1, 1}, 0, 0, 1, 1, 0);
  Renderer r2;
  KyrImage depth2 = nullptr;
  Frame g(render(r2, group({quad(KyrColor{0.5f, 0.5f, 0.5f, 1}, 0, 0, 1, 1, 0.5f), hidden}), 64, 64,
                 0, &depth2));
  Frame d2(depth2);
  expectColor(g, 32, 32, {128, 128, 128, 255}, 3);
}

TEST_F(KyrSceneRendererTest, MultisamplingSmoothsEdges) {
  auto edgePixels = [](int samples) {
    Renderer r;
    Frame f(render(r, quad(KyrColor{1, 1, 1, 1}, 0, 0, 1, 1, 0, 30), 64, 64, samples));
    int partial = 0;
    for (uint64_t y = 0; y < f.height; ++y)
      for (uint64_t x = 0; x < f.width; ++x) {
        int a = f.at(x, y)[3];
        partial += a > 20 && a < 235;
      }
    return partial;
  };
  EXPECT_EQ(edgePixels(0), 0);
  EXPECT_EQ(edgePixels(1), 0);
  int four = edgePixels(4);
  EXPECT_GT(four, 40);
  // More than the GPU has: its most.
  EXPECT_GT(edgePixels(1000), 40);
}

TEST_F(KyrSceneRendererTest, OneRendererChangesSizeSamplesAndDepthBetweenFrames) {
  Renderer r;
  KyrSceneRenderer_setRootSceneObject(r, quad(red, 0.5f, 0, 1, 1));
  struct {
    uint32_t width, height;
    int samples;
    bool depth;
  } frames[] = {{64, 64, 4, false}, {32, 48, 2, false}, {64, 64, 4, true}, {64, 64, 0, true},
                {80, 40, 4, true}, {80, 40, 4, false}};
  for (auto &c : frames) {
    KyrImage depth = nullptr;
    Frame f(render(r, nullptr, c.width, c.height, c.samples, c.depth ? &depth : nullptr));
    Frame d(depth);
    ASSERT_TRUE(f.rgba) << c.width << " " << c.samples;
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    expectColor(f, c.width * 3 / 4, c.height / 2, {255, 0, 0, 255});
    expectColor(f, c.width / 8, c.height / 2, {0, 0, 0, 0});
    EXPECT_EQ(depth != nullptr, c.depth);
  }
}

TEST(KyrSceneRendererMemory, RequiredBytesCountTheMultisampledBuffers) {
  // 1920 × 1080 at 4 bytes with 4 samples: 41 472 000 bytes, reported as 39 MB; 2.5 times
  // the multisampled part on the one GPU that needs it.
  float required = KyrSceneRenderer_getRequiredBytes(1920, 1080, 4, 0, 4, 1);
  EXPECT_FLOAT_EQ(required, 41472000);
  EXPECT_EQ(uint64_t(required) >> 20, 39u);
  EXPECT_FLOAT_EQ(KyrSceneRenderer_getRequiredBytes(1920, 1080, 4, 0, 4, 2.5f), 91238400);
  EXPECT_FLOAT_EQ(KyrSceneRenderer_getRequiredBytes(100, 100, 4, 0, 0, 1), 40000);
  EXPECT_FLOAT_EQ(KyrSceneRenderer_getRequiredBytes(100, 100, 4, 4, 2, 1), 80000 * 3);
}

TEST_F(KyrSceneRendererTest, PerspectiveAndOrthographicCameras) {
  // A unit quad at the origin. The default camera (90°, at distance 1) spans 2 units: half
  // the width. A 90° camera at distance 2 spans 4: a quarter. An orthographic camera 8 wide:
  // an eighth.
  auto coveredColumns = [](KyrSceneObject camera) {
    Renderer r;
    std::vector<KyrSceneObject> children{quad(red, 0, 0, 1, 1)};
    if (camera)
      children.push_back(camera);
    Frame f(render(r, group(children), 128, 128));
    int n = 0;
    for (uint64_t x = 0; x < 128; ++x)
      n += f.at(x, 64)[3] > 128;
    return n;
  };
  EXPECT_NEAR(coveredColumns(nullptr), 64, 1);
  EXPECT_NEAR(coveredColumns(KyrSceneObject_makePerspectiveCamera(KyrText_make("far"), at(0, 0, 2), 90, 0.1f, 10)),
              32, 1);
  EXPECT_NEAR(coveredColumns(KyrSceneObject_makePerspectiveCamera(KyrText_make("narrow"), at(0, 0, 2), 53.130102f, 0.1f, 10)),
              64, 1);  // tan(26.57°) = 0.5: the quad fills half
  EXPECT_NEAR(coveredColumns(KyrSceneObject_makeOrthographicCamera(KyrText_make("ortho"), at(0, 0, 5), 8, 0.1f, 10)),
              16, 1);
}

TEST_F(KyrSceneRendererTest, CamerasAreChosenByNameWithFallbacks) {
  Renderer r;
  KyrSceneObject scene = group({KyrSceneObject_makePerspectiveCamera(KyrText_make("left eye"), at(-1, 0, 2), 60, 0.1f, 10),
                                KyrSceneObject_makeOrthographicCamera(KyrText_make("top view"), at(0, 0, 3), 4, 0.1f, 10)});
  KyrSceneRenderer_setRootSceneObject(r, scene);
  Frame f(render(r, nullptr, 16, 16));  // uploads the root
  EXPECT_EQ(KyrSceneObject_getType(r->camera), KyrSceneObjectSubType_PerspectiveCamera);
  KyrSceneRenderer_setCameraName(r, KyrText_make("top"), true);
  KyrSceneRenderer_regenerateProjectionMatrix(r, 16, 16);
  EXPECT_EQ(KyrSceneObject_getType(r->camera), KyrSceneObjectSubType_OrthographicCamera);
  // No camera of that name: the first one that has a name.
  KyrSceneRenderer_setCameraName(r, KyrText_make("nothing"), true);
  KyrSceneRenderer_regenerateProjectionMatrix(r, 16, 16);
  EXPECT_STREQ(KyrSceneObject_getName(r->camera), "left eye");

  // A scene without cameras: the default camera.
  Renderer plain;
  KyrSceneRenderer_setCameraName(plain, KyrText_make("nothing"), true);
  Frame g(render(plain, quad(red, 0, 0, 1, 1), 16, 16));
  EXPECT_STREQ(KyrSceneObject_getName(plain->camera), "default camera");
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraFieldOfView(plain->camera), 90);
}

TEST_F(KyrSceneRendererTest, StereoEyesDifferOnlyInTheShift) {
  Renderer r;
  KyrSceneObject stereo = KyrSceneObject_makeStereoCamera(KyrText_make("stereo"), at(0, 0, 2), 60, 0.1,
                                                          10, 2, 0.065);
  Frame f(render(r, group({stereo}), 64, 32));
  KyrSceneRenderer_setCameraName(r, KyrText_make("stereo"), true);
  KyrSceneRenderer_regenerateProjectionMatrix(r, 64, 32);
  float left[16];
  std::copy(r->projectionMatrix, r->projectionMatrix + 16, left);
  KyrSceneRenderer_setCameraName(r, KyrText_make("stereo"), false);
  KyrSceneRenderer_regenerateProjectionMatrix(r, 64, 32);
  for (int i = 0; i < 16; ++i) {
    if (i == 8 || i == 12) {
      EXPECT_NE(left[i], 0) << i;
      EXPECT_FLOAT_EQ(left[i], -r->projectionMatrix[i]) << i;
    } else {
      EXPECT_FLOAT_EQ(left[i], r->projectionMatrix[i]) << i;
    }
  }
  EXPECT_FLOAT_EQ(left[12], 0.065f * 0.5f);
}

TEST_F(KyrSceneRendererTest, VertexArraysAreSharedPerMeshAndShader) {
  KyrShader one = KyrShader_makeUnlitColorShader(red), two = KyrShader_makeUnlitColorShader(blue);
  KyrMesh mesh = KyrMesh_makeQuadWithoutNormals();
  auto object = [&](KyrShader shader, float x) {
    return KyrSceneObject_makeMesh(mesh, shader, at(x, 0, 0));
  };
  Renderer r;
  Frame f(render(r, group({object(one, -0.5f), object(one, 0.5f), object(two, 0)}), 32, 32));
  EXPECT_EQ(r->vertexArrayCache.size(), 2u);
  EXPECT_EQ(r->opaqueList.size(), 3u);
  EXPECT_EQ(r->opaqueList[0].item->vertexArray, r->opaqueList[1].item->vertexArray);
  EXPECT_NE(r->opaqueList[0].item->vertexArray, r->opaqueList[2].item->vertexArray);
}

TEST_F(KyrSceneRendererTest, OnlyObjectsWithAMeshAndAShaderOrATextAreDrawn) {
  KyrFont font = KyrFont_make(KyrText_make("Helvetica"), 24, false, KyrColor{1, 1, 1, 1},
                              KyrHorizontalAlignment_Left, 1, 1);
  Renderer r;
  KyrSceneObject scene =
      group({KyrSceneObject_makeEmpty(), quad(red, 0, 0, 0.2f, 0.2f),
             KyrSceneObject_makePerspectiveCamera(KyrText_make("c"), at(0, 0, 1), 90, 0.1f, 10),
             KyrSceneObject_makePointLight(red, 1, KyrPoint3d{0, 0, 1}, 5, 0.5f),
             KyrSceneText_make(KyrText_make(""), font, false, INFINITY, 5),
             KyrSceneText_make(KyrText_make("text"), font, false, INFINITY, 5),
             group({})});
  Frame f(render(r, scene, 32, 32));
  EXPECT_EQ(r->opaqueList.size(), 2u);
  EXPECT_TRUE(r->opaqueList[1].item->isText);
}

TEST_F(KyrSceneRendererTest, TextObjectsDrawTheirTextAtTheirAnchor) {
  KyrFont font = KyrFont_make(KyrText_make("Helvetica-Bold"), 40, false, KyrColor{1, 1, 1, 1},
                              KyrHorizontalAlignment_Left, 1, 1);
  // Left-top anchored at (-0.5, 0.5) of a 200 × 200 frame: the ink starts right of column 50
  // and below row 150 (from the bottom).
  KyrSceneObject text = KyrSceneText_make(KyrText_make("Hi"), font, false, INFINITY,
                                          KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top));
  KyrSceneObject_setTransform(text, at(-0.5f, 0.5f, 0));
  // A clock that stands still: no sweep drops the text's image while the test looks at it.
  KyrImageTextCache_setClock([] { return 0.0; });
  Renderer r;
  Frame f(render(r, text, 200, 200));
  // The renderer keeps no reference of its own to the image it drew: the text cache's and the
  // text shader's uniform are the only ones.
  KyrImage drawn = KyrShader_getUniform_KyrImage(r->textShader, "texture");
  EXPECT_TRUE(drawn);
  EXPECT_EQ(KyrHeap_getReferenceCount(drawn), 2);
  KyrImageTextCache_setClock(nullptr);
  int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
  for (uint64_t y = 0; y < 200; ++y)
    for (uint64_t x = 0; x < 200; ++x)
      if (f.at(x, y)[3] > 128) {
        minX = std::min(minX, int(x));
        maxX = std::max(maxX, int(x));
        minY = std::min(minY, int(y));
        maxY = std::max(maxY, int(y));
      }
  ASSERT_GE(maxX, 0);
  EXPECT_GE(minX, 50);
  EXPECT_LE(minX, 56);
  EXPECT_LE(maxY, 150);
  EXPECT_GE(maxY, 140);
  EXPECT_GT(maxX - minX, 30);
  expectColor(f, 40, 100, {0, 0, 0, 0});
}

TEST_F(KyrSceneRendererTest, TheFisheyeVignetteIsRoundAndBlackOutside) {
  for (uint32_t width : {100u, 200u}) {
    const uint32_t height = 100;
    Renderer r;
    KyrSceneObject camera = KyrSceneObject_makeRizezodCamera(KyrText_make("dome"), at(0, 0, 0), 180,
                                                             0.1f, 10, 0.2, 1);
    Frame f(render(r, group({camera}), width, height));
    ASSERT_TRUE(f.rgba);
    EXPECT_EQ(KyrSceneObject_getType(r->camera), KyrSceneObjectSubType_RizezodCamera);
    // The circle is half the width across, centred; measured in pixels of the width.
    double cx = width / 2.0 - 0.5, cy = height / 2.0 - 0.5, radius = width / 2.0;
    int checked = 0;
    for (double angle = 0; angle < 2 * M_PI; angle += M_PI / 18)
      for (double fraction : {0.9, 1.05}) {
        double x = cx + cos(angle) * radius * fraction, y = cy + sin(angle) * radius * fraction;
        if (x < 0 || y < 0 || x >= width || y >= height)
          continue;
        ++checked;
        if (fraction < 1)
          expectColor(f, uint64_t(x + 0.5), uint64_t(y + 0.5), {0, 0, 0, 0}, 1);
        else
          expectColor(f, uint64_t(x + 0.5), uint64_t(y + 0.5), {0, 0, 0, 255}, 1);
      }
    EXPECT_GT(checked, 10) << width;
    // Inside: clear at the centre; the corners are outside: black.
    expectColor(f, width / 2, height / 2, {0, 0, 0, 0}, 0);
    if (width == 200) {
      expectColor(f, 0, 0, {0, 0, 0, 255}, 0);
      expectColor(f, 199, 99, {0, 0, 0, 255}, 0);
    }
  }
}

TEST_F(KyrSceneRendererTest, TheFisheyeProjectsTheSceneInsideItsCircle) {
  // Looking down -z with a 180° fisheye: a quad straight ahead lands at the centre, and one
  // at 90° to the side on the circle's rim.
  KyrSceneObject camera = KyrSceneObject_makeRizezodCamera(KyrText_make("dome"), at(0, 0, 0), 180,
                                                           0.1f, 10, 0, 1);
  KyrSceneObject ahead = quad(red, 0, 0, 0.5f, 0.5f, -2);
  Renderer r;
  Frame f(render(r, group({camera, ahead}), 100, 100));
  expectColor(f, 50, 50, {255, 0, 0, 255});
  // 0.25 units at distance 2 is 7.1° off axis: 7.1 / 90 of the radius, about 4 pixels.
  expectColor(f, 53, 50, {255, 0, 0, 255});
  expectColor(f, 55, 50, {0, 0, 0, 0});
  // Objects of a fisheye render get useRizezodProjection 1; others 0 (a perspective render of
  // the same quad covers far more of the frame).
  Renderer p;
  Frame g(render(p, group({KyrSceneObject_makePerspectiveCamera(KyrText_make("p"), at(0, 0, 0), 90, 0.1f, 10),
                           quad(red, 0, 0, 0.5f, 0.5f, -2)}), 100, 100));
  expectColor(g, 55, 50, {255, 0, 0, 255});
}

// Reads the GL state the renderers must leave as they found it.
struct GlState {
  GLboolean depthMask, depthTest, cullFace, blend, alphaToCoverage, alphaToOne;
  GLint cullFaceMode, srcRgb, dstRgb, srcAlpha, dstAlpha, equationRgb, equationAlpha;
  GLint framebuffer, viewport[4], vertexArray;
  static GlState read() {
    GlState s;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.blend = glIsEnabled(GL_BLEND);
    s.alphaToCoverage = glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
    s.alphaToOne = glIsEnabled(GL_SAMPLE_ALPHA_TO_ONE);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFaceMode);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.equationAlpha);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    return s;
  }
};

TEST_F(KyrSceneRendererTest, EveryFrameLeavesTheGlStateAsItFoundIt) {
  // Objects that change every piece of state: depth test (normal, with a depth buffer),
  // blend modes, a transparent shader (no depth writes, no culling), front-face culling, and
  // the fisheye's vignette.
  KyrSceneObject transparent = quad(KyrColor{0, 1, 0, 0.5f}, 0, 0, 0.5f, 0.5f, 0.2f);
  KyrShader_setTransparent(KyrSceneObject_getShader(transparent), true);
  KyrSceneObject multiply = quad(red, 0.2f, 0, 0.5f, 0.5f);
  KyrSceneObject_setBlendMode(multiply, KyrBlendMode_Multiply);
  KyrSceneObject subtract = quad(red, -0.2f, 0, 0.5f, 0.5f);
  KyrSceneObject_setBlendMode(subtract, KyrBlendMode_Subtract);
  KyrSceneObject frontCulled = quad(blue, 0, 0.3f, 0.5f, 0.5f);
  KyrSceneObject_setFaceCulling(frontCulled, KyrMesh_CullFrontfaces);
  KyrSceneObject scene = group({quad(red, 0, 0, 1, 1), transparent, multiply, subtract, frontCulled});
  KyrSceneObject_retain(scene);

  for (bool fisheye : {false, true}) {
    Renderer r;
    KyrSceneRenderer_setRootSceneObject(
        r, fisheye ? group({scene, KyrSceneObject_makeRizezodCamera(KyrText_make("f"), at(0, 0, 1), 180, 0.1f, 10, 0.1, 0.5)})
                   : scene);
    KyrSceneRenderer_regenerateProjectionMatrix(r, 64, 48);
    KyrGlContext_perform([&](KyrGlContextObj context) {
      // Inside a block of its own, with a framebuffer and viewport of the caller's.
      GLuint callerFramebuffer = 0;
      glGenFramebuffers(1, &callerFramebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, callerFramebuffer);
      glViewport(3, 4, 50, 60);
      GlState before = GlState::read();
      for (int samples : {0, 4}) {
        GLuint color = 0, depth = 0;
        ASSERT_TRUE(KyrSceneRenderer_renderInternal(r, context, &color, GL_TEXTURE_2D, GL_RGBA,
                                                    samples, &depth, false));
        GlState after = GlState::read();
        EXPECT_EQ(after.depthMask, before.depthMask);
        EXPECT_EQ(after.depthTest, GL_FALSE);
        EXPECT_EQ(after.cullFace, GL_TRUE);
        EXPECT_EQ(after.cullFaceMode, GL_BACK);
        EXPECT_EQ(after.blend, GL_TRUE);
        EXPECT_EQ(after.alphaToCoverage, GL_FALSE);
        EXPECT_EQ(after.alphaToOne, GL_FALSE);
        EXPECT_EQ(after.srcRgb, GL_ONE);
        EXPECT_EQ(after.dstRgb, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(after.srcAlpha, GL_ONE);
        EXPECT_EQ(after.dstAlpha, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(after.equationRgb, GL_FUNC_ADD);
        EXPECT_EQ(after.equationAlpha, GL_FUNC_ADD);
        EXPECT_EQ(after.framebuffer, before.framebuffer);
        EXPECT_EQ(after.vertexArray, before.vertexArray);
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(after.viewport[i], before.viewport[i]);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA, 64, 48, color);
        KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, 64, 48, depth);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &callerFramebuffer);
    });
  }
  KyrSceneObject_release(scene);
}

// A shared surface's pixels as RGBA bytes, rows from the bottom.
std::vector<unsigned char> surfacePixels(KyrIoSurfaceRef surface, uint32_t width, uint32_t height) {
  std::vector<unsigned char> pixels(size_t(width) * height * 4);
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE,
                           KyrIoSurfacePool_getTexture(surface), 0);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
  });
  return pixels;
}

TEST_F(KyrSceneRendererTest, RendersIntoASharedSurface) {
  Renderer r;
  KyrSceneRenderer_setRootSceneObject(r, quad(red, -0.5f, 0, 1, 1));
  KyrSceneRenderer_regenerateProjectionMatrix(r, 80, 40);
  for (bool depth : {false, true}) {
    KyrIoSurfaceRef surface = KyrSceneRenderer_renderToIOSurface(r, KyrImageColorDepth_8, 4, depth);
    ASSERT_TRUE(surface);
    EXPECT_EQ(KyrIoSurfacePool_getWidth(surface), 80u);
    EXPECT_EQ(KyrIoSurfacePool_getHeight(surface), 40u);
    std::vector<unsigned char> pixels = surfacePixels(surface, 80, 40);
    auto p = [&](int x, int y) { return std::vector<int>(pixels.begin() + (y * 80 + x) * 4, pixels.begin() + (y * 80 + x) * 4 + 4); };
    EXPECT_EQ(p(20, 20), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(p(60, 20), (std::vector<int>{0, 0, 0, 0}));
    KyrIoSurfacePool_disuse(surface, false);
  }
}

TEST_F(KyrSceneRendererTest, ARendererWithoutASizeRendersNothing) {
  Renderer r;
  KyrSceneRenderer_setRootSceneObject(r, quad(red, 0, 0, 1, 1));
  KyrImage image = reinterpret_cast<KyrImage>(1);
  KyrSceneRenderer_renderToImage(r, &image, KyrImageColorDepth_8, 0, nullptr, false);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(KyrSceneRenderer_renderToIOSurface(r, KyrImageColorDepth_8, 0, false), nullptr);
}

TEST_F(KyrSceneRendererTest, DeepColourRendersKeepTheirDepth) {
  Renderer r;
  KyrSceneRenderer_setRootSceneObject(r, quad(KyrColor{0.3f, 0.6f, 0.9f, 1}, 0, 0, 2, 2));
  KyrSceneRenderer_regenerateProjectionMatrix(r, 16, 16);
  KyrImage image = nullptr;
  KyrSceneRenderer_renderToImage(r, &image, KyrImageColorDepth_32, 4, nullptr, false);
  Frame f(image);
  ASSERT_TRUE(image);
  EXPECT_EQ(KyrImage_getColorDepth(image), KyrImageColorDepth_32);
  const float *floats = reinterpret_cast<const float *>(KyrImage_getBuffer(image, GL_RGBA32F_ARB));
  ASSERT_TRUE(floats);
  EXPECT_NEAR(floats[(8 * 16 + 8) * 4 + 1], 0.6f, 1e-4);
}

// A multisampled renderer keeps its last picture and redraws only where the next frame can
// differ from it. Each case renders a first root and then a second through one renderer, into
// new images or into shared surfaces (as windows do); the second frame must be, pixel for
// pixel, what a new renderer draws of the second root alone.
struct KeptPictureCase {
  const char *name;
  /// The roots of the first and the second frame, made from the shared objects.
  std::function<std::pair<KyrSceneObject, KyrSceneObject>()> roots;
  uint32_t secondWidth = 96;
};

void PrintTo(const KeptPictureCase &c, std::ostream *os) { *os << c.name; }

class KyrSceneRendererKeptPicture
    : public testing::TestWithParam<std::tuple<KeptPictureCase, bool>> {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

// Objects shared by the cases' frames: what a frame keeps of the last is the very same object.
struct Objects {
  KyrSceneObject background = quad(KyrColor{0.2f, 0.2f, 0.25f, 1}, 0, 0, 2, 2);
  KyrSceneObject left = quad(red, -0.3f, 0.1f, 0.5f, 0.4f, 0, 20);
  KyrSceneObject overLeft = quad(KyrColor{0, 0.5f, 0, 0.5f}, -0.1f, 0.2f, 0.5f, 0.4f);
  KyrSceneObject right = quad(blue, 0.5f, -0.3f, 0.3f, 0.3f);
  KyrSceneObject image = KyrLayer_make(nullptr, KyrImage_makeColorImage(green, 64, 64),
                                       KyrPoint2d{0.4f, 0.4f}, 0, 0.5, 0, 1);
  Objects() {
    for (KyrSceneObject o : {background, left, overLeft, right, image})
      KyrSceneObject_retain(o);
  }
  ~Objects() {
    for (KyrSceneObject o : {background, left, overLeft, right, image})
      KyrSceneObject_release(o);
  }
};

KyrSceneObject text(const char *string, float x, float y, KyrColor color = KyrColor{1, 1, 1, 1}) {
  KyrFont font = KyrFont_make(KyrText_make("Helvetica"), 14, false, color,
                              KyrHorizontalAlignment_Left, 1, 1);
  KyrSceneObject object = KyrSceneText_make(KyrText_make(string), font, false, INFINITY,
                                            KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center));
  KyrSceneObject_setTransform(object, at(x, y, 0));
  return object;
}

KyrSceneObject moved(std::vector<KyrSceneObject> children, float x, float y) {
  KyrSceneObject g = group(std::move(children));
  KyrSceneObject_setTransform(g, at(x, y, 0));
  return g;
}

// A multisampled frame of the root (NULL: the renderer's own) as RGBA bytes, rows from the
// bottom: rendered into a new image, or into a shared surface and read back.
std::vector<unsigned char> renderedPixels(KyrSceneRenderer r, KyrSceneObject root, uint32_t width,
                                          uint32_t height, bool intoSurface, int samples = 2) {
  if (root)
    KyrSceneRenderer_setRootSceneObject(r, root);
  KyrSceneRenderer_regenerateProjectionMatrix(r, width, height);
  std::vector<unsigned char> pixels(width * height * 4);
  if (!intoSurface) {
    Frame f(render(r, nullptr, width, height, samples));
    if (f.rgba)
      std::copy(f.rgba, f.rgba + pixels.size(), pixels.begin());
    return pixels;
  }
  KyrIoSurfaceRef surface = KyrSceneRenderer_renderToIOSurface(r, KyrImageColorDepth_8, samples, false);
  if (!surface)
    return pixels;
  pixels = surfacePixels(surface, width, height);
  KyrIoSurfacePool_disuse(surface, false);
  return pixels;
}

Objects *objects = nullptr;

/// How many pixels of `after` differ from `expected` (RGBA, `width` a row); the first few are
/// reported.
int differingPixels(const std::vector<unsigned char> &after, const std::vector<unsigned char> &expected,
                    uint32_t width) {
  int differing = 0;
  for (uint64_t i = 0; i < after.size(); i += 4)
    if (!std::equal(after.begin() + i, after.begin() + i + 4, expected.begin() + i) && differing++ < 5)
      ADD_FAILURE() << "pixel (" << i / 4 % width << ", " << i / 4 / width << ")";
  return differing;
}

TEST_P(KyrSceneRendererKeptPicture, TheNextFrameIsWhatAFullRedrawDraws) {
  const auto &[change, intoSurface] = GetParam();
  Objects shared;
  objects = &shared;
  // A clock that stands still: the text images stay the same objects between the frames.
  KyrImageTextCache_setClock([] { return 0.0; });
  auto [first, second] = change.roots();
  KyrSceneObject_retain(first);
  KyrSceneObject_retain(second);
  const uint32_t height = 64, width = change.secondWidth;
  Renderer kept;
  renderedPixels(kept, first, 96, height, intoSurface);
  std::vector<unsigned char> after = renderedPixels(kept, second, width, height, intoSurface);
  Renderer fresh;
  std::vector<unsigned char> expected = renderedPixels(fresh, second, width, height, intoSurface);
  // Not blank: the background's colour in the corner.
  EXPECT_EQ(std::vector<int>(expected.begin(), expected.begin() + 4), (std::vector<int>{51, 51, 64, 255}));
  EXPECT_EQ(differingPixels(after, expected, width), 0);
  KyrImageTextCache_setClock(nullptr);
  KyrSceneObject_release(first);
  KyrSceneObject_release(second);
  objects = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KyrSceneRendererKeptPicture,
    testing::Combine(testing::Values(
        KeptPictureCase{"TheSameRootAgain", [] {
          KyrSceneObject root = group({objects->background, objects->left, objects->right});
          return std::make_pair(root, root);
        }},
        KeptPictureCase{"AnObjectRecoloured", [] {
          return std::make_pair(group({objects->background, objects->left, objects->right}),
                                group({objects->background, quad(green, -0.3f, 0.1f, 0.5f, 0.4f, 0, 20),
                                       objects->right}));
        }},
        KeptPictureCase{"AnObjectMovedAway", [] {
          return std::make_pair(group({objects->background, objects->left, objects->right}),
                                group({objects->background, quad(red, 0.6f, 0.6f, 0.2f, 0.2f),
                                       objects->right}));
        }},
        KeptPictureCase{"AnObjectRemoved", [] {
          return std::make_pair(group({objects->background, objects->left, objects->overLeft}),
                                group({objects->background, objects->overLeft}));
        }},
        KeptPictureCase{"AnObjectAddedBeneathAnother", [] {
          return std::make_pair(group({objects->background, objects->overLeft}),
                                group({objects->background, objects->left, objects->overLeft}));
        }},
        KeptPictureCase{"TwoOverlappingObjectsSwapped", [] {
          return std::make_pair(group({objects->background, objects->left, objects->overLeft}),
                                group({objects->background, objects->overLeft, objects->left}));
        }},
        KeptPictureCase{"AGroupMovesTheSameObject", [] {
          return std::make_pair(group({objects->background, moved({objects->right}, 0, 0)}),
                                group({objects->background, moved({objects->right}, -0.9f, 0.5f)}));
        }},
        KeptPictureCase{"ATextChanges", [] {
          return std::make_pair(group({objects->background, text("12 s", -0.8f, -0.5f), objects->right}),
                                group({objects->background, text("3456 s", -0.8f, -0.5f), objects->right}));
        }},
        KeptPictureCase{"ATextMadeAnewWithTheSameText", [] {
          return std::make_pair(group({objects->background, text("12 s", -0.8f, -0.5f), objects->right}),
                                group({objects->background, text("12 s", -0.8f, -0.5f), objects->right}));
        }},
        KeptPictureCase{"ATextMadeAnewInAnotherColour", [] {
          return std::make_pair(group({objects->background, text("12 s", -0.8f, -0.5f), objects->right}),
                                group({objects->background, text("12 s", -0.8f, -0.5f, red), objects->right}));
        }},
        KeptPictureCase{"ATextMadeAnewElsewhere", [] {
          return std::make_pair(group({objects->background, text("12 s", -0.8f, -0.5f), objects->right}),
                                group({objects->background, text("12 s", -0.2f, 0.5f), objects->right}));
        }},
        KeptPictureCase{"AnImageChanges", [] {
          return std::make_pair(
              group({objects->background, objects->image, objects->left}),
              group({objects->background,
                     KyrLayer_make(nullptr, KyrImage_makeColorImage(blue, 64, 64),
                                   KyrPoint2d{0.4f, 0.4f}, 0, 0.5, 0, 1),
                     objects->left}));
        }},
        KeptPictureCase{"TheFrameIsResized", [] {
          KyrSceneObject root = group({objects->background, objects->left, objects->right});
          return std::make_pair(root, root);
        }, 80}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<KeptPictureCase, bool>> &info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "IntoASurface" : "IntoAnImage");
    });

// The same root drawn again after one of its objects changed in place: a shader's uniform
// value, its image, or the mesh's arrays rewritten. At every sample count (the control window
// multisamples without depth, and keeps its picture) the second frame is, pixel for pixel,
// what a new renderer draws of the changed scene.
struct ChangedInPlace {
  KyrShader colour = KyrShader_makeUnlitColorShader(red);
  KyrShader image = KyrShader_makeUnlitImageShader(KyrImage_makeColorImage(green, 16, 16), 1);
  KyrSceneObject colourQuad = KyrSceneObject_makeQuad(colour, KyrPoint3d{-0.4f, 0, 0}, KyrPoint3d{0, 0, 0}, 0.6f, 0.6f);
  KyrSceneObject imageQuad = KyrSceneObject_makeQuad(image, KyrPoint3d{0.5f, 0.3f, 0}, KyrPoint3d{0, 0, 0}, 0.5f, 0.5f);
  KyrSceneObject root = group({quad(KyrColor{0.2f, 0.2f, 0.25f, 1}, 0, 0, 2, 2), colourQuad, imageQuad});
  ChangedInPlace() { KyrSceneObject_retain(root); }
  ~ChangedInPlace() { KyrSceneObject_release(root); }
};

struct InPlaceCase {
  const char *name;
  std::function<void(ChangedInPlace &)> change;
};

void PrintTo(const InPlaceCase &c, std::ostream *os) { *os << c.name; }

class KyrSceneRendererChangedInPlace : public testing::TestWithParam<std::tuple<InPlaceCase, int>> {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

TEST_P(KyrSceneRendererChangedInPlace, TheNextFrameShowsTheChange) {
  const auto &[change, samples] = GetParam();
  const uint32_t width = 96, height = 64;
  ChangedInPlace scene;
  Renderer kept;
  std::vector<unsigned char> before = renderedPixels(kept, scene.root, width, height, false, samples);
  change.change(scene);
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<unsigned char> after = renderedPixels(kept, scene.root, width, height, false, samples);
    Renderer fresh;
    std::vector<unsigned char> expected = renderedPixels(fresh, scene.root, width, height, false, samples);
    EXPECT_EQ(expected == before, std::string(change.name) == "Nothing") << "the change shows in a new renderer";
    EXPECT_EQ(differingPixels(after, expected, width), 0) << "frame " << frame + 1 << " after the change";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KyrSceneRendererChangedInPlace,
    testing::Combine(
        testing::Values(
            InPlaceCase{"Nothing", [](ChangedInPlace &) {}},
            InPlaceCase{"AColourUniform", [](ChangedInPlace &s) { KyrShader_setUniform_KyrColor(s.colour, "color", green); }},
            InPlaceCase{"ARealUniform", [](ChangedInPlace &s) { KyrShader_setUniform_KyrReal(s.image, "alpha", 0.3); }},
            InPlaceCase{"AnImageUniform",
                        [](ChangedInPlace &s) {
                          KyrShader_setUniform_KyrImage(s.image, "texture", KyrImage_makeColorImage(blue, 16, 16));
                        }},
            InPlaceCase{"TheMeshRewritten",
                        [](ChangedInPlace &s) {
                          // The quad's own arrays moved up and handed back to it.
                          KyrMesh mesh = KyrSceneObject_getMesh(s.colourQuad);
                          unsigned int vertices = 0, elements = 0;
                          float *positions = nullptr, *normals = nullptr, *coordinates = nullptr, *colours = nullptr;
                          unsigned int *indices = nullptr;
                          KyrMesh_getCPUBuffers(mesh, &vertices, &positions, &normals, &coordinates, &colours,
                                                &elements, &indices);
                          for (unsigned int v = 0; v < vertices; ++v)
                            positions[3 * v + 1] += 0.3f;
                          KyrMesh_setCPUBuffers(mesh, vertices, positions, normals, coordinates, colours, elements,
                                                indices);
                        }}),
        testing::Values(0, 2, 4)),
    [](const testing::TestParamInfo<std::tuple<InPlaceCase, int>> &info) {
      return std::string(std::get<0>(info.param).name) + "At" + std::to_string(std::get<1>(info.param)) + "Samples";
    });

}  // namespace

namespace {

// An image whose red rises left to right and green bottom to top, of that size.
KyrImage gradientImage(uint64_t width, uint64_t height) {
  std::vector<unsigned char> pixels(width * height * 4);
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x) {
      unsigned char *p = &pixels[(y * width + x) * 4];
      p[0] = static_cast<unsigned char>(255 * x / (width - 1));
      p[1] = static_cast<unsigned char>(255 * y / (height - 1));
      p[2] = 0;
      p[3] = 255;
    }
  return KyrImage_makeFromBuffer(pixels.data(), GL_RGBA, width, height, KyrImageColorDepth_8, nullptr);
}

// A layer half the target's width, showing the image.
KyrSceneObject halfWidthLayer(KyrImage image) {
  return KyrLayer_make(nullptr, image, KyrPoint2d{0.1f, -0.1f}, 0, 1, 0, 1);
}

class KyrSceneRendererShownSize : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(KyrGlContext_isAvailable()); }
};

// A 1024 × 512 image shown 64 × 32 pixels is drawn from a copy of that size: the picture is
// the one an image of the shown size draws, the right way up and round.
TEST_P(KyrSceneRendererShownSize, ALargeImageShownSmallLooksLikeTheImageAtThatSize) {
  const int samples = GetParam();
  Renderer large, small;
  std::vector<unsigned char> drawn =
      renderedPixels(large, halfWidthLayer(gradientImage(1024, 512)), 128, 128, false, samples);
  std::vector<unsigned char> expected =
      renderedPixels(small, halfWidthLayer(gradientImage(64, 32)), 128, 128, false, samples);
  int far = 0;
  for (size_t i = 0; i < drawn.size(); ++i)
    far += std::abs(int(drawn[i]) - int(expected[i])) > 12;
  EXPECT_EQ(far, 0);
  // Not blank: both gradients reach from dark to bright.
  int reddest = 0, greenest = 0;
  for (size_t i = 0; i < drawn.size(); i += 4)
    if (drawn[i + 3] == 255) {
      reddest = std::max(reddest, int(drawn[i]));
      greenest = std::max(greenest, int(drawn[i + 1]));
    }
  EXPECT_GT(reddest, 220);
  EXPECT_GT(greenest, 220);
}

INSTANTIATE_TEST_SUITE_P(Samples, KyrSceneRendererShownSize, testing::Values(0, 2, 4));

// The copy is made once for each image: the same root drawn again takes the last frame's copy,
// and an image no larger than twice the size shown is drawn itself.
TEST_F(KyrSceneRendererTest, TheShownSizeCopyIsMadeOncePerImage) {
  auto copyOf = [](KyrSceneRenderer r) {
    for (const KyrSceneRendererDrawnEntry &e : r->drawnEntries)
      if (e.shownCopy)
        return e.shownCopy;
    return KyrImage(nullptr);
  };
  Renderer r;
  Frame first(render(r, halfWidthLayer(gradientImage(1024, 512)), 128, 128, 2));
  KyrImage copy = copyOf(r);
  ASSERT_TRUE(copy);
  EXPECT_NEAR(double(copy->pixelsWide), 64, 1);
  EXPECT_NEAR(double(copy->pixelsHigh), 32, 1);
  Frame again(render(r, nullptr, 128, 128, 2));
  EXPECT_EQ(copyOf(r), copy);
  Frame other(render(r, halfWidthLayer(gradientImage(1024, 512)), 128, 128, 2));
  EXPECT_NE(copyOf(r), nullptr);
  Frame near(render(r, halfWidthLayer(gradientImage(120, 60)), 128, 128, 2));
  EXPECT_EQ(copyOf(r), nullptr);
}

}  // namespace
