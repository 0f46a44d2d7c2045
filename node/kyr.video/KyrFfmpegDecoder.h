#pragma once
// KyrFfmpegDecoder: a movie decoded with FFmpeg. Opens synchronously (files and network
// streams, RTSP over TCP), queues the demultiplexed packets per stream, decodes video frames
// into RGBA images, keeps video in step with audio by dropping or repeating frames, seeks by
// presentation timestamp, plays backwards by decoding the second before the current frame,
// and resamples audio to 48 kHz planar doubles cut into 512-sample buffers.
//
// One recursive lock guards every operation, so the player's timers and its public
// operations may call from any thread.

#include "node/kyr.video/KyrFfmpegUtility.h"
#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/media/KyrMediaReadPace.h"
#include "platform/media/KyrMediaDamage.h"
#include "type/KyrText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <deque>
#include <mutex>

struct SwrContext;
class KyrMediaFile;

class KyrFfmpegDecoder : public KyrVideoDecoder {
 public:
  /// Video kept with audio (by the asset-reader decoder too): a picture is dropped, at most
  /// maxSkippedFramesPerDecode a frame, when the audio handed out is ahead of the video by
  /// more than skipThreshold and past the picture's end by more than repeatThreshold; a
  /// frame repeats while the audio is behind the video by more than -repeatThreshold.
  static constexpr double skipThreshold = 0.022;
  static constexpr double repeatThreshold = -0.045;
  static constexpr int maxSkippedFramesPerDecode = 1;

  /// A ready decoder for the URL (a path, a file URL or a network URL), or NULL; then
  /// `refused`, when given, tells whether the movie's pictures were too large to take
  /// (KyrVideoLimits.h), so that no other decoder need try. Its reads, the opening's
  /// included, end at their next chance once `left` (when given) answers true: its movie was
  /// left while it opened.
  static KyrFfmpegDecoder *Create(KyrText url, bool *refused = nullptr, std::function<bool()> left = {});
  ~KyrFfmpegDecoder() override;

  bool IsReady() override;
  bool NextVideoFrame(KyrVideoFrame *frame) override;
  bool NextAudioFrame(KyrAudioFrame *frame) override;
  bool SeekToSecond(double second, KyrVideoFrame *frame) override;
  double GetDuration() override;
  void SetPlaybackRate(double rate) override;
  double GetLastDecodedVideoTimeStamp() override;
  bool CanPlayAudio() override;
  bool ReadsSlowerThanItPlays() override { return readPace.isSlow(); }
  void Abandon() override { abandoned = true; }

  unsigned int GetAudioChannelCount() override;
  double GetFrameRate() override;

  /// Seconds that opening a movie, and each read from it, may take before it is given up
  /// (a dead network address must not hang the player). 10 by default.
  static void SetIoTimeout(double seconds);

  /// Video packets that may wait while audio is looked for; audio that has not turned up by
  /// then counts as ended until the next seek.
  static constexpr size_t maxQueuedVideoPackets = 256;

  // A list with deletion of its values, taken from either end.
  template <class T>
  class LinkedList {
   public:
    using DeleteFunction = void (*)(T &);
    explicit LinkedList(DeleteFunction deleteFunction) : deleteFunction(deleteFunction) {}
    ~LinkedList() { Clear(); }
    void Add(T value) { values.push_back(value); }
    void Unshift(T value) { values.push_front(value); }
    bool Shift(T *value) {
      if (values.empty())
        return false;
      *value = values.front();
      values.pop_front();
      return true;
    }
    bool Pop(T *value) {
      if (values.empty())
        return false;
      *value = values.back();
      values.pop_back();
      return true;
    }
    void Clear() {
      for (T &value : values)
        deleteFunction(value);
      values.clear();
    }
    size_t Count() const { return values.size(); }
    bool IsEmpty() const { return values.empty(); }
    T &Head() { return values.front(); }
    T &Tail() { return values.back(); }

   private:
    DeleteFunction deleteFunction;
    std::deque<T> values;
  };

  struct VideoFrame {
    KyrImage image;  ///< one reference while queued
    int64_t pts;
    double timestamp;
    double duration;
    static void Delete(VideoFrame &frame);
  };

  struct AudioFrame {
    int size;  ///< bytes per channel, 8 per sample
    unsigned int channels;
    int64_t pts;
    double timestamp;
    uint8_t **samples;  ///< one buffer per channel; NULL when there are none
    static void Delete(AudioFrame &frame);
  };

 private:
  struct AVContainer {
    AVFormatContext *formatContext = nullptr;
    AVCodecContext *videoCodecContext = nullptr;
    AVCodecContext *audioCodecContext = nullptr;
    SwrContext *resampler = nullptr;
    int videoStreamIndex = -1;
    int audioStreamIndex = -1;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    int64_t firstPts = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t maxPts = AV_NOPTS_VALUE;
    int64_t videoDuration = AV_NOPTS_VALUE;
  };

  explicit KyrFfmpegDecoder(KyrText url);

  bool Initialize();
  /// Whether its movie was let go (abandoned) or left while it opened: reads end, and nothing
  /// more is said of it. Any thread.
  bool isLeft() const { return abandoned || (left && left()); }
  /// Opens the movie at `path`: a `local` file through `file`, as the asset reader reads it (a
  /// call asks a share for one request at most, and what it gives counts for every watch of the
  /// file's reads), anything else with FFmpeg's own protocols.
  bool OpenInput(const char *path, bool local);
  /// Opens `context` (its interrupt callback set) on `path`, through `file` once it is open.
  /// FFmpeg's error (`context` freed then).
  int OpenFormat(AVFormatContext **context, const char *path, AVDictionary **options);
  void CloseFormat(AVFormatContext **context);
  /// Reads of `opened` stop once the movie is left or let go; those of its opening that hang
  /// name the movie (KyrVideoPlayer::WatchOpeningReads).
  void WatchReads(const std::shared_ptr<KyrMediaFile> &opened);
  bool InitializeVideo(AVContainer &container);
  bool InitializeVideoInfo();
  bool NextPacket();
  /// Names the movie in the one line of a packet that could not be read (FFmpeg's `error`).
  void tellUnread(int error);
  bool ReceiveVideoPicture(AVFrame *picture);
  bool DecodeVideoFrame();
  bool DecodePreceedingVideoFrames();
  bool StepVideoFrame(int64_t pts, KyrVideoFrame *frame);
  bool SeekToPts(int64_t pts, KyrVideoFrame *frame);
  bool IsStillPicture() const;
  int SeekStreams(int64_t pts);
  bool SeekToSecondLocked(double second, KyrVideoFrame *frame);
  bool ScanForLastPts();

  // Audio.
  bool InitializeAudio(AVContainer &container);
  bool ConfigureResampler(int sampleFormat, int sampleRate, const AVChannelLayout *layout);
  bool ReceiveAudioPicture(AVFrame *picture);
  bool DecodeAudioFrame();
  bool StepAudioFrame(int64_t pts);
  void ClearAudioBuffer();
  bool FillAudioBuffer();
  double AudioOffset();
  bool ContainsAudio() const { return audioChannelCount > 0; }

  std::recursive_mutex lock;
  LinkedList<AudioFrame> audioFrames{AudioFrame::Delete};
  LinkedList<VideoFrame> videoFrames{VideoFrame::Delete};
  LinkedList<AVPacket *> videoPackets{[](AVPacket *&packet) { av_packet_free(&packet); }};
  LinkedList<AVPacket *> audioPackets{[](AVPacket *&packet) { av_packet_free(&packet); }};
  AVContainer container;
  KyrMediaReadPace readPace;  ///< how fast the file gives the video's packets
  KyrText videoPath;
  std::string openedPath;  ///< the path FFmpeg opened
  double decoderRate = 1.0;
  int64_t lastDecodedVideoPts = 0;
  int64_t currentVideoPts = 0;
  bool timestampGapWarned = false;
  bool seekIgnoredWarned = false;
  bool videoDraining = false;  ///< the end of the packets was sent to the video codec
  bool audioDraining = false;
  bool audioStalled = false;   ///< no audio turned up within maxQueuedVideoPackets
  bool durationScanned = false;
  bool stepTookFrame = false;  ///< the last step decoded at least one frame
  int lastOpenError = 0;
  bool refused = false;  ///< the pictures are too large to take
  double lastVideoTimestamp = 0;
  double lastAudioTimestamp = -1;
  bool audioEnabled = false;
  uint8_t **audioBuffer = nullptr;
  int audioBufferSize = 0;
  int audioBufferPosition = 0;
  unsigned int audioChannelCount = 0;
  AVChannelLayout resamplerLayout{};
  int resamplerFormat = -1;
  int resamplerRate = 0;
  bool isReady = false;
  KyrFfmpegUtility::Converter converter;
  std::chrono::steady_clock::time_point ioDeadline;
  std::atomic<bool> abandoned{false};  ///< reads end at their next chance
  std::function<bool()> left;          ///< whether the movie was left while it opened
  /// A read was cut short (abandoned, left or past its deadline): what FFmpeg says of the
  /// file after that is no damage.
  std::atomic<bool> interrupted{false};
  std::unique_ptr<KyrMediaDamage> damage;  ///< FFmpeg's errors about the file, told once
  /// The movie's local file, read through one KyrMediaFile (a share's bytes count for every
  /// reader of the file); NULL for a network stream.
  std::shared_ptr<KyrMediaFile> file;
  /// Whether the opening still runs, for the watch of its reads.
  std::shared_ptr<std::atomic<bool>> opening = std::make_shared<std::atomic<bool>>(true);

  friend int KyrFfmpegDecoder_interrupt(void *decoder);
};
