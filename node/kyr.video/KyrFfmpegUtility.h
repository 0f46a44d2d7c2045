#pragma once
// Stateless helpers of the FFmpeg decoder: stream times in seconds, stream lookup, and a
// decoded picture turned into an upright RGBA image.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "type/KyrImage.h"

struct SwsContext;

namespace KyrFfmpegUtility {

/// Seconds of a timestamp in the stream's time base; the largest signed 64-bit value gives
/// the largest finite double.
double AvTimeToSecond(const AVStream *stream, int64_t pts);

/// The index of the first stream of the media type, or -1.
int FirstStreamIndexWithMediaType(const AVFormatContext *formatContext, enum AVMediaType type);

/// The picture as an 8-bit RGBA image, its last row first (upright in GL), with one reference
/// for the caller; NULL when no buffer or conversion could be had. The picture's own size and
/// pixel format are what is converted, whatever the codec context says. `cachedContext`, when
/// given, keeps the conversion context between calls (the caller frees it with
/// sws_freeContext).
KyrImage KyrImageWithAVFrame(const AVCodecContext *codecContext, const AVFrame *frame,
                             SwsContext **cachedContext = nullptr);

}  // namespace KyrFfmpegUtility
