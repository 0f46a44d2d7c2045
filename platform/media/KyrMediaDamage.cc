// Telling once that a movie is damaged.

#include "platform/media/KyrMediaDamage.h"

#include "common/KyrLog.h"
#include "platform/media/KyrMediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Ties an FFmpeg context to its movie's damage record through the context's opaque field, which
// later lookups read back. The pointer is borrowed, so the record must outlive the marked context.
void KyrMediaDamage::mark(void *ffmpegContext) {
  // Format and codec contexts both begin with their AVClass pointer, so it tells the real type
  // before any cast.
  const AVClass *avClass = *static_cast<const AVClass **>(ffmpegContext);
  if (avClass == avformat_get_class())
    static_cast<AVFormatContext *>(ffmpegContext)->opaque = this;
  else if (avClass == avcodec_get_class())
    static_cast<AVCodecContext *>(ffmpegContext)->opaque = this;
}

KyrMediaDamage *KyrMediaDamage::of(void *ffmpegContext) {
  if (!ffmpegContext)
    return nullptr;
  const AVClass *avClass = *static_cast<const AVClass **>(ffmpegContext);
  if (avClass == avformat_get_class())
    return static_cast<KyrMediaDamage *>(static_cast<AVFormatContext *>(ffmpegContext)->opaque);
  if (avClass == avcodec_get_class())
    return static_cast<KyrMediaDamage *>(static_cast<AVCodecContext *>(ffmpegContext)->opaque);
  return nullptr;
}

bool KyrMediaDamage::isLeftUnder(void *ffmpegContext) {
  if (!ffmpegContext)
    return false;
  KyrMediaDamage *damage = of(ffmpegContext);
  if (damage && damage->left_ && damage->left_())
    return true;
  const AVClass *avClass = *static_cast<const AVClass **>(ffmpegContext);
  // A codec context holds no file to ask, so without a mark it counts as not left.
  return avClass == avformat_get_class() &&
         KyrMediaFile::isStoppedUnder(static_cast<AVFormatContext *>(ffmpegContext));
}

void KyrMediaDamage::report() {
  if (readFailed_ && readFailed_())
    return;
  // The exchange hands back the old value, so of several threads reporting at once just one logs.
  if (!reported_.exchange(true))
    KYR_LOG("Error: The movie %s is damaged: FFmpeg's lines around this one say where. What can "
            "be read of it plays.",
            movie_.c_str());
}
