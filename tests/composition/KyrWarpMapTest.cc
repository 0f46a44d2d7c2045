// The warp image through its coordinate map against the warp shader run on the movie itself:
// the same image for a table of rigs on a movie full of detail, the map made once per change
// and never for a new frame alone, and the shader's own road where a map can't stand in.

#include "composition/KyrWarpMap.h"
#include "composition/KyrWarpShader.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/library/KyrFloatImageTestSupport.h"
#include "tests/node/kyr.image/KyrShadertoyNodeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kyrtest::HeldImage;
using Parameters = std::array<double, KyrWarpParameter_Count>;

constexpr int64_t outputWidth = 192, outputHeight = 108;

// The demo movie's rig: the player's first start.
const Parameters defaultRig = {0.8, -0.2, 0, 1, 0, 2.2, 2.5, 0, 0, 1, 2.2, -0.3, 0.3, -10, 10};
// Projector between the dome's centre and a mirror near the rim, tilted down a little.
const Parameters typicalRig = {2.6, 0.45, 12, 1, 0, 1, 5, 0, 0, 1, 4, 0, 0.4, -10, 10};

Parameters with(Parameters p, std::initializer_list<std::pair<KyrWarpParameter, double>> changes) {
  for (auto [parameter, value] : changes)
    p[parameter] = value;
  return p;
}

// A movie frame with detail in every texel, so that any difference in where or how finely it
// is sampled shows: noise over rings, opaque. `seed` makes another frame of the same kind.
KyrImage makeMovie(uint64_t width, uint64_t height, unsigned seed = 1) {
  std::vector<uint8_t> bgra(width * height * 4);
  unsigned state = seed * 2654435761u;
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t *p = &bgra[(y * width + x) * 4];
      state = state * 1664525u + 1013904223u;
      double ring = std::hypot(double(x) - width / 2.0, double(y) - height / 2.0);
      p[0] = uint8_t(state >> 24);
      p[1] = uint8_t(int(ring * 9) + (state >> 28));
      p[2] = uint8_t((x * 7) ^ (y * 13));
      p[3] = 255;
    }
  return kyrtest::makeBgraImage(bgra, width, height);
}

KyrText heldText(KyrText text) {
  KyrText_retain(text);
  return text;
}

// The warp image node through the map, held as the graph holds a node.
class MapNode {
 public:
  explicit MapNode(const Parameters &p)
      : text(heldText(KyrWarpShader_makeSource(p.data()))), instance(KyrWarpMap_make(text, true)) {
    KyrRetain(instance);
  }
  ~MapNode() {
    KyrImage_release(output);
    KyrWarpMap_fini(&instance);
    KyrRelease(instance);
    KyrText_release(text);
  }
  MapNode(const MapNode &) = delete;
  MapNode &operator=(const MapNode &) = delete;

  /// One event; `source` (with its event) when given, the output held until the next one.
  KyrImage run(KyrImage movie, int64_t width = outputWidth, int64_t height = outputHeight,
               KyrText source = nullptr, bool isWarp = true,
               KyrImageColorDepth depth = KyrImageColorDepth_8) {
    KyrImage slot = output;
    KyrWarpMap_event(&instance, source, source != nullptr, isWarp, time += 1 / 30.0, movie,
                     nullptr, nullptr, nullptr, width, height, depth, KyrPoint2d{0, 0}, 0, false,
                     false, &slot);
    KyrImage_retain(slot);
    KyrImage_release(output);
    output = slot;
    return output;
  }
  uint64_t maps() const { return KyrWarpMap_getMapCount(instance); }

 private:
  KyrText text;
  void *instance;
  KyrImage output = nullptr;
  double time = 0;
};

// The warp shader on the movie itself, as the node runs it.
std::vector<uint8_t> direct(const Parameters &p, KyrImage movie, int64_t width = outputWidth,
                            int64_t height = outputHeight) {
  KyrText source = heldText(KyrWarpShader_makeSource(p.data()));
  kyrtest::ShadertoyNode node(source);
  KyrText_release(source);
  kyrtest::ShadertoyInputs in;
  in.channels[0] = movie;
  in.width = width;
  in.height = height;
  in.colorDepth = KyrImageColorDepth_8;
  KyrImage image = node.run(in);
  if (!image)
    return {};
  const unsigned char *bytes = KyrImage_getBuffer(image, GL_RGBA);
  return bytes ? std::vector<uint8_t>(bytes, bytes + width * height * 4) : std::vector<uint8_t>{};
}

std::vector<uint8_t> bytesOf(KyrImage image) {
  if (!image)
    return {};
  const unsigned char *bytes = KyrImage_getBuffer(image, GL_RGBA);
  return bytes ? std::vector<uint8_t>(bytes, bytes + image->pixelsWide * image->pixelsHigh * 4)
               : std::vector<uint8_t>{};
}

// How two images of the same size differ: the largest channel difference, the pixels that
// differ at all, and the first of them.
struct Difference {
  int largest = 0;
  int pixels = 0;
  std::string first;
};

Difference compare(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, int64_t width) {
  Difference d;
  for (size_t i = 0; i + 3 < std::min(got.size(), want.size()); i += 4) {
    int largest = 0;
    for (int c = 0; c < 4; ++c)
      largest = std::max(largest, std::abs(int(got[i + c]) - int(want[i + c])));
    if (!largest)
      continue;
    if (!d.pixels++) {
      int64_t pixel = int64_t(i / 4);
      d.first = "(" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) +
                "): (" + std::to_string(got[i]) + ", " + std::to_string(got[i + 1]) + ", " +
                std::to_string(got[i + 2]) + ", " + std::to_string(got[i + 3]) + ") for (" +
                std::to_string(want[i]) + ", " + std::to_string(want[i + 1]) + ", " +
                std::to_string(want[i + 2]) + ", " + std::to_string(want[i + 3]) + ")";
    }
    d.largest = std::max(d.largest, largest);
  }
  return d;
}

// How many pixels are neither opaque black nor fully the same grey: the warp shows the movie.
int pixelsShowingTheMovie(const std::vector<uint8_t> &rgba) {
  int count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    count += rgba[i] || rgba[i + 1] || rgba[i + 2];
  return count;
}

struct RigCase {
  const char *name;
  Parameters parameters;
  bool fades = false;  ///< has pixels of a brightness between 0 and 1
};

const RigCase rigs[] = {
    {"default rig", defaultRig},
    {"typical rig", typicalRig},
    {"back fade 1", with(typicalRig, {{KyrWarpParameter_BackFade, 1}}), true},
    {"back fade 2", with(typicalRig, {{KyrWarpParameter_BackFade, 2}}), true},
    {"back fade 3", with(typicalRig, {{KyrWarpParameter_BackFade, 3}}), true},
    {"back fade 9", with(typicalRig, {{KyrWarpParameter_BackFade, 9}}), true},
    {"dome flipped", with(typicalRig, {{KyrWarpParameter_DomeFlip, -1}})},
    {"projector along -x",
     with(typicalRig, {{KyrWarpParameter_ProjectorPosX, -2.6},
                       {KyrWarpParameter_ProjectorTilt, -12},
                       {KyrWarpParameter_ProjectorDir, -1},
                       {KyrWarpParameter_MirrorPosX, -4},
                       {KyrWarpParameter_BackFade, 2}}),
     true},
    {"xy cutting plane", with(typicalRig, {{KyrWarpParameter_XyCut, 2}})},
    {"yz cutting plane", with(typicalRig, {{KyrWarpParameter_YzCut, -1}})},
    {"dome tilted and flipped",
     with(typicalRig, {{KyrWarpParameter_DomeTilt, 25}, {KyrWarpParameter_DomeFlip, -1}})},
    {"lens shift and throw",
     with(defaultRig, {{KyrWarpParameter_ProjectorVOffset, 0.5}, {KyrWarpParameter_ProjectorThrow, 1.4}})},
};

struct MovieSize {
  uint64_t width, height;
  bool exact;  ///< the sides are powers of two
};

// A movie whose sides are powers of two (as the 2048 × 2048 fisheye movies) gives the
// coordinate back exactly, so the same image, but where the back fades: there the coordinate
// divided back by the brightness may differ in its last bit, and so may a pixel by a step of
// 8-bit colour. Other sides lose the last bit of the coordinate in the ramp: a step at most.
class KyrWarpMapRigs : public ::testing::TestWithParam<MovieSize> {};

TEST_P(KyrWarpMapRigs, GivesTheShadersImage) {
  KyrTestWatchdog watchdog("the map road's rigs", 120);
  const MovieSize size = GetParam();
  HeldImage movie(makeMovie(size.width, size.height));
  ASSERT_NE(movie.image, nullptr);
  for (const RigCase &rig : rigs) {
    SCOPED_TRACE(rig.name);
    std::vector<uint8_t> want = direct(rig.parameters, movie);
    ASSERT_FALSE(want.empty());
    MapNode node(rig.parameters);
    std::vector<uint8_t> got = bytesOf(node.run(movie));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(node.maps(), 1u);
    Difference d = compare(got, want, outputWidth);
    EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ, first " << d.first;
    if (size.exact && !rig.fades) {
      EXPECT_EQ(d.pixels, 0) << "first " << d.first;
    }
    // The case shows the movie: a rig that blacks everything out would prove nothing.
    EXPECT_GT(pixelsShowingTheMovie(want), outputWidth * outputHeight / 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, KyrWarpMapRigs,
                         ::testing::Values(MovieSize{256, 256, true}, MovieSize{512, 128, true},
                                           MovieSize{300, 200, false}),
                         [](const auto &info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// The map is made on the first frame, then only when the program, the output's size or the
// movie's size changes; each new frame is read through the map it has. The rig fades, so
// pixels may differ by a step there.
TEST(KyrWarpMap, IsMadeOncePerChangeNotPerFrame) {
  KyrTestWatchdog watchdog("the map's changes", 60);
  const Parameters fading = with(typicalRig, {{KyrWarpParameter_BackFade, 2}});
  MapNode node(fading);
  HeldImage first(makeMovie(256, 256, 1)), second(makeMovie(256, 256, 2));
  HeldImage larger(makeMovie(512, 256, 3)), largerNext(makeMovie(512, 256, 4));
  auto expectShaders = [](KyrImage got, const std::vector<uint8_t> &want, const char *what) {
    ASSERT_NE(got, nullptr) << what;
    Difference d = compare(bytesOf(got), want, int64_t(got->pixelsWide));
    EXPECT_LE(d.largest, 1) << what << ": " << d.pixels << " pixels differ, first " << d.first;
  };

  expectShaders(node.run(first), direct(fading, first), "the first frame");
  EXPECT_EQ(node.maps(), 1u);
  for (KyrImage movie : {second.image, first.image, second.image})
    expectShaders(node.run(movie), direct(fading, movie), "a new frame");
  // An event without a movie (a parameter's or the size's) reads the last one.
  expectShaders(node.run(nullptr), direct(fading, second), "an event without a movie");
  EXPECT_EQ(node.maps(), 1u) << "a new frame alone made the map again";

  expectShaders(node.run(first, 160, 90), direct(fading, first, 160, 90), "the new size");
  EXPECT_EQ(node.maps(), 2u) << "the output's new size kept the old map";

  expectShaders(node.run(larger, 160, 90), direct(fading, larger, 160, 90), "the larger movie");
  EXPECT_EQ(node.maps(), 3u) << "the movie's new size kept the old map";

  const Parameters flipped = with(fading, {{KyrWarpParameter_DomeFlip, -1}});
  KyrText source = heldText(KyrWarpShader_makeSource(flipped.data()));
  expectShaders(node.run(larger, 160, 90, source), direct(flipped, larger, 160, 90),
                "the new program");
  KyrText_release(source);
  EXPECT_EQ(node.maps(), 4u) << "the new program kept the old map";

  expectShaders(node.run(largerNext, 160, 90), direct(flipped, largerNext, 160, 90),
                "a new frame of the larger movie");
  EXPECT_EQ(node.maps(), 4u);
}

// Where a map can't stand in, the shader runs on the movie as before, and no map is made: a
// program that isn't a whole warp, and a movie that repeats across its border.
TEST(KyrWarpMap, TheShaderRunsWhereAMapCantStandIn) {
  KyrTestWatchdog watchdog("the shader's own road", 60);
  const Parameters p = with(typicalRig, {{KyrWarpParameter_BackFade, 1}});
  HeldImage movie(makeMovie(256, 256));
  std::vector<uint8_t> want = direct(p, movie);
  {
    KyrText source = heldText(KyrWarpShader_makeSource(p.data()));
    MapNode node(p);
    node.run(movie, outputWidth, outputHeight, source, false);
    KyrText_release(source);
    EXPECT_EQ(compare(bytesOf(node.run(movie)), want, outputWidth).pixels, 0);
    EXPECT_EQ(node.maps(), 0u) << "a map for a program that isn't known to be a warp";
  }
  {
    HeldImage repeating(makeMovie(256, 256));
    KyrImage_setWrapMode(repeating, KyrImageWrapMode_Repeat);
    std::vector<uint8_t> wantRepeating = direct(p, repeating);
    MapNode node(p);
    EXPECT_EQ(compare(bytesOf(node.run(repeating)), wantRepeating, outputWidth).pixels, 0);
    EXPECT_EQ(node.maps(), 0u) << "a map for a repeating movie";
    // Back to a movie that clamps: the map road again.
    EXPECT_EQ(compare(bytesOf(node.run(movie)), want, outputWidth).pixels, 0);
    EXPECT_EQ(node.maps(), 1u);
  }
}

// The ramp (as large as the movie, in floats) lives only while the map is made: once the map
// is there, its storage waits in the texture pool, and the next ramp of that size takes it
// instead of new storage.
TEST(KyrWarpMap, LetsGoOfTheRampOnceTheMapIsMade) {
  KyrTestWatchdog watchdog("the ramp's storage", 30);
  const uint64_t width = 320, height = 160;  // a size no other case of this test uses
  HeldImage movie(makeMovie(width, height));
  MapNode node(defaultRig);
  ASSERT_NE(node.run(movie), nullptr);
  ASSERT_EQ(node.maps(), 1u);

  KyrGlPoolStatistics before = KyrGlPool_getStatistics();
  HeldImage ramp(KyrWarpMap_makeRamp(width, height));
  ASSERT_NE(ramp.image, nullptr);
  KyrGlPoolStatistics after = KyrGlPool_getStatistics();
  EXPECT_EQ(after.texturesCreated, before.texturesCreated) << "the node still holds its ramp";
  EXPECT_EQ(after.texturesReused, before.texturesReused + 1);
}

// The ramp holds each texel's centre, so that linear sampling gives the coordinate back, and
// u once more in alpha.
TEST(KyrWarpMap, RampHoldsTexelCentres) {
  KyrTestWatchdog watchdog("the ramp", 30);
  EXPECT_EQ(KyrWarpMap_makeRamp(0, 4), nullptr);
  const uint64_t width = 6, height = 4;
  HeldImage ramp(KyrWarpMap_makeRamp(width, height));
  ASSERT_NE(ramp.image, nullptr);
  EXPECT_EQ(KyrImage_getColorDepth(ramp), KyrImageColorDepth_32);
  EXPECT_EQ(KyrImage_getWrapMode(ramp), KyrImageWrapMode_ClampEdge);
  std::vector<kyrtest::Rgba> texels = kyrtest::readFloats(ramp);
  ASSERT_EQ(texels.size(), width * height);
  for (uint64_t j = 0; j < height; ++j)
    for (uint64_t i = 0; i < width; ++i) {
      const kyrtest::Rgba &got = texels[j * width + i];
      SCOPED_TRACE("texel (" + std::to_string(i) + ", " + std::to_string(j) + ")");
      EXPECT_NEAR(got[0], (i + 0.5) / width, 1e-7);
      EXPECT_NEAR(got[1], (j + 0.5) / height, 1e-7);
      EXPECT_EQ(got[2], 1);
      EXPECT_EQ(got[3], got[0]);
    }
}

}  // namespace
