#pragma once
// Float images for GL tests that compare colours with tolerances: images made from RGBA
// floats (uploaded as 32-bit floats or as half floats), pixels read back as RGBA floats
// straight from the texture, and counting of the GL compiles and links that happen.

#include "platform/gl/KyrGlContext.h"
#include "tests/type/KyrImageTestSupport.h"
#include "type/KyrImage.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kyrtest {

using Rgba = std::array<float, 4>;

/// A width × height image of the pixels (RGBA, bottom row first, row by row) at 16 or 32 bits
/// per channel. At 16 bits the values are rounded to half floats on the way.
inline KyrImage makeFloatImage(const std::vector<Rgba> &pixels, uint64_t width, uint64_t height,
                               KyrImageColorDepth depth = KyrImageColorDepth_32) {
  if (depth == KyrImageColorDepth_16) {
    auto *halves = static_cast<_Float16 *>(malloc(pixels.size() * 4 * sizeof(_Float16)));
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        halves[i * 4 + c] = _Float16(pixels[i][c]);
    return KyrImage_makeFromBuffer(halves, GL_RGBA, width, height, depth, free);
  }
  auto *floats = static_cast<float *>(malloc(pixels.size() * sizeof(Rgba)));
  memcpy(floats, pixels.data(), pixels.size() * sizeof(Rgba));
  return KyrImage_makeFromBuffer(floats, GL_RGBA, width, height, KyrImageColorDepth_32, free);
}

/// A width × height image of one colour.
inline KyrImage makeSolidFloatImage(Rgba color, uint64_t width, uint64_t height) {
  return makeFloatImage(std::vector<Rgba>(width * height, color), width, height);
}

/// The image's pixels as RGBA floats, bottom row first (empty for NULL). A texture without
/// alpha reads alpha 1.
inline std::vector<Rgba> readFloats(KyrImage image) {
  if (!image)
    return {};
  std::vector<Rgba> pixels(image->pixelsWide * image->pixelsHigh);
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLenum target = GLenum(image->glTextureTarget);
    glBindTexture(target, image->glTextureName);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(target, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(target, 0);
  });
  return pixels;
}

/// Counts the GL stage compiles and program links made while alive (through libepoxy's
/// dispatch pointers). Make one only after GL has compiled something, so that the pointers
/// are resolved.
class GlCompileCounter {
 public:
  GlCompileCounter() {
    compiles() = 0;
    links() = 0;
    originalCompile() = epoxy_glCompileShader;
    originalLink() = epoxy_glLinkProgram;
    epoxy_glCompileShader = [](GLuint shader) {
      ++compiles();
      originalCompile()(shader);
    };
    epoxy_glLinkProgram = [](GLuint program) {
      ++links();
      originalLink()(program);
    };
  }
  ~GlCompileCounter() {
    epoxy_glCompileShader = originalCompile();
    epoxy_glLinkProgram = originalLink();
  }
  GlCompileCounter(const GlCompileCounter &) = delete;
  GlCompileCounter &operator=(const GlCompileCounter &) = delete;

  int getCompiles() const { return compiles(); }
  int getLinks() const { return links(); }

 private:
  static int &compiles() {
    static int count = 0;
    return count;
  }
  static int &links() {
    static int count = 0;
    return count;
  }
  static PFNGLCOMPILESHADERPROC &originalCompile() {
    static PFNGLCOMPILESHADERPROC function = nullptr;
    return function;
  }
  static PFNGLLINKPROGRAMPROC &originalLink() {
    static PFNGLLINKPROGRAMPROC function = nullptr;
    return function;
  }
};

}  // namespace kyrtest
