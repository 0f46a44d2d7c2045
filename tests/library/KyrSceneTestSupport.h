#pragma once
// Helpers for GL tests of scenes and layers: a held renderer, a frame rendered and read back,
// and a pixel comparison.

#include "library/KyrSceneRenderer.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"
#include "type/KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kyrtest {

/// A renderer held for a test.
struct Renderer {
  KyrSceneRenderer r;
  explicit Renderer(float backingScaleFactor = 1) : r(KyrSceneRenderer_make(backingScaleFactor)) {
    KyrSceneRenderer_retain(r);
  }
  Renderer(const Renderer &) = delete;
  ~Renderer() { KyrSceneRenderer_release(r); }
  operator KyrSceneRenderer() const { return r; }
  KyrSceneRenderer operator->() const { return r; }
};

/// A rendered frame, read back as RGBA bytes (depth images are only held).
struct Frame {
  KyrImage image = nullptr;
  uint64_t width = 0, height = 0;
  const unsigned char *rgba = nullptr;
  Frame() = default;
  explicit Frame(KyrImage i) : image(i) {
    KyrImage_retain(image);
    if (image && image->glInternalFormat != GL_DEPTH_COMPONENT) {
      width = image->pixelsWide;
      height = image->pixelsHigh;
      rgba = KyrImage_getBuffer(image, GL_RGBA);
    }
  }
  Frame(const Frame &) = delete;
  ~Frame() { KyrImage_release(image); }
  /// x from the left, y from the bottom.
  std::vector<int> at(uint64_t x, uint64_t y) const {
    const unsigned char *p = rgba + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  int alpha(uint64_t x, uint64_t y) const { return rgba[(y * width + x) * 4 + 3]; }
  /// The box of pixels whose alpha passes the threshold: least and greatest x and y (from the
  /// bottom); false when there are none.
  bool inkBox(int *minX, int *minY, int *maxX, int *maxY, int threshold = 128) const {
    *minX = *minY = 1 << 30;
    *maxX = *maxY = -1;
    for (uint64_t y = 0; y < height; ++y)
      for (uint64_t x = 0; x < width; ++x)
        if (alpha(x, y) > threshold) {
          *minX = std::min(*minX, int(x));
          *maxX = std::max(*maxX, int(x));
          *minY = std::min(*minY, int(y));
          *maxY = std::max(*maxY, int(y));
        }
    return *maxX >= 0;
  }
};

/// Queues the root (when given), sets the size and renders into a new image.
inline KyrImage render(KyrSceneRenderer r, KyrSceneObject root, uint32_t width, uint32_t height,
                       int multisampling = 0, KyrImage *depth = nullptr, bool invertDepth = false) {
  if (root)
    KyrSceneRenderer_setRootSceneObject(r, root);
  KyrSceneRenderer_regenerateProjectionMatrix(r, width, height);
  KyrImage image = nullptr;
  KyrSceneRenderer_renderToImage(r, &image, KyrImageColorDepth_8, multisampling, depth, invertDepth);
  return image;
}

inline void expectColor(const Frame &f, uint64_t x, uint64_t y, std::vector<int> expected,
                        int tolerance = 2) {
  std::vector<int> got = f.at(x, y);
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], expected[c], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
}

}  // namespace kyrtest
