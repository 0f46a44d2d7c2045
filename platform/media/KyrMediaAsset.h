#pragma once
// An asset reader over FFmpeg: a movie file seen as tracks, read over a time range into
// decoded pictures that convert to BGRA a band of rows at a time (or the video track's stored
// samples, for Hap) and interleaved 32-bit float audio at 48 kHz, with a status, an error text
// and cancellation. A picture can be skipped: decoded but not handed out.
//
// An asset and its readers may be used from one thread at a time each; readers of the same
// asset are independent, but share the asset's one open file (KyrMediaFile): the first reader
// goes on from the asset's load, and later ones take the streams as the load found them
// instead of probing the file again.

#include "platform/media/KyrMediaDamage.h"
#include "platform/media/KyrMediaFile.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct SwsContext;

/// Bytes FFmpeg's converters to BGRA or RGBA may write past the end of a row: they write whole
/// groups of 16 pixels, so past any row whose width is no multiple of 16. A buffer converted
/// into row after row needs them after its last row.
constexpr size_t KyrMedia_converterOverrun = 64;

/// A four-character code as the integer the container stores ('Hap1' is 0x31706148 read as
/// little-endian bytes "Hap1").
constexpr uint32_t KyrMedia_fourCc(const char code[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

/// Threads for decoding a video of that size and frame rate: one for each 2048x2048 at 30 fps
/// worth of pixels a second, at least two, at most the machine's cores. Two decode such a
/// movie several times faster than it plays, and four a 4096x4096 one twice as fast; every
/// further thread only holds more frames in flight (each frame thread keeps its own pictures
/// and tables: about 45 MB a thread at 4096x4096, which showed no more pictures on eight).
int KyrMedia_videoDecoderThreadCount(int width, int height, double framesPerSecond);

/// A file URL's path with its escapes decoded; a path stays as it is. Empty when an escape is
/// malformed or spells a NUL: the system would read the path only up to it, another file.
std::string KyrMedia_pathOfUrl(const std::string &url);

struct KyrMediaTrack {
  int index = -1;          ///< the stream's index in the file
  bool isVideo = false;
  uint32_t codecTag = 0;   ///< the container's four-character code (0 when none)
  std::string codecName;   ///< long name of the codec
  double nominalFrameRate = 0;
  int width = 0, height = 0;
  unsigned channels = 0;   ///< audio channels (0 when the track says none)
  bool containsAlpha = false;
  int bitsPerComponent = 0;
  bool decodable = false;  ///< a decoder for its codec is installed
};

class KyrMediaAsset {
 public:
  /// The movie at a path or file URL, its file opened; NULL (with the reason in `error`) when
  /// there is no readable file there.
  static std::shared_ptr<KyrMediaAsset> make(const std::string &url, std::string *error);

  /// Reads the tracks and the duration as the container's header states them, decoding
  /// nothing: quick, but a track's pixel format or frame rate may still be unknown. False,
  /// with the reason in `error`, when the file is no container FFmpeg reads. The file stays
  /// open for the load that follows, which goes on from there instead of opening it again.
  bool readHeader(std::string *error);
  /// Reads the tracks and the duration, probing the streams (what the asynchronous loading
  /// of the platform does). False, with the reason in `error`, when the file is no movie
  /// FFmpeg can read. The first reader made goes on from there.
  bool load(std::string *error);
  ~KyrMediaAsset();
  /// Every read of the asset and its readers from now on fails (the movie was let go): one
  /// blocked in a share that does not answer ends at its next read. Any thread.
  void stopReading() { file->stop(); }
  /// Reads also fail while `when` answers true; set before anything reads.
  void stopReadingWhen(std::function<bool()> when) { file->stopWhen(std::move(when)); }
  /// `told` is given the system's error of each read of its file that fails (not stopped);
  /// set before anything reads.
  void tellFailedReads(std::function<void(int error)> told) { file->tellFailedReads(std::move(told)); }
  /// Whether its reads fail because they were stopped: what they gave since is no damage.
  bool isStopped() const { return file->isStopped(); }
  /// How long the oldest read of its file under way has waited (KyrMediaFile::busyFor).
  std::chrono::steady_clock::duration readingFor() const { return file->busyFor(); }
  bool isLoaded() const { return loaded; }

  const std::string &path() const { return filePath; }
  /// FFmpeg's errors about the file while it is read, told once for the opening.
  KyrMediaDamage &damage() const { return *damageFound; }
  double duration() const { return durationSeconds; }
  std::vector<KyrMediaTrack> tracks(bool video) const;
  /// Whether the file holds a still picture that a decoder can read (the cover of a sound
  /// file), which the tracks leave out.
  bool hasAttachedPicture() const { return attachedPicture; }

 private:
  friend class KyrMediaAssetReader;
  bool readTracks(bool probe, std::string *error);
  /// The context the load probed, for the first reader: NULL once taken.
  AVFormatContext *takeProbed();
  /// Gives a context just opened the streams as the load probed them; false when the file's
  /// streams can't be matched to them (the reader probes them itself then).
  bool takeProbedStreams(AVFormatContext *format) const;

  std::string filePath;
  std::shared_ptr<KyrMediaFile> file;
  std::unique_ptr<KyrMediaDamage> damageFound;
  /// The file as readHeader left it open, for load: a file on a share is opened, and its head
  /// read, once for both.
  AVFormatContext *headerRead = nullptr;
  AVFormatContext *probed = nullptr;
  /// The streams as the load probed them: their parameters and frame rates (average, real).
  std::vector<AVCodecParameters *> probedParameters;
  std::vector<std::pair<AVRational, AVRational>> probedRates;
  bool loaded = false;
  double durationSeconds = 0;
  std::vector<KyrMediaTrack> allTracks;
  bool attachedPicture = false;
};

/// A decoded picture that its holder converts to BGRA a band of rows at a time, so that a large
/// picture needs no whole BGRA copy of its own: a 4096x4096 one would take 64 MB. It holds the
/// decoder's frame until it is cleared or given another, and keeps its conversions from
/// picture to picture. Used by one thread at a time.
class KyrMediaPicture {
 public:
  KyrMediaPicture() = default;
  ~KyrMediaPicture();
  KyrMediaPicture(const KyrMediaPicture &) = delete;
  KyrMediaPicture &operator=(const KyrMediaPicture &) = delete;
  KyrMediaPicture(KyrMediaPicture &&other) noexcept;
  KyrMediaPicture &operator=(KyrMediaPicture &&other) noexcept;

  bool empty() const;
  int width() const;
  int height() const;
  /// Bands start at a multiple of this many rows (the rows one chroma row covers).
  int rowStep() const;
  /// Bytes from one converted row to the next: the width's pixels and room for what the
  /// converter writes past them (KyrMedia_converterOverrun), which would otherwise land in the
  /// row before, written first in the bottom-first order, or past the band.
  size_t rowBytes() const;
  /// Writes the rows [first, first + count), counted from the top, as BGRA into `destination`
  /// (count x rowBytes() bytes), the band's bottom row first (GL's order). A picture converts
  /// in bands from the top down, each starting where the last ended. False, with nothing
  /// promised of `destination`, for a band out of that order or when the conversion fails.
  bool convertRows(int first, int count, uint8_t *destination);
  /// Gives the decoder's frame back; the conversions stay for the next picture.
  void clear();

 private:
  friend class KyrMediaAssetReader;
  /// Whether a band converted as a picture of its own gives the rows of the whole picture:
  /// true for 8-bit 4:2:0 and 4:2:2 of an even size, whose chroma rows are used as they stand.
  /// Formats whose chroma the scaler filters across rows (10-bit 4:2:0, say) don't.
  bool convertsInBands() const;
  /// Converts `count` rows from `first` as a picture of its own; false unless all came out.
  bool convertBand(SwsContext *&scaler, int first, int count, uint8_t *destination);

  AVFrame *frame = nullptr;
  int nextRow = 0;  ///< where the next band must start
  /// A band's conversion for full bands and one for the shorter last band; a picture that
  /// can't convert in bands converts whole with the first into `whole`, once, at its first
  /// band, and the bands are copied from there.
  SwsContext *scalers[2] = {nullptr, nullptr};
  std::vector<uint8_t> whole;
};

class KyrMediaAssetReader {
 public:
  enum Status { Unknown = 0, Reading = 1, Completed = 2, Failed = 3, Cancelled = 4 };
  enum VideoOutput { BGRA, StoredSamples };

  struct VideoSample {
    KyrMediaPicture picture;    ///< the decoded picture (BGRA output)
    std::vector<uint8_t> data;  ///< the stored sample (stored-samples output)
    int width = 0, height = 0;
    double time = 0, duration = 0;
  };
  struct AudioSample {
    std::vector<float> samples;  ///< interleaved by channel, 48 kHz
    unsigned channels = 0;
    double time = 0;
  };

  /// NULL (with the reason in `error`) when the file can't be opened again.
  static std::unique_ptr<KyrMediaAssetReader> make(std::shared_ptr<KyrMediaAsset> asset,
                                                   std::string *error);
  ~KyrMediaAssetReader();

  /// The samples presented in [start, start + duration); a negative duration reads to the end.
  void setTimeRange(double start, double duration);
  bool addVideoOutput(int trackIndex, VideoOutput kind);
  /// False when the track's audio can't be decoded.
  bool addAudioOutput(int trackIndex);
  bool startReading();
  Status status() const { return readerStatus; }
  const std::string &error() const { return errorText; }

  /// The next video sample of the range; false at its end (status Completed) or on an error
  /// (status Failed).
  bool copyNextVideoSample(VideoSample *sample);
  /// The times of the next video sample, decoded but not converted (the next
  /// copyNextVideoSample hands it out); false at the end of the range.
  bool peekNextVideoSample(double *time, double *duration);
  /// Drops the next video sample, decoded but neither converted nor copied, so that the next
  /// copyNextVideoSample hands out the one after it. The last sample of the range is never
  /// dropped: false, and it stays the next.
  bool skipNextVideoSample();
  /// Reads the next video sample as copyNextVideoSample does, decoded but neither converted
  /// nor copied; false at the end of the range (status Completed).
  bool discardNextVideoSample();
  /// The next decoded audio, resampled; false at the end of the range or without audio.
  bool copyNextAudioSample(AudioSample *sample);
  void cancelReading();
  /// Whether the file gives the video's packets slower than the movie plays
  /// (KyrMediaReadPace). The reading thread.
  bool readsSlowerThanItPlays() const;

 private:
  struct State;
  KyrMediaAssetReader();
  std::unique_ptr<State> state;
  Status readerStatus = Unknown;
  std::string errorText;
};
