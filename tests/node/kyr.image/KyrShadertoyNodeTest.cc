// The Shadertoy image node: cleaning of Shadertoy texts, the default text's gradient, every
// uniform proven by a shader that writes it into the image, channels that keep their last
// image, compiling only when the source changes, and recovery from sources that don't
// compile and from a node without a shader.

#include "composition/KyrWarpShader.h"
#include "node/kyr.image/KyrShadertoySource.h"
#include "tests/node/kyr.image/KyrShadertoyNodeSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>
#include <string>

namespace {

using kyrtest::Rgba;
using kyrtest::ShadertoyInputs;
using kyrtest::ShadertoyNode;

const char *const defaultText =
    "void mainImage(out vec4 fragColor, vec2 fragCoord)\n"
    "{\n"
    "\tfragColor = vec4((fragCoord/iResolution.xy).rgr, 1);\n"
    "}";

// Writes the uniforms into the first pixels of the image: times, resolution, mouse, date and
// frame. (The renderer blends over transparent black, so an infinite alpha would turn the
// whole pixel into NaN: the rate goes into blue.)
const char *const uniformProbe = R"glsl(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
	int k = int(fragCoord.x);
	if (k == 0)
		fragColor = vec4(iTime, iTimeDelta, iFrameRate, 1.);
	else if (k == 1)
		fragColor = vec4(iResolution, 0.);
	else if (k == 2)
		fragColor = iMouse;
	else if (k == 3)
		fragColor = iDate;
	else if (k == 4)
		fragColor = vec4(float(iFrame), 0., 0., 1.);
	else
		fragColor = vec4(0.);
}
)glsl";

// Pixel k tells channel k's resolution, time and the red of its centre.
const char *const channelProbe = R"glsl(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
	int k = int(fragCoord.x);
	vec2 c = vec2(.5);
	if (k == 0)
		fragColor = vec4(iChannelResolution[0].xy, iChannelTime[0], texture(iChannel0, c).r);
	else if (k == 1)
		fragColor = vec4(iChannelResolution[1].xy, iChannelTime[1], texture(iChannel1, c).r);
	else if (k == 2)
		fragColor = vec4(iChannelResolution[2].xy, iChannelTime[2], texture(iChannel2, c).r);
	else
		fragColor = vec4(iChannelResolution[3].xy, iChannelTime[3], texture(iChannel3, c).r);
}
)glsl";

std::string take(KyrText text) {
  if (!text)
    return "(NULL)";
  std::string s = text;
  KyrText_retain(text);
  KyrText_release(text);
  return s;
}

std::string clean(const char *text) {
  return take(KyrShadertoy_clean(text, KyrShadertoy_cleaningSteps, KyrShadertoy_cleaningStepCount));
}

Rgba pixel(KyrImage image, int x, int y = 0) {
  std::vector<Rgba> pixels = kyrtest::readFloats(image);
  return pixels.at(size_t(y) * image->pixelsWide + size_t(x));
}

// Cleaning.

TEST(KyrShadertoySource, CleaningRemovesPrecisionAndUnsignedTypesAndMakesTheColourInout) {
  struct Case {
    const char *text, *cleaned;
  } cases[] = {
      {"precision highp float;\nfloat a;", "\nfloat a;"},
      {"precision mediump int ;x", "x"},
      {"lowp sampler2D;", ""},
      {"highp vec2 p = vec2(1.);", " vec2 p = vec2(1.);"},
      {"mediump float f; lowp vec4 c;", " float f;  vec4 c;"},
      {"\tuint n = 3;", "\tint n = 3;"},
      {"(uint(a) + uint(b))", "(int(a) + int(b))"},
      {"uint at the start", "uint at the start"},  // nothing before it: left alone
      {"void  mainImage( out vec4 fragColor, in vec2 fragCoord )",
       "void  mainImage( inout vec4 fragColor, in vec2 fragCoord )"},
      {"void mainImage(out vec4 c, vec2 p)", "void mainImage(inout vec4 c, vec2 p)"},
      {"void mainImage(inout vec4 c, vec2 p)", "void mainImage(inout vec4 c, vec2 p)"},
      {"vec4 ordinary(out vec4 c)", "vec4 ordinary(out vec4 c)"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(clean(c.text), c.cleaned) << c.text;
  EXPECT_EQ(clean(nullptr), "");
}

TEST(KyrShadertoySource, PatternThatDoesNotCompileGivesNullAndALogLine) {
  KyrTestLogCapture log;
  const KyrShadertoyCleaningStep broken[] = {{"(unclosed", 0, ""}};
  EXPECT_EQ(KyrShadertoy_clean("text", broken, 1), nullptr);
  EXPECT_TRUE(log.contains("Error: Couldn't compile regex."));
}

TEST(KyrShadertoySource, FragmentSourceWrapsTheTextInTheIncludes) {
  EXPECT_EQ(take(KyrShadertoy_makeFragmentSource("precision lowp float;x")),
            "#include \"shadertoy-prefix.glsl\"\n"
            "#include \"ashima-math.glsl\"\n"
            "#include \"ashima-matrix.glsl\"\n"
            "#line 0\n"
            "x\n"
            "#include \"shadertoy-suffix.glsl\"");
}

// Rendering.

TEST(KyrShadertoyNode, DefaultTextRendersTheGradient) {
  ShadertoyNode node(defaultText);
  ShadertoyInputs in;
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide, 64u);
  EXPECT_EQ(image->pixelsHigh, 48u);
  std::vector<Rgba> pixels = kyrtest::readFloats(image);
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 5) {
      const Rgba &p = pixels[size_t(y * 64 + x)];
      float red = (x + 0.5f) / 64, green = (y + 0.5f) / 48;
      EXPECT_NEAR(p[0], red, 1e-6) << x << ", " << y;
      EXPECT_NEAR(p[1], green, 1e-6) << x << ", " << y;
      EXPECT_EQ(p[2], p[0]);
      EXPECT_EQ(p[3], 1);
    }
}

TEST(KyrShadertoyNode, CleanedTextsCompile) {
  const char *texts[] = {
      "precision highp float;\n"
      "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
      "{\n"
      "\thighp vec2 uv = fragCoord / iResolution.xy;\n"
      "\tfragColor = vec4(uv, 0.25, 1.);\n"
      "}",
      "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
      "{\n"
      "\tuint n = 3;\n"
      "\tfragColor = vec4(float(n) / 12., 0., 0.25, 1.);\n"
      "}",
      "void  mainImage (  out  vec4 fragColor, in vec2 fragCoord )\n"
      "{\n"
      "\tfragColor.b = 0.25;\n"
      "}",
  };
  for (const char *text : texts) {
    ShadertoyNode node(text);
    KyrImage image = node.run(ShadertoyInputs{});
    ASSERT_NE(image, nullptr) << text;
    EXPECT_EQ(pixel(image, 3, 2)[2], 0.25f) << text;
  }
  // Writing only blue leaves the rest of the colour as the suffix started it: opaque black.
  ShadertoyNode node(texts[2]);
  EXPECT_EQ(pixel(node.run(ShadertoyInputs{}), 0), (Rgba{0, 0, 0.25f, 1}));
}

// What Shadertoy shaders commonly use compiles on the prefix's language version: texture()
// and its relatives, integer constants where floats go, defines, constants, matrices.
TEST(KyrShadertoyNode, OrdinaryShadertoyFeaturesCompile) {
  const char *text = R"glsl(
#define ROTATE(a) mat2(cos(a), -sin(a), sin(a), cos(a))
const float scale = 2;
float offset = 1;

vec3 palette(in float t)
{
	return 0.5 + 0.5 * cos(6.28318 * (t + vec3(0, 0.33, 0.67)));
}

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
	vec2 uv = fragCoord / iResolution.xy;
	vec2 p = ROTATE(0.5) * (uv - 0.5) * scale;
	vec4 a = texture(iChannel0, uv);
	vec4 b = texelFetch(iChannel0, ivec2(fragCoord) % textureSize(iChannel0, 0), 0);
	vec4 c = textureLod(iChannel0, uv, 0.);
	int n = int(mod(fragCoord.x, 4.)) & 3;
	fragColor = vec4(palette(length(p) + float(n) * 0.), 1) * 0. + vec4(a.r, b.g, c.b, offset);
}
)glsl";
  kyrtest::HeldImage channel(kyrtest::makeSolidFloatImage({0.25f, 0.5f, 0.75f, 1}, 8, 8));
  ShadertoyNode node(text);
  ShadertoyInputs in;
  in.channels[0] = channel;
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 5, 7), (Rgba{0.25f, 0.5f, 0.75f, 1}));
}

TEST(KyrShadertoyNode, TimeFrameAndRateFollowTheEvents) {
  ShadertoyNode node(uniformProbe);
  ShadertoyInputs in;
  struct Step {
    double time;
    Rgba expected;  // iTime, iTimeDelta, iFrameRate
    float frame;
  } steps[] = {
      {2.5, {2.5f, 2.5f, 0.4f, 1}, 0},  // the first delta is from 0
      {3, {3, 0.5f, 2, 1}, 1},
      {3, {3, 0, INFINITY, 1}, 2},       // no time passed: an infinite rate
      {2, {2, -1, -1, 1}, 3},            // time may run backwards
  };
  for (const Step &step : steps) {
    in.time = step.time;
    KyrImage image = node.run(in);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixel(image, 0), step.expected) << "time " << step.time;
    EXPECT_EQ(pixel(image, 4)[0], step.frame) << "time " << step.time;
  }
}

TEST(KyrShadertoyNode, ResolutionIsTheOutputSize) {
  ShadertoyNode node(uniformProbe);
  ShadertoyInputs in;
  in.width = 37;
  in.height = 23;
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide, 37u);
  EXPECT_EQ(image->pixelsHigh, 23u);
  EXPECT_EQ(pixel(image, 1), (Rgba{37, 23, 1, 0}));
}

TEST(KyrShadertoyNode, MouseFollowsPressMoveAndRelease) {
  ShadertoyNode node(uniformProbe);
  ShadertoyInputs in;
  in.width = 640;
  in.height = 480;
  struct Step {
    KyrPoint2d position;
    bool pressed;
    Rgba expected;
  } steps[] = {
      {{0.3f, 0.3f}, false, {0, 0, -420, -285}},   // never pressed: the position isn't followed
      {{0, 0}, true, {320, 240, 320, 240}},          // the press begins at the centre
      {{0.5f, 0.25f}, true, {480, 320, 320, 240}},   // moving while pressed moves only xy
      {{-1, -0.75f}, false, {480, 320, -420, -285}}, // released: xy stay, zw go away
      {{-1, -0.75f}, true, {0, 0, 0, 0}},            // a new press at the bottom left corner
  };
  for (const Step &step : steps) {
    in.mousePosition = step.position;
    in.mouseIsPressed = step.pressed;
    KyrImage image = node.run(in);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixel(image, 2), step.expected)
        << "at (" << step.position.x << ", " << step.position.y << "), pressed " << step.pressed;
  }
}

TEST(KyrShadertoyNode, DateIsTheLocalDateAndTimeOfDay) {
  // Local time, in a zone half an hour off UTC so that a UTC date would show.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  ShadertoyNode node(uniformProbe);
  time_t before = time(nullptr);
  KyrImage image = node.run(ShadertoyInputs{});
  time_t after = time(nullptr);
  ASSERT_NE(image, nullptr);
  Rgba date = pixel(image, 3);
  struct tm local;
  localtime_r(&before, &local);
  EXPECT_EQ(date[0], float(local.tm_year + 1900));
  EXPECT_EQ(date[1], float(local.tm_mon + 1));
  EXPECT_EQ(date[2], float(local.tm_mday));
  double seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_GE(date[3], seconds - 0.01);
  EXPECT_LE(date[3], seconds + double(after - before) + 1.01);
  unsetenv("TZ");
  tzset();
}

TEST(KyrShadertoyNode, ChannelsCarryTheirImagesSizesAndTimes) {
  kyrtest::HeldImage images[] = {
      kyrtest::HeldImage(kyrtest::makeSolidFloatImage({0.125f, 0, 0, 1}, 3, 2)),
      kyrtest::HeldImage(kyrtest::makeSolidFloatImage({0.25f, 0, 0, 1}, 5, 7)),
      kyrtest::HeldImage(kyrtest::makeSolidFloatImage({0.5f, 0, 0, 1}, 16, 1)),
      kyrtest::HeldImage(kyrtest::makeSolidFloatImage({0.75f, 0, 0, 1}, 1, 9)),
  };
  kyrtest::HeldImage replacement(kyrtest::makeSolidFloatImage({0.875f, 0, 0, 1}, 11, 13));
  ShadertoyNode node(channelProbe);
  ShadertoyInputs in;
  in.width = 4;
  in.height = 1;
  in.time = 1.5;
  for (int k = 0; k < 4; ++k)
    in.channels[k] = images[k];
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 0), (Rgba{3, 2, 1.5f, 0.125f}));
  EXPECT_EQ(pixel(image, 1), (Rgba{5, 7, 1.5f, 0.25f}));
  EXPECT_EQ(pixel(image, 2), (Rgba{16, 1, 1.5f, 0.5f}));
  EXPECT_EQ(pixel(image, 3), (Rgba{1, 9, 1.5f, 0.75f}));

  // Channels without an image keep the image, size and time they had; the others change.
  in.time = 2.5;
  in.channels[0] = nullptr;
  in.channels[1] = replacement;
  in.channels[2] = nullptr;
  in.channels[3] = nullptr;
  image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 0), (Rgba{3, 2, 1.5f, 0.125f}));
  EXPECT_EQ(pixel(image, 1), (Rgba{11, 13, 2.5f, 0.875f}));
  EXPECT_EQ(pixel(image, 2), (Rgba{16, 1, 1.5f, 0.5f}));
  EXPECT_EQ(pixel(image, 3), (Rgba{1, 9, 1.5f, 0.75f}));
}

TEST(KyrShadertoyNode, OutputTakesTheColourDepthAndScaleOfItsChannel) {
  kyrtest::HeldImage channel(kyrtest::makeSolidFloatImage({1, 1, 1, 1}, 4, 4));
  channel->scaleFactor = 2;
  ShadertoyNode node(defaultText);
  ShadertoyInputs in;
  in.channels[0] = channel;
  const struct {
    KyrImageColorDepth depth;
    GLenum internalFormat;
  } depths[] = {{KyrImageColorDepth_8, GL_RGBA},
                {KyrImageColorDepth_16, GL_RGBA16F_ARB},
                {KyrImageColorDepth_32, GL_RGBA32F_ARB}};
  for (const auto &d : depths) {
    in.colorDepth = d.depth;
    KyrImage image = node.run(in);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->glInternalFormat, d.internalFormat) << "transparent: always with alpha";
    EXPECT_EQ(image->scaleFactor, 2);
  }
}

TEST(KyrShadertoyNode, NoSizeRendersNothing) {
  ShadertoyNode node(defaultText);
  ShadertoyInputs in;
  for (auto size : {std::pair<int64_t, int64_t>{0, 48}, {64, 0}, {-64, 48}, {64, -1}}) {
    in.width = size.first;
    in.height = size.second;
    EXPECT_EQ(node.run(in), nullptr) << size.first << " × " << size.second;
  }
  in.width = 8;
  in.height = 8;
  EXPECT_NE(node.run(in), nullptr);
}

// A text that never discards writes every pixel, so its image isn't cleared first; one that
// may discard must leave those pixels transparent even in a recycled texture that held another
// image.
TEST(KyrShadertoyNode, DiscardedPixelsAreTransparentInARecycledTexture) {
  const char *red = "void mainImage(out vec4 c, in vec2 p)\n{\n\tc = vec4(1., 0., 0., 1.);\n}\n";
  const char *rightOnly =
      "void mainImage(out vec4 c, in vec2 p)\n{\n\tif (p.x < 8.)\n\t\tdiscard;\n"
      "\tc = vec4(0., 1., 0., 1.);\n}\n";
  ShadertoyInputs in;
  in.width = 16;
  in.height = 4;
  in.colorDepth = KyrImageColorDepth_8;
  for (int round = 0; round < 3; ++round) {
    {
      ShadertoyNode filler(red);
      std::vector<Rgba> pixels = kyrtest::readFloats(filler.run(in));
      ASSERT_EQ(pixels.size(), 64u);
      for (const Rgba &pixel : pixels)
        ASSERT_EQ(pixel, (Rgba{1, 0, 0, 1}));
    }  // its texture goes back to the pool
    ShadertoyNode node(rightOnly);
    std::vector<Rgba> pixels = kyrtest::readFloats(node.run(in));
    ASSERT_EQ(pixels.size(), 64u);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(pixels[size_t(y * 16 + x)], x < 8 ? (Rgba{0, 0, 0, 0}) : (Rgba{0, 1, 0, 1}))
            << "round " << round << ", pixel " << x << "," << y;
  }
}

// Compiling.

class KyrShadertoyCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolve GL's entry points (and cache the vertex stage) before counting.
    ShadertoyNode warmUp(defaultText);
    ASSERT_NE(warmUp.run(ShadertoyInputs{}), nullptr);
  }

  // A text no other test compiles.
  static std::string uniqueText(int n) {
    return "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n\tfragColor = vec4(" +
           std::to_string(n) + ".0 / 1024.0, 0., 0., 1.);\n}\n";
  }
};

TEST_F(KyrShadertoyCompileTest, OnlyAChangedSourceCompiles) {
  kyrtest::GlCompileCounter counter;
  std::string first = uniqueText(1), second = uniqueText(2);
  ShadertoyNode node(first.c_str());
  ShadertoyInputs in;
  ASSERT_NE(node.run(in), nullptr);
  EXPECT_EQ(counter.getCompiles(), 1) << "the fragment stage; the vertex stage is shared";
  EXPECT_EQ(counter.getLinks(), 1);

  for (int frame = 1; frame <= 20; ++frame) {
    in.time = frame / 30.0;
    ASSERT_NE(node.run(in), nullptr);
  }
  EXPECT_EQ(counter.getCompiles(), 1) << "frames never compile";
  EXPECT_EQ(counter.getLinks(), 1);

  // The same text again (a parameter stepped back and forth) finds its program.
  in.text = first.c_str();
  in.textEvent = true;
  ASSERT_NE(node.run(in), nullptr);
  EXPECT_EQ(counter.getCompiles(), 1);
  EXPECT_EQ(counter.getLinks(), 1);

  in.text = second.c_str();
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 0)[0], 2.0f / 1024);
  EXPECT_EQ(counter.getCompiles(), 2);
  EXPECT_EQ(counter.getLinks(), 2);

  in.textEvent = false;
  for (int frame = 0; frame < 20; ++frame)
    ASSERT_NE(node.run(in), nullptr);
  EXPECT_EQ(counter.getCompiles(), 2);
  EXPECT_EQ(counter.getLinks(), 2);
}

TEST_F(KyrShadertoyCompileTest, TextEventWithoutTextKeepsTheShader) {
  ShadertoyNode node(uniqueText(3).c_str());
  ShadertoyInputs in;
  in.textEvent = true;  // an event of fragmentShader that brings no text
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 0)[0], 3.0f / 1024);
}

TEST_F(KyrShadertoyCompileTest, BadSourceGivesNullAndALogLineUntilAGoodOneComes) {
  std::string good = uniqueText(4);
  ShadertoyNode node(good.c_str());
  ShadertoyInputs in;
  ASSERT_NE(node.run(in), nullptr);

  KyrTestLogCapture log;
  kyrtest::GlCompileCounter counter;
  in.text =
      "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
      "{\n"
      "\tfragColor = vec4(undeclaredThing, 1.);\n"
      "}\n";
  in.textEvent = true;
  EXPECT_EQ(node.run(in), nullptr);
  EXPECT_TRUE(log.contains("line 3")) << "the compiler's message names the text's own line";
  EXPECT_TRUE(log.contains("undeclaredThing"));
  int compiles = counter.getCompiles();

  // Frames with the broken shader render nothing and don't try to compile it again.
  in.textEvent = false;
  for (int frame = 0; frame < 5; ++frame)
    EXPECT_EQ(node.run(in), nullptr);
  EXPECT_EQ(counter.getCompiles(), compiles);

  in.text = good.c_str();
  in.textEvent = true;
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(pixel(image, 0)[0], 4.0f / 1024);
}

TEST_F(KyrShadertoyCompileTest, NodeWithoutTextRendersNothingUntilTextArrives) {
  ShadertoyNode node(nullptr);
  ShadertoyInputs in;
  in.time = 1;
  EXPECT_EQ(node.run(in), nullptr);
  in.mouseIsPressed = true;
  EXPECT_EQ(node.run(in), nullptr);
  in.text = uniformProbe;
  in.textEvent = true;
  in.time = 1.25;
  KyrImage image = node.run(in);
  ASSERT_NE(image, nullptr);
  // The time and frame count went on while there was no shader.
  EXPECT_EQ(pixel(image, 0), (Rgba{1.25f, 0.25f, 4, 1}));
  EXPECT_EQ(pixel(image, 4)[0], 2);
}

// The warp's parameter block compiles in a locale with a decimal comma; the same text
// written with commas would not.
TEST_F(KyrShadertoyCompileTest, WarpCompilesWhateverTheLocale) {
  const double rig[KyrWarpParameter_Count] = {2.6, 0.45, 12, 1, 0, 1, 5, 0, 0, 1, 4, 0, 0.4, -10, 10};
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  KyrText source = KyrWarpShader_makeSource(rig);
  KyrText_retain(source);
  setlocale(LC_ALL, "C");
  kyrtest::HeldImage channel(kyrtest::makeSolidFloatImage({1, 1, 1, 1}, 8, 8));
  ShadertoyNode node(source);
  ShadertoyInputs in;
  in.channels[0] = channel;
  EXPECT_NE(node.run(in), nullptr);

  std::string commas = source;
  commas.replace(commas.find("2.600"), 5, "2,600");
  KyrTestLogCapture log;
  in.text = commas.c_str();
  in.textEvent = true;
  EXPECT_EQ(node.run(in), nullptr);
  KyrText_release(source);
}

}  // namespace
