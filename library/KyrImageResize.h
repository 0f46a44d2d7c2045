#pragma once
// KyrImageResize: renders a GPU image into a new image of a requested size by one of four
// sizing modes (stretch, fit, fill, proportional), with a shader that scales and shifts the
// texture coordinates. A resizer is a counted heap value that serves one thread at a time.

#include "type/KyrImage.h"

#include <cstdint>

enum KyrSizingMode : int32_t {
  KyrSizingMode_Stretch = 0,       ///< the requested size; the whole image stretched over it
  KyrSizingMode_Fit = 1,           ///< the whole image inside, aspect kept, transparent bars
  KyrSizingMode_Fill = 2,          ///< covered by the image, aspect kept, overflow cut off
  KyrSizingMode_Proportional = 3,  ///< at most the requested size and the image's own
};

typedef struct KyrImageResizeInternal *KyrImageResize;

/// A new resizer (count 0).
KyrImageResize KyrImageResize_make(void);
/// A new image (count 0) of the size the mode gives, or NULL (no image, an unknown texture
/// target, a failed render). An unknown mode stretches.
KyrImage KyrImageResize_resize(KyrImage image, KyrImageResize resizer, KyrSizingMode sizingMode,
                               int64_t width, int64_t height);
/// The heap's destroy function.
void KyrImageResize_free(void *resizer);

/// The output size, scale and offset of a mode for an image of W × H asked for w × h.
void KyrImageResize_compute(KyrSizingMode sizingMode, float W, float H, float w, float h,
                            int64_t *outWidth, int64_t *outHeight, float scale[2], float offset[2]);
