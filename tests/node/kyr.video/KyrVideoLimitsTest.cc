// The largest movie picture the player takes: sizes at, under and over the texture limit and
// the memory budget, and the line that names a refused movie.

#include "node/kyr.video/KyrVideoLimits.h"

#include <gtest/gtest.h>

namespace {

using Verdict = KyrVideoPictureVerdict;

struct SizeCase {
  int width, height, maximumTextureSize;
  Verdict expected;
};

// 1 GiB over 8 pictures of 4 bytes a pixel: 33554432 pixels a picture at most.
const SizeCase sizeCases[] = {
    {2048, 2048, 16384, Verdict::Fits},
    {4096, 4096, 16384, Verdict::Fits},
    // At the budget, and one row over it.
    {8192, 4096, 16384, Verdict::Fits},
    {8192, 4097, 16384, Verdict::LargerThanMemoryBudget},
    {5793, 5793, 16384, Verdict::LargerThanMemoryBudget},
    {8192, 8192, 16384, Verdict::LargerThanMemoryBudget},
    // At the texture limit, and a pixel over it on either side, within the budget.
    {4096, 4096, 4096, Verdict::Fits},
    {4097, 64, 4096, Verdict::LargerThanTextures},
    {64, 4097, 4096, Verdict::LargerThanTextures},
    // Over both: the texture limit is the one named.
    {8192, 8192, 4096, Verdict::LargerThanTextures},
    // A strip within the budget but wider than any texture.
    {32768, 16, 16384, Verdict::LargerThanTextures},
    // No GL to ask: only the budget.
    {32768, 16, 0, Verdict::Fits},
    {8192, 8192, 0, Verdict::LargerThanMemoryBudget},
    // Sizes the container doesn't tell: left to the decoder.
    {0, 0, 16384, Verdict::Fits},
    {-1, 8192, 16384, Verdict::Fits},
    // Products past 32 bits.
    {65536, 65536, 0, Verdict::LargerThanMemoryBudget},
};

TEST(KyrVideoLimits, PictureSizesAgainstTheTextureLimitAndTheMemoryBudget) {
  for (const SizeCase &c : sizeCases)
    EXPECT_EQ(KyrVideo_judgePictureSize(c.width, c.height, c.maximumTextureSize), c.expected)
        << c.width << "x" << c.height << " with textures up to " << c.maximumTextureSize;
}

TEST(KyrVideoLimits, TheLineNamesTheMovieItsSizeAndTheLimit) {
  EXPECT_EQ(KyrVideo_refusalLine("/m/dome.mp4", 8192, 8192, Verdict::LargerThanTextures, 4096),
            "The movie '/m/dome.mp4' was refused: its pictures are 8192x8192, larger than this "
            "machine can show (at most 4096x4096).");
  EXPECT_EQ(KyrVideo_refusalLine("/m/dome.mp4", 8192, 8192, Verdict::LargerThanMemoryBudget, 16384),
            "The movie '/m/dome.mp4' was refused: its pictures are 8192x8192, more than the 1 GiB "
            "a movie may take (8 pictures held at once: at most 33554432 pixels each, such as "
            "5792x5792).");
  EXPECT_EQ(KyrVideo_refusalLine("/m/dome.mp4", 64, 64, Verdict::Fits, 16384), "");
}

}  // namespace
