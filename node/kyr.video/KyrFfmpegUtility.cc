// Stateless helpers of the FFmpeg decoder.

#include "node/kyr.video/KyrFfmpegUtility.h"

#include "common/KyrLog.h"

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

// Converts into `buffer`; false when no conversion context could be made.
bool ConvertAVFrameToRGB(const AVFrame *frame, uint8_t *buffer, SwsContext **cachedContext) {
  int width = frame->width, height = frame->height;
  auto format = AVPixelFormat(frame->format);
  SwsContext *local = nullptr;
  SwsContext **context = cachedContext ? cachedContext : &local;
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
  if (!cachedContext)
    sws_freeContext(local);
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

KyrImage KyrImageWithAVFrame(const AVCodecContext *, const AVFrame *frame,
                             SwsContext **cachedContext) {
  if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
    return nullptr;
  size_t bytes = size_t(frame->width) * size_t(frame->height) * 4;
  auto *buffer = static_cast<uint8_t *>(malloc(bytes));
  if (!buffer)
    return nullptr;
  if (!ConvertAVFrameToRGB(frame, buffer, cachedContext)) {
    free(buffer);
    return nullptr;
  }
  KyrImage image = KyrImage_makeFromBuffer(buffer, GL_RGBA, uint64_t(frame->width),
                                           uint64_t(frame->height), KyrImageColorDepth_8,
                                           [](void *pixels) { free(pixels); });
  if (!image) {
    free(buffer);
    return nullptr;
  }
  KyrImage_retain(image);
  return image;
}

}  // namespace KyrFfmpegUtility
