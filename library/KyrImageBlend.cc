// Blend shaders: one program per mode, differing only in blendColors.

#include "library/KyrImageBlend.h"

#include "library/KyrImageRenderer.h"
#include "platform/gl/KyrGlPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The part every mode shares: uniforms and the per-channel functions (b the background's
// channel, f the foreground's).
const char *const head = R"glsl(#version 120
#include "KyrGlslAlpha.glsl"
#include "KyrGlslHsl.glsl"

uniform sampler2D background;
uniform sampler2D foreground;
uniform float foregroundOpacity;
uniform bool replaceOpacity;

varying vec2 fragmentTextureCoordinate;

float BlendLinearDodgef(float b, float f) { return min(b + f, 1.); }
float BlendLinearBurnf(float b, float f) { return max(b + f - 1., 0.); }
float BlendDividef(float b, float f) { return f == 0. ? f : b / f; }
float BlendLightenf(float b, float f) { return max(f, b); }
float BlendDarkenf(float b, float f) { return min(f, b); }
float BlendLinearLightf(float b, float f) { return f < .5 ? BlendLinearBurnf(b, 2. * f) : BlendLinearDodgef(b, 2. * (f - .5)); }
float BlendScreenf(float b, float f) { return 1. - (1. - b) * (1. - f); }
float BlendOverlayf(float b, float f) { return b < .5 ? 2. * b * f : 1. - 2. * (1. - b) * (1. - f); }
float BlendSoftLightf(float b, float f) { return f < .5 ? 2. * b * f + b * b * (1. - 2. * f) : sqrt(b) * (2. * f - 1.) + 2. * b * (1. - f); }
float BlendHardLightf(float b, float f) { return BlendOverlayf(f, b); }
float BlendColorDodgef(float b, float f) { return f == 1. ? f : min(b / (1. - f), 1.); }
float BlendColorBurnf(float b, float f) { return f == 0. ? f : max(1. - (1. - b) / f, 0.); }
float BlendVividLightf(float b, float f) { return f < .5 ? BlendColorBurnf(b, 2. * f) : BlendColorDodgef(b, 2. * (f - .5)); }
float BlendPinLightf(float b, float f) { return f < .5 ? BlendDarkenf(b, 2. * f) : BlendLightenf(b, 2. * (f - .5)); }
float BlendHardMixf(float b, float f) { return BlendVividLightf(b, f) < .5 ? 0. : 1.; }

)glsl";

const char *const tail = R"glsl(
void main()
{
	vec4 bg = KyrGlsl_sample(background, fragmentTextureCoordinate);
	vec4 fg = KyrGlsl_sample(foreground, fragmentTextureCoordinate);
	if (bg.a > 0.)
		bg.rgb /= bg.a;
	if (fg.a > 0.)
		fg.rgb /= fg.a;
	fg.a *= foregroundOpacity;
	float ba = bg.a;
	float fa = fg.a;
	vec3 b = clamp(blendColors(bg, fg), 0., 1.);
	if (replaceOpacity)
	{
		b = mix(fg.rgb, b, ba);
		gl_FragColor = vec4(b * fa + bg.rgb * ba * (1. - fa), fa + ba * (1. - fa));
	}
	else
		gl_FragColor = vec4(b * fa * ba + bg.rgb * ba * (1. - fa), ba);
}
)glsl";

#define KYR_PER_CHANNEL(function) \
  "\treturn vec3(" function "(bg.r, fg.r), " function "(bg.g, fg.g), " function "(bg.b, fg.b));\n"

// blendColors of each mode, by the mode's value; the first is the default.
const char *const bodies[] = {
    /* normal */ "\treturn fg.rgb;\n",
    /* multiply */ "\treturn bg.rgb * fg.rgb;\n",
    /* darker-components */ "\treturn min(bg.rgb, fg.rgb);\n",
    /* darker-color */
    "\treturn KyrGlsl_rgbToHsl(bg.rgb).z < KyrGlsl_rgbToHsl(fg.rgb).z ? bg.rgb : fg.rgb;\n",
    /* linear-burn */ "\treturn bg.rgb + fg.rgb - 1.;\n",
    /* color-burn */ KYR_PER_CHANNEL("BlendColorBurnf"),
    /* screen */ KYR_PER_CHANNEL("BlendScreenf"),
    /* lighter-components */ "\treturn max(bg.rgb, fg.rgb);\n",
    /* lighter-color */
    "\treturn KyrGlsl_rgbToHsl(bg.rgb).z > KyrGlsl_rgbToHsl(fg.rgb).z ? bg.rgb : fg.rgb;\n",
    /* linear-dodge */ "\treturn bg.rgb + fg.rgb;\n",
    /* color-dodge */ "\treturn bg.rgb / (1. - fg.rgb * fg.a);\n",
    /* overlay */ KYR_PER_CHANNEL("BlendOverlayf"),
    /* soft-light */ KYR_PER_CHANNEL("BlendSoftLightf"),
    /* hard-light */ KYR_PER_CHANNEL("BlendHardLightf"),
    /* vivid-light */ KYR_PER_CHANNEL("BlendVividLightf"),
    /* linear-light */ KYR_PER_CHANNEL("BlendLinearLightf"),
    /* pin-light */ KYR_PER_CHANNEL("BlendPinLightf"),
    /* hard-mix */ KYR_PER_CHANNEL("BlendHardMixf"),
    /* difference */ "\treturn abs(bg.rgb - fg.rgb);\n",
    /* exclusion */ "\treturn bg.rgb + fg.rgb - 2. * bg.rgb * fg.rgb;\n",
    /* subtract */ "\treturn bg.rgb - fg.rgb;\n",
    /* divide */ KYR_PER_CHANNEL("BlendDividef"),
    /* hue */
    "\tvec3 hsl = KyrGlsl_rgbToHsl(bg.rgb);\n"
    "\thsl.x = KyrGlsl_rgbToHsl(fg.rgb).x;\n"
    "\treturn KyrGlsl_hslToRgb(hsl);\n",
    /* saturation */
    "\tvec3 hsl = KyrGlsl_rgbToHsl(bg.rgb);\n"
    "\thsl.y = KyrGlsl_rgbToHsl(fg.rgb).y;\n"
    "\treturn KyrGlsl_hslToRgb(hsl);\n",
    /* color */
    "\tvec3 hsl = KyrGlsl_rgbToHsl(fg.rgb);\n"
    "\thsl.z = KyrGlsl_rgbToHsl(bg.rgb).z;\n"
    "\treturn KyrGlsl_hslToRgb(hsl);\n",
    /* luminosity */
    "\tvec3 hsl = KyrGlsl_rgbToHsl(bg.rgb);\n"
    "\thsl.z = KyrGlsl_rgbToHsl(fg.rgb).z;\n"
    "\treturn KyrGlsl_hslToRgb(hsl);\n",
    /* power */ "\treturn pow(bg.rgb, max(fg.rgb, vec3(.000001)));\n",
};
constexpr size_t modeCount = sizeof bodies / sizeof bodies[0];
static_assert(modeCount == KyrBlendMode_Power + 1);

#undef KYR_PER_CHANNEL

const std::array<std::string, modeCount> &sources() {
  static const std::array<std::string, modeCount> all = [] {
    std::array<std::string, modeCount> made;
    for (size_t i = 0; i < modeCount; ++i)
      made[i] = std::string(head) + "vec3 blendColors(vec4 bg, vec4 fg)\n{\n" + bodies[i] + "}\n" +
                tail;
    return made;
  }();
  return all;
}

// Samples an image texel for texel while it lives, inside a GL block: when the image's texture
// has the output's size, every output pixel's centre falls on a texel's centre, where linear
// sampling gives that texel (up to rounding) and nearest sampling gives it exactly, at about
// half the cost on a software renderer. The texture's own filters are put back afterwards;
// the draw in between has taken them as they were when it was issued.
class TexelForTexel {
 public:
  TexelForTexel(KyrImage image, uint64_t outputWide, uint64_t outputHigh)
      : target(GLenum(image->glTextureTarget)), texture(image->glTextureName) {
    glBindTexture(target, texture);
    GLint wide = 0, high = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &wide);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &high);
    changed = uint64_t(wide) == outputWide && uint64_t(high) == outputHigh;
    if (changed) {
      glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &minFilter);
      glGetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &magFilter);
      glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(target, 0);
  }
  ~TexelForTexel() {
    if (!changed)
      return;
    glBindTexture(target, texture);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(target, 0);
  }
  TexelForTexel(const TexelForTexel &) = delete;
  TexelForTexel &operator=(const TexelForTexel &) = delete;

 private:
  GLenum target;
  GLuint texture;
  bool changed = false;
  GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
};

// The output pixels, along one axis of `outputSize`, whose sample of an image of `imageSize`
// can reach a visible texel of [first, first + count): a linear sample at texel position t
// reads the texels around t - 1/2, a nearest one the texel under t. Two pixels of margin
// keep rounding on the safe side. Gives [begin, end), clamped to the output.
std::pair<int64_t, int64_t> reachedPixels(int64_t first, int64_t count, uint64_t imageSize,
                                          uint64_t outputSize) {
  double scale = double(outputSize) / double(imageSize);
  auto begin = int64_t(std::floor((double(first) - 0.5) * scale - 0.5)) - 2;
  auto end = int64_t(std::ceil((double(first + count) + 0.5) * scale - 0.5)) + 2;
  return {std::clamp<int64_t>(begin, 0, int64_t(outputSize)),
          std::clamp<int64_t>(end, 0, int64_t(outputSize))};
}

// Whether the image's texture has the image's own size (an image may read a texture at
// another size, which then is scaled).
bool hasItsTexturesSize(KyrImage image) {
  GLenum target = GLenum(image->glTextureTarget);
  GLint textureWide = 0, textureHigh = 0;
  glBindTexture(target, image->glTextureName);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &textureWide);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &textureHigh);
  glBindTexture(target, 0);
  return uint64_t(textureWide) == image->pixelsWide && uint64_t(textureHigh) == image->pixelsHigh;
}

bool clampsToEdge(KyrImage image) {
  GLenum target = GLenum(image->glTextureTarget);
  GLint wrapS = 0, wrapT = 0;
  glBindTexture(target, image->glTextureName);
  glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(target, GL_TEXTURE_WRAP_T, &wrapT);
  glBindTexture(target, 0);
  return wrapS == GL_CLAMP_TO_EDGE && wrapT == GL_CLAMP_TO_EDGE;
}

// Where the foreground is fully transparent, every mode gives the background's pixel: its
// colour is weighed by the foreground's alpha of 0 and the background's own is premultiplied
// back as it was. So a foreground that shows only in part (a caption over a movie) needs the
// blend shader only where it shows, and a copy of the background elsewhere. Inside a GL
// block, with the blend's uniforms set; NULL when the case doesn't fit, and the whole blend
// is drawn instead.
KyrImage blendWhereVisible(KyrGlContextObj context, KyrShader blendShader, KyrImage background,
                           KyrImage foreground, KyrImageColorDepth depth,
                           double foregroundOpacity) {
  static const bool canCopy =
      epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
  if (!canCopy || !std::isfinite(foregroundOpacity) || depth != KyrImageColorDepth_8 ||
      background->glTextureTarget != GL_TEXTURE_2D)
    return nullptr;
  uint64_t wide = background->pixelsWide, high = background->pixelsHigh;
  GLenum baseFormat = KyrShader_isOpaque(blendShader) ? GL_BGR : GL_BGRA;
  GLenum internalFormat = KyrImageColorDepth_getGlInternalFormat(baseFormat, depth);
  if (background->glInternalFormat != internalFormat)
    return nullptr;  // not copied as it stands
  if (!hasItsTexturesSize(background))
    return nullptr;  // scaled, not copied
  // A foreground read at another size than its texture's has no pixels of its own to find
  // the visible part in; asked anyway, the read-back would fail (and say so) on every frame.
  KyrImageBounds visible;
  if (!hasItsTexturesSize(foreground) || !clampsToEdge(foreground) ||
      !KyrImage_getVisibleBounds(foreground, &visible))
    return nullptr;

  GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                        internalFormat, wide, high, baseFormat, nullptr);
  if (!texture)
    return nullptr;
  auto giveBack = [&] {
    KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat, wide,
                            high, texture);
    return nullptr;
  };
  while (glGetError() != GL_NO_ERROR) {
  }
  glCopyImageSubData(background->glTextureName, GL_TEXTURE_2D, 0, 0, 0, 0, texture,
                     GL_TEXTURE_2D, 0, 0, 0, 0, GLsizei(wide), GLsizei(high), 1);
  if (glGetError() != GL_NO_ERROR)
    return giveBack();
  if (visible.wide > 0 && visible.high > 0) {
    auto [left, right] =
        reachedPixels(visible.x, visible.wide, foreground->pixelsWide, wide);
    auto [bottom, top] =
        reachedPixels(visible.y, visible.high, foreground->pixelsHigh, high);
    if (right > left && top > bottom &&
        !KyrImageRenderer_drawRegion(blendShader, texture, wide, high, depth,
                                     KyrImageRendererRegion{left, bottom, right - left,
                                                            top - bottom}))
      return giveBack();
  }
  KyrImage image = KyrImage_make(texture, internalFormat, wide, high);
  if (image)
    image->scaleFactor = background->scaleFactor;
  return image;
}

}  // namespace

const char *KyrImageBlend_getSource(KyrBlendMode blendMode) {
  size_t mode = blendMode >= 0 && size_t(blendMode) < modeCount ? size_t(blendMode) : 0;
  return sources()[mode].c_str();
}

KyrShader KyrImageBlend_make(KyrBlendMode blendMode) {
  char *name = KyrBlendMode_getSummary(blendMode);
  KyrShader shader = KyrShader_make(name);
  free(name);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr,
                      KyrImageBlend_getSource(blendMode));
  return shader;
}

KyrImage KyrImageBlend_blend(KyrShader blendShader, KyrImage background, KyrImage foreground,
                             bool replaceOpacity, double foregroundOpacity) {
  if (!blendShader || (!background && !foreground))
    return nullptr;
  KyrImage sized = background ? background : foreground;
  KyrImageColorDepth depth =
      std::max(background ? KyrImage_getColorDepth(background) : KyrImageColorDepth_8,
               foreground ? KyrImage_getColorDepth(foreground) : KyrImageColorDepth_8);

  // A missing image is a transparent pixel, at the other's scale factor.
  KyrImage transparent = nullptr;
  if (!background || !foreground) {
    transparent = KyrImage_makeColorImage(KyrColor{0, 0, 0, 0}, 1, 1);
    if (!transparent)
      return nullptr;
    transparent->scaleFactor = sized->scaleFactor;
    KyrImage_retain(transparent);
  }
  KyrShader_setUniform_KyrImage(blendShader, "background", background ? background : transparent);
  KyrShader_setUniform_KyrImage(blendShader, "foreground", foreground ? foreground : transparent);
  KyrShader_setUniform_KyrBoolean(blendShader, "replaceOpacity", replaceOpacity);
  KyrShader_setUniform_KyrReal(blendShader, "foregroundOpacity", foregroundOpacity);
  KyrImage result = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    // Declared in this order, they put the filters back in the reverse one, which also holds
    // when both are the same texture.
    std::optional<TexelForTexel> exactBackground, exactForeground;
    if (background)
      exactBackground.emplace(background, sized->pixelsWide, sized->pixelsHigh);
    if (foreground)
      exactForeground.emplace(foreground, sized->pixelsWide, sized->pixelsHigh);
    if (background && foreground)
      result = blendWhereVisible(context, blendShader, background, foreground, depth,
                                 foregroundOpacity);
    if (!result)
      result = KyrImageRenderer_render(blendShader, sized->pixelsWide, sized->pixelsHigh, depth);
  });
  KyrImage_release(transparent);
  return result;
}
