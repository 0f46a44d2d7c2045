// Image resize: one shader per texture target, uniforms set per call.

#include "library/KyrImageResize.h"

#include "common/KyrLog.h"
#include "library/KyrImageRenderer.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrShader.h"

#include <cstdlib>

// Resizes an image on the GPU by drawing it through a shader into a new image.
// KyrImageResize_compute turns the sizing mode into an output size plus a scale and an offset for
// the texture coordinates; KyrImageResize_resize picks the shader for the image's texture target,
// hands it those values as uniforms and renders at the image's own colour depth. Both shaders live
// as long as the resizer, and uniforms set in one call stay until the next one replaces them.
struct KyrImageResizeInternal {
  KyrShader shader2d;
  KyrShader shaderRect;
};

namespace {

// The output coordinate is shifted first, then scaled. A result outside 0 to 1 lies off the image
// and becomes transparent, which is how the bands of Fit arise.
const char *const source2d =
    "#version 120\n\n#include \"KyrGlslAlpha.glsl\"\n" "varying vec2 fragmentTextureCoordinate; uniform "
    "sampler2D texture; uniform vec2 scale; uniform vec2 offset; bool outOfBounds(vec2 coord) { "
    "return coord.x < 0 || coord.x > 1 || coord.y < 0 || coord.y > 1; } void main(void) { vec2 uv "
    "= (fragmentTextureCoordinate - offset) * scale; gl_FragColor = outOfBounds(uv) ? "
    "vec4(0.,0.,0.,0.) : KyrGlsl_sample(texture, uv); }";
// A rectangle texture is addressed in pixels, so the bounds are tested on the 0 to 1 coordinate
// and the multiplication by textureSize comes last.
const char *const sourceRect =
    "#version 120\n\n#include \"KyrGlslAlpha.glsl\"\n" "varying vec2 fragmentTextureCoordinate; uniform "
    "sampler2DRect texture; uniform vec2 scale; uniform vec2 offset; uniform vec2 textureSize; bool "
    "outOfBounds(vec2 coord) { return coord.x < 0 || coord.x > 1 || coord.y < 0 || coord.y > 1; } "
    "void main(void) { vec2 uv = (fragmentTextureCoordinate - offset) * scale; gl_FragColor = "
    "outOfBounds(uv) ? vec4(0.,0.,0.,0.) : KyrGlsl_sampleRect(texture, uv * textureSize); }";

KyrShader makeShader(const char *name, const char *fragment) {
  KyrShader shader = KyrShader_make(name);
  // This reference is the resizer's own; KyrImageResize_free gives it back.
  KyrShader_retain(shader);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, fragment);
  return shader;
}

}  // namespace

KyrImageResize KyrImageResize_make(void) {
  auto resizer = static_cast<KyrImageResizeInternal *>(calloc(1, sizeof(KyrImageResizeInternal)));
  KyrRegisterF(resizer, KyrImageResize_free, __FILE__, __LINE__, __func__, "resizer");
  resizer->shader2d = makeShader("Resize Image Shader", source2d);
  resizer->shaderRect = makeShader("Resize Image Shader (Rect)", sourceRect);
  return resizer;
}

void KyrImageResize_free(void *pointer) {
  auto resizer = static_cast<KyrImageResizeInternal *>(pointer);
  KyrShader_release(resizer->shader2d);
  KyrShader_release(resizer->shaderRect);
  free(resizer);
}

void KyrImageResize_compute(KyrSizingMode mode, float W, float H, float w, float h,
                            int64_t *outWidth, int64_t *outHeight, float scale[2], float offset[2]) {
  float sx = w / W, sy = h / H;
  scale[0] = scale[1] = 1;
  offset[0] = offset[1] = 0;
  *outWidth = static_cast<int64_t>(w);
  *outHeight = static_cast<int64_t>(h);
  switch (mode) {
    case KyrSizingMode_Proportional: {
      // Shrinks to the requested width, then to the height if the result is still too tall, and
      // never enlarges. 400 × 300 asked for 200 × 100 becomes 200 × 150, then 133 × 100. The lower
      // limit of one pixel keeps 1000 × 1 asked for 100 × 100 from ending with height 0.
      float width = W, height = H;
      if (W > w) {
        width = w;
        height = static_cast<float>(static_cast<int64_t>(H * sx));
      }
      if (height > h) {
        width = static_cast<float>(static_cast<int64_t>(width * h / height));
        height = h;
      }
      *outWidth = std::max<int64_t>(static_cast<int64_t>(width), 1);
      *outHeight = std::max<int64_t>(static_cast<int64_t>(height), 1);
      break;
    }
    case KyrSizingMode_Fit:
    case KyrSizingMode_Fill: {
      // Fit scales by the smaller factor and leaves bands, Fill by the larger and crops: the
      // axis of the other factor is scaled about the centre.
      bool byWidth = mode == KyrSizingMode_Fit ? sy > sx && h > sx * H : sx > sy;
      if (byWidth) {
        // Fitting 200 × 100 into 100 × 100 gives sx 0.5 and sy 1, so scale 2 and offset 0.25: the
        // image fills the rows from 0.25 to 0.75 of the output.
        scale[1] = h / (sx * H);
        offset[1] = (h - sx * H) * 0.5f / h;
      } else {
        // Filling 100 × 100 from 200 × 100 gives scale 0.5 and offset -0.5: the output shows the
        // image's columns from 0.25 to 0.75.
        scale[0] = w / (sy * W);
        offset[0] = (w - sy * W) * 0.5f / w;
      }
      break;
    }
    default:
      break;
  }
}

KyrImage KyrImageResize_resize(KyrImage image, KyrImageResize resizer, KyrSizingMode mode,
                               int64_t width, int64_t height) {
  if (!image || !resizer)
    return nullptr;
  float W = static_cast<float>(image->pixelsWide), H = static_cast<float>(image->pixelsHigh);
  int64_t outWidth, outHeight;
  float scale[2], offset[2];
  KyrImageResize_compute(mode, W, H, static_cast<float>(width), static_cast<float>(height),
                         &outWidth, &outHeight, scale, offset);
  KyrShader shader;
  if (image->glTextureTarget == GL_TEXTURE_2D) {
    shader = resizer->shader2d;
  } else if (image->glTextureTarget == GL_TEXTURE_RECTANGLE) {
    shader = resizer->shaderRect;
    KyrShader_setUniform_KyrPoint2d(shader, "textureSize", KyrPoint2d{W, H});
  } else {
    char *name = KyrGl_stringForConstant(image->glTextureTarget);
    KYR_LOG("Error: Unknown texture target %s.", name);
    free(name);
    return nullptr;
  }
  if (outWidth <= 0 || outHeight <= 0)
    return nullptr;
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrPoint2d(shader, "scale", KyrPoint2d{scale[0], scale[1]});
  KyrShader_setUniform_KyrPoint2d(shader, "offset", KyrPoint2d{offset[0], offset[1]});
  // Set on each call because the shader is reused: a Fit before this one would otherwise leave its
  // setting behind.
  KyrShader_setTransparent(shader, mode == KyrSizingMode_Fit);
  KyrImage result = KyrImageRenderer_render(shader, static_cast<uint64_t>(outWidth),
                                            static_cast<uint64_t>(outHeight),
                                            KyrImage_getColorDepth(image));
  // The shader keeps no image between calls.
  KyrShader_setUniform_KyrImage(shader, "texture", nullptr);
  return result;
}
