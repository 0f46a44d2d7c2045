#pragma once
// Blending a foreground image over a background image in one of the 27 blend modes.
//
// A blend shader is made once per mode and reused; each blend renders it over the two
// images. Per pixel, both colours are unpremultiplied, the mode's function combines them
// (clamped to 0 to 1), and the result is laid over the background with the foreground's
// alpha times the foreground opacity. With replace opacity the foreground's own colour shows
// where the background is transparent and the alphas combine as "over"; without it the
// background's alpha is kept, so the foreground shows only where the background is.
// Output colours are premultiplied.
//
// A blend shader belongs to one caller at a time (its uniforms carry over between blends).

#include "type/KyrBlendMode.h"
#include "type/KyrImage.h"
#include "type/KyrShader.h"

/// The fragment source of a mode; "normal" and values outside the modes take the default one.
const char *KyrImageBlend_getSource(KyrBlendMode blendMode);

/// A new blend shader for the mode (count 0), named by the mode's summary.
KyrShader KyrImageBlend_make(KyrBlendMode blendMode);

/// The foreground blended over the background: at the background's size (the foreground's
/// when there is no background) and the deeper of the two colour depths. A missing image
/// counts as transparent black. NULL when both are NULL or the render fails. Where an 8-bit
/// foreground is fully transparent the result is the background's pixels, copied: the shader
/// runs only over the foreground's visible part (found once per foreground image), so a
/// caption costs what it covers.
KyrImage KyrImageBlend_blend(KyrShader blendShader, KyrImage background, KyrImage foreground,
                             bool replaceOpacity, double foregroundOpacity);
