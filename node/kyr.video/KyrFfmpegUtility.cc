// Helpers of the FFmpeg decoder.

#include "node/kyr.video/KyrFfmpegUtility.h"

#include "common/KyrLog.h"
#include "platform/media/KyrMediaAsset.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

namespace {

// Set once the slow flipper's warning has been logged (any decoder, any thread).
std::atomic<bool> warnedAboutSlowFlip{false};

// Planar formats without vertical chroma subsampling: every plane flips over the full height.
bool isFullHeightPlanar(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV422P10LE:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVA444P12LE:
      return true;
    default:
      return false;
  }
}

// Points each of `planes` planes at its last row and negates its stride, so that the
// conversion reads the picture bottom up. `rows[i]` is plane i's row count.
void flipPlanes(const uint8_t *data[4], int strides[4], const int rows[4], int planes) {
  for (int i = 0; i < planes; ++i) {
    data[i] += ptrdiff_t(strides[i]) * (rows[i] - 1);
    strides[i] = -strides[i];
  }
}

void swapRows(uint8_t *buffer, int width, int height) {
  size_t rowBytes = size_t(width) * 4;
  auto *temporary = static_cast<uint8_t *>(malloc(rowBytes));
  if (!temporary)
    return;
  for (int i = 0; i < height / 2; ++i) {
    uint8_t *top = buffer + rowBytes * i;
    uint8_t *bottom = buffer + rowBytes * (height - 1 - i);
    memcpy(temporary, top, rowBytes);
    memcpy(top, bottom, rowBytes);
    memcpy(bottom, temporary, rowBytes);
  }
  free(temporary);
}

// Converts into `buffer`; false when no conversion context could be made. The context is
// kept in `context` for the next picture of the same size and format. At the same size the
// scaling algorithm picks no filter for the luma; it only says how the chroma is brought to
// full size where FFmpeg has no direct converter for the format (4:2:0 and 4:2:2 at 8 bits
// have one, and take it whatever the flag says).
bool ConvertAVFrameToRGB(const AVFrame *frame, uint8_t *buffer, SwsContext **context) {
  int width = frame->width, height = frame->height;
  auto format = AVPixelFormat(frame->format);
  *context = sws_getCachedContext(*context, width, height, format, width, height,
                                  AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!*context)
    return false;

  const uint8_t *data[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
  int strides[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2],
                    frame->linesize[3]};
  int planes = av_pix_fmt_count_planes(format);
  bool slowFlip = false;
  if (planes == 1 || isFullHeightPlanar(format)) {
    int rows[4] = {height, height, height, height};
    flipPlanes(data, strides, rows, planes);
  } else if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
    // The chroma planes of an odd height hold one row more than half of it.
    int chroma = (height + 1) / 2;
    int rows[4] = {height, chroma, chroma, 0};
    flipPlanes(data, strides, rows, 3);
  } else {
    slowFlip = true;
    if (!warnedAboutSlowFlip.exchange(true)) {
      const char *name = av_get_pix_fmt_name(format);
      KYR_LOG("Unknown pixelformat %s (%d planes); using slow flipper.", name ? name : "?",
              planes);
    }
  }

  uint8_t *destination[4] = {buffer, nullptr, nullptr, nullptr};
  int destinationStrides[4] = {width * 4, 0, 0, 0};
  sws_scale(*context, data, strides, 0, height, destination, destinationStrides);
  if (slowFlip)
    swapRows(buffer, width, height);
  return true;
}

}  // namespace

namespace KyrFfmpegUtility {

double AvTimeToSecond(const AVStream *stream, int64_t pts) {
  if (pts == INT64_MAX)
    return DBL_MAX;
  return double(av_rescale_q(pts, stream->time_base, AVRational{1, 1000000})) * 1e-6;
}

int FirstStreamIndexWithMediaType(const AVFormatContext *formatContext, enum AVMediaType type) {
  for (unsigned int i = 0; i < formatContext->nb_streams; ++i)
    if (formatContext->streams[i]->codecpar->codec_type == type)
      return int(i);
  return -1;
}

int PictureStreamIndex(const AVFormatContext *formatContext) {
  int still = -1;
  for (unsigned int i = 0; i < formatContext->nb_streams; ++i) {
    const AVStream *stream = formatContext->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
      continue;
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return int(i);
    if (still < 0)
      still = int(i);
  }
  return still;
}

Converter::~Converter() {
  sws_freeContext(context);
  free(buffer);
}

uint8_t *Converter::Buffer(size_t bytes) {
  if (bytes <= capacity)
    return buffer;
  free(buffer);
  buffer = static_cast<uint8_t *>(malloc(bytes));
  capacity = buffer ? bytes : 0;
  return buffer;
}

KyrImage KyrImageWithAVFrame(const AVCodecContext *, const AVFrame *frame, Converter &converter) {
  if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
    return nullptr;
  // The converter may write past the last row.
  uint8_t *buffer = converter.Buffer(size_t(frame->width) * size_t(frame->height) * 4 +
                                     KyrMedia_converterOverrun);
  if (!buffer || !ConvertAVFrameToRGB(frame, buffer, &converter.Context()))
    return nullptr;
  // No free block: the upload copies the pixels, and the buffer stays the converter's.
  KyrImage image = KyrImage_makeFromBuffer(buffer, GL_RGBA, uint64_t(frame->width),
                                           uint64_t(frame->height), KyrImageColorDepth_8, nullptr);
  if (!image)
    return nullptr;
  KyrImage_retain(image);
  return image;
}

}  // namespace KyrFfmpegUtility
