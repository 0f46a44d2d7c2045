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
#include <clocale>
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
      d.first = std::string("(") + std::to_string(pixel % width) + ", " +
                std::to_string(pixel / width) + "): (" + std::to_string(got[i]) + ", " +
                std::to_string(got[i + 1]) + ", " +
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
    // And to the repeating one: the warp's own program again, not the map's.
    EXPECT_EQ(compare(bytesOf(node.run(repeating)), wantRepeating, outputWidth).pixels, 0);
  }
}

// Making a map holds no image of the movie's size but the movie: neither the first map nor
// one made again for a new program.
TEST(KyrWarpMap, MakingAMapTakesNoImageOfTheMoviesSize) {
  KyrTestWatchdog watchdog("the map's images", 30);
  const uint64_t width = 320, height = 160;  // a size no other case of this test uses
  HeldImage movie(makeMovie(width, height));
  MapNode node(defaultRig);
  KyrGlTexturePool_resetHeldPeak(width, height);
  ASSERT_NE(node.run(movie), nullptr);
  ASSERT_EQ(node.maps(), 1u);
  KyrText source = heldText(KyrWarpShader_makeSource(typicalRig.data()));
  ASSERT_NE(node.run(movie, outputWidth, outputHeight, source), nullptr);
  KyrText_release(source);
  ASSERT_EQ(node.maps(), 2u);
  EXPECT_EQ(KyrGlTexturePool_getHeldCount(width, height).peak, 1u);
}

// A map made again for a new program takes the old map's storage instead of new storage,
// which a first key after a while would otherwise wait for.
TEST(KyrWarpMap, ANewMapTakesTheOldOnesStorage) {
  KyrTestWatchdog watchdog("the map's storage", 30);
  const int64_t width = 200, height = 120;  // an output size no other case of this test uses
  HeldImage movie(makeMovie(256, 256));
  MapNode node(defaultRig);
  for (int frame = 0; frame < 3; ++frame)  // the map, and the outputs the node alternates
    ASSERT_NE(node.run(movie, width, height), nullptr);
  uint64_t created = KyrGlPool_getStatistics().texturesCreated;
  for (const Parameters &p : {typicalRig, defaultRig}) {
    KyrText source = heldText(KyrWarpShader_makeSource(p.data()));
    EXPECT_NE(node.run(movie, width, height, source), nullptr);
    KyrText_release(source);
  }
  EXPECT_EQ(node.maps(), 3u);
  EXPECT_EQ(KyrGlPool_getStatistics().texturesCreated, created);
}

// The map program: the warp with its read of the movie replaced by the clamped coordinate.
TEST(KyrWarpMap, MapSource) {
  KyrText warp = heldText(KyrWarpShader_makeSource(defaultRig.data()));
  struct Case {
    const char *name;
    KyrText source;
    uint64_t width, height;
    bool made;
  } cases[] = {
      {"a warp", warp, 2048, 1024, true},
      {"no width", warp, 0, 1024, false},
      {"no height", warp, 2048, 0, false},
      {"no text", nullptr, 2048, 1024, false},
      {"no read of the movie", "void mainImage(out vec4 c, vec2 p) { c = vec4(1.0); }", 4, 4, false},
      {"two reads", "texture(iChannel0, pfish) + texture(iChannel0, pfish)", 4, 4, false},
  };
  // The numerals are the shading language's whatever the decimal mark of the user's locale.
  std::string before = setlocale(LC_NUMERIC, nullptr);
  for (const char *locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(setlocale(LC_NUMERIC, locale), nullptr);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      KyrText made = heldText(KyrWarpMap_makeMapSource(c.source, c.width, c.height));
      EXPECT_EQ(made != nullptr, c.made);
      if (made) {
        std::string text = made;
        EXPECT_EQ(text.find("texture(iChannel0"), std::string::npos);
        EXPECT_NE(text.find("clamp(pfish.x, 0.000244140625, 0.999755859)"), std::string::npos)
            << text;
        EXPECT_NE(text.find("clamp(pfish.y, 0.00048828125, 0.999511719)"), std::string::npos)
            << text;
      }
      KyrText_release(made);
    }
  }
  setlocale(LC_NUMERIC, before.c_str());
  KyrText_release(warp);
}

}  // namespace
