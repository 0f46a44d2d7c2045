#pragma once
// Small helpers for GL tests of images: images from known pixels, pixels read back, a holder
// that keeps one reference; the log capture comes with them.

#include "platform/runtime/KyrLog.h"
#include "type/KyrImage.h"
#include "tests/KyrTestLogCapture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kyrtest {

/// Keeps one reference on an image for its lifetime.
struct HeldImage {
  KyrImage image = nullptr;
  HeldImage() = default;
  explicit HeldImage(KyrImage i) : image(i) { KyrImage_retain(image); }
  HeldImage(const HeldImage &) = delete;
  HeldImage &operator=(const HeldImage &) = delete;
  ~HeldImage() { KyrImage_release(image); }
  KyrImage operator->() const { return image; }
  operator KyrImage() const { return image; }
};

/// An 8-bit image from BGRA bytes (bottom row first); the image takes over a copy.
inline KyrImage makeBgraImage(const std::vector<uint8_t> &bgra, uint64_t width, uint64_t height) {
  void *copy = malloc(bgra.size());
  memcpy(copy, bgra.data(), bgra.size());
  return KyrImage_makeFromBuffer(copy, GL_BGRA, width, height, KyrImageColorDepth_8, free);
}

/// A width × height image of one BGRA colour.
inline KyrImage makeSolidImage(uint8_t b, uint8_t g, uint8_t r, uint8_t a, uint64_t width, uint64_t height) {
  std::vector<uint8_t> pixels(width * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
    pixels[i + 3] = a;
  }
  return makeBgraImage(pixels, width, height);
}

/// The BGRA bytes of a 4 × 2 image whose pixels all differ: blue = x × 60, green = y × 200,
/// red 9, alpha 255.
inline std::vector<uint8_t> gradientPixels() {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      pixels.insert(pixels.end(), {uint8_t(x * 60), uint8_t(y * 200), 9, 255});
  return pixels;
}

/// The image's pixels as BGRA bytes (empty when they can't be read).
inline std::vector<uint8_t> readBgra(KyrImage image) {
  const unsigned char *pixels = KyrImage_getBuffer(image, GL_BGRA);
  if (!pixels)
    return {};
  return std::vector<uint8_t>(pixels, pixels + image->pixelsWide * image->pixelsHigh * 4);
}

/// The BGRA bytes of one pixel (x from the left, y from the bottom).
inline std::vector<int> pixelAt(KyrImage image, uint64_t x, uint64_t y) {
  const unsigned char *pixels = KyrImage_getBuffer(image, GL_BGRA);
  if (!pixels)
    return {};
  const unsigned char *p = pixels + (y * image->pixelsWide + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace kyrtest
