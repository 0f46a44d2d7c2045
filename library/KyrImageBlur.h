#pragma once
// Blurring images (gaussian, linear, box and disc shapes; along one direction; around a
// centre) and mapping an image's brightness onto a colour gradient. Every operation renders
// a fragment shader over the image through the image renderer.
//
// The gaussian, linear and box blurs are separable: two one-dimensional passes that read
// their weights from a one-row image, so their cost grows with the radius, not its square.
// Radii are in points: an image of scale factor s blurs over s × radius pixels.
//
// A blur object's shaders carry uniforms between calls, so one object serves one caller at a
// time.

#include "type/KyrImage.h"
#include "type/KyrPoint2d.h"
#include "type/KyrShader.h"

#include <cstdint>
#include <vector>

/// The weight curve of a blur.
enum KyrBlurShape : int32_t {
  KyrBlurShape_Gaussian = 0,
  KyrBlurShape_Linear = 1,
  KyrBlurShape_Box = 2,
  KyrBlurShape_Disc = 3,
};

/// The two shaders of the blurs, made once and reused. A heap object.
struct _KyrImageBlur {
  KyrShader blurShader;      ///< "Blur Shader": the one-dimensional and radial passes
  KyrShader discBlurShader;  ///< "Disc Blur Shader"
};
typedef struct _KyrImageBlur *KyrImageBlur;

/// At most this many weights are used, whatever the radius.
constexpr uint64_t KyrImageBlur_maximumWeightCount = 16384;

/// A new blur object (count 0).
KyrImageBlur KyrImageBlur_make(void);

/// The weights of a shape at a radius in pixels, from the centre outwards (not normalised).
/// Gaussian: the share of a normal distribution (standard deviation 0.6 × radius) that
/// falls on each pixel, until it drops to 1/2550. Linear: 1 - i / (1.4 r + 1). Box and disc:
/// 1 up to the radius, the last one its fractional part.
std::vector<float> KyrImageBlur_calculateWeights(KyrBlurShape shape, double radius);
/// The weights as a one-row GL_LUMINANCE image, 32 bits per channel; NULL for none.
KyrImage KyrImageBlur_makeWeightsImage(const std::vector<float> &weights);

/// The image blurred by `radius` points: the input itself when it is NULL or the radius is
/// below 0.0001. The mask's lightness scales the radius per pixel. With `expandBounds` the
/// output grows by the blur's reach on every side. Quality (0 to 1) below 1 samples fewer
/// weights, and below 0.75 hides the gaps with noise.
KyrImage KyrImageBlur_blur(KyrImageBlur blur, KyrImage image, KyrImage mask, KyrBlurShape shape,
                           bool expandBounds, double radius, double quality);
/// A motion blur along `angle` degrees, to both sides when `symmetric`; NULL for a NULL image,
/// the input for a radius below 0.0001.
KyrImage KyrImageBlur_blurDirectionally(KyrImageBlur blur, KyrImage image, KyrImage mask,
                                        KyrBlurShape shape, bool symmetric, bool expandBounds,
                                        double radius, double quality, double angle);
/// A zoom blur (dispersion 0) or spin blur (dispersion 1) around `center` (scene units);
/// symmetry 0 blurs one way, 1 the other, 2 both. NULL for a NULL image, the input for a
/// radius below 0.0001.
KyrImage KyrImageBlur_blurRadially(KyrImageBlur blur, KyrImage image, KyrImage mask,
                                   KyrBlurShape shape, int dispersion, int symmetry,
                                   bool expandBounds, KyrPoint2d center, double radius,
                                   double quality);
/// A gaussian blur without mask, expansion or quality loss, with a blur object of its own.
KyrImage KyrImage_blur(KyrImage image, double radius);

/// The image recoloured through the gradient of the colours (by its luma, Rec. 601), mixed
/// with the original by `amount`. NULL for a NULL image; the input itself for a NULL or empty
/// list (there is no gradient to map onto).
KyrImage KyrImage_mapColors(KyrImage image, KyrList_KyrColor colors, double amount);

void KyrImageBlur_retain(KyrImageBlur blur);
void KyrImageBlur_release(KyrImageBlur blur);
