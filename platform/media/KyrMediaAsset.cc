// The asset reader over FFmpeg.

#include "platform/media/KyrMediaAsset.h"
#include "platform/media/KyrMediaReadPace.h"

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Reads the video and audio tracks of a file through FFmpeg. The asset opens the file, lists its
// tracks and keeps the probed format, which the first reader takes over; later readers open the
// file again and copy the stored stream parameters. A reader gets its range and outputs before
// startReading, then pulls packets on demand into one queue per output and hands out samples that
// overlap the range. Decoded pictures stay in the decoder's pixel format until convertRows turns
// them into BGRA, band by band from the top.
constexpr size_t maxQueuedPackets = 1024;
// Audio is resampled to this rate whatever the rate of its track.
constexpr int outputSampleRate = 48000;

std::string avError(int error) {
  char text[64];
  av_strerror(error, text, sizeof(text));
  return text;
}

// A missing timestamp reads as 0, not as the huge negative number that AV_NOPTS_VALUE would give.
double seconds(int64_t t, AVRational base) {
  return t == AV_NOPTS_VALUE ? 0 : double(t) * av_q2d(base);
}

void freePackets(std::deque<AVPacket *> &packets) {
  for (AVPacket *packet : packets)
    av_packet_free(&packet);
  packets.clear();
}

}  // namespace

// A file URL's path with its escapes decoded; a path stays as it is. Empty when an escape is
// malformed or spells a NUL: the system would read the path only up to it, another file.
std::string KyrMedia_pathOfUrl(const std::string &url) {
  if (url.compare(0, 5, "file:") != 0)
    return url;
  std::string encoded = url.substr(5);
  if (encoded.compare(0, 2, "//") == 0) {
    encoded = encoded.substr(2);
    if (encoded.compare(0, 9, "localhost") == 0)
      encoded = encoded.substr(9);
  }
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Two hexadecimal digits must follow. The length is tested first, so a "%4" at the end is
    // refused without reading past it.
    if (i + 2 >= encoded.size() || !isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(encoded[i + 2])))
      return std::string();
    char byte = char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
    if (byte == '\0')
      return std::string();
    path += byte;
    i += 2;
  }
  return path;
}

// Allows one thread for each 2048 × 2048 pixels at 30 frames per second, rounded up, with at least
// 2 and at most one per core. 3840 × 2160 at 60 gives 497,664,000 / 125,829,120, about 3.96, so 4
// threads where there are that many cores.
int KyrMedia_videoDecoderThreadCount(int width, int height, double framesPerSecond) {
  constexpr double pixelsPerThread = 2048.0 * 2048.0 * 30.0;
  // An unknown rate of 0/0 divides to NaN, which fails the comparison and counts as 30.
  double rate = framesPerSecond > 0 && std::isfinite(framesPerSecond) ? framesPerSecond : 30;
  double threads = std::ceil(std::max(width, 1) * double(std::max(height, 1)) * rate / pixelsPerThread);
  // The standard lets hardware_concurrency return 0. The upper bound below is raised to 2 because
  // std::clamp requires it not to be under the lower one.
  int cores = std::max(int(std::thread::hardware_concurrency()), 1);
  return int(std::clamp(threads, 2.0, double(std::max(cores, 2))));
}

// ---------------------------------------------------------------------------------------
// Asset.

std::shared_ptr<KyrMediaAsset> KyrMediaAsset::make(const std::string &url, std::string *error) {
  std::string path = KyrMedia_pathOfUrl(url);
  std::shared_ptr<KyrMediaFile> file = path.empty() ? nullptr : KyrMediaFile::open(path, nullptr);
  if (!file) {
    if (error)
      *error = "no readable file at " + url;
    return nullptr;
  }
  auto asset = std::shared_ptr<KyrMediaAsset>(new KyrMediaAsset());
  asset->filePath = path;
  asset->file = std::move(file);
  // What FFmpeg says of the file after one of its reads failed (a stop, the system's error)
  // tells that failure, not damage.
  std::shared_ptr<KyrMediaFile> opened = asset->file;
  // The callbacks share ownership of the file, so it stays valid for as long as they are kept.
  asset->damageFound = std::make_unique<KyrMediaDamage>(
      path, [opened] { return opened->hasFailedRead() || opened->isStopped(); },
      [opened] { return opened->isStopped(); });
  return asset;
}

bool KyrMediaAsset::readHeader(std::string *error) { return readTracks(false, error); }

bool KyrMediaAsset::load(std::string *error) {
  loaded = readTracks(true, error);
  return loaded;
}

KyrMediaAsset::~KyrMediaAsset() {
  KyrMediaFile::closeFormat(&headerRead);
  KyrMediaFile::closeFormat(&probed);
  for (AVCodecParameters *parameters : probedParameters)
    avcodec_parameters_free(&parameters);
}

// Hands the probed format over once: the caller then owns it and has to close it, and later calls
// get null until another load.
AVFormatContext *KyrMediaAsset::takeProbed() {
  AVFormatContext *format = probed;
  probed = nullptr;
  return format;
}

// Gives the streams of a freshly opened format the parameters and rates that the load found, which
// spares another probe. Codecs are compared for the whole file before anything is overwritten. On
// false the caller has to probe.
bool KyrMediaAsset::takeProbedStreams(AVFormatContext *format) const {
  // A format whose streams turn up only as it is read has no streams to match yet.
  if (!loaded || (format->ctx_flags & AVFMTCTX_NOHEADER) ||
      format->nb_streams != probedParameters.size())
    return false;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_id != probedParameters[i]->codec_id ||
        format->streams[i]->codecpar->codec_type != probedParameters[i]->codec_type)
      return false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream *stream = format->streams[i];
    if (avcodec_parameters_copy(stream->codecpar, probedParameters[i]) < 0)
      return false;
    stream->avg_frame_rate = probedRates[i].first;
    stream->r_frame_rate = probedRates[i].second;
  }
  return true;
}

// Opens the file, unless an earlier header read left its format behind, and rebuilds the track
// list. The format ends up in `headerRead` or, after a probe, in `probed`. On failure it is closed
// and the previous track list stays.
bool KyrMediaAsset::readTracks(bool probe, std::string *error) {
  AVFormatContext *format = headerRead;
  headerRead = nullptr;
  int result = 0;
  if (!format)
    format = file->openFormat(filePath, &result);
  if (!format) {
    if (error)
      *error = avError(result);
    return false;
  }
  // Opening reads the container's header; probing also reads packets, and decodes some if need be,
  // to find what the header doesn't tell.
  result = probe ? avformat_find_stream_info(format, nullptr) : 0;
  if (result < 0) {
    KyrMediaFile::closeFormat(&format);
    if (error)
      *error = avError(result);
    return false;
  }
  allTracks.clear();
  attachedPicture = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream *stream = format->streams[i];
    AVCodecParameters *parameters = stream->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_VIDEO &&
        parameters->codec_type != AVMEDIA_TYPE_AUDIO)
      continue;
    // Cover art appears as a video stream holding a still picture. It is noted, if it can be
    // decoded, but isn't listed as a track.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
      attachedPicture = attachedPicture || avcodec_find_decoder(parameters->codec_id) != nullptr;
      continue;
    }
    KyrMediaTrack track;
    // The stream's index in the file, which addVideoOutput and addAudioOutput expect; it differs
    // from the position in the list once a stream has been passed over.
    track.index = int(i);
    track.isVideo = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
    track.codecTag = parameters->codec_tag;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(parameters->codec_id);
    track.codecName = descriptor && descriptor->long_name ? descriptor->long_name : "";
    track.decodable = avcodec_find_decoder(parameters->codec_id) != nullptr;
    if (track.isVideo) {
      // The average rate has a numerator of 0 when it is unknown; FFmpeg's estimate of the base
      // rate then takes its place.
      AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
      track.nominalFrameRate = rate.den ? av_q2d(rate) : 0;
      track.width = parameters->width;
      track.height = parameters->height;
      const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
      track.containsAlpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
      track.bitsPerComponent = pixels ? pixels->comp[0].depth : 0;
    } else {
      track.channels = unsigned(std::max(parameters->ch_layout.nb_channels, 0));
    }
    allTracks.push_back(track);
  }
  // The container's duration is in microseconds: 90,500,000 gives 90.5 seconds.
  durationSeconds = format->duration != AV_NOPTS_VALUE ? double(format->duration) / AV_TIME_BASE : 0;
  if (!probe) {
    headerRead = format;  // the load goes on from here
    return true;
  }
  // The first reader goes on from here; later ones take the streams as probed.
  for (AVCodecParameters *parameters : probedParameters)
    avcodec_parameters_free(&parameters);
  probedParameters.clear();
  probedRates.clear();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVCodecParameters *parameters = avcodec_parameters_alloc();
    if (parameters && avcodec_parameters_copy(parameters, format->streams[i]->codecpar) < 0)
      avcodec_parameters_free(&parameters);
    if (!parameters) {
      for (AVCodecParameters *copied : probedParameters)
        avcodec_parameters_free(&copied);
      probedParameters.clear();  // no stream matches: later readers probe for themselves
      break;
    }
    probedParameters.push_back(parameters);
    // Kept in step with `probedParameters`, since takeProbedStreams looks both up by stream index.
    probedRates.emplace_back(format->streams[i]->avg_frame_rate, format->streams[i]->r_frame_rate);
  }
  // A format from an earlier load that no reader has taken would leak if it were just replaced.
  KyrMediaFile::closeFormat(&probed);
  probed = format;
  return true;
}

std::vector<KyrMediaTrack> KyrMediaAsset::tracks(bool video) const {
  std::vector<KyrMediaTrack> chosen;
  for (const KyrMediaTrack &track : allTracks)
    if (track.isVideo == video)
      chosen.push_back(track);
  return chosen;
}

// ---------------------------------------------------------------------------------------
// Decoded pictures.

KyrMediaPicture::~KyrMediaPicture() {
  av_frame_free(&frame);
  for (SwsContext *scaler : scalers)
    sws_freeContext(scaler);
}

KyrMediaPicture::KyrMediaPicture(KyrMediaPicture &&other) noexcept { *this = std::move(other); }

// Takes over the frame, the converters and the progress of a conversion under way. The other
// picture is left empty, so nothing is freed twice.
KyrMediaPicture &KyrMediaPicture::operator=(KyrMediaPicture &&other) noexcept {
  if (this != &other) {
    av_frame_free(&frame);
    frame = std::exchange(other.frame, nullptr);
    nextRow = std::exchange(other.nextRow, 0);
    for (int i = 0; i < 2; ++i) {
      sws_freeContext(scalers[i]);
      scalers[i] = std::exchange(other.scalers[i], nullptr);
    }
    whole = std::move(other.whole);
    other.whole.clear();
  }
  return *this;
}

bool KyrMediaPicture::empty() const { return !frame || !frame->data[0]; }

int KyrMediaPicture::width() const { return empty() ? 0 : frame->width; }

int KyrMediaPicture::height() const { return empty() ? 0 : frame->height; }

// A band that stops above the bottom has to end on a multiple of this, or it would split a row of
// chroma: 2 for 4:2:0, 1 for 4:2:2.
int KyrMediaPicture::rowStep() const {
  const AVPixFmtDescriptor *format =
      empty() ? nullptr : av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  return format ? 1 << format->log2_chroma_h : 1;
}

// Rounds the row up to a multiple of KyrMedia_converterOverrun; the mask works only if that is a
// power of two.
size_t KyrMediaPicture::rowBytes() const {
  return (size_t(width()) * 4 + KyrMedia_converterOverrun - 1) & ~(KyrMedia_converterOverrun - 1);
}

// Tells whether a band can be converted alone, by moving the plane pointers to its first row. It
// reads the frame unchecked, so the picture must not be empty.
bool KyrMediaPicture::convertsInBands() const {
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      return frame->width % 2 == 0 && frame->height % 2 == 0;
    default:
      return false;
  }
}

// Bands go from the top down: one may start at 0, which begins afresh, or where the last one
// ended. With 1080 rows in bands of 256 the calls start at 0, 256, 512, 768 and 1024, the last for
// 56 rows. A refused or failed band leaves `nextRow` as it was.
bool KyrMediaPicture::convertRows(int first, int count, uint8_t *destination) {
  int height = this->height();
  // The count is compared with `height - first` because the sum `first + count` could overflow
  // before the range has been checked.
  if (empty() || !destination || count <= 0 || first < 0 || count > height - first ||
      (first != 0 && first != nextRow) ||
      (first + count < height && (first + count) % rowStep() != 0))
    return false;
  if (convertsInBands()) {
    // The last band, when shorter, has a conversion of its own.
    SwsContext *&scaler = first + count == height && first > 0 ? scalers[1] : scalers[0];
    if (!convertBand(scaler, first, count, destination))
      return false;
  } else {
    // Other formats are converted whole when the first band is asked for, and the bands are copied
    // out of the result. Of 10 rows, the top 4 lie 10 - 0 - 4 = 6 rows into it.
    const size_t stride = rowBytes();
    if (first == 0) {
      whole.resize(stride * size_t(height));
      if (!convertBand(scalers[0], 0, height, whole.data()))
        return false;
    }
    // The whole picture is bottom row first too: the band's rows lie together in it.
    memcpy(destination, whole.data() + stride * size_t(height - first - count),
           stride * size_t(count));
  }
  nextRow = first + count == height ? 0 : first + count;
  return true;
}

bool KyrMediaPicture::convertBand(SwsContext *&scaler, int first, int count,
                                  uint8_t *destination) {
  AVPixelFormat format = AVPixelFormat(frame->format);
  // To the converter a band is a picture of its own, `count` rows high. The context is reused
  // while size and format stay the same and replaced when they change.
  scaler = sws_getCachedContext(scaler, frame->width, count, format, frame->width, count,
                                AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler)
    return false;
  // The band's planes start at its first row (a band below the top is only ever of planar
  // YUV); written from its bottom row up, with a negative stride, it comes out bottom row first.
  const int chromaShift = av_pix_fmt_desc_get(format)->log2_chroma_h;
  // Chroma can have fewer rows than luma: for a band from row 256, luma moves down 256 rows, 4:2:0
  // chroma 128 and 4:2:2 chroma 256. The frame's own pointers stay as they are.
  const uint8_t *source[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
  if (first > 0)
    for (int plane = 0; plane < 3; ++plane)
      source[plane] += ptrdiff_t(plane ? first >> chromaShift : first) * frame->linesize[plane];
  ptrdiff_t stride = ptrdiff_t(rowBytes());
  uint8_t *target[4] = {destination + stride * (count - 1), nullptr, nullptr, nullptr};
  int strides[4] = {-int(stride), 0, 0, 0};
  return sws_scale(scaler, source, frame->linesize, 0, count, target, strides) == count;
}

// The converters and the whole-picture buffer are kept, so the next picture can reuse them.
void KyrMediaPicture::clear() {
  av_frame_free(&frame);
  nextRow = 0;
}

// ---------------------------------------------------------------------------------------
// Reader.

struct KyrMediaAssetReader::State {
  std::shared_ptr<KyrMediaAsset> asset;
  // Owned by the state, whether it was taken from the asset or opened for this reader.
  AVFormatContext *format = nullptr;
  double start = 0, end = INFINITY;
  int videoIndex = -1, audioIndex = -1;
  VideoOutput videoKind = BGRA;
  // The video decoder stays null for stored samples, which are handed out as packets.
  AVCodecContext *videoCodec = nullptr, *audioCodec = nullptr;
  SwrContext *resampler = nullptr;
  int resamplerFormat = -1, resamplerRate = 0;
  unsigned audioChannels = 0;
  // Both outputs read from the same file, so a search for one stream's packet also queues the
  // packets of the other.
  std::deque<AVPacket *> videoPackets, audioPackets;
  bool endOfFile = false, videoDraining = false, audioDraining = false;
  KyrMediaReadPace pace;  ///< how fast the file gives the video's packets
  bool videoEnded = false;  // the video of the range has run out
  // Shared by both decoders: the next receive overwrites it, so a picture that has to last is
  // moved to `pending`.
  AVFrame *frame = av_frame_alloc();
  // The next picture of the range (or stored sample), decoded but not yet converted.
  AVFrame *pending = av_frame_alloc();
  // Holds the next sample in place of `pending` when the output gives stored samples.
  AVPacket *pendingPacket = nullptr;
  bool hasPending = false;
  double pendingTime = 0, pendingDuration = 0;

  ~State() {
    dropPending();
    av_frame_free(&pending);
    freePackets(videoPackets);
    freePackets(audioPackets);
    av_frame_free(&frame);
    swr_free(&resampler);
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    KyrMediaFile::closeFormat(&format);
  }

  // Reads one packet of an output's stream into its queue; false at the end of the file.
  bool readPacket() {
    if (endOfFile)
      return false;
    AVPacket *packet = av_packet_alloc();
    while (packet) {
      auto before = std::chrono::steady_clock::now();
      int result = av_read_frame(format, packet);
      // A packet cut short by a stop is no picture to decode.
      if (result < 0 || asset->isStopped()) {
        // A read error ends the file just as its real end does: the flag keeps later calls from
        // reading on.
        av_packet_free(&packet);
        endOfFile = true;
        return false;
      }
      if (packet->stream_index == videoIndex)
        pace.addPacket(before, packet, format->streams[videoIndex]);
      std::deque<AVPacket *> *queue = packet->stream_index == videoIndex   ? &videoPackets
                                      : packet->stream_index == audioIndex ? &audioPackets
                                                                           : nullptr;
      if (!queue) {
        // Releases the data but keeps the packet itself for the next read.
        av_packet_unref(packet);
        continue;
      }
      queue->push_back(packet);
      if (queue->size() > maxQueuedPackets) {  // an output no one reads from
        // The oldest packet goes: the 1025th to arrive leaves 1024 in the queue.
        av_packet_free(&queue->front());
        queue->pop_front();
      }
      return true;
    }
    return false;
  }

  // Takes the queue's first packet, reading on in the file while there is none. Null means that
  // reading ended or that `other` already holds 512 packets. Video passes an empty `other`, so
  // that limit applies to audio alone. The caller owns the packet.
  AVPacket *nextPacket(std::deque<AVPacket *> &queue, const std::deque<AVPacket *> &other) {
    while (queue.empty()) {
      // The other stream's packets pile up while this one has none: it has ended.
      if (other.size() >= maxQueuedPackets / 2 || !readPacket())
        return nullptr;
    }
    AVPacket *packet = queue.front();
    queue.pop_front();
    return packet;
  }

  // The next decoded picture or audio frame of a codec; false at the end of its stream.
  bool receive(AVCodecContext *codec, std::deque<AVPacket *> &queue,
               const std::deque<AVPacket *> &other, bool &draining) {
    for (;;) {
      // The decoder is asked for a frame first and fed a packet when it answers EAGAIN. At the end
      // of the file a null packet makes it give out the frames it still holds back.
      int result = avcodec_receive_frame(codec, frame);
      if (result == 0)
        return true;
      if (result != AVERROR(EAGAIN) || draining)
        return false;
      AVPacket *packet = nextPacket(queue, other);
      if (!packet) {
        // Here the other queue is full while the file still goes on. The decoder isn't drained, so
        // a later call can continue once that queue has been read from.
        if (!endOfFile)
          return false;
        draining = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      // The decoder has just asked for input, so it has room. A packet it refuses is dropped, and
      // the loop goes on to the next.
      avcodec_send_packet(codec, packet);
      av_packet_free(&packet);
    }
  }

  // The next picture presented in the range, decoded into `frame` (or, for stored samples,
  // the packet in `*packet`) with its times; false at the end of the range.
  bool nextPicture(AVPacket **packet, double *time, double *duration) {
    if (videoEnded)
      return false;
    AVStream *stream = format->streams[videoIndex];
    // Used when a picture carries no duration of its own: 25 frames per second give 0.04 seconds.
    double frameDuration = stream->avg_frame_rate.num ? 1 / av_q2d(stream->avg_frame_rate) : 0;
    for (;;) {
      if (videoKind == StoredSamples) {
        *packet = nextPacket(videoPackets, {});
        if (!*packet)
          break;
        *time = seconds((*packet)->pts, stream->time_base);
        *duration = (*packet)->duration ? seconds((*packet)->duration, stream->time_base)
                                        : frameDuration;
      } else {
        if (!receive(videoCodec, videoPackets, {}, videoDraining))
          break;
        *time = seconds(frame->best_effort_timestamp, stream->time_base);
        *duration = frame->pkt_duration ? seconds(frame->pkt_duration, stream->time_base)
                                        : frameDuration;
      }
      // Seeking lands before the start, so earlier pictures turn up and have to be dropped. For a
      // start of 1.0, a picture at 0.96 lasting 0.04 goes, while one at 0.98 reaches into the
      // range and stays. The microsecond of slack absorbs rounding.
      bool before = *time + *duration <= start + 1e-6;
      if (!before && *time < end - 1e-6)
        return true;
      // Depending on the kind of output, either the packet or the frame is empty here; both calls
      // accept that.
      av_packet_free(packet);
      av_frame_unref(frame);
      if (!before)
        break;
    }
    // Remembered so that later calls neither read nor decode beyond the range.
    videoEnded = true;
    return false;
  }

  // Decodes the next picture of the range into the pending one, unless one is pending.
  bool fillPending() {
    if (hasPending)
      return true;
    if (!nextPicture(&pendingPacket, &pendingTime, &pendingDuration))
      return false;
    // Moving the picture out leaves `frame` free for the audio decoder.
    if (videoKind == BGRA)
      av_frame_move_ref(pending, frame);
    hasPending = true;
    return true;
  }

  void dropPending() {
    av_frame_unref(pending);
    av_packet_free(&pendingPacket);
    hasPending = false;
  }

  bool configureResampler() {
    AVChannelLayout layout{};
    // Some files give a number of channels without saying which they are; the usual layout for
    // that number is assumed.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&layout, &frame->ch_layout);
    swr_free(&resampler);
    // Input and output have the same layout, so no channels are mixed: just the rate and the
    // sample format change, the latter to interleaved float.
    int result = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, outputSampleRate,
                                     &layout, AVSampleFormat(frame->format), frame->sample_rate,
                                     0, nullptr);
    if (result >= 0)
      result = swr_init(resampler);
    av_channel_layout_uninit(&layout);
    if (result < 0) {
      // With the resampler null again, copyNextAudioSample tries to set it up anew for the next
      // frame.
      swr_free(&resampler);
      return false;
    }
    resamplerFormat = frame->format;
    resamplerRate = frame->sample_rate;
    audioChannels = unsigned(frame->ch_layout.nb_channels);
    return true;
  }
};

KyrMediaAssetReader::KyrMediaAssetReader() : state(new State()) {}

KyrMediaAssetReader::~KyrMediaAssetReader() = default;

std::unique_ptr<KyrMediaAssetReader> KyrMediaAssetReader::make(
    std::shared_ptr<KyrMediaAsset> asset, std::string *error) {
  std::unique_ptr<KyrMediaAssetReader> reader(new KyrMediaAssetReader());
  reader->state->asset = asset;
  // A reference into the state, so whatever is opened below belongs to the reader at once.
  AVFormatContext *&format = reader->state->format;
  // The first reader goes on from the load; later ones open the shared file again and take the
  // streams the load found, unless the file's streams no longer match them.
  format = asset->takeProbed();
  int result = 0;
  if (!format) {
    format = asset->file->openFormat(asset->path(), &result);
    if (format && !asset->takeProbedStreams(format))
      result = avformat_find_stream_info(format, nullptr);
  }
  if (result < 0 || !format) {
    KyrMediaFile::closeFormat(&format);
    if (error)
      *error = avError(result);
    return nullptr;
  }
  asset->damage().mark(format);
  return reader;
}

// A negative duration means up to the end of the file. The end counts from the clamped start, so
// (-2, 5) gives 0 to 5. Set the range before startReading, which does the one seek to its start.
void KyrMediaAssetReader::setTimeRange(double start, double duration) {
  state->start = std::max(start, 0.0);
  state->end = duration < 0 ? INFINITY : state->start + duration;
}

// Returns an opened decoder that the caller owns, or null when there is none for the codec or it
// can't be set up.
static AVCodecContext *openDecoder(AVStream *stream, KyrMediaDamage &damage) {
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    return nullptr;
  AVCodecContext *context = avcodec_alloc_context3(codec);
  if (!context)
    return nullptr;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  damage.mark(context);
  // FFmpeg reads the thread count when the decoder is opened, so it has to be set before that.
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    context->thread_count = KyrMedia_videoDecoderThreadCount(
        stream->codecpar->width, stream->codecpar->height, av_q2d(stream->avg_frame_rate));
  // Freeing also sets `context` to null, which the return below then reports as the failure.
  if (avcodec_open2(context, codec, nullptr) < 0)
    avcodec_free_context(&context);
  return context;
}

// Outputs can be added until startReading changes the status. The index and kind are stored last,
// so after a failed decoder the reader doesn't take this track for an output.
bool KyrMediaAssetReader::addVideoOutput(int trackIndex, VideoOutput kind) {
  if (readerStatus != Unknown || trackIndex < 0 || unsigned(trackIndex) >= state->format->nb_streams)
    return false;
  AVStream *stream = state->format->streams[trackIndex];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    return false;
  if (kind == BGRA) {
    state->videoCodec = openDecoder(stream, state->asset->damage());
    if (!state->videoCodec)
      return false;
  }
  state->videoIndex = trackIndex;
  state->videoKind = kind;
  return true;
}

bool KyrMediaAssetReader::addAudioOutput(int trackIndex) {
  if (readerStatus != Unknown || trackIndex < 0 || unsigned(trackIndex) >= state->format->nb_streams)
    return false;
  AVStream *stream = state->format->streams[trackIndex];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || stream->codecpar->ch_layout.nb_channels <= 0)
    return false;
  state->audioCodec = openDecoder(stream, state->asset->damage());
  if (!state->audioCodec)
    return false;
  state->audioIndex = trackIndex;
  return true;
}

bool KyrMediaAssetReader::startReading() {
  if (readerStatus != Unknown)
    return false;
  if (state->videoIndex < 0 && state->audioIndex < 0) {
    readerStatus = Failed;
    errorText = "the reader has no outputs";
    return false;
  }
  if (state->start > 0) {
    // Without a stream index the time is in microseconds: 2.5 seconds become 2,500,000. Seeking
    // backward lands at or before the start, normally on a keyframe, from which the pictures
    // leading up to the range can be decoded.
    int result = av_seek_frame(state->format, -1, int64_t(state->start * AV_TIME_BASE),
                               AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
      readerStatus = Failed;
      errorText = avError(result);
      return false;
    }
  }
  readerStatus = Reading;
  return true;
}

// Hands out the pending picture, fetching it first if need be, and leaves none pending. Running
// out of pictures completes the reader.
bool KyrMediaAssetReader::copyNextVideoSample(VideoSample *sample) {
  if (readerStatus != Reading || state->videoIndex < 0)
    return false;
  State &s = *state;
  if (!s.fillPending()) {
    readerStatus = Completed;
    return false;
  }
  if (s.videoKind == StoredSamples) {
    AVStream *stream = s.format->streams[s.videoIndex];
    // The bytes are copied because dropPending frees the packet below.
    sample->data.assign(s.pendingPacket->data, s.pendingPacket->data + s.pendingPacket->size);
    sample->width = stream->codecpar->width;
    sample->height = stream->codecpar->height;
  } else {
    AVFrame *picture = s.pending;
    // Conversion waits for convertRows, so a pixel format that can't be converted is found here,
    // where the reader can still report it.
    if (!sws_isSupportedInput(AVPixelFormat(picture->format))) {
      s.dropPending();
      readerStatus = Failed;
      errorText = "no conversion to BGRA for this picture";
      return false;
    }
    sample->picture.clear();
    sample->picture.frame = av_frame_alloc();
    if (!sample->picture.frame) {
      s.dropPending();
      readerStatus = Failed;
      errorText = "out of memory";
      return false;
    }
    // Moves the reference and not the pixels; dropPending then finds an empty frame.
    av_frame_move_ref(sample->picture.frame, picture);
    sample->width = sample->picture.width();
    sample->height = sample->picture.height();
    sample->data.clear();
  }
  sample->time = s.pendingTime;
  sample->duration = s.pendingDuration;
  s.dropPending();
  return true;
}

// Consumes the next picture without handing it out. With a decoder it is decoded all the same,
// since later pictures may be predicted from it.
bool KyrMediaAssetReader::discardNextVideoSample() {
  if (readerStatus != Reading || state->videoIndex < 0)
    return false;
  if (!state->fillPending()) {
    readerStatus = Completed;
    return false;
  }
  state->dropPending();
  return true;
}

// The picture stays pending, so repeated calls give the same times until it is copied, discarded
// or skipped. Finding none leaves the status at Reading.
bool KyrMediaAssetReader::peekNextVideoSample(double *time, double *duration) {
  if (readerStatus != Reading || state->videoIndex < 0 || !state->fillPending())
    return false;
  *time = state->pendingTime;
  *duration = state->pendingDuration;
  return true;
}

bool KyrMediaAssetReader::skipNextVideoSample() {
  if (readerStatus != Reading || state->videoIndex < 0)
    return false;
  State &s = *state;
  if (!s.fillPending())
    return false;
  // The picture after it takes its place; without one it is the last, and stays.
  AVPacket *packet = nullptr;
  double time = 0, duration = 0;
  // Decodes into `frame` while the current picture waits in `pending`, so nothing is lost when no
  // other follows.
  if (!s.nextPicture(&packet, &time, &duration))
    return false;
  s.dropPending();
  if (s.videoKind == BGRA)
    av_frame_move_ref(s.pending, s.frame);
  s.pendingPacket = packet;
  s.pendingTime = time;
  s.pendingDuration = duration;
  s.hasPending = true;
  return true;
}

// Gives the next audio frame that overlaps the range. Frames are not trimmed: the first may begin
// before the start, and `time` then lies before it too. The end of the audio leaves the status
// unchanged.
bool KyrMediaAssetReader::copyNextAudioSample(AudioSample *sample) {
  if (readerStatus != Reading || state->audioIndex < 0)
    return false;
  State &s = *state;
  AVStream *stream = s.format->streams[s.audioIndex];
  for (;;) {
    if (!s.receive(s.audioCodec, s.audioPackets, s.videoPackets, s.audioDraining))
      return false;
    AVFrame *frame = s.frame;
    double time = seconds(frame->best_effort_timestamp, stream->time_base);
    double duration = frame->sample_rate ? double(frame->nb_samples) / frame->sample_rate : 0;
    if (time + duration <= s.start + 1e-6) {
      av_frame_unref(frame);
      continue;
    }
    if (time >= s.end - 1e-6) {
      av_frame_unref(frame);
      return false;
    }
    // A stream may change its format on the way, so the resampler is rebuilt when the frame no
    // longer matches what it was set up for.
    if ((!s.resampler || frame->format != s.resamplerFormat ||
         frame->sample_rate != s.resamplerRate ||
         unsigned(frame->ch_layout.nb_channels) != s.audioChannels) &&
        !s.configureResampler()) {
      av_frame_unref(frame);
      continue;
    }
    // Makes room for this frame and for what the resampler still holds. With nothing held, 1024
    // samples at 44,100 Hz come to 1114.6 at 48,000, rounded up to 1115.
    int capacity = int(av_rescale_rnd(swr_get_delay(s.resampler, frame->sample_rate) + frame->nb_samples,
                                      outputSampleRate, frame->sample_rate, AV_ROUND_UP));
    sample->samples.resize(size_t(capacity) * s.audioChannels);
    uint8_t *output[1] = {reinterpret_cast<uint8_t *>(sample->samples.data())};
    int converted = swr_convert(s.resampler, output, capacity,
                                const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    av_frame_unref(frame);
    // The resampler can take in a frame and give nothing back yet; the next frame then follows.
    if (converted <= 0)
      continue;
    // swr_convert counts samples per channel, while the vector holds those of all channels
    // interleaved.
    sample->samples.resize(size_t(converted) * s.audioChannels);
    sample->channels = s.audioChannels;
    sample->time = time;
    return true;
  }
}

// Changes nothing but the status, which the copy calls check before they read. A reader that has
// completed or failed keeps its status.
void KyrMediaAssetReader::cancelReading() {
  if (readerStatus == Reading)
    readerStatus = Cancelled;
}

bool KyrMediaAssetReader::readsSlowerThanItPlays() const { return state && state->pace.isSlow(); }
