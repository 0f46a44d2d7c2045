// Window recording: GPU copy (or fit) on the caller's thread, download and H.264 encoding
// into a QuickTime file on the recorder's serial queue.

#include "library/KyrWindowRecorder.h"

#include "common/KyrLog.h"
#include "library/KyrGraphicsWindow.h"
#include "library/KyrImageResize.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int timeScale = 60;
// Frames the background may have in hand: one being encoded, one waiting.
constexpr int framesInFlightLimit = 2;
// The movie is cut into fragments of this length (microseconds): 600/60 s.
const char *const fragmentDuration = "10000000";

void doNothingCallback(KyrImage) {
  // The texture belongs to the shared-surface pool.
}

std::string averror(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

class Recorder : public KyrWindowRecorder {
 public:
  Recorder(int width, int height, KyrWindowRecorder::Clock clock)
      // A steady clock: a wall clock set back would leave every later frame in a 60th of a
      // second the movie already has.
      : clock_(clock ? std::move(clock) : KyrWindowRecorder::Clock(KyrLogGetElapsedTime)),
        originalWidth_(width), originalHeight_(height) {
    queue_ = dispatch_queue_create("org.halcyra.KyrWindowRecorder", DISPATCH_QUEUE_SERIAL);
    resize_ = KyrImageResize_make();
    KyrRetain(resize_);
  }

  ~Recorder() override {
    finish();
    dispatch_release(queue_);
    KyrRelease(resize_);
  }

  bool start(const std::string &path) {
    // H.264 wants even sizes; an odd edge loses its last pixel row or column.
    encodedWidth_ = std::max(2, originalWidth_ & ~1);
    encodedHeight_ = std::max(2, originalHeight_ & ~1);
    int error = avformat_alloc_output_context2(&format_, nullptr, "mov", path.c_str());
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (error < 0 || !format_ || !codec) {
      KYR_LOG("Error adding AVAssetWriterInput: %s",
              error < 0 ? averror(error).c_str() : "no H.264 encoder");
      return false;
    }
    stream_ = avformat_new_stream(format_, nullptr);
    codecContext_ = avcodec_alloc_context3(codec);
    codecContext_->width = encodedWidth_;
    codecContext_->height = encodedHeight_;
    codecContext_->time_base = AVRational{1, timeScale};
    codecContext_->framerate = AVRational{timeScale, 1};
    codecContext_->pix_fmt = AV_PIX_FMT_YUV420P;
    codecContext_->gop_size = timeScale;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
      codecContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codecContext_->priv_data, "preset", "veryfast", 0);
    av_opt_set(codecContext_->priv_data, "tune", "zerolatency", 0);
    if ((error = avcodec_open2(codecContext_, codec, nullptr)) < 0 ||
        (error = avcodec_parameters_from_context(stream_->codecpar, codecContext_)) < 0) {
      KYR_LOG("Error adding AVAssetWriterInput: %s", averror(error).c_str());
      return false;
    }
    stream_->time_base = AVRational{1, timeScale};
    // Fragments: a header without samples first, then each fragment whole as it is cut, so
    // the file plays up to its last fragment if the program dies while recording.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+empty_moov", 0);
    av_dict_set(&options, "frag_duration", fragmentDuration, 0);
    format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    if ((error = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) >= 0)
      error = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (error < 0) {
      KYR_LOG("Error starting writing: %s", averror(error).c_str());
      return false;
    }
    frame_ = av_frame_alloc();
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = encodedWidth_;
    frame_->height = encodedHeight_;
    av_frame_get_buffer(frame_, 0);
    scaler_ = sws_getContext(encodedWidth_, encodedHeight_, AV_PIX_FMT_BGRA, encodedWidth_,
                             encodedHeight_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
    writing_ = true;
    return true;
  }

  void saveImage(KyrIoSurfaceRef surface) override {
    if (!surface) {
      KYR_LOG("Error: NULL IOSurface. Skipping frame.");
      return;
    }
    int width = static_cast<int>(KyrIoSurfacePool_getWidth(surface));
    int height = static_cast<int>(KyrIoSurfacePool_getHeight(surface));
    if (width == 0 || height == 0) {
      KYR_LOG("Error: Invalid viewport size %dx%d. Skipping frame.", width, height);
      return;
    }
    take(KyrImage_makeClientOwnedGlTextureRectangle(KyrIoSurfacePool_getTexture(surface), GL_RGBA8, width,
                                                    height, doNothingCallback, nullptr));
  }

  void saveImage(KyrImage image) override {
    if (!image) {
      KYR_LOG("Error: NULL image. Skipping frame.");
      return;
    }
    take(image);
  }

  bool finish() override {
    {
      // A frame being taken now is queued before the end, a later one is ignored.
      std::lock_guard<std::mutex> lock(copyMutex_);
      if (stopping_.exchange(true))
        return !writeFailed_;
      // The picture the window settled on ends the movie.
      if (settled_)
        writeSettled();
    }
    dispatch_sync(queue_, [this] {
      if (writing_) {
        drain(nullptr);
        int error = av_write_trailer(format_);
        if (error < 0)
          failedWriting("Error: Couldn't write the end of the movie", error);
        if ((error = avio_closep(&format_->pb)) < 0)
          failedWriting("Error: Couldn't close the movie", error);
      }
      // Also what a start that failed half-way made (the encoder holds megabytes).
      close();
    });
    if (droppedFrameCount_ > 0)
      KYR_LOG("Dropped %d frames: the encoder wasn't keeping up.", droppedFrameCount_.load());
    if (frameCount_ == 0) {
      KYR_LOG("No frames were recorded.");
      return !writeFailed_;
    }
    KYR_LOG("Average render-blocking record time per frame: %g", totalSyncTime_ / frameCount_);
    KYR_LOG("Average background      record time per frame: %g", totalAsyncTime_ / frameCount_);
    return !writeFailed_;
  }

  int frameCount() const override { return frameCount_; }
  int droppedFrameCount() const override { return droppedFrameCount_; }
  int skippedFrameCount() const override { return skippedFrameCount_; }

 private:
  // Caller's thread: copies (or fits) the image on the GPU and queues its encoding, or keeps
  // it when its 60th of a second is taken. The image is retained for the call, so a fresh
  // wrapper is freed at its end.
  void take(KyrImage image) {
    double start = KyrLogGetElapsedTime();
    double shownAt = clock_();
    KyrRetain(image);
    {
      // One copy at a time: the resizer keeps its uniforms between its steps.
      std::lock_guard<std::mutex> lock(copyMutex_);
      if (!stopping_) {
        int64_t time = frameTime(shownAt);
        if (time <= priorFrameTime_)
          keepSkipped(image);
        else
          takeAt(image, time, shownAt);
        totalSyncTime_ += KyrLogGetElapsedTime() - start;
      }
    }
    KyrRelease(image);
  }

  // Under copyMutex_: a frame for a 60th of a second the movie has no frame at yet. A skipped
  // frame kept from before goes in the 60th after the last frame when this one leaves it free.
  void takeAt(KyrImage image, int64_t time, double shownAt) {
    if (settled_ && time > priorFrameTime_ + 1) {
      writeSettled();
    } else if (settled_) {
      KyrRelease(settled_);
      settled_ = nullptr;
    }
    if (!admitFrame())
      return;
    KyrImage frame = copyForMovie(image);
    if (!frame) {
      --framesInFlight_;
      return;
    }
    if (priorFrameTime_ < 0)
      startTime_ = shownAt;
    enqueue(frame, time);
  }

  // Under copyMutex_: a frame whose 60th of a second the movie already has. The newest one is
  // kept: when the window stops drawing, it is the picture the window settled on.
  void keepSkipped(KyrImage image) {
    ++skippedFrameCount_;
    KyrImage copy = copyForMovie(image);
    if (!copy)
      return;
    if (settled_)
      KyrRelease(settled_);
    settled_ = copy;
  }

  // Under copyMutex_: queues the kept frame in the 60th after the last frame.
  void writeSettled() {
    ++framesInFlight_;
    enqueue(settled_, priorFrameTime_ + 1);
    settled_ = nullptr;
  }

  // Under copyMutex_: the image at the movie's size (copied, or fitted in when the window was
  // resized), retained; NULL, logged, when it can't be made.
  KyrImage copyForMovie(KyrImage image) {
    KyrImage frame = nullptr;
    if (int(image->pixelsWide) == originalWidth_ && int(image->pixelsHigh) == originalHeight_)
      frame = KyrImage_makeCopy(image, false, 0, 0, false);
    else if (!(frame = KyrImageResize_resize(image, resize_, KyrSizingMode_Fit, originalWidth_, originalHeight_)))
      KYR_LOG("Error: Failed to resize image.");
    if (frame)
      KyrRetain(frame);
    return frame;
  }

  // Under copyMutex_: hands a retained frame, counted in flight, to the background.
  void enqueue(KyrImage frame, int64_t time) {
    priorFrameTime_ = time;
    dispatch_async(queue_, [this, frame, time] { encode(frame, time); });
  }

  // The time of a frame handed in at `shownAt`: the nearest 60th of a second from the first
  // frame (a drawing paced to the display lands on them, give or take the clock's jitter).
  // However fast the window draws, the movie lasts as long as the drawing: a frame at a 60th
  // the movie already has is skipped.
  int64_t frameTime(double shownAt) const {
    return priorFrameTime_ < 0 ? 0 : std::llround((shownAt - startTime_) * timeScale);
  }

  // Real time: a frame is taken only while the background has fewer than the limit in hand.
  bool admitFrame() {
    if (framesInFlight_ >= framesInFlightLimit) {
      if (droppedFrameCount_++ == 0)
        KYR_LOG("Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.");
      return false;
    }
    ++framesInFlight_;
    return true;
  }

  void close() {
    writing_ = false;
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    avcodec_free_context(&codecContext_);
    if (format_) {
      if (format_->pb)
        avio_closep(&format_->pb);
      avformat_free_context(format_);
      format_ = nullptr;
    }
  }

  // On the queue.
  void encode(KyrImage frame, int64_t time) {
    double start = KyrLogGetElapsedTime();
    const unsigned char *pixels = writing_ ? KyrImage_getBuffer(frame, GL_BGRA) : nullptr;
    if (pixels) {
      appendBuffer(pixels, originalWidth_, originalHeight_, time);
      totalAsyncTime_ += KyrLogGetElapsedTime() - start;
      ++frameCount_;
    } else if (writing_) {
      KYR_LOG("Error: Couldn't download image.");
    }
    KyrRelease(frame);
    --framesInFlight_;
  }

  // `time` in 60ths of a second, later than the frame before.
  void appendBuffer(const unsigned char *pixels, int width, int height, int64_t time) {
    if (av_frame_make_writable(frame_) < 0) {
      KYR_LOG("Error locking buffer: %d", -1);
      return;
    }
    // Rows come bottom first: read them from the last up.
    const uint8_t *source[1] = {pixels + static_cast<size_t>(height - 1) * width * 4};
    const int stride[1] = {-width * 4};
    sws_scale(scaler_, source, stride, 0, encodedHeight_, frame_->data, frame_->linesize);
    frame_->pts = time;
    drain(frame_);
  }

  // On the queue: a write of the file failed; the first is logged, `what` and its reason.
  void failedWriting(const char *what, int error) {
    if (!writeFailed_.exchange(true))
      KYR_LOG("%s: %s", what, averror(error).c_str());
  }

  // Sends a frame (NULL: the end) and writes what the encoder gives back.
  void drain(AVFrame *frame) {
    int error = avcodec_send_frame(codecContext_, frame);
    if (error < 0) {
      KYR_LOG("Error appending buffer: %s", averror(error).c_str());
      return;
    }
    AVPacket *packet = av_packet_alloc();
    while ((error = avcodec_receive_packet(codecContext_, packet)) >= 0) {
      // A frame lasts at least one tick; the container would cut a last frame of no length.
      if (packet->duration <= 0)
        packet->duration = 1;
      av_packet_rescale_ts(packet, codecContext_->time_base, stream_->time_base);
      packet->stream_index = stream_->index;
      int written = av_interleaved_write_frame(format_, packet);
      if (written < 0)
        failedWriting("Error appending buffer", written);
    }
    av_packet_free(&packet);
  }

  KyrWindowRecorder::Clock clock_;
  dispatch_queue_t queue_;
  KyrImageResize resize_;
  int originalWidth_, originalHeight_;
  int encodedWidth_ = 0, encodedHeight_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> writeFailed_{false};  // a write of the file failed
  bool writing_ = false;
  double startTime_ = 0;        // copyMutex_: when the first frame was handed in
  int64_t priorFrameTime_ = -1;  // copyMutex_: the time of the last frame taken; -1 before
  KyrImage settled_ = nullptr;   // copyMutex_: the newest frame skipped since then, retained
  std::atomic<int> frameCount_{0};
  std::atomic<int> droppedFrameCount_{0};
  std::atomic<int> skippedFrameCount_{0};
  std::atomic<int> framesInFlight_{0};  // taken and not yet encoded
  std::mutex copyMutex_;
  double totalSyncTime_ = 0, totalAsyncTime_ = 0;
  AVFormatContext *format_ = nullptr;
  AVStream *stream_ = nullptr;
  AVCodecContext *codecContext_ = nullptr;
  AVFrame *frame_ = nullptr;
  SwsContext *scaler_ = nullptr;
};

}  // namespace

std::shared_ptr<KyrWindowRecorder> KyrWindowRecorder::createWithSize(int width, int height,
                                                                     const std::string &path, Clock clock) {
  if (width <= 0 || height <= 0) {
    KYR_LOG("Error starting writing: the window has no size (%dx%d).", width, height);
    return nullptr;
  }
  auto recorder = std::make_shared<Recorder>(width, height, std::move(clock));
  if (!recorder->start(path))
    return nullptr;
  return recorder;
}

std::shared_ptr<KyrWindowRecorder> KyrWindowRecorder::create(KyrGraphicsWindow *window,
                                                             const std::string &path) {
  if (!window)
    return nullptr;
  KyrPlatformRect content = window->contentRectCached();
  float scale = window->backingScaleFactorCached();
  std::shared_ptr<KyrWindowRecorder> recorder = createWithSize(
      static_cast<int>(content.width * scale), static_cast<int>(content.height * scale), path);
  return recorder;
}
