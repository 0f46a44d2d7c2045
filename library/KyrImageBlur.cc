// Blurs and colour mapping, each a fragment shader rendered through the image renderer.

#include "library/KyrImageBlur.h"

#include "common/KyrLog.h"
#include "library/KyrImageRenderer.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrColor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// The blur passes. uv runs over the output; with an inset it is mapped into the source, which
// reads as transparent black outside.
const char *const blurFragmentSource = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"
#include "KyrGlslHsl.glsl"
#include "KyrGlslRandom.glsl"

uniform sampler2D texture;
uniform sampler2D mask;
uniform bool hasMask;
uniform sampler2D gaussianWeights;
uniform float gaussianWeightCount;
uniform float quality;
uniform float inset;
uniform float width;
uniform float height;
uniform vec2 direction;
uniform bool radial;
uniform int symmetry;
uniform bool zoom;
uniform vec2 center;
uniform float aspectRatio;

varying vec2 fragmentTextureCoordinate;

vec4 sampleSource(vec2 uv)
{
	if (inset > 0. && (uv.x < 0. || uv.y < 0. || uv.x > 1. || uv.y > 1.))
		return vec4(0.);
	return KyrGlsl_sample(texture, uv);
}

float weightAt(float k)
{
	return texture2D(gaussianWeights, vec2((k + .5) / gaussianWeightCount, .5)).r;
}

vec2 rotated(vec2 v, float angle)
{
	float c = cos(angle);
	float s = sin(angle);
	return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

// A sample at `offset` radians around the centre, in the image's aspect.
vec4 sampleAround(vec2 n, float angle, vec2 fuzz)
{
	vec2 r = rotated(n, angle);
	r.y *= aspectRatio;
	return sampleSource(r + center + fuzz);
}

void main()
{
	vec2 uv = fragmentTextureCoordinate;
	uv.x = (uv.x - inset / width) * width / (width - 2. * inset);
	uv.y = (uv.y - inset / height) * height / (height - 2. * inset);

	vec2 dir = direction;
	if (zoom)
		dir *= uv - center;
	float scale = 1.;
	if (hasMask)
	{
		scale = KyrGlsl_rgbToHsl(KyrGlsl_sample(mask, uv).rgb).z;
		dir *= scale;
	}

	float count = gaussianWeightCount;
	int iterations = int(ceil(count * quality));
	vec2 fuzz = vec2(0.);
	if (quality < .75)
	{
		fuzz = KyrGlsl_random2D2D(uv);
		if (symmetry == 0)
			fuzz *= .5;
		else if (symmetry == 1)
			fuzz *= -.5;
		else
			fuzz -= vec2(.5);
		fuzz *= dir * count * 2. / (1. + float(iterations));
	}

	float w = weightAt(0.);
	vec4 color = sampleSource(uv + fuzz) * w;
	float sum = w;
	vec2 n = uv - center;
	n.y /= aspectRatio;
	float spin = distance(uv, center) * direction.x * scale;
	for (int i = 1; i < iterations; ++i)
	{
		float k = floor(float(i) / quality);
		w = weightAt(k);
		if (symmetry != 1)
		{
			color += (radial ? sampleAround(n, k * spin, fuzz) : sampleSource(uv + dir * k + fuzz)) * w;
			sum += w;
		}
		if (symmetry != 0)
		{
			color += (radial ? sampleAround(n, -k * spin, fuzz) : sampleSource(uv - dir * k + fuzz)) * w;
			sum += w;
		}
	}
	gl_FragColor = color / sum;
}
)glsl";

// The disc blur: every pixel within the radius, weighted alike, with a soft rim one pixel
// wide.
const char *const discBlurFragmentSource = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"
#include "KyrGlslHsl.glsl"
#include "KyrGlslRandom.glsl"

uniform sampler2D texture;
uniform sampler2D mask;
uniform bool hasMask;
uniform float quality;
uniform float inset;
uniform float width;
uniform float height;
uniform float radius;

varying vec2 fragmentTextureCoordinate;

vec4 sampleSource(vec2 uv)
{
	if (inset > 0. && (uv.x < 0. || uv.y < 0. || uv.x > 1. || uv.y > 1.))
		return vec4(0.);
	return KyrGlsl_sample(texture, uv);
}

void main()
{
	vec2 uv = fragmentTextureCoordinate;
	float delta = fwidth(uv.x) * width / 2.;
	uv.x = (uv.x - inset / width) * width / (width - 2. * inset);
	uv.y = (uv.y - inset / height) * height / (height - 2. * inset);

	float maskedRadius = radius;
	if (hasMask)
		maskedRadius *= KyrGlsl_rgbToHsl(KyrGlsl_sample(mask, uv).rgb).z;

	vec2 fuzz = vec2(0.);
	if (quality < .75)
		fuzz = (KyrGlsl_random2D2D(uv) - vec2(.5)) * (.75 - quality) * maskedRadius / vec2(width, height) / .75;

	int pixelRadius = int(ceil(maskedRadius * quality));
	vec4 color = vec4(0.);
	float sum = 0.;
	for (int x = 0; x <= pixelRadius; ++x)
		for (int y = 0; y <= pixelRadius; ++y)
		{
			vec2 step = vec2(float(x), float(y)) / quality;
			float f = 1. - smoothstep(maskedRadius - delta, maskedRadius + delta, length(step));
			vec2 s = step / vec2(width, height);
			vec4 total = sampleSource(uv + s + fuzz);
			float samples = 1.;
			if (x > 0)
			{
				total += sampleSource(uv + vec2(-s.x, s.y) + fuzz);
				samples += 1.;
			}
			if (y > 0)
			{
				total += sampleSource(uv + vec2(s.x, -s.y) + fuzz);
				samples += 1.;
			}
			if (x > 0 && y > 0)
			{
				total += sampleSource(uv - s + fuzz);
				samples += 1.;
			}
			color += total * f;
			sum += f * samples;
		}
	gl_FragColor = color / sum;
}
)glsl";

// Colour mapping: the luma of the unpremultiplied colour picks a place on the gradient strip,
// between the centres of its first and last pixels.
const char *const mapColorsFragmentSource = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"

uniform sampler2D image;
uniform sampler2D gradientStrip;
uniform float gradientCount;
uniform float amount;

varying vec2 fragmentTextureCoordinate;

void main()
{
	vec4 orig = KyrGlsl_sample(image, fragmentTextureCoordinate);
	// A transparent pixel has no colour to map; it stays transparent.
	vec3 rgb = orig.a > 0. ? orig.rgb / orig.a : vec3(0.);
	float lum = dot(rgb, vec3(.299, .587, .114));
	float gradientWidth = (1. / gradientCount) / 2.;
	lum = lum * (1. - 2. * gradientWidth) + gradientWidth;
	vec4 color = KyrGlsl_sample(gradientStrip, vec2(clamp(lum, gradientWidth, 1. - gradientWidth), .5));
	gl_FragColor = mix(orig, color, amount) * orig.a;
}
)glsl";

// The shader comes back without a retain of its own, so each caller retains it before use and
// releases it when done.
KyrShader makeShader(const char *name, const char *fragmentSource) {
  KyrShader shader = KyrShader_make(name);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, fragmentSource);
  return shader;
}

// Registered in KyrImageBlur_make as the blur's clean-up. The two releases balance the two retains
// made there, and the struct itself came from calloc, so it goes back with free.
void freeBlur(void *pointer) {
  auto *blur = static_cast<KyrImageBlur>(pointer);
  KyrShader_release(blur->blurShader);
  KyrShader_release(blur->discBlurShader);
  free(blur);
}

// The size and the common uniforms of a blur (s = the image's scale factor): the weights for
// the shape at `pixelRadius`, the output grown by the reach of the weights when expanding.
struct Setup {
  // The output's size in pixels, with the inset already added on both sides.
  uint64_t width, height;
  // Pixels added on each side, and 0 when the bounds aren't expanded.
  double inset;
};

// Both shaders keep their uniforms from one blur to the next, so everything shared is set again
// here. Callers set their own uniforms after this call, and some of those deliberately replace a
// value set here.
Setup setUp(KyrShader shader, KyrImage image, KyrImage mask, KyrBlurShape shape,
            bool expandBounds, double pixelRadius, double quality) {
  std::vector<float> weights = KyrImageBlur_calculateWeights(shape, pixelRadius);
  Setup setup;
  // Weight 0 belongs to the pixel itself, so n weights reach n - 1 pixels to a side. A box of
  // radius 2.5 has 4 weights and an inset of 3, which makes a 100 pixel wide image 106 wide. The
  // test for empty keeps the unsigned size() - 1 from wrapping round.
  setup.inset = expandBounds && !weights.empty() ? double(weights.size() - 1) : 0;
  setup.width = image->pixelsWide + uint64_t(2 * setup.inset);
  setup.height = image->pixelsHigh + uint64_t(2 * setup.inset);

  KyrShader_setUniform_KyrReal(shader, "inset", setup.inset);
  KyrShader_setUniform_KyrReal(shader, "width", double(setup.width));
  KyrShader_setUniform_KyrReal(shader, "height", double(setup.height));
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  // Set even when NULL, so that a mask from an earlier blur doesn't stay behind; hasMask tells the
  // shader whether to read it.
  KyrShader_setUniform_KyrImage(shader, "mask", mask);
  KyrShader_setUniform_KyrBoolean(shader, "hasMask", mask != nullptr);
  KyrImage weightsImage = KyrImageBlur_makeWeightsImage(weights);
  KyrShader_setUniform_KyrImage(shader, "gaussianWeights", weightsImage);
  KyrShader_setUniform_KyrReal(shader, "gaussianWeightCount", double(weights.size()));
  // In the one-dimensional shader this is the share of the weights that is read: 21 weights at
  // quality 0.5 give ceil(10.5) = 11 iterations, which use weights 0, 2, 4 and so on up to 20. At
  // 0 only the centre sample is left.
  KyrShader_setUniform_KyrReal(shader, "quality", std::clamp(quality, 0.0, 1.0));
  // An expanded output has a border that reads as transparent black, so it needs an alpha channel
  // whatever the input has. It is set in both cases because the shader is reused.
  KyrShader_setTransparent(shader, expandBounds);
  return setup;
}

// The render, given the input's wrap mode.
KyrImage render(KyrShader shader, KyrImage image, const Setup &setup) {
  // The image gives only the colour depth and the wrap mode here; what is sampled is whatever the
  // shader's "texture" uniform holds.
  KyrImage result = KyrImageRenderer_render(shader, setup.width, setup.height,
                                            KyrImage_getColorDepth(image));
  if (result)
    KyrImage_setWrapMode(result, KyrImage_getWrapMode(image));
  return result;
}

}  // namespace

// Returned without a retain: the caller retains it, as KyrImage_blur does, and a later release
// frees it together with its shaders.
KyrImageBlur KyrImageBlur_make(void) {
  auto *blur = static_cast<KyrImageBlur>(calloc(1, sizeof(_KyrImageBlur)));
  KyrRegisterF(blur, freeBlur, __FILE__, __LINE__, __func__, "blur");
  blur->blurShader = makeShader("Blur Shader", blurFragmentSource);
  KyrShader_retain(blur->blurShader);
  blur->discBlurShader = makeShader("Disc Blur Shader", discBlurFragmentSource);
  KyrShader_retain(blur->discBlurShader);
  return blur;
}

// One side of a symmetric kernel, indexed by the distance in pixels from the centre. The weights
// needn't add up to 1, since the shader divides by the sum of those it used. The result is empty
// for a negative or NaN radius and for a shape that isn't handled below.
std::vector<float> KyrImageBlur_calculateWeights(KyrBlurShape shape, double radius) {
  std::vector<float> weights;
  // Written as a negation so that NaN is turned away too; radius < 0 would let it through.
  if (!(radius >= 0))
    return weights;
  // The cap bounds the Gaussian loop, the width of the weights image and, through the inset, the
  // growth of the output.
  const uint64_t maximum = KyrImageBlur_maximumWeightCount;
  switch (shape) {
    case KyrBlurShape_Gaussian: {
      // This is 1 / (sigma * sqrt(2)) with sigma = 0.6 * radius, the factor erf needs to give
      // areas under a normal curve. A radius of 0 makes it infinite, which still works out: the
      // weights are 1 and 0.
      double c = 1 / (radius * 0.6 * std::sqrt(2.0));
      double w;
      do {
        double i = double(weights.size());
        // The area under the curve across the whole pixel, from i - 0.5 to i + 0.5, rather than
        // its height at the centre, so narrow kernels stay accurate.
        w = 0.5 * (std::erf(c * (i + 0.5)) - std::erf(c * (i - 0.5)));
        // Added before the test, so there is at least one weight, and the first one at or below
        // the threshold is kept as the last. Radius 10 (sigma 6) starts near 0.066 and ends with
        // weight 20, 21 in all if the maximum allows.
        weights.push_back(float(w));
      } while (w > 1 / 2550.0 && weights.size() < maximum);
      break;
    }
    case KyrBlurShape_Linear: {
      // The weights fall in a straight line from 1 at the centre to 0 at distance x. Radius 5
      // gives x = 8 and the 8 weights 1, 0.875 and so on down to 0.125; the last index is below x,
      // so none is 0 or negative.
      double x = radius * 1.4 + 1;
      // The minimum is taken as doubles, before the conversion, because converting a double too
      // large for uint64_t is undefined.
      uint64_t count = uint64_t(std::min(std::ceil(x), double(maximum)));
      for (uint64_t i = 0; i < count; ++i)
        weights.push_back(float(1 - double(i) / x));
      break;
    }
    case KyrBlurShape_Box:
    // For a disc only the number of weights matters, as it sets the inset; the disc shader works
    // out its own coverage from the radius.
    case KyrBlurShape_Disc: {
      uint64_t count = uint64_t(std::min(std::ceil(radius + 1), double(maximum)));
      weights.assign(count, 1.0f);
      double fraction = radius - std::floor(radius);
      // The outermost pixel is only partly covered when the radius isn't whole: 2.5 gives 1, 1, 1,
      // 0.5, while 2 gives three full weights. When the maximum has cut the count short, the last
      // weight lies inside the box and stays 1.
      if (count && fraction > 0 && double(count) == std::ceil(radius + 1))
        weights.back() = float(fraction);
      break;
    }
  }
  return weights;
}

// One row of float texels, one per weight, which weightAt in the shader reads at the texel
// centres. Returns NULL for no weights.
KyrImage KyrImageBlur_makeWeightsImage(const std::vector<float> &weights) {
  if (weights.empty())
    return nullptr;
  size_t bytes = weights.size() * sizeof(float);
  // The image needs a buffer that outlives the caller's vector, so it gets its own copy, which the
  // callback frees.
  auto *buffer = static_cast<float *>(malloc(bytes));
  memcpy(buffer, weights.data(), bytes);
  KyrImage image = KyrImage_makeFromBuffer(buffer, GL_LUMINANCE, weights.size(), 1,
                                           KyrImageColorDepth_32,
                                           [](void *pixels) { free(pixels); });
  // No image took the buffer over, so it is still ours to free.
  if (!image)
    free(buffer);
  return image;
}

// May return the input itself instead of a new image: when there is no blur object, or when the
// radius is below 0.0001 or NaN.
KyrImage KyrImageBlur_blur(KyrImageBlur blur, KyrImage image, KyrImage mask, KyrBlurShape shape,
                           bool expandBounds, double radius, double quality) {
  if (!image || !blur || !(radius >= 0.0001))
    return image;
  // Shaders and weights count in pixels, so a radius of 5 at scale factor 2 becomes 10.
  double pixelRadius = image->scaleFactor * radius;

  // A disc can't be split into an across and a down pass, so one pass samples the whole area. The
  // cost grows with the square of the radius: 10 pixels at full quality take 21 x 21 = 441 samples
  // for each output pixel.
  if (shape == KyrBlurShape_Disc) {
    KyrShader shader = blur->discBlurShader;
    Setup setup = setUp(shader, image, mask, shape, expandBounds, pixelRadius, quality);
    KyrShader_setUniform_KyrReal(shader, "radius", pixelRadius);
    // Replaces the value from setUp, which may be 0: the disc shader divides its steps by the
    // quality even at the centre.
    KyrShader_setUniform_KyrReal(shader, "quality", std::clamp(quality, 0.01, 1.0));
    return render(shader, image, setup);
  }

  // Two one-dimensional passes: across into an intermediate of the output size, then down.
  KyrShader shader = blur->blurShader;
  Setup setup = setUp(shader, image, mask, shape, expandBounds, pixelRadius, quality);
  // The directional and radial blurs use this same shader and leave their settings in it, so each
  // mode is set explicitly.
  KyrShader_setUniform_KyrBoolean(shader, "radial", false);
  // 2 samples both sides of the pixel, 0 only the side along the direction and 1 only the side
  // against it.
  KyrShader_setUniform_KyrInteger(shader, "symmetry", 2);
  KyrShader_setUniform_KyrBoolean(shader, "zoom", false);
  // One pixel of the source. The shader maps its coordinates into the source before stepping, so
  // the divisor is the image's width and not the expanded output's.
  KyrShader_setUniform_KyrPoint2d(shader, "direction",
                                  KyrPoint2d_make(float(1.0 / double(image->pixelsWide)), 0));
  // This pass already has the full output size in both directions; the added rows above and below
  // stay empty until the second pass fills them.
  KyrImage across = render(shader, image, setup);
  if (!across)
    return nullptr;
  // Holds the intermediate through the second render; released right after it.
  KyrImage_retain(across);

  // The intermediate already contains the border. Keeping the inset would map the coordinates as
  // if it had to be added once more.
  KyrShader_setUniform_KyrReal(shader, "inset", 0);
  KyrShader_setUniform_KyrImage(shader, "texture", across);
  // The source is now the intermediate, so one pixel is a fraction of the expanded height.
  KyrShader_setUniform_KyrPoint2d(shader, "direction",
                                  KyrPoint2d_make(0, float(1.0 / double(setup.height))));
  Setup second = setup;
  second.inset = 0;
  // The original image is passed for its depth and wrap mode; the pixels come from the
  // intermediate set above.
  KyrImage result = render(shader, image, second);
  // The shader lets go of the intermediate with its next image.
  KyrImage_release(across);
  return result;
}

// A single pass along one line. Unlike KyrImageBlur_blur, it gives NULL when there is no blur
// object; a radius that is too small still returns the input.
KyrImage KyrImageBlur_blurDirectionally(KyrImageBlur blur, KyrImage image, KyrImage mask,
                                        KyrBlurShape shape, bool symmetric, bool expandBounds,
                                        double radius, double quality, double angle) {
  if (!image || !blur)
    return nullptr;
  if (!(radius >= 0.0001))
    return image;
  KyrShader shader = blur->blurShader;
  Setup setup =
      setUp(shader, image, mask, shape, expandBounds, image->scaleFactor * radius, quality);
  // The angle is given in degrees.
  double a = angle * std::numbers::pi / 180;
  KyrShader_setUniform_KyrBoolean(shader, "radial", false);
  // One-sided sampling looks against the direction, so the image smears towards the angle.
  KyrShader_setUniform_KyrInteger(shader, "symmetry", symmetric ? 2 : 1);
  KyrShader_setUniform_KyrBoolean(shader, "zoom", false);
  // Each axis is divided by its own size, so a step is one pixel long at any angle. At 45 degrees
  // on a 200 x 100 image it is about (0.0035, 0.0071), which is 0.71 pixels each way.
  KyrShader_setUniform_KyrPoint2d(shader, "direction",
                                  KyrPoint2d_make(float(std::cos(a) / double(image->pixelsWide)),
                                                  float(std::sin(a) / double(image->pixelsHigh))));
  return render(shader, image, setup);
}

// Dispersion 1 turns the samples around the centre; any other value spreads them along the line
// through the centre. Both grow with the distance from the centre, which itself stays sharp.
KyrImage KyrImageBlur_blurRadially(KyrImageBlur blur, KyrImage image, KyrImage mask,
                                   KyrBlurShape shape, int dispersion, int symmetry,
                                   bool expandBounds, KyrPoint2d center, double radius,
                                   double quality) {
  if (!image || !blur)
    return nullptr;
  if (!(radius >= 0.0001))
    return image;
  KyrShader shader = blur->blurShader;
  // Turning gets twice the radius, and so a longer row of weights; with expanded bounds the inset
  // grows along with it.
  double pixelRadius = image->scaleFactor * radius * (dispersion == 1 ? 2 : 1);
  Setup setup = setUp(shader, image, mask, shape, expandBounds, pixelRadius, quality);
  float step = float(1.0 / double(image->pixelsWide));
  KyrShader_setUniform_KyrBoolean(shader, "radial", dispersion == 1);
  // Without the clamp a negative value would fall into the shader's case for both sides; here it
  // becomes 0.
  KyrShader_setUniform_KyrInteger(shader, "symmetry", std::clamp(symmetry, 0, 2));
  KyrShader_setUniform_KyrBoolean(shader, "zoom", true);
  KyrShader_setUniform_KyrPoint2d(shader, "center",
                                  KyrShader_samplerCoordinatesFromKyrCoordinates(center, image));
  // With zoom on, the shader multiplies this by the offset from the centre. Both parts must be
  // equal for the samples to stay on the line through the centre. On a 200 pixel wide image, a
  // point half a width to the side moves 0.5 / 200, or half a pixel, per weight.
  KyrShader_setUniform_KyrPoint2d(shader, "direction", KyrPoint2d_make(step, step));
  return render(shader, image, setup);
}

// Makes and frees a whole blur object for each call; code that blurs repeatedly can keep one
// KyrImageBlur and reuse it.
KyrImage KyrImage_blur(KyrImage image, double radius) {
  KyrImageBlur blur = KyrImageBlur_make();
  KyrImageBlur_retain(blur);
  KyrImage result = KyrImageBlur_blur(blur, image, nullptr, KyrBlurShape_Gaussian, false, radius, 1);
  KyrImageBlur_release(blur);
  return result;
}

// Draws the colours into a strip one pixel high and lets the shader look each pixel's luma up in
// it. With no colours the input itself is returned; NULL means no image or a failure.
KyrImage KyrImage_mapColors(KyrImage image, KyrList_KyrColor colors, double amount) {
  if (!image)
    return nullptr;
  uint64_t count = KyrListGetCount_KyrColor(colors);
  if (!colors || count == 0)
    return image;

  // Four bytes per colour, in the order blue, green, red, alpha to match GL_BGRA below.
  auto *strip = static_cast<unsigned char *>(malloc(count * 4));
  for (uint64_t i = 0; i < count; ++i) {
    // List positions start at 1.
    KyrColor c = KyrListGetValue_KyrColor(colors, i + 1);
    unsigned char *pixel = strip + i * 4;
    // Premultiplied, as the shader's sampling expects, and cut off rather than rounded: red at
    // alpha 0.5 gives the bytes 0, 0, 127, 127. The components are expected to lie between 0 and
    // 1.
    pixel[0] = (unsigned char)(c.b * c.a * 255);
    pixel[1] = (unsigned char)(c.g * c.a * 255);
    pixel[2] = (unsigned char)(c.r * c.a * 255);
    pixel[3] = (unsigned char)(c.a * 255);
  }
  KyrImage stripImage = KyrImage_makeFromBuffer(strip, GL_BGRA, count, 1, KyrImageColorDepth_8,
                                                [](void *pixels) { free(pixels); });
  // The callback frees the strip only once an image owns it, so after a failure it is freed here.
  if (!stripImage) {
    free(strip);
    return nullptr;
  }

  KyrShader shader = makeShader("Map Image Colors Shader", mapColorsFragmentSource);
  KyrShader_retain(shader);
  KyrShader_setUniform_KyrImage(shader, "image", image);
  KyrShader_setUniform_KyrImage(shader, "gradientStrip", stripImage);
  // Lets the shader find the centres of the end pixels. With 3 colours black reads at 1/6, mid
  // grey at 1/2 and white at 5/6, exactly on the three colours; a single colour is read at 1/2 for
  // every luma.
  KyrShader_setUniform_KyrReal(shader, "gradientCount", double(count));
  KyrShader_setUniform_KyrReal(shader, "amount", amount);
  KyrImage result = KyrImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh,
                                            KyrImage_getColorDepth(image));
  // The shader was made for this one render, so this balances the retain above.
  KyrShader_release(shader);
  return result;
}

void KyrImageBlur_retain(KyrImageBlur blur) { KyrRetain(blur); }
void KyrImageBlur_release(KyrImageBlur blur) { KyrRelease(blur); }
