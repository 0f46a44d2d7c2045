// The shared picture's conversion: the GL's rows (bottom first) become the window's (top
// first), every row moved once, the middle one of an odd height left where it is, and every
// pixel's bytes kept (the GL's BGRA read is the window's BGRX).

#include "platform/window/KyrSharedImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A pixel that names its place: blue its column, green its row as the GL counts them.
std::vector<uint8_t> glRows(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(10 + x);
      p[1] = uint8_t(100 + y);
      p[2] = 200;
      p[3] = 255;
    }
  return pixels;
}

TEST(KyrSharedImage, GlRowsBecomeTheWindowsRowsTopFirstWithTheirBytesKept) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {3, 2}, {2, 3}, {5, 4}, {4, 5}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    std::vector<uint8_t> pixels = glRows(size.width, size.height);
    KyrSharedImage::convertFromGl(pixels.data(), size.width, size.height);
    for (int row = 0; row < size.height; ++row)
      for (int x = 0; x < size.width; ++x) {
        const uint8_t *p = &pixels[(size_t(row) * size.width + x) * 4];
        SCOPED_TRACE(testing::Message() << "row " << row << " from the top, column " << x);
        EXPECT_EQ(p[0], 10 + x) << "blue, the column";
        EXPECT_EQ(p[1], 100 + size.height - 1 - row) << "the GL's row from the bottom";
        EXPECT_EQ(p[2], 200) << "red";
        EXPECT_EQ(p[3], 255);
      }
  }
}

}  // namespace
