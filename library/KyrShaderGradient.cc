// Gradient and frosted-glass shaders.

#include "library/KyrShaderGradient.h"

#include "type/list/KyrList_KyrColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Steps 3 to 5 of both gradients: ease between the colours, read the strip between its
// first and last pixel centres, dither.
const char *const gradientCommon = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"
#include "KyrGlslRandom.glsl"

uniform sampler2D gradientStrip;
uniform float inputColorCount;
uniform float stripColorCount;
uniform float noiseAmount;

varying vec2 fragmentTextureCoordinate;

void outputGradient(float x)
{
	if (inputColorCount > 1.)
	{
		x *= inputColorCount - 1.;
		x = floor(x) + smoothstep(0., 1., fract(x));
		x /= inputColorCount - 1.;
	}
	else
		x = 0.;
	float g = (1. / stripColorCount) / 2.;
	x = x * (1. - 2. * g) + g;
	vec4 color = KyrGlsl_sample(gradientStrip, vec2(clamp(x, g, 1. - g), .5));
	KyrGlsl_discardInvisible(color.a);
	color.rgb += (KyrGlsl_random2D3D(fragmentTextureCoordinate) - .5) * noiseAmount;
	gl_FragColor = color;
}
)glsl";

// The setter passes height over width as `aspect`, so y is squeezed about the middle and both axes
// are measured in shape widths. With a uniform of 0.5, uv.y 1 becomes 0.75. Only the low end is
// limited here; values past the end are held at the last colour by the clamp in outputGradient.
const std::string linearGradientSource = std::string(gradientCommon) + R"glsl(
uniform vec2 start;
uniform vec2 end;
uniform float aspect;

void main()
{
	vec2 uv = fragmentTextureCoordinate;
	vec2 p = vec2(uv.x, (uv.y - .5) * aspect + .5);
	vec2 line = end - start;
	float lineLengthSquared = dot(line, line);
	float x;
	if (lineLengthSquared > 0.)
		x = max(dot(p - start, line) / lineLengthSquared, 0.);
	else
		x = distance(p, start) > 0. ? 1. : 0.;  // no direction: the last colour all round
	outputGradient(x);
}
)glsl";

// Both points are scaled before the distance is taken, which keeps the rings round on a shape that
// isn't square. The lower bound on the radius avoids a division by zero: with radius 0 practically
// everything off the centre shows the last colour.
const std::string radialGradientSource = std::string(gradientCommon) + R"glsl(
uniform vec2 center;
uniform float radius;
uniform vec2 scale;

void main()
{
	float d = distance(center * scale, fragmentTextureCoordinate * scale);
	outputGradient(d / max(radius, .000001));
}
)glsl";

// Frosted glass: points and lines through the view-space feeder and the geometry stages that
// make each of them two triangles.
const char *const frostedGlassFeederSource = R"glsl(#version 120
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;

attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;

varying vec3 geometryPosition;
varying vec3 geometryNormal;
varying vec2 geometryTextureCoordinate;
varying vec4 geometryVertexColor;

void main()
{
	geometryPosition = (modelviewMatrix * vec4(position, 1.)).xyz;
	geometryNormal = (modelviewMatrix * vec4(normal, 0.)).xyz;
	geometryTextureCoordinate = textureCoordinate;
	geometryVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = vec4(geometryPosition, 1.);
}
)glsl";

// GLSL requires #version ahead of everything but white space and comments, so it comes before the
// include.
const char *const frostedGlassPointGeometrySource = "#version 120\n\n#include \"trianglePoint.glsl\"";
const char *const frostedGlassLineGeometrySource = "#version 120\n\n#include \"triangleLine.glsl\"";

// Ends after the global declarations, so that another varying can be inserted before main, as the
// triangle form does.
const char *const frostedGlassHead = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"
#include "noise3D.glsl"

uniform sampler2D colorBuffer;
uniform vec2 viewportSize;
uniform float aspectRatio;
uniform vec4 color;
uniform vec2 noisePosition;
uniform float noiseTime;
uniform float noiseAmount;
uniform float noiseScale;
uniform float chromaticAberration;
uniform int iterations;
uniform int levels;
uniform float roughness;
uniform float spacing;

varying vec2 fragmentTextureCoordinate;
)glsl";

// Each pass shifts the noise by one unit in x and so gets another offset. Red is read a little
// nearer than green and blue a little farther: with chromaticAberration 2 their offsets are
// multiplied by 1/3 and 5/3. Each read adds a third of its alpha, so the sum divided by the
// iterations is an average. The text leaves main open with c divided by its alpha, ready for
// further colour factors.
const char *const frostedGlassBody = R"glsl(
void main()
{
	vec2 t = gl_FragCoord.xy / viewportSize;
	vec2 uv = fragmentTextureCoordinate;
	vec4 sum = vec4(0.);
	for (int i = 0; i < iterations; ++i)
	{
		vec3 p = vec3(uv.x - .5 - noisePosition.x + float(i), (uv.y - .5 - noisePosition.y) / aspectRatio, noiseTime);
		p.xy *= noiseScale;
		vec2 offset = snoise3D2DFractal(p, levels, roughness, spacing) * noiseAmount;
		sum += KyrGlsl_sample(colorBuffer, t + offset * (1. - chromaticAberration / 3.)) * vec4(1., 0., 0., 1. / 3.);
		sum += KyrGlsl_sample(colorBuffer, t + offset) * vec4(0., 1., 0., 1. / 3.);
		sum += KyrGlsl_sample(colorBuffer, t + offset * (1. + chromaticAberration / 3.)) * vec4(0., 0., 1., 1. / 3.);
	}
	vec4 c = sum / float(iterations);
	// Nothing behind the glass (alpha 0) stays nothing.
	if (c.a > 0.)
		c.rgb /= c.a;
	c *= color;
)glsl";

// Closes the main that the body opens. Red, green and blue are limited before they are multiplied
// by alpha, since a bright tint can push them above 1 and the result would then exceed its alpha.
const char *const frostedGlassEnd = R"glsl(	c.rgb = clamp(c.rgb, 0., 1.);
	c.rgb *= c.a;
	gl_FragColor = c;
}
)glsl";

// The point-and-line form, and the triangle form, which also takes the vertex colour.
const std::string frostedGlassPointLineSource =
    std::string(frostedGlassHead) + frostedGlassBody + frostedGlassEnd;
// The vertex colour is multiplied in between body and end, while c is still unpremultiplied and
// not yet clamped.
const std::string frostedGlassTriangleSource = std::string(frostedGlassHead) +
                                               "varying vec4 fragmentVertexColor;\n" +
                                               frostedGlassBody + "\tc *= fragmentVertexColor;\n" +
                                               frostedGlassEnd;

// A value whose magnitude is below 0.000001 becomes 0.000001 with the value's sign.
double nonZero(double value) {
  // Keeps divisors away from zero. Negative zero gives -0.000001, and NaN passes through
  // unchanged.
  return std::fabs(value) < 0.000001 ? std::copysign(0.000001, value) : value;
}

// Linear interpolation in premultiplied space, given back unpremultiplied.
KyrColor lerp(KyrColor a, KyrColor b, float t) {
  // Premultiplying keeps the hue of a transparent colour out of the mix. Opaque red to fully
  // transparent blue at t 0.5 mixes to (0.5, 0, 0, 0.5) and comes back as red with alpha 0.5,
  // without any blue.
  KyrColor pa = KyrColor_premultiply(a), pb = KyrColor_premultiply(b);
  KyrColor mixed{pb.r * t + pa.r * (1 - t), pb.g * t + pa.g * (1 - t), pb.b * t + pa.b * (1 - t),
                 pb.a * t + pa.a * (1 - t)};
  // Only the divisor is adjusted: between two fully transparent colours the channels become 0
  // instead of NaN, and the returned alpha stays 0.
  float alpha = float(nonZero(mixed.a));
  return KyrColor{mixed.r / alpha, mixed.g / alpha, mixed.b / alpha, mixed.a};
}

// value × 255 truncated, limited to 0 to 255 (NaN gives 0).
unsigned char byteOf(float value) {
  float scaled = std::trunc(value * 255.0f);
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(scaled > 0))
    return 0;
  // The limit is tested before the cast, because converting a float outside the range of unsigned
  // char is undefined.
  return scaled < 255 ? (unsigned char)scaled : 255;
}

// Builds the strip and sets it with the colour counts. An empty list gives a one-pixel
// transparent strip: the gradient shows nothing.
void setStrip(KyrShader shader, KyrList_KyrColor colors) {
  KyrShaderGradientStrip strip = KyrShader_makeGradientStrip(colors);
  // The number of colours, not of pixels: the shader eases over count - 1 intervals.
  uint64_t count = KyrListGetCount_KyrColor(colors);
  if (strip.width == 0) {
    strip.bytes.assign(4, 0);
    strip.bytesPerPixel = 4;
    strip.width = 1;
    count = 1;
  }
  // The image needs pixels that outlast the local strip, so they are copied to a heap block which
  // the image's callback frees.
  void *buffer = malloc(strip.bytes.size());
  memcpy(buffer, strip.bytes.data(), strip.bytes.size());
  KyrImage image =
      KyrImage_makeFromBuffer(buffer, strip.bytesPerPixel == 3 ? GL_BGR : GL_BGRA, strip.width, 1,
                              KyrImageColorDepth_8, [](void *pixels) { free(pixels); });
  // Without an image no callback will run, so the block is freed here.
  if (!image)
    free(buffer);
  KyrShader_setUniform_KyrImage(shader, "gradientStrip", image);
  KyrShader_setUniform_KyrReal(shader, "inputColorCount", double(count));
  // The strip's width in pixels, from which the shader works out half a pixel to stay between the
  // outer pixel centres. Three colours give an inputColorCount of 3 and a stripColorCount of 33.
  KyrShader_setUniform_KyrReal(shader, "stripColorCount", double(strip.width));
}

KyrShader makeTriangleShader(const char *name, const char *fragmentSource) {
  KyrShader shader = KyrShader_make(name);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, fragmentSource);
  return shader;
}

}  // namespace

// Walks the strip pixel by pixel, with `i` as the 1-based index of the left colour and `j` as the
// sixteenths travelled towards the next. The empty list must return first, as n - 1 would wrap
// around in unsigned arithmetic.
KyrShaderGradientStrip KyrShader_makeGradientStrip(KyrList_KyrColor colors) {
  KyrShaderGradientStrip strip;
  uint64_t n = KyrListGetCount_KyrColor(colors);
  if (n == 0)
    return strip;
  // Sixteen pixels per interval plus one for the last colour: 3 colours give 33 pixels, with the
  // colours themselves at pixels 0, 16 and 32.
  strip.width = (n - 1) * 16 + 1;
  strip.bytesPerPixel = KyrColor_areAllOpaque(colors) ? 3 : 4;
  strip.bytes.reserve(strip.width * uint64_t(strip.bytesPerPixel));
  uint64_t i = 1, j = 0;
  for (uint64_t k = 0; k < strip.width; ++k) {
    // An index past the end reads the last colour.
    KyrColor c = lerp(KyrListGetValue_KyrColor(colors, i), KyrListGetValue_KyrColor(colors, i + 1),
                      float(j) / 16);
    // lerp returns unpremultiplied colours, so alpha is multiplied in again. The order blue,
    // green, red must match the GL_BGR and GL_BGRA formats in setStrip.
    strip.bytes.push_back(byteOf(c.b * c.a));
    strip.bytes.push_back(byteOf(c.g * c.a));
    strip.bytes.push_back(byteOf(c.r * c.a));
    if (strip.bytesPerPixel == 4)
      strip.bytes.push_back(byteOf(c.a));
    if (++j == 16) {
      j = 0;
      ++i;
    }
  }
  return strip;
}

KyrShader KyrShader_makeLinearGradientShader(void) {
  return makeTriangleShader("Linear Gradient Shader", linearGradientSource.c_str());
}

void KyrShader_setLinearGradientShaderValues(KyrShader shader, KyrList_KyrColor colors,
                                             KyrPoint2d start, KyrPoint2d end, KyrReal aspect,
                                             KyrReal noiseAmount) {
  if (!shader)
    return;
  setStrip(shader, colors);
  // Maps scene units from -1 to 1 onto texture coordinates from 0 to 1, so 0 lands on 0.5.
  KyrShader_setUniform_KyrPoint2d(shader, "start",
                                  KyrPoint2d_make((start.x + 1) / 2, (start.y + 1) / 2));
  KyrShader_setUniform_KyrPoint2d(shader, "end", KyrPoint2d_make((end.x + 1) / 2, (end.y + 1) / 2));
  // The shader multiplies y by this, so it needs height over width, the reciprocal of the
  // parameter.
  KyrShader_setUniform_KyrReal(shader, "aspect", 1 / aspect);
  // An amount of 10 becomes 1. With 0.0 as the first argument, std::max also turns NaN into 0.
  KyrShader_setUniform_KyrReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
}

KyrShader KyrShader_makeRadialGradientShader(void) {
  return makeTriangleShader("Radial Gradient Shader", radialGradientSource.c_str());
}

void KyrShader_setRadialGradientShaderValues(KyrShader shader, KyrList_KyrColor colors,
                                             KyrPoint2d center, KyrReal radius, KyrReal width,
                                             KyrReal height, KyrReal noiseAmount) {
  if (!shader)
    return;
  setStrip(shader, colors);
  KyrShader_setUniform_KyrPoint2d(shader, "center",
                                  KyrPoint2d_make((center.x + 1) / 2, (center.y + 1) / 2));
  // Halved because two scene units span one texture unit: radius 1 around the middle reaches the
  // left and right edges at 0.5.
  KyrShader_setUniform_KyrReal(shader, "radius", radius > 0 ? radius / 2 : 0);
  // Distances are measured in shape widths: 200 × 100 gives a scale of (1, 0.5).
  KyrShader_setUniform_KyrPoint2d(shader, "scale",
                                  KyrPoint2d_make(1, float(height / double(float(width)))));
  KyrShader_setUniform_KyrReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
}

KyrShader KyrShader_makeFrostedGlassShader(void) {
  KyrShader shader = KyrShader_make("Frosted Glass Shader");
  KyrShader_setTransparent(shader, true);
  KyrShader_addSource(shader, KyrMesh_Points, frostedGlassFeederSource,
                      frostedGlassPointGeometrySource, frostedGlassPointLineSource.c_str());
  // Each point, like each line below, comes out of its geometry stage as two triangles, hence the
  // count of 2.
  KyrShader_setExpectedOutputPrimitiveCount(shader, KyrMesh_Points, 2);
  KyrShader_addSource(shader, KyrMesh_IndividualLines, frostedGlassFeederSource,
                      frostedGlassLineGeometrySource, frostedGlassPointLineSource.c_str());
  KyrShader_setExpectedOutputPrimitiveCount(shader, KyrMesh_IndividualLines, 2);
  // An empty vertex source: the stock program that passes vertex colours.
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr,
                      frostedGlassTriangleSource.c_str());
  return shader;
}

void KyrShader_setFrostedGlassShaderValues(KyrShader shader, KyrColor color, KyrReal brightness,
                                           KyrPoint2d noisePosition, KyrReal noiseTime,
                                           KyrReal noiseAmount, KyrReal noiseScale,
                                           KyrReal chromaticAberration, KyrInteger levels,
                                           KyrReal roughness, KyrReal spacing,
                                           KyrInteger iterations, float aspectRatio) {
  if (!shader)
    return;
  // Brightness leaves alpha alone. Products above 1 are allowed, as the shader clamps after
  // tinting.
  KyrShader_setUniform_KyrPoint4d(
      shader, "color",
      KyrPoint4d{float(color.r * brightness), float(color.g * brightness),
                 float(color.b * brightness), color.a});
  // The shader divides y by the aspect ratio, so multiplying here cancels that and the noise's
  // placement doesn't depend on the shape.
  KyrShader_setUniform_KyrPoint2d(
      shader, "noisePosition",
      KyrPoint2d_make((noisePosition.x + 1) / 2, aspectRatio * (noisePosition.y + 1) / 2));
  KyrShader_setUniform_KyrReal(shader, "noiseTime", noiseTime);
  // The shader adds the noise, times this amount, to coordinates that are fractions of the
  // viewport.
  KyrShader_setUniform_KyrReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
  // The shader multiplies coordinates by this, so a larger scale gives coarser grain: 2 becomes
  // 0.5. A scale of 0 becomes 1000000 instead of infinity.
  KyrShader_setUniform_KyrReal(shader, "noiseScale", 1 / nonZero(noiseScale));
  // The upper limit of 2 keeps the shader's factor for red, 1 - value / 3, above zero.
  KyrShader_setUniform_KyrReal(shader, "chromaticAberration",
                               std::clamp(chromaticAberration, 0.0, 2.0));
  KyrShader_setUniform_KyrInteger(shader, "levels", std::max<KyrInteger>(1, levels));
  KyrShader_setUniform_KyrReal(shader, "roughness", roughness);
  // Negative spacing becomes 0 first and then 0.000001, so the uniform is positive.
  KyrShader_setUniform_KyrReal(shader, "spacing", nonZero(std::max(0.0, spacing)));
  // The shader divides its sum by this, so at least one pass is needed.
  KyrShader_setUniform_KyrInteger(shader, "iterations", std::max<KyrInteger>(1, iterations));
}
