// The FFmpeg decoder: opening, video decoding, seeking, backward play and the duration.
// Audio is in KyrFfmpegDecoderAudio.cc.

#include "node/kyr.video/KyrFfmpegDecoder.h"

#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "node/kyr.video/KyrFfmpegUtility.h"
#include "node/kyr.video/KyrVideoLimits.h"
#include "node/kyr.video/KyrVideoPlayer.h"
#include "platform/media/KyrMediaAsset.h"
#include "platform/media/KyrMediaFile.h"
#include "type/KyrUrl.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using KyrFfmpegUtility::AvTimeToSecond;

// ---------------------------------------------------------------------------------------
// FFmpeg's own messages go to the log.

void KyrFFmpeg_log(void *context, int level, const char *format, va_list args) {
  if (level > AV_LOG_VERBOSE)
    return;
  // What FFmpeg says of a movie left (a packet its leave cut short) is nobody's concern.
  if (KyrMediaDamage::isLeftUnder(context))
    return;
  if (!format ||
      strcmp(format, "deprecated pixel format used, make sure you did set range correctly\n") == 0)
    return;
  va_list measure;
  va_copy(measure, args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0)
    return;
  auto *message = static_cast<char *>(malloc(size_t(length) + 1));
  if (!message)
    return;
  vsnprintf(message, size_t(length) + 1, format, args);
  if (length > 0 && message[length - 1] == '\n')
    message[length - 1] = 0;
  const char *className = context ? av_default_item_name(context) : nullptr;
  const char *label = level < 17 ? "Error: " : level == AV_LOG_WARNING ? "Warning: " : "";
  KyrLog(KyrLog_moduleName, __FILE__, 70, "KyrFFmpeg_log", "%s%s%s%s%s", className ? "[" : "",
         className ? className : "", className ? "] " : "", label, message);
  free(message);
  if (level <= AV_LOG_ERROR)
    if (KyrMediaDamage *damage = KyrMediaDamage::of(context))
      damage->report();
}

namespace {
struct KyrFfmpegDecoder_init {
  KyrFfmpegDecoder_init() { av_log_set_callback(KyrFFmpeg_log); }
} kyrFfmpegDecoderInit;

std::atomic<int64_t> ioTimeoutMicroseconds{10000000};

std::string errorText(int error) {
  char text[64];
  av_strerror(error, text, sizeof(text));
  return text;
}
}  // namespace

// Gives up a blocking read or open once its deadline has passed, or once the movie is left.
// The packet whose read it cut short is dropped (FFmpeg marks it corrupt): its bytes reach no
// decoder.
int KyrFfmpegDecoder_interrupt(void *opaque) {
  auto *decoder = static_cast<KyrFfmpegDecoder *>(opaque);
  if (!decoder->isLeft() && std::chrono::steady_clock::now() <= decoder->ioDeadline)
    return 0;
  decoder->interrupted = true;
  if (AVFormatContext *format = decoder->container.formatContext)
    format->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
  return 1;
}

void KyrFfmpegDecoder::SetIoTimeout(double seconds) {
  ioTimeoutMicroseconds = int64_t(seconds * 1e6);
}

// ---------------------------------------------------------------------------------------
// Frames.

void KyrFfmpegDecoder::VideoFrame::Delete(VideoFrame &frame) {
  KyrImage_release(frame.image);
  frame.image = nullptr;
}

// ---------------------------------------------------------------------------------------
// Life.

KyrFfmpegDecoder::KyrFfmpegDecoder(KyrText url) : videoPath(url) { KyrText_retain(videoPath); }


KyrFfmpegDecoder *KyrFfmpegDecoder::Create(KyrText url, bool *refused, std::function<bool()> left) {
  if (!url)
    return nullptr;
  auto *decoder = new KyrFfmpegDecoder(url);
  decoder->left = std::move(left);
  // A movie left while it opened ends its opening without a decoder, whatever was read.
  bool opened = decoder->Initialize() && !decoder->isLeft();
  *decoder->opening = false;
  if (!opened) {
    if (refused)
      *refused = decoder->refused;
    delete decoder;
    return nullptr;
  }
  decoder->isReady = true;
  return decoder;
}

KyrFfmpegDecoder::~KyrFfmpegDecoder() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  KyrText_release(videoPath);
  videoFrames.Clear();
  videoPackets.Clear();
  ClearAudioBuffer();
  free(audioBuffer);
  audioBuffer = nullptr;
  audioFrames.Clear();
  audioPackets.Clear();
  swr_free(&container.resampler);
  av_channel_layout_uninit(&resamplerLayout);
  CloseFormat(&container.formatContext);
  avcodec_free_context(&container.videoCodecContext);
  avcodec_free_context(&container.audioCodecContext);
}

// ---------------------------------------------------------------------------------------
// Opening.

bool KyrFfmpegDecoder::OpenInput(const char *path, bool local) {
  if (local) {
    int error = 0;
    file = KyrMediaFile::open(path, &error);
    if (!file) {
      lastOpenError = AVERROR(error);
      return false;
    }
    WatchReads(file);
  }
  AVDictionary *options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  // Network protocols give up on a dead peer; the interrupt callback bounds the rest.
  av_dict_set_int(&options, "timeout", ioTimeoutMicroseconds, 0);
  av_dict_set_int(&options, "rw_timeout", ioTimeoutMicroseconds, 0);
  AVFormatContext *context = avformat_alloc_context();
  if (!context) {
    av_dict_free(&options);
    return false;
  }
  context->interrupt_callback.callback = KyrFfmpegDecoder_interrupt;
  context->interrupt_callback.opaque = this;
  ioDeadline = std::chrono::steady_clock::now() +
               std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
  int error = OpenFormat(&context, path, &options);
  av_dict_free(&options);
  if (error < 0) {
    // avformat_open_input frees the context on failure.
    lastOpenError = error;
    return false;
  }
  container.formatContext = context;
  openedPath = path;
  return true;
}

int KyrFfmpegDecoder::OpenFormat(AVFormatContext **context, const char *path, AVDictionary **options) {
  if (!file)
    return avformat_open_input(context, path, nullptr, options);
  int error = 0;
  *context = file->openFormat(path, &error, *context);
  return *context ? 0 : error;
}

void KyrFfmpegDecoder::CloseFormat(AVFormatContext **context) {
  if (file)
    KyrMediaFile::closeFormat(context);
  else if (*context)
    avformat_close_input(context);
}

void KyrFfmpegDecoder::WatchReads(const std::shared_ptr<KyrMediaFile> &opened) {
  opened->stopWhen([this] { return isLeft(); });
  std::weak_ptr<KyrMediaFile> watched = opened;
  std::shared_ptr<std::atomic<bool>> stillOpening = opening;
  KyrVideoPlayer::WatchOpeningReads(videoPath, [watched, stillOpening]() -> std::optional<std::chrono::steady_clock::duration> {
    std::shared_ptr<KyrMediaFile> reading = watched.lock();
    if (!reading)
      return std::nullopt;
    auto waited = reading->busyFor();
    if (!*stillOpening && waited == std::chrono::steady_clock::duration::zero())
      return std::nullopt;
    return waited;
  });
}

bool KyrFfmpegDecoder::Initialize() {
  const char *path = videoPath;
  currentVideoPts = 0;
  timestampGapWarned = seekIgnoredWarned = false;
  KYR_DEBUG("Initialize: %s", path);

  lastOpenError = 0;
  // FFmpeg's file protocol takes a "file:" URL's escapes as they stand ("a%20b.mov" for
  // "a b.mov"): a local movie opens by its decoded path, the file that was asked about.
  std::string localPath = KyrMovieFile_localPath(path);
  if (!OpenInput(localPath.empty() ? path : localPath.c_str(), !localPath.empty()) &&
      lastOpenError == AVERROR(ENOENT)) {
    KyrText posixPath = KyrUrl_getPosixPath(videoPath);
    if (posixPath) {
      KyrText_retain(posixPath);
      if (localPath != posixPath)  // the same file is not asked twice
        OpenInput(posixPath, true);
      KyrText_release(posixPath);
    }
  }
  if (!container.formatContext) {
    std::string why = errorText(lastOpenError);
    if (isLeft())
      return false;  // a movie left needs no line
    if (KyrMovieFile_isNewToSay(path, "FFmpeg could not open: " + why))
      KYR_LOG("Error: FFmpeg could not open \"%s\" — %s", path, why.c_str());
    return false;
  }
  AVFormatContext *format = container.formatContext;
  damage = std::make_unique<KyrMediaDamage>(
      path, [this] { return interrupted || (file && (file->hasFailedRead() || file->isStopped())); },
      [this] { return isLeft(); });
  damage->mark(format);
  KYR_DEBUG("FFmpeg context flags: 0x%x", format->ctx_flags);
  if (format->iformat)
    KYR_DEBUG("FFmpeg input format : '%s' (%s)  flags=0x%x  codec=0x%x", format->iformat->long_name,
              format->iformat->name, format->iformat->flags, format->iformat->raw_codec_id);

  ioDeadline = std::chrono::steady_clock::now() +
               std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
  int error = avformat_find_stream_info(format, nullptr);
  // What a movie left gave of itself is nobody's concern: its opening ends without a line.
  if (isLeft())
    return false;
  if (error < 0)
    KYR_LOG("Warning: FFmpeg could not find video stream information in \"%s\" — %s.", path,
            errorText(error).c_str());

  container.videoStreamIndex = KyrFfmpegUtility::PictureStreamIndex(format);
  container.audioStreamIndex =
      KyrFfmpegUtility::FirstStreamIndexWithMediaType(format, AVMEDIA_TYPE_AUDIO);

  if (!InitializeVideo(container)) {
    if (!refused)
      KYR_LOG("Failed initializing video stream.");
    return false;
  }
  if (!InitializeAudio(container))
    audioEnabled = false;
  if (!InitializeVideoInfo()) {
    if (!isLeft())
      KYR_LOG("Error: FFmpeg failed to decode the first video frame.");
    return false;
  }
  return true;
}

bool KyrFfmpegDecoder::InitializeVideo(AVContainer &c) {
  const char *path = videoPath;
  if (c.videoStreamIndex < 0) {
    KYR_LOG("Error: FFmpeg could not find a video stream in file \"%s\".", path);
    return false;
  }
  c.videoStream = c.formatContext->streams[c.videoStreamIndex];
  const AVCodecParameters *parameters = c.videoStream->codecpar;
  if (KyrVideo_refusesPictureSize(path, parameters->width, parameters->height)) {
    refused = true;
    return false;
  }
  const AVCodec *codec = avcodec_find_decoder(c.videoStream->codecpar->codec_id);
  if (!codec) {
    KYR_LOG("Error: FFmpeg could not find a suitable decoder for file \"%s\".", path);
    return false;
  }
  KYR_DEBUG("FFmpeg video codec  : '%s' (%s)", codec->long_name, codec->name);
  c.videoCodecContext = avcodec_alloc_context3(codec);
  if (!c.videoCodecContext) {
    KYR_LOG("Error: FFmpeg could not allocate the decoder context for \"%s\".", path);
    return false;
  }
  damage->mark(c.videoCodecContext);
  if (avcodec_parameters_to_context(c.videoCodecContext, c.videoStream->codecpar) < 0) {
    KYR_LOG("Error: FFmpeg could not find the codec for \"%s\".", path);
    return false;
  }
  currentVideoPts = lastDecodedVideoPts = 0;
  lastVideoTimestamp = AvTimeToSecond(c.videoStream, 0);
  // As many threads as the movie's pixels a second need, not one per core: each thread holds
  // frames of its own.
  c.videoCodecContext->thread_count = KyrMedia_videoDecoderThreadCount(
      parameters->width, parameters->height, av_q2d(c.videoStream->avg_frame_rate));
  if (avcodec_open2(c.videoCodecContext, codec, nullptr) < 0) {
    KYR_LOG("Error: FFmpeg could not find the codec for \"%s\".", path);
    return false;
  }
  return true;
}

bool KyrFfmpegDecoder::InitializeVideoInfo() {
  if (!DecodeVideoFrame()) {
    KYR_DEBUG("Couldn't find first video frame!");
    return false;
  }
  // The decoder stands on the first frame: the next one handed out is the second.
  container.firstPts = videoFrames.Head().pts;
  container.videoDuration = container.videoStream->duration;
  container.lastPts = container.maxPts = AV_NOPTS_VALUE;
  SeekToPts(container.firstPts, nullptr);

  if (audioChannelCount > 0) {
    if (!DecodeAudioFrame() && !isLeft())
      KYR_LOG("Warning: Couldn't decode the first audio frame.");
    lastAudioTimestamp = audioFrames.IsEmpty()
                             ? AvTimeToSecond(container.audioStream, 0)
                             : AvTimeToSecond(container.audioStream, audioFrames.Head().pts);
  } else {
    lastAudioTimestamp = -1;
  }
  lastVideoTimestamp = AvTimeToSecond(container.videoStream, container.firstPts);
  return true;
}

// ---------------------------------------------------------------------------------------
// Packets and video frames.

// The line of a packet that could not be read names the movie: a read the system failed (a
// share's time-out gives EIO) as the asset reader names it, anything else with FFmpeg's words.
void KyrFfmpegDecoder::tellUnread(int error) {
  const char *url = videoPath;
  if (error < 0 && error > -4096) {  // AVERROR(errno)
    KyrMovieFile_logFailedRead(url, -error);
    return;
  }
  KyrMovieFile_logUnread(url, errorText(error));
}

bool KyrFfmpegDecoder::NextPacket() {
  for (;;) {
    AVPacket *packet = av_packet_alloc();
    if (!packet)
      return false;
    auto before = std::chrono::steady_clock::now();
    ioDeadline = before + std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
    int error = av_read_frame(container.formatContext, packet);
    // A packet read once the movie was left goes to no decoder; nor is a movie left named.
    if (error < 0 || isLeft()) {
      av_packet_free(&packet);
      if (error < 0 && error != AVERROR_EOF && !isLeft())
        tellUnread(error);
      return false;
    }
    if (packet->stream_index == container.videoStreamIndex) {
      readPace.addPacket(before, packet, container.videoStream);
      videoPackets.Add(packet);
      return true;
    }
    if (packet->stream_index == container.audioStreamIndex && audioEnabled) {
      audioPackets.Add(packet);
      return true;
    }
    av_packet_free(&packet);
  }
}

// The next picture of the video codec, sending it packets as it asks for them and the end of
// the stream once they run out. False at the end of the stream.
bool KyrFfmpegDecoder::ReceiveVideoPicture(AVFrame *picture) {
  AVCodecContext *codec = container.videoCodecContext;
  for (;;) {
    int result = avcodec_receive_frame(codec, picture);
    if (result == 0)
      return true;
    if (result != AVERROR(EAGAIN) || videoDraining)
      return false;
    while (videoPackets.IsEmpty() && NextPacket()) {
    }
    AVPacket *packet = nullptr;
    if (!videoPackets.Shift(&packet)) {
      videoDraining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    // A packet the codec refuses (damaged data) is skipped.
    avcodec_send_packet(codec, packet);
    av_packet_free(&packet);
  }
}

bool KyrFfmpegDecoder::DecodeVideoFrame() {
  AVStream *stream = container.videoStream;
  AVFrame *picture = av_frame_alloc();
  if (!picture)
    return false;
  int skipped = 0;
  for (;;) {
    if (!ReceiveVideoPicture(picture)) {
      if (container.lastPts == AV_NOPTS_VALUE && container.maxPts != AV_NOPTS_VALUE)
        container.lastPts = container.maxPts;
      av_frame_free(&picture);
      return false;
    }
    int64_t pts = picture->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
      pts = lastDecodedVideoPts + (picture->pkt_duration > 0 ? picture->pkt_duration : 0);
    int64_t dp = picture->pkt_duration;
    int64_t last = lastDecodedVideoPts;
    int64_t duration;
    if (dp > 0 && last > 0) {
      if (pts - last > 100 * dp && pts - last < 0x7000000000000000LL) {
        pts = last + dp;
        if (!timestampGapWarned) {
          timestampGapWarned = true;
          KYR_LOG("Warning: The video stream has a large timestamp gap.  Using estimated "
                  "timestamps instead.");
        }
      }
      duration = dp;
    } else {
      duration = dp ? dp : pts - last;
    }
    lastDecodedVideoPts = pts;
    if (container.maxPts == AV_NOPTS_VALUE || container.maxPts < pts)
      container.maxPts = pts;

    if (skipped < maxSkippedFramesPerDecode && AudioOffset() > skipThreshold &&
        lastAudioTimestamp - AvTimeToSecond(stream, pts + duration) > repeatThreshold) {
      ++skipped;
      av_frame_unref(picture);
      continue;
    }

    KyrImage image =
        KyrFfmpegUtility::KyrImageWithAVFrame(container.videoCodecContext, picture, converter);
    videoFrames.Add(VideoFrame{image, pts, AvTimeToSecond(stream, pts),
                               AvTimeToSecond(stream, duration)});
    av_frame_free(&picture);
    if (skipped)
      KYR_DEBUG("skip frame: v:%f  a:%f  ==> %f", lastVideoTimestamp, lastAudioTimestamp,
                AudioOffset());
    return true;
  }
}

bool KyrFfmpegDecoder::DecodePreceedingVideoFrames() {
  if (currentVideoPts <= container.firstPts) {
    KYR_DEBUG("current frame < 0");
    return false;
  }
  double stamp = lastVideoTimestamp;
  // The frame at the seek target is kept, so that backward play reaches the first frame.
  KyrVideoFrame target = {nullptr, 0, 0};
  if (!SeekToSecondLocked(stamp - 1.0, &target)) {
    KyrImage_release(target.image);
    return false;
  }
  videoFrames.Unshift(VideoFrame{target.image, currentVideoPts, target.timestamp, target.duration});
  double t = lastVideoTimestamp;
  while (stamp > t + 1e-6 && DecodeVideoFrame())
    t = videoFrames.Tail().timestamp;
  // Frames at or after the one already handed out go.
  while (!videoFrames.IsEmpty() && videoFrames.Tail().timestamp >= stamp - 1e-6) {
    VideoFrame dropped;
    videoFrames.Pop(&dropped);
    VideoFrame::Delete(dropped);
  }
  return !videoFrames.IsEmpty();
}

bool KyrFfmpegDecoder::StepVideoFrame(int64_t pts, KyrVideoFrame *frame) {
  if (frame) {
    KyrImage_release(frame->image);
    frame->image = nullptr;
  }
  double target = AvTimeToSecond(container.videoStream, pts) + 1e-4;
  bool tookAny = false;
  stepTookFrame = false;
  VideoFrame taken{};
  for (;;) {
    if (videoFrames.IsEmpty() && !DecodeVideoFrame())
      break;
    VideoFrame next;
    videoFrames.Shift(&next);
    if (tookAny)
      VideoFrame::Delete(taken);
    taken = next;
    tookAny = true;
    if (next.timestamp + next.duration >= target) {
      stepTookFrame = true;
      lastVideoTimestamp = next.timestamp;
      currentVideoPts = next.pts;
      videoFrames.Clear();
      if (frame) {
        frame->image = next.image;
        frame->timestamp = next.timestamp;
        frame->duration = next.duration;
      } else {
        VideoFrame::Delete(taken);
      }
      return true;
    }
  }
  // The target lies past the last frame: the position is the end, the frame the last one.
  stepTookFrame = tookAny;
  if (tookAny) {
    if (frame) {
      frame->image = taken.image;
      frame->timestamp = taken.timestamp;
      frame->duration = taken.duration;
    } else {
      VideoFrame::Delete(taken);
    }
  }
  return false;
}

bool KyrFfmpegDecoder::IsStillPicture() const {
  return container.videoStream->disposition & AV_DISPOSITION_ATTACHED_PIC;
}

// Seeks on the streams that play: the video stream, or, under a still picture (which has no
// positions), the sound, or the file's own clock when there is no sound.
int KyrFfmpegDecoder::SeekStreams(int64_t pts) {
  AVFormatContext *format = container.formatContext;
  if (!IsStillPicture())
    return av_seek_frame(format, container.videoStreamIndex, pts, AVSEEK_FLAG_BACKWARD);
  if (ContainsAudio())
    return av_seek_frame(format, container.audioStreamIndex,
                         av_rescale_q(pts, container.videoStream->time_base,
                                      container.audioStream->time_base),
                         AVSEEK_FLAG_BACKWARD);
  return av_seek_frame(format, -1, av_rescale_q(pts, container.videoStream->time_base, AV_TIME_BASE_Q),
                       AVSEEK_FLAG_BACKWARD);
}

bool KyrFfmpegDecoder::SeekToPts(int64_t pts, KyrVideoFrame *frame) {
  videoPackets.Clear();
  videoFrames.Clear();
  avcodec_flush_buffers(container.videoCodecContext);
  videoDraining = false;
  if (ContainsAudio()) {
    ClearAudioBuffer();
    audioPackets.Clear();
    audioFrames.Clear();
    avcodec_flush_buffers(container.audioCodecContext);
    audioDraining = false;
    audioStalled = false;
  }

  bool sought = true;
  AVFormatContext *format = container.formatContext;
  if (format->iformat && (format->iformat->flags & AVFMT_NOFILE)) {
    if (!seekIgnoredWarned) {
      seekIgnoredWarned = true;
      KYR_LOG("Warning: Ignoring seeks, since this is a stream (not a file).");
    }
  } else {
    ioDeadline = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
    int error = SeekStreams(pts);
    if (error < 0) {
      if (!isLeft())
        KYR_LOG("Warning: av_seek_frame() failed: %s", errorText(error).c_str());
      sought = false;
    }
  }
  // The demuxer gives an attached picture once, at the start: it is the picture everywhere.
  if (IsStillPicture())
    if (AVPacket *picture = av_packet_clone(&container.videoStream->attached_pic))
      videoPackets.Add(picture);

  lastVideoTimestamp = AvTimeToSecond(container.videoStream, pts);
  currentVideoPts = pts;
  // A still picture stands before every later time: taking it is the seek.
  if (!StepVideoFrame(pts, frame) && !(IsStillPicture() && stepTookFrame)) {
    if (!isLeft())  // reads a leave cut short
      KYR_LOG("Warning: Couldn't seek video.");
    // Past the last frame the decoder stands at the end; with no frame at all it failed.
    sought = sought && stepTookFrame;
  }
  if (ContainsAudio() && audioEnabled) {
    int64_t audioPts = av_rescale_q(pts, container.videoStream->time_base,
                                    container.audioStream->time_base);
    if (!StepAudioFrame(audioPts) && !isLeft())
      KYR_LOG("Warning: Couldn't seek audio.");
  }
  return sought;
}

bool KyrFfmpegDecoder::SeekToSecondLocked(double second, KyrVideoFrame *frame) {
  if (!(second > 0))  // negative and NaN
    second = 0;
  // Microseconds, rounded: whole milliseconds would land before a frame's own time and give
  // the frame before it.
  double microseconds = std::min(second * 1e6, 9.0e15);
  int64_t pts = av_rescale_q(int64_t(std::llround(microseconds)), AVRational{1, 1000000},
                             container.videoStream->time_base);
  return SeekToPts(pts, frame);
}

// ---------------------------------------------------------------------------------------
// The operations of the decoder interface.

bool KyrFfmpegDecoder::IsReady() { return isReady; }

bool KyrFfmpegDecoder::NextVideoFrame(KyrVideoFrame *frame) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  VideoFrame next;
  if (decoderRate >= 0) {
    while (videoFrames.IsEmpty())
      if (!DecodeVideoFrame())
        return false;
    videoFrames.Shift(&next);
  } else {
    while (videoFrames.IsEmpty())
      if (!DecodePreceedingVideoFrames())
        return false;
    videoFrames.Pop(&next);
  }
  frame->image = next.image;
  frame->timestamp = next.timestamp;
  frame->duration = next.duration;
  lastVideoTimestamp = next.timestamp;
  currentVideoPts = next.pts;

  if (audioEnabled && AudioOffset() < repeatThreshold) {
    KyrImage_retain(next.image);
    videoFrames.Unshift(next);
    KYR_DEBUG("dup video frame: v: %.3f, a: %.3f => %f", next.timestamp, lastAudioTimestamp,
              AudioOffset());
  }
  return true;
}

bool KyrFfmpegDecoder::SeekToSecond(double second, KyrVideoFrame *frame) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return SeekToSecondLocked(second, frame);
}

// Reads the rest of the movie's packets on a context of its own, so that the position of the
// decoder stays where it is; the largest video pts is the last frame's.
bool KyrFfmpegDecoder::ScanForLastPts() {
  AVFormatContext *context = avformat_alloc_context();
  if (!context)
    return false;
  context->interrupt_callback.callback = KyrFfmpegDecoder_interrupt;
  context->interrupt_callback.opaque = this;
  ioDeadline = std::chrono::steady_clock::now() +
               std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
  if (OpenFormat(&context, openedPath.c_str(), nullptr) < 0)
    return false;
  int64_t maxPts = AV_NOPTS_VALUE;
  AVPacket *packet = av_packet_alloc();
  while (packet) {
    ioDeadline = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(int64_t(ioTimeoutMicroseconds));
    if (av_read_frame(context, packet) < 0)
      break;
    if (packet->stream_index == container.videoStreamIndex && packet->pts != AV_NOPTS_VALUE &&
        (maxPts == AV_NOPTS_VALUE || packet->pts > maxPts))
      maxPts = packet->pts;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  CloseFormat(&context);
  if (maxPts == AV_NOPTS_VALUE)
    return false;
  container.lastPts = maxPts;
  return true;
}

double KyrFfmpegDecoder::GetDuration() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  AVStream *stream = container.videoStream;
  if (container.videoDuration != AV_NOPTS_VALUE)
    return AvTimeToSecond(stream, container.videoDuration);
  if (container.lastPts != AV_NOPTS_VALUE)
    return AvTimeToSecond(stream, container.lastPts) - AvTimeToSecond(stream, container.firstPts);
  AVFormatContext *format = container.formatContext;
  if (format->iformat && (format->iformat->flags & AVFMT_NOFILE)) {
    // The container's duration counts microseconds.
    if (format->duration == AV_NOPTS_VALUE)
      return 0;
    container.videoDuration = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE},
                                           stream->time_base);
    return AvTimeToSecond(stream, container.videoDuration);
  }
  // The container's own duration runs to the end of the last frame: the last frame starts
  // one frame earlier. Only without it is the file read to its end for the last frame.
  AVRational rate = stream->avg_frame_rate;
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0 && rate.num > 0 && rate.den > 0) {
    int64_t span = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
    int64_t frame = av_rescale_q(1, av_inv_q(rate), stream->time_base);
    if (span > frame) {
      container.videoDuration = span - frame;
      return AvTimeToSecond(stream, container.videoDuration);
    }
  }
  if (durationScanned)
    return 0;
  durationScanned = true;
  if (!ScanForLastPts())
    return 0;
  container.videoDuration = container.lastPts - container.firstPts;
  return AvTimeToSecond(stream, container.lastPts) - AvTimeToSecond(stream, container.firstPts);
}

void KyrFfmpegDecoder::SetPlaybackRate(double rate) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!ContainsAudio()) {
    audioEnabled = false;
  } else {
    bool wasEnabled = audioEnabled;
    audioEnabled = std::fabs(rate - 1) < 1e-5;
    if (!wasEnabled && audioEnabled) {
      decoderRate = rate;
      SeekToSecondLocked(lastVideoTimestamp, nullptr);
      return;
    }
  }
  if ((rate > 0) != (decoderRate > 0)) {
    decoderRate = rate;
    SeekToSecondLocked(lastVideoTimestamp, nullptr);
  } else {
    decoderRate = rate;
  }
}

double KyrFfmpegDecoder::GetLastDecodedVideoTimeStamp() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return lastVideoTimestamp;
}

bool KyrFfmpegDecoder::CanPlayAudio() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return container.audioStreamIndex < 0 || audioChannelCount > 0;
}

unsigned int KyrFfmpegDecoder::GetAudioChannelCount() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return audioChannelCount;
}

double KyrFfmpegDecoder::GetFrameRate() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  AVRational rate = container.videoStream->avg_frame_rate;
  return double(rate.num) / double(rate.den);
}
