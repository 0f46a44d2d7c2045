// The warp shader rendered through the Shadertoy node, pixel by pixel against an independent
// double-precision model of its geometry. The channel image's colours are its own texture
// coordinates (red = u, green = v), so every rendered pixel tells where the warp sampled the
// fisheye frame; blue is a constant that shows the back fading, alpha a constant the warp
// must keep. Pixels near a decision (a miss, a cutting plane, the rim) are left out, since
// single precision may decide them either way; every other pixel must match.

#include "composition/KyrWarpShader.h"
#include "tests/composition/KyrWarpModel.h"
#include "tests/node/kyr.image/KyrShadertoyNodeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using kyrtest::Rgba;
using KyrWarpModel::Outcome;
using KyrWarpModel::Parameters;

constexpr float channelBlue = 0.5f;
constexpr float channelAlpha = 0.75f;
constexpr uint64_t channelWidth = 128, channelHeight = 64;

// Tolerance of a sampled coordinate and of the back-fading factor.
constexpr double tolerance = 1e-4;
// A pixel whose outcome changes within this many pixels, or whose coordinate moves faster
// than `steep` per pixel, is too close to a decision to compare.
constexpr double nudge = 0.05;
constexpr double steep = 0.25;

/// A channel image whose pixel (i, j) holds ((i + 0.5) / width, (j + 0.5) / height).
KyrImage makeCoordinateImage(KyrImageColorDepth depth) {
  std::vector<Rgba> pixels;
  for (uint64_t j = 0; j < channelHeight; ++j)
    for (uint64_t i = 0; i < channelWidth; ++i)
      pixels.push_back({float((i + 0.5) / channelWidth), float((j + 0.5) / channelHeight),
                        channelBlue, channelAlpha});
  KyrImage image = kyrtest::makeFloatImage(pixels, channelWidth, channelHeight, depth);
  KyrImage_setWrapMode(image, KyrImageWrapMode_ClampEdge);
  return image;
}

// A rig that throws most of the picture through the mirror onto the dome: projector between
// the dome's centre and a mirror near the rim, looking at the mirror, tilted down a little.
Parameters typicalRig() {
  Parameters p{};
  p[KyrWarpParameter_ProjectorPosX] = 2.6;
  p[KyrWarpParameter_ProjectorPosZ] = 0.45;
  p[KyrWarpParameter_ProjectorTilt] = 12;
  p[KyrWarpParameter_ProjectorDir] = 1;
  p[KyrWarpParameter_ProjectorVOffset] = 0;
  p[KyrWarpParameter_ProjectorThrow] = 1;
  p[KyrWarpParameter_DomeRadius] = 5;
  p[KyrWarpParameter_DomeTilt] = 0;
  p[KyrWarpParameter_BackFade] = 0;
  p[KyrWarpParameter_DomeFlip] = 1;
  p[KyrWarpParameter_MirrorPosX] = 4;
  p[KyrWarpParameter_MirrorPosZ] = 0;
  p[KyrWarpParameter_MirrorRadius] = 0.4;
  p[KyrWarpParameter_XyCut] = -10;
  p[KyrWarpParameter_YzCut] = 10;
  return p;
}

// The same rig on the other side: the projector looks along -x.
Parameters mirroredRig() {
  Parameters p = typicalRig();
  p[KyrWarpParameter_ProjectorPosX] = -2.6;
  p[KyrWarpParameter_ProjectorTilt] = -12;
  p[KyrWarpParameter_ProjectorDir] = -1;
  p[KyrWarpParameter_MirrorPosX] = -4;
  return p;
}

template <typename Change>
Parameters with(Parameters p, Change change) {
  change(p);
  return p;
}

// What the model must show for a case to test what it says it tests.
struct Expect {
  int sampled = 0;      ///< at least this many sampled pixels (-1: none at all)
  Outcome black = Outcome::Sampled;  ///< a kind of black pixel the case is about
  int blackCount = 0;   ///< at least this many of them
  int fading = 0;       ///< at least this many pixels with 0 < brightness < 1
};

struct WarpCase {
  std::string name;
  Parameters parameters;
  Expect expect;
};

std::vector<WarpCase> cases() {
  return {
      {"typical rig", typicalRig(), {600, Outcome::MirrorMissed, 800}},
      {"points below the rim", typicalRig(), {600, Outcome::BelowRim, 200}},
      {"mirror behind the projector",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_MirrorPosX] = 1.5; }),
       {-1, Outcome::MirrorMissed, 2000}},
      {"mirror out of sight",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_MirrorPosZ] = 3; }),
       {-1, Outcome::MirrorMissed, 2000}},
      {"projector inside the mirror",
       with(typicalRig(),
            [](Parameters &p) {
              p[KyrWarpParameter_ProjectorPosX] = 3.9;
              p[KyrWarpParameter_ProjectorPosZ] = 0.1;
            }),
       {-1, Outcome::MirrorMissed, 2000}},
      {"xy cutting plane",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_XyCut] = 2; }),
       {100, Outcome::BelowXyCut, 300}},
      {"yz cutting plane",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_YzCut] = -1; }),
       {100, Outcome::BeyondYzCut, 300}},
      {"dome flipped",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_DomeFlip] = -1; }),
       {600, Outcome::MirrorMissed, 800}},
      {"dome flipped before the yz cut",
       with(typicalRig(),
            [](Parameters &p) {
              p[KyrWarpParameter_DomeFlip] = -1;
              p[KyrWarpParameter_YzCut] = 1;
            }),
       {100, Outcome::BeyondYzCut, 200}},
      {"dome tilted, then flipped",
       with(typicalRig(),
            [](Parameters &p) {
              p[KyrWarpParameter_DomeTilt] = 25;
              p[KyrWarpParameter_DomeFlip] = -1;
            }),
       {400, Outcome::BelowRim, 200}},
      {"projector looking along -x", mirroredRig(), {600, Outcome::MirrorMissed, 800}},
      {"lens shift",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_ProjectorVOffset] = 0.5; }),
       {400, Outcome::MirrorMissed, 800}},
      {"dome tilt",
       with(typicalRig(), [](Parameters &p) { p[KyrWarpParameter_DomeTilt] = 25; }),
       {400, Outcome::BelowRim, 200}},
      {"back fade 0", mirroredRig(), {600}},
      {"back fade 1",
       with(mirroredRig(), [](Parameters &p) { p[KyrWarpParameter_BackFade] = 1; }),
       {600, Outcome::Sampled, 0, 8}},
      {"back fade 2",
       with(mirroredRig(), [](Parameters &p) { p[KyrWarpParameter_BackFade] = 2; }),
       {600, Outcome::Sampled, 0, 8}},
      {"back fade 3",
       with(mirroredRig(), [](Parameters &p) { p[KyrWarpParameter_BackFade] = 3; }),
       {600, Outcome::Sampled, 0, 8}},
  };
}

struct Size {
  int64_t width, height;
  KyrImageColorDepth channelDepth;
};

class KyrShadertoyWarpTest : public ::testing::TestWithParam<Size> {};

// The model's verdict on a pixel, and whether it is far enough from every decision.
struct Verdict {
  KyrWarpModel::Result result;
  bool comparable;
};

Verdict judge(const Parameters &p, double width, double height, double x, double y) {
  Verdict verdict{KyrWarpModel::trace(p, width, height, x, y), true};
  const double offsets[][2] = {{nudge, 0}, {-nudge, 0}, {0, nudge}, {0, -nudge}};
  for (const auto &offset : offsets) {
    KyrWarpModel::Result near = KyrWarpModel::trace(p, width, height, x + offset[0], y + offset[1]);
    if (near.outcome != verdict.result.outcome)
      verdict.comparable = false;
    else if (near.outcome == Outcome::Sampled &&
             std::max(std::fabs(near.u - verdict.result.u), std::fabs(near.v - verdict.result.v)) >
                 steep * nudge)
      verdict.comparable = false;
  }
  return verdict;
}

TEST_P(KyrShadertoyWarpTest, MatchesTheModelPixelByPixel) {
  const Size size = GetParam();
  kyrtest::HeldImage channel(makeCoordinateImage(size.channelDepth));
  ASSERT_NE(channel.image, nullptr);
  const double halfTexelU = 0.5 / channelWidth, halfTexelV = 0.5 / channelHeight;

  for (const WarpCase &c : cases()) {
    SCOPED_TRACE(c.name);
    KyrText source = KyrWarpShader_makeSource(c.parameters.data());
    KyrText_retain(source);
    kyrtest::ShadertoyNode node(source);
    kyrtest::ShadertoyInputs in;
    in.channels[0] = channel;
    in.width = size.width;
    in.height = size.height;
    KyrImage output = node.run(in);
    KyrText_release(source);
    ASSERT_NE(output, nullptr) << "the warp didn't render";
    ASSERT_EQ(output->pixelsWide, uint64_t(size.width));
    std::vector<Rgba> pixels = kyrtest::readFloats(output);

    int sampled = 0, black = 0, fading = 0, compared = 0, skipped = 0, mismatches = 0;
    double worst = 0;
    for (int64_t j = 0; j < size.height; ++j)
      for (int64_t i = 0; i < size.width; ++i) {
        Verdict verdict = judge(c.parameters, double(size.width), double(size.height), i + 0.5, j + 0.5);
        const KyrWarpModel::Result &r = verdict.result;
        sampled += r.outcome == Outcome::Sampled;
        black += r.outcome == c.expect.black;
        fading += r.outcome == Outcome::Sampled && r.brightness > 0 && r.brightness < 1;
        if (!verdict.comparable) {
          ++skipped;
          continue;
        }
        ++compared;
        const Rgba &got = pixels[size_t(j * size.width + i)];
        if (r.outcome != Outcome::Sampled) {
          if (got != Rgba{0, 0, 0, 1} && mismatches++ < 5)
            ADD_FAILURE() << "pixel (" << i << ", " << j << ") should be opaque black, is ("
                          << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ")";
          continue;
        }
        // Sampling between texel centres reproduces the coordinate, clamped at the edge.
        double u = std::clamp(r.u, halfTexelU, 1 - halfTexelU);
        double v = std::clamp(r.v, halfTexelV, 1 - halfTexelV);
        double error = std::max({std::fabs(got[0] - u * r.brightness), std::fabs(got[1] - v * r.brightness),
                                 std::fabs(got[2] - channelBlue * r.brightness)});
        worst = std::max(worst, error);
        if ((error > tolerance || got[3] != channelAlpha) && mismatches++ < 5)
          ADD_FAILURE() << "pixel (" << i << ", " << j << ") sampled (" << got[0] << ", " << got[1]
                        << ") × " << got[2] / channelBlue << " alpha " << got[3] << ", the model ("
                        << u << ", " << v << ") × " << r.brightness;
      }
    EXPECT_EQ(mismatches, 0) << "of " << compared << " pixels compared";

    // The case shows what it is about, and most of the picture was compared.
    if (c.expect.sampled < 0) {
      EXPECT_EQ(sampled, 0);
    } else {
      EXPECT_GE(sampled * 5184.0 / double(size.width * size.height), c.expect.sampled);
    }
    if (c.expect.black != Outcome::Sampled) {
      EXPECT_GE(black * 5184.0 / double(size.width * size.height), c.expect.blackCount);
    }
    EXPECT_GE(fading, c.expect.fading * size.width * size.height / 5184);
    EXPECT_LT(skipped, compared / 10) << "too many pixels near a decision";
    RecordProperty(c.name + " worst error", std::to_string(worst));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KyrShadertoyWarpTest,
                         ::testing::Values(Size{96, 54, KyrImageColorDepth_32},
                                           Size{64, 64, KyrImageColorDepth_16},
                                           Size{96, 54, KyrImageColorDepth_16},
                                           Size{64, 64, KyrImageColorDepth_32}),
                         [](const ::testing::TestParamInfo<Size> &info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) + "from" +
                                  (info.param.channelDepth == KyrImageColorDepth_16 ? "16" : "32") +
                                  "bit";
                         });

}  // namespace
