#pragma once
// Three shaders that are made empty and given their values by a separate function, because
// their uniforms derive from the caller's parameters:
//
// - the linear and the radial gradient, which look their colours up in a one-row strip image
//   (16 pixels between neighbouring colours, interpolated in premultiplied space) with eased
//   steps between the colours and a little dithering noise;
// - frosted glass, which blurs and tints what is already drawn behind it by sampling a copy of
//   the framebuffer at offsets from fractal noise, red, green and blue a little apart.

#include "type/KyrColor.h"
#include "type/KyrImage.h"
#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrShader.h"

#include <vector>

/// The gradient strip's pixels for the colours (premultiplied blue, green, red and, unless
/// every colour is opaque, alpha; bytesPerPixel tells which) and its width in pixels.
struct KyrShaderGradientStrip {
  std::vector<unsigned char> bytes;
  int bytesPerPixel = 3;
  uint64_t width = 0;
};
KyrShaderGradientStrip KyrShader_makeGradientStrip(KyrList_KyrColor colors);

/// "Linear Gradient Shader": a triangle program only; no uniforms until the values are set.
KyrShader KyrShader_makeLinearGradientShader(void);
/// The gradient runs from `start` to `end` (scene units of a square; `aspect` is the shape's
/// width over height), with noise amount 0 to 10 (negative is 0).
void KyrShader_setLinearGradientShaderValues(KyrShader shader, KyrList_KyrColor colors,
                                             KyrPoint2d start, KyrPoint2d end, KyrReal aspect,
                                             KyrReal noiseAmount);

/// "Radial Gradient Shader": a triangle program only; no uniforms until the values are set.
KyrShader KyrShader_makeRadialGradientShader(void);
/// The gradient runs out from `center` (scene units) to `radius` (a negative radius is 0), on
/// a shape of width × height.
void KyrShader_setRadialGradientShaderValues(KyrShader shader, KyrList_KyrColor colors,
                                             KyrPoint2d center, KyrReal radius, KyrReal width,
                                             KyrReal height, KyrReal noiseAmount);

/// "Frosted Glass Shader": transparent, with point, line and triangle programs.
KyrShader KyrShader_makeFrostedGlassShader(void);
/// Tint colour (its red, green and blue scaled by `brightness`), noise placement and motion,
/// the blur's reach (`noiseAmount`, 0 to 10), grain (`noiseScale`), colour fringes
/// (`chromaticAberration`, 0 to 2), fractal `levels`, `roughness` and `spacing`, and how many
/// offset samples are averaged (`iterations`). `aspectRatio` places the noise on the shape.
void KyrShader_setFrostedGlassShaderValues(KyrShader shader, KyrColor color, KyrReal brightness,
                                           KyrPoint2d noisePosition, KyrReal noiseTime,
                                           KyrReal noiseAmount, KyrReal noiseScale,
                                           KyrReal chromaticAberration, KyrInteger levels,
                                           KyrReal roughness, KyrReal spacing,
                                           KyrInteger iterations, float aspectRatio);
