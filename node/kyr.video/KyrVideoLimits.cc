// The largest movie picture the player takes.

#include "node/kyr.video/KyrVideoLimits.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlContext.h"

#include <cmath>
#include <cstdio>

namespace {
// Decides whether a movie's pictures are small enough to play, and words the log line when they
// are not. KyrVideo_refusesPictureSize joins the steps: it fetches the texture limit, has the size
// judged, and logs a refusal. The judging and the wording depend only on their arguments and the
// constants, so both can be checked without a GL context.
constexpr uint64_t bytesPerPixel = 4;
// 2^30 bytes / 8 pictures / 4 bytes = 33,554,432 pixels, which is exactly 8192x4096; that size
// still fits because only a larger count is refused.
constexpr uint64_t mostPixels = KyrVideo_pictureMemoryBudget / KyrVideo_picturesHeldAtOnce / bytesPerPixel;
}  // namespace

KyrVideoPictureVerdict KyrVideo_judgePictureSize(int width, int height, int maximumTextureSize) {
  if (width <= 0 || height <= 0)
    return KyrVideoPictureVerdict::Fits;
  // Checked before the memory budget, so a picture that breaks both limits is reported as too
  // large for textures.
  if (maximumTextureSize > 0 && (width > maximumTextureSize || height > maximumTextureSize))
    return KyrVideoPictureVerdict::LargerThanTextures;
  // Widened before multiplying: 65536x65536 would overflow an int.
  if (uint64_t(width) * uint64_t(height) > mostPixels)
    return KyrVideoPictureVerdict::LargerThanMemoryBudget;
  return KyrVideoPictureVerdict::Fits;
}

std::string KyrVideo_refusalLine(const std::string &name, int width, int height,
                                 KyrVideoPictureVerdict verdict, int maximumTextureSize) {
  char line[1024];
  switch (verdict) {
    case KyrVideoPictureVerdict::Fits:
      return "";
    case KyrVideoPictureVerdict::LargerThanTextures:
      snprintf(line, sizeof line,
               "The movie '%s' was refused: its pictures are %dx%d, larger than this machine can "
               "show (at most %dx%d).",
               name.c_str(), width, height, maximumTextureSize, maximumTextureSize);
      break;
    case KyrVideoPictureVerdict::LargerThanMemoryBudget: {
      // The side of the largest square within the budget, rounded down: 5792 for 33,554,432
      // pixels.
      int side = int(std::sqrt(double(mostPixels)));
      snprintf(line, sizeof line,
               "The movie '%s' was refused: its pictures are %dx%d, more than the %llu GiB a "
               "movie may take (%llu pictures held at once: at most %llu pixels each, such as "
               "%dx%d).",
               name.c_str(), width, height, (unsigned long long)(KyrVideo_pictureMemoryBudget >> 30),
               (unsigned long long)KyrVideo_picturesHeldAtOnce, (unsigned long long)mostPixels,
               side, side);
      break;
    }
  }
  return line;
}

bool KyrVideo_refusesPictureSize(const std::string &name, int width, int height) {
  int maximumTextureSize = KyrGlContext_getMaximumTextureSize();
  KyrVideoPictureVerdict verdict = KyrVideo_judgePictureSize(width, height, maximumTextureSize);
  if (verdict == KyrVideoPictureVerdict::Fits)
    return false;
  KYR_LOG("%s", KyrVideo_refusalLine(name, width, height, verdict, maximumTextureSize).c_str());
  return true;
}
