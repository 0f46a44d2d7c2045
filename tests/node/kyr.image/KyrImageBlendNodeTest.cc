// Blend Images: the shader follows the mode, images blend at the background's size, and two
// missing images blend to none.

#include "node/kyr.image/kyr.image.blend.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrShader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Reads the instance data as a pointer to a shader, which holds only while the node keeps its
// shader at the very start of that data.
KyrShader shaderOf(void *instance) {
  return *static_cast<KyrShader *>(instance);
}

// The image comes back retained, so the caller owes it one release.
KyrImage solid(KyrColor colour, uint64_t width, uint64_t height) {
  KyrImage image = KyrImage_makeColorImage(colour, width, height);
  KyrRetain(image);
  return image;
}

TEST(KyrImageBlendNode, MakesItsShaderForTheFirstModeAndAgainOnlyWhenTheModeChanges) {
  void *instance = kyr_image_blend__nodeInstanceInit();
  KyrRetain(instance);
  EXPECT_EQ(shaderOf(instance), nullptr);
  // The two sizes differ, so the 64x36 checked below can only have come from the background.
  KyrImage background = solid(KyrColor{0, 0, 1, 1}, 64, 36);
  KyrImage foreground = solid(KyrColor{1, 0, 0, 1}, 32, 32);
  KyrImage blended = nullptr;
  kyr_image_blend__nodeInstanceEvent(&instance, background, foreground, KyrBlendMode_Normal, 1,
                                     true, &blended);
  KyrShader first = shaderOf(instance);
  ASSERT_NE(first, nullptr);
  KyrRetain(first);  // so that a new shader can't be made at the same address
  ASSERT_NE(blended, nullptr);
  KyrRetain(blended);
  EXPECT_EQ(blended->pixelsWide, 64u);
  EXPECT_EQ(blended->pixelsHigh, 36u);
  // An opaque foreground over the whole background: red.
  const unsigned char *pixels = KyrImage_getBuffer(blended, GL_BGRA);
  ASSERT_NE(pixels, nullptr);
  // The byte at (18 * 64 + 32) * 4 + 2 = 4738 is the red of the pixel in column 32 of row 18, the
  // middle of the image; the blue background alone would leave it at 0.
  EXPECT_GT(pixels[(18 * 64 + 32) * 4 + 2], 200);
  KyrRelease(blended);

  kyr_image_blend__nodeInstanceEvent(&instance, background, foreground, KyrBlendMode_Normal, 1,
                                     true, &blended);
  // Taking and dropping a reference disposes of an output that nobody else holds.
  KyrRetain(blended);
  KyrRelease(blended);
  EXPECT_EQ(shaderOf(instance), first);
  kyr_image_blend__nodeInstanceEvent(&instance, background, foreground, KyrBlendMode_Multiply, 1,
                                     true, &blended);
  KyrRetain(blended);
  KyrRelease(blended);
  EXPECT_NE(shaderOf(instance), first);

  // `blended` still has the last event's address, so finding null afterwards shows that the event
  // wrote its output.
  kyr_image_blend__nodeInstanceEvent(&instance, nullptr, nullptr, KyrBlendMode_Multiply, 1, true,
                                     &blended);
  EXPECT_EQ(blended, nullptr);
  KyrRelease(first);
  KyrRelease(background);
  KyrRelease(foreground);
  // Fini works on the instance data, so it has to come before the release that may free it.
  kyr_image_blend__nodeInstanceFini(&instance);
  KyrRelease(instance);
}

}  // namespace
