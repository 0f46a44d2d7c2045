#pragma once
// Helpers of the FFmpeg decoder: stream times in seconds, stream lookup, and a decoded
// picture turned into an upright RGBA image.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "type/KyrImage.h"

#include <cstddef>
#include <cstdint>

struct SwsContext;

namespace KyrFfmpegUtility {

/// What a decoder keeps from one picture's conversion to the next: the conversion context and
/// the RGBA buffer the picture is converted into before its upload. GL copies the pixels
/// during the upload, so one buffer serves every frame: no images hold it, and a movie's
/// frames cost no allocation (and no fresh pages to fault in) each. Owned by one decoder and
/// used under its lock; frees both when destroyed.
class Converter {
 public:
  Converter() = default;
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  ~Converter();

  /// A buffer of at least `bytes`, kept for the next call; NULL when none could be had.
  uint8_t *Buffer(size_t bytes);
  SwsContext *&Context() { return context; }

 private:
  SwsContext *context = nullptr;
  uint8_t *buffer = nullptr;
  size_t capacity = 0;
};

/// Seconds of a timestamp in the stream's time base; the largest signed 64-bit value gives
/// the largest finite double.
double AvTimeToSecond(const AVStream *stream, int64_t pts);

/// The index of the first stream of the media type, or -1.
int FirstStreamIndexWithMediaType(const AVFormatContext *formatContext, enum AVMediaType type);

/// The stream of the pictures: the first video stream that moves, else the first attached
/// picture (the cover of a sound file); -1 when there is neither.
int PictureStreamIndex(const AVFormatContext *formatContext);

/// The picture as an 8-bit RGBA image, its last row first (upright in GL), with one reference
/// for the caller; NULL when no buffer or conversion could be had. The picture's own size and
/// pixel format are what is converted, whatever the codec context says. The conversion runs
/// in `converter`'s buffer, which the image does not keep (reading the image's pixels reads
/// its texture).
KyrImage KyrImageWithAVFrame(const AVCodecContext *codecContext, const AVFrame *frame,
                             Converter &converter);

}  // namespace KyrFfmpegUtility
