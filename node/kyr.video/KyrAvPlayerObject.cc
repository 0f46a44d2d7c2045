// The asset-reader player object and its Hap track output.

#include "node/kyr.video/KyrAvPlayerObject.h"

#include "common/KyrLog.h"
#include "library/KyrImageRenderer.h"
#include "library/KyrMovieFile.h"
#include "node/kyr.video/KyrFfmpegDecoder.h"
#include "node/kyr.video/KyrVideoLimits.h"
#include "node/kyr.video/KyrVideoPlayer.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/media/KyrMediaHap.h"
#include "platform/runtime/KyrEventLoop.h"
#include "type/KyrReal.h"
#include "type/KyrShader.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <thread>

const uint64_t AUDIO_BUFFER_SIZE = 16384;

namespace {

constexpr uint32_t hap1 = KyrMedia_fourCc("Hap1");
constexpr uint32_t hap5 = KyrMedia_fourCc("Hap5");
constexpr uint32_t hapY = KyrMedia_fourCc("HapY");
constexpr uint32_t hapM = KyrMedia_fourCc("HapM");
constexpr uint32_t hapA = KyrMedia_fourCc("HapA");

std::string fourCcText(uint32_t code) {
  char text[7] = {'\'', char(code & 0xff), char(code >> 8 & 0xff), char(code >> 16 & 0xff),
                  char(code >> 24 & 0xff), '\'', 0};
  for (int i = 1; i < 5; ++i)
    if (text[i] < 32 || text[i] > 126)
      text[i] = '?';
  return text;
}

// Compressed textures are uploaded only where the GL has them; elsewhere Hap is decoded to
// BGRA on the CPU by the reader.
bool compressedTexturesAvailable() {
  static int available = -1;
  static dispatch_once_t once;
  dispatch_once(&once, [] {
    KyrGlContext_perform([](KyrGlContextObj) {
      available = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") &&
                  (epoxy_gl_version() >= 30 ||
                   epoxy_has_gl_extension("GL_ARB_texture_compression_rgtc"));
    });
  });
  return available == 1;
}

// Where the GL renders on the CPU, sampling compressed blocks costs it far more than plain
// pixels: turning a 4096 x 4096 DXT1 plane upright into RGBA took it 29 ms under the GL lock
// and most of the cores. Such planes are decompressed on the CPU and uploaded as BGRA instead.
bool glRendersOnCpu() {
  static bool onCpu = false;
  static dispatch_once_t once;
  dispatch_once(&once, [] {
    KyrGlContext_perform([](KyrGlContextObj context) {
      uint32_t renderer = KyrGlContext_getRendererId(context);
      onCpu = renderer == KyrGlRendererId_MesaLlvmpipe || renderer == KyrGlRendererId_MesaSoftpipe;
    });
  });
  return onCpu;
}

// A decoded picture's image, converted to BGRA and uploaded a band of rows at a time: the band
// (about 2 MB) is still in the cache when the GL copies it, no whole BGRA copy of the picture
// is kept (64 MB at 4096 x 4096), and the GL serves the warp and the windows between bands.
KyrImage uploadInBands(KyrMediaPicture &decoded, std::vector<uint8_t> &band) {
  if (decoded.empty())
    return nullptr;
  const uint64_t width = uint64_t(decoded.width()), height = uint64_t(decoded.height());
  const uint64_t rowBytes = decoded.rowBytes();
  // A multiple of 16 rows starts every band on a whole chroma row.
  const uint64_t bandRows = std::max<uint64_t>(16, (uint64_t(2) << 20) / rowBytes / 16 * 16);
  band.resize(size_t(rowBytes * std::min(bandRows, height)));
  KyrImage image = KyrImage_makeFromRows(
      GL_BGRA, width, height, rowBytes, KyrImageColorDepth_8, bandRows,
      [&](uint64_t top, uint64_t count) -> const void * {
        return decoded.convertRows(int(top), int(count), band.data()) ? band.data() : nullptr;
      });
  if (!image)
    KYR_LOG("Error: A %llux%llu picture couldn't be converted or uploaded.",
            (unsigned long long)width, (unsigned long long)height);
  return image;
}

// Threads decompressing a Hap frame's colours: a 4096 x 4096 DXT1 frame took 16 to 22 ms on
// one, 6 to 8 on four.
unsigned hapDecompressionThreads() {
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

GLenum glFormatOfHapPlane(KyrHapTextureFormat format) {
  switch (format) {
    case KyrHap_RgbDxt1:
      return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case KyrHap_RgbaDxt5:
    case KyrHap_YCoCgDxt5:
      return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    case KyrHap_AlphaRgtc1:
      return GL_COMPRESSED_RED_RGTC1;
  }
  return 0;
}

const char *const yCoCgToRgb = R"(#version 120
uniform sampler2D cocgsy_src;
varying vec2 fragmentTextureCoordinate;
const vec4 offsets = vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);
void main()
{
	vec2 coordinate = vec2(fragmentTextureCoordinate.x, 1.0 - fragmentTextureCoordinate.y);
	vec4 CoCgSY = texture2D(cocgsy_src, coordinate) + offsets;
	float scale = (CoCgSY.z * (255.0 / 8.0)) + 1.0;
	float Co = CoCgSY.x / scale;
	float Cg = CoCgSY.y / scale;
	float Y = CoCgSY.w;
	gl_FragColor = vec4(Y + Co - Cg, Y + Cg, Y - Co - Cg, 1.0);
}
)";

const char *const yCoCgAToRgba = R"(#version 120
uniform sampler2D cocgsy_src;
uniform sampler2D alpha_src;
varying vec2 fragmentTextureCoordinate;
const vec4 offsets = vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);
void main()
{
	vec2 coordinate = vec2(fragmentTextureCoordinate.x, 1.0 - fragmentTextureCoordinate.y);
	vec4 CoCgSY = texture2D(cocgsy_src, coordinate) + offsets;
	float alpha = texture2D(alpha_src, coordinate).r;
	float scale = (CoCgSY.z * (255.0 / 8.0)) + 1.0;
	float Co = CoCgSY.x / scale;
	float Cg = CoCgSY.y / scale;
	float Y = CoCgSY.w;
	gl_FragColor = vec4(Y + Co - Cg, Y + Cg, Y - Co - Cg, alpha);
}
)";

KyrImage renderYCoCg(const char *name, const char *source, KyrImage colour, KyrImage alpha) {
  KyrShader shader = KyrShader_make(name);
  KyrShader_retain(shader);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, "", nullptr, source);
  KyrShader_setUniform_KyrImage(shader, "cocgsy_src", colour);
  if (alpha)
    KyrShader_setUniform_KyrImage(shader, "alpha_src", alpha);
  KyrImage image = KyrImageRenderer_render(shader, colour->pixelsWide, colour->pixelsHigh,
                                           KyrImageColorDepth_8);
  KyrImage_retain(image);
  KyrShader_release(shader);
  return image;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Hap frames.

KyrImage KyrAvPlayerObject_makeHapImage(const std::vector<KyrHapPlane> &planes, int width,
                                        int height, uint32_t subType) {
  if (planes.empty() || planes.size() > 2) {
    KYR_LOG("Error: This image has %d planes, which isn't part of the Hap spec.",
            int(planes.size()));
    return nullptr;
  }
  KyrImage planeImages[2] = {nullptr, nullptr};
  KyrGlContext_perform([&](KyrGlContextObj context) {
    for (size_t i = 0; i < planes.size(); ++i) {
      GLenum internalFormat = glFormatOfHapPlane(planes[i].format);
      GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateName, GL_TEXTURE_2D,
                                            internalFormat, uint64_t(width), uint64_t(height),
                                            GL_RGBA, nullptr);
      if (!texture)
        continue;
      glBindTexture(GL_TEXTURE_2D, texture);
      // The blocks of a size that is no multiple of 4 include the partial ones at the edges.
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0,
                             GLsizei(planes[i].data.size()), planes[i].data.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindTexture(GL_TEXTURE_2D, 0);
      planeImages[i] = KyrImage_make(texture, internalFormat, uint64_t(width), uint64_t(height));
      KyrImage_retain(planeImages[i]);
    }
  });
  KyrImage image = nullptr;
  if (!planeImages[0]) {
    // nothing uploaded
  } else if (subType == hap1 || subType == hap5) {
    image = KyrImage_makeCopy(planeImages[0], true, 0, 0, false);
    KyrImage_retain(image);
  } else if (subType == hapY) {
    image = renderYCoCg("YCoCg to RGB Shader", yCoCgToRgb, planeImages[0], nullptr);
  } else if (subType == hapM && planeImages[1]) {
    image = renderYCoCg("YCoCg+A to RGBA Shader", yCoCgAToRgba, planeImages[0], planeImages[1]);
  } else {
    KYR_LOG("Error: Unknown codecSubType '%s'.", fourCcText(subType).c_str());
  }
  KyrImage_release(planeImages[0]);
  KyrImage_release(planeImages[1]);
  return image;
}

std::unique_ptr<KyrAvTrackOutput> KyrAvTrackOutput::make(KyrMediaAssetReader *reader,
                                                         const KyrMediaTrack &track) {
  auto output = std::make_unique<KyrAvTrackOutput>();
  output->reader = reader;
  uint32_t tag = track.codecTag;
  bool hap = (tag == hap1 || tag == hap5 || tag == hapY || tag == hapM) &&
             compressedTexturesAvailable();
  if (!reader->addVideoOutput(track.index, hap ? KyrMediaAssetReader::StoredSamples
                                               : KyrMediaAssetReader::BGRA))
    return nullptr;
  output->hapSubType = hap ? tag : 0;
  return output;
}

bool KyrAvTrackOutput::copyNextFrame(KyrVideoFrame *frame, bool *failed) {
  *failed = false;
  if (!readNextPicture(&picture))
    return false;
  KyrImage image = makeImage(picture);
  if (!image) {
    *failed = true;
    return false;
  }
  frame->image = image;
  frame->timestamp = picture.sample.time;
  frame->duration = picture.sample.duration;
  return true;
}

bool KyrAvTrackOutput::readNextPicture(KyrAvPicture *next) {
  if (next != &picture)
    picture = KyrAvPicture{};
  next->hapSubType = hapSubType;
  return reader->copyNextVideoSample(&next->sample);
}

KyrImage KyrAvTrackOutput::makeImage(KyrAvPicture &picture) {
  KyrMediaAssetReader::VideoSample &sample = picture.sample;
  if (!picture.hapSubType) {
    KyrImage image = uploadInBands(sample.picture, picture.bandPixels);
    // The decoder has its frame back as soon as the texture holds it.
    sample.picture.clear();
    KyrImage_retain(image);
    return image;
  }
  std::vector<KyrHapPlane> &planes = picture.hapPlanes;
  std::string error;
  if (!KyrHap_decodeFrame(sample.data.data(), sample.data.size(), sample.width, sample.height,
                          &planes, &error)) {
    KYR_LOG("Error: Couldn't read a Hap frame: %s.", error.c_str());
    return nullptr;
  }
  if (planes.size() == 1 && KyrHap_canDecompress(planes[0].format) && glRendersOnCpu()) {
    picture.hapPixels.resize(size_t(sample.width) * size_t(sample.height) * 4);
    KyrHap_decompressPlane(planes[0], sample.width, sample.height, picture.hapPixels.data(),
                           hapDecompressionThreads());
    KyrImage image = KyrImage_makeFromBuffer(picture.hapPixels.data(), GL_BGRA,
                                             uint64_t(sample.width), uint64_t(sample.height),
                                             KyrImageColorDepth_8, nullptr);
    KyrImage_retain(image);
    return image;
  }
  return KyrAvPlayerObject_makeHapImage(planes, sample.width, sample.height, picture.hapSubType);
}

// ---------------------------------------------------------------------------------------
// The player object.

KyrAvPlayerObject::KyrAvPlayerObject() = default;

KyrAvPlayerObject::~KyrAvPlayerObject() {
  if (assetReader)
    releaseAssetReader(std::move(assetReader));
  clearFrameQueue();
}

void KyrAvPlayerObject::retain() { references.fetch_add(1, std::memory_order_relaxed); }

void KyrAvPlayerObject::release() {
  if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

bool KyrAvPlayerObject::setURL(const char *url, bool wanted, const std::function<bool()> &left) {
  picturesWanted = wanted;
  // A movie left before its file is opened never opens it: the share is the new choice's.
  if (left && left())
    return false;
  std::string error;
  asset = KyrMediaAsset::make(url ? url : "", &error);
  if (!asset) {
    KYR_LOG("KyrVideoDecoder: AvFoundation decoder could not find movie file at path: %s",
            url ? url : "");
    return false;
  }
  // A read that fails (a share's time-out gives EIO) is the error it is, not the end of the
  // movie: one line names the movie, as its other failures.
  std::string listed = url;
  asset->tellFailedReads([listed](int error) { KyrMovieFile_logFailedRead(listed.c_str(), error); });
  // Its reads stop once its movie is left while it opens (a later choice: the share is the new
  // choice's), and, while it loads, once the movie has had its time to open or the process
  // stops; as all of the movie's, once the movie is let go (abandon).
  auto loadBy = KyrMovieFile_openDeadlineFromNow();
  std::shared_ptr<std::atomic<bool>> loading = stillLoading;
  asset->stopReadingWhen([left, loading, loadBy] {
    return (left && left()) || (*loading && (KyrEventLoop_isTerminationRequested() ||
                                             std::chrono::steady_clock::now() >= loadBy));
  });
  // A read that hangs while the movie opens is named, chosen or left; once loaded, its readers
  // watch their own.
  std::weak_ptr<KyrMediaAsset> watched = asset;
  KyrVideoPlayer::WatchOpeningReads(listed, [watched, loading]() -> std::optional<std::chrono::steady_clock::duration> {
    std::shared_ptr<KyrMediaAsset> opening = watched.lock();
    if (!opening)
      return std::nullopt;
    auto waited = opening->readingFor();
    if (!*loading && waited == std::chrono::steady_clock::duration::zero())
      return std::nullopt;
    return waited;
  });
  // The header alone tells whether FFmpeg reads the file and how large its pictures are.
  if (!asset->readHeader(&error)) {
    if (asset->isStopped())
      return false;  // a movie left needs no line
    if (KyrMovieFile_isNewToSay(url, "AvFoundation cannot play this asset"))
      KYR_LOG("AvFoundation cannot play this asset (isPlayable=%d, hasProtectedContent=%d, "
              "isReadable=%d).",
              0, 0, 0);
    isReady = false;
    return false;
  }
  std::vector<KyrMediaTrack> video = asset->tracks(true);
  if (!video.empty()) {
    const KyrMediaTrack &track = video[0];
    if (KyrVideo_refusesPictureSize(url, track.width, track.height)) {
      refused = true;
      return false;
    }
    // From the header: a pixel format known only from the pictures counts as none here.
    uint32_t tag = track.codecTag;
    hasAlpha = tag == hap5 || tag == hapA || tag == hapM || track.containsAlpha;
    KYR_LOG("codec=\"%s\" (%s)  bpc=%d  depth=%d  hasAlpha=%d %s", track.codecName.c_str(),
            fourCcText(tag).c_str(), track.bitsPerComponent, hasAlpha ? 32 : 24, hasAlpha ? 1 : 0,
            "");
    if (!picturesWanted && asset->duration() > 0) {
      // A player asked only about the movie (the duration read-out) has its answer in the
      // header: the rest of the file is not read for it, which on a slow share would cost the
      // read-out, and the movie's own player beside it, seconds of the share's time.
      nominalFrameRate = float(track.nominalFrameRate);
      isReady = true;
      *stillLoading = false;
      std::lock_guard<std::mutex> lock(callbackMutex);
      loadedReady = true;
      loadingEnded.store(true, std::memory_order_release);
      return true;
    }
  }
  // The rest takes a while (20 to 200 ms, or as long as a slow share takes): it runs on a
  // thread of its own, never on the dispatch pool, whose threads a read that hangs would keep
  // from every queue. It holds one of the file's opening places, so that the threads a dead
  // share keeps are few (the loadings of the movie let go a moment ago end at their next read:
  // a place is waited for a little).
  if (!KyrMovieFile_awaitOpeningPlace(url, left)) {
    if (left && left())
      return false;  // a movie left needs no line
    KyrMovieFile_logGivenUp(url, "its earlier openings still wait for its file");
    refused = true;  // the other decoder would only join them
    return false;
  }
  retain();
  std::string place = url;
  std::thread([this, place] {
    pthread_setname_np(pthread_self(), "kyr.movie.load");
    completeLoading();
    KyrMovieFile_giveOpeningPlace(place.c_str());
    release();
  }).detach();
  return true;
}

void KyrAvPlayerObject::stopReading() {
  if (asset)
    asset->stopReading();
}

void KyrAvPlayerObject::abandon() {
  stopReading();
  release();
}

void KyrAvPlayerObject::completeLoading() {
  std::string error;
  if (asset->load(&error)) {
    isReady = setAssetReaderTimeRange(0, asset->duration());
    // A player only asked about the movie (its duration) plays no sound: its file is not
    // opened once more for it.
    if (isReady && picturesWanted)
      audio.readFrom(asset, 0);
  } else {
    if (!asset->isStopped())
      KYR_LOG("AVFoundation failed loading asset.");
    isReady = false;
  }
  for (int i = 0; isReady && i < 3; ++i) {
    if (!(picturesWanted ? copyNextVideoSampleBuffer() : skipNextVideoSample())) {
      // A movie let go or given up meanwhile is named by whoever gave it up.
      if (!asset->isStopped())
        KYR_LOG("AvFoundation successfully loaded but failed to extract a video buffer.");
      isReady = false;
    }
  }
  if (isReady && !videoQueue.empty())
    videoTimestamp = float(videoQueue.front().timestamp);
  *stillLoading = false;
  std::lock_guard<std::mutex> lock(callbackMutex);
  loadedReady = isReady;
  // From here on the state is the queue's.
  loadingEnded.store(true, std::memory_order_release);
  if (readyToPlayCallback && avDecoderCppObject) {
    readinessTold = true;
    readyToPlayCallback(avDecoderCppObject, loadedReady);
  }
}

void KyrAvPlayerObject::setPlayerCallback(KyrAvPlayerReadyCallback callback, void *target) {
  std::lock_guard<std::mutex> lock(callbackMutex);
  readyToPlayCallback = callback;
  avDecoderCppObject = target;
  // A loading that ended before anyone listened is told now, so that no outcome is lost.
  if (callback && target && !readinessTold && loadingEnded.load(std::memory_order_acquire)) {
    readinessTold = true;
    callback(target, loadedReady);
  }
}

bool KyrAvPlayerObject::hasLoaded() {
  if (!loadingEnded.load(std::memory_order_acquire))
    return false;
  if (hasPendingRate) {
    hasPendingRate = false;
    setPlaybackRate(pendingRate);
  }
  return true;
}

bool KyrAvPlayerObject::canBeginPlayback() { return hasLoaded() && isReady; }

bool KyrAvPlayerObject::canPlayAudio() { return !hasLoaded() || !audio.containsUnplayableAudio(); }

double KyrAvPlayerObject::getFrameRate() { return hasLoaded() ? nominalFrameRate : 0; }

unsigned KyrAvPlayerObject::audioChannels() { return hasLoaded() ? audio.channels() : 0; }

double KyrAvPlayerObject::getCurrentTimestamp() { return hasLoaded() ? videoTimestamp : 0; }

bool KyrAvPlayerObject::setAssetReaderTimeRange(double start, double duration) {
  if (assetReader) {
    assetReaderVideoTrackOutput.reset();
    releaseAssetReader(std::move(assetReader));
  }
  std::vector<KyrMediaTrack> video = asset->tracks(true);
  if (video.empty()) {
    KYR_LOG("No video track found!");
    return false;
  }
  nominalFrameRate = float(video[0].nominalFrameRate);
  std::string error;
  assetReader = KyrMediaAssetReader::make(asset, &error);
  ++readersMade;
  if (!assetReader) {
    if (!asset->isStopped())  // a movie let go meanwhile
      KYR_LOG("AVAssetReader failed initialization: %s", error.c_str());
    return false;
  }
  assetReader->setTimeRange(start, duration);
  assetReaderVideoTrackOutput = KyrAvTrackOutput::make(assetReader.get(), video[0]);
  if (!assetReaderVideoTrackOutput) {
    KYR_LOG("AVFoundation Video Decoder: assetReaderVideoTrackOutput cannot be added to "
            "assetReader.");
    return false;
  }
  return assetReader->startReading();
}

void KyrAvPlayerObject::setPlaybackRate(double rate) {
  if (!hasLoaded()) {
    hasPendingRate = true;
    pendingRate = rate;
    return;
  }
  if ((playbackRate < 0) != (rate < 0)) {
    if (rate > 0)
      seekToSecond(videoTimestamp, -1, nullptr);
    else
      clearFrameQueue();
  }
  bool soundWasOff = !audioEnabled();
  playbackRate = float(rate);
  // The sound stood still while it was off: it goes on from the picture.
  if (soundWasOff && audioEnabled())
    audio.readFrom(asset, videoTimestamp);
}

bool KyrAvPlayerObject::audioEnabled() const { return KyrReal_areEqual(playbackRate, 1); }

void KyrAvPlayerObject::clearFrameQueue() {
  for (KyrVideoFrame &frame : videoQueue)
    KyrVideoFrame_release(frame);
  videoQueue.clear();
}

bool KyrAvPlayerObject::seekToSecond(float second, float range, KyrVideoFrame *frame) {
  if (!hasLoaded() || !isReady)
    return false;
  double duration = getDuration();
  double target = second;
  if (playbackRate < 0 && KyrReal_areEqual(second, duration))
    target = second - 10 / nominalFrameRate;
  // Where the queue already starts at the target (a movie just loaded, asked for its start),
  // the reader stays: a new one would decode the same frames again from the key frame before
  // them (most of a second at 4096 x 4096).
  if (range >= 0 || playbackRate < 0 || !queueStartsAt(target)) {
    clearFrameQueue();
    setAssetReaderTimeRange(target, range < 0 ? duration : range);
    copyNextVideoSampleBuffer();
  }
  // Backward windows (a range) play no sound; sound that is off starts when it is turned on.
  if (range < 0 && audioEnabled())
    audio.readFrom(asset, target);
  bool pastTheEnd = false;
  if (!videoQueue.empty()) {
    videoTimestamp = float(videoQueue.front().timestamp);
  } else if (target >= duration) {
    videoTimestamp = float(duration);
    pastTheEnd = true;
  }
  if (frame && !nextVideoFrame(frame))
    *frame = {nullptr, 0, 0};
  // Past the last frame there is nothing to stand on: the seek did not find its frame.
  return !pastTheEnd;
}

bool KyrAvPlayerObject::queueStartsAt(double second) const {
  if (videoQueue.empty())
    return false;
  const KyrVideoFrame &first = videoQueue.front();
  return first.timestamp <= second + 1e-4 && second < first.timestamp + first.duration;
}

bool KyrAvPlayerObject::nextVideoFrame(KyrVideoFrame *frame) {
  if (!hasLoaded() || !isReady)
    return false;
  if (videoQueue.empty()) {
    skipPictureBehindAudio();
    bool decoded = playbackRate < 0 ? decodePreceedingVideoSamples() : copyNextVideoSampleBuffer();
    noteReadPace();
    if (!decoded || videoQueue.empty())
      return false;
  }
  if (playbackRate < 0) {
    *frame = videoQueue.back();
    videoQueue.pop_back();
  } else {
    *frame = videoQueue.front();
    videoQueue.pop_front();
  }
  videoTimestamp = float(frame->timestamp);
  return true;
}

bool KyrAvPlayerObject::nextVideoFrame(KyrVideoFrame *frame, KyrAvPicture *picture) {
  if (!hasLoaded() || !isReady)
    return false;
  if (!videoQueue.empty() || playbackRate < 0)
    return nextVideoFrame(frame);
  skipPictureBehindAudio();
  bool read = isReading() && assetReaderVideoTrackOutput->readNextPicture(picture);
  noteReadPace();
  if (!read)
    return false;
  frame->image = nullptr;
  setFrameTimes(frame, picture->sample.time, picture->sample.duration);
  videoTimestamp = float(frame->timestamp);
  return true;
}

// Where the picture has fallen behind the sound, the next picture is dropped before it is
// converted or uploaded: one a frame, as the FFmpeg decoder does. Only in forward play at
// rate 1 with sound handed out; never the last picture of the movie.
void KyrAvPlayerObject::skipPictureBehindAudio() {
  double lastAudioTimestamp = audio.lastTimestamp();
  if (!audioEnabled() || lastAudioTimestamp < 0 || !assetReader ||
      assetReader->status() != KyrMediaAssetReader::Reading)
    return;
  double offset = lastAudioTimestamp - videoTimestamp;
  if (offset <= KyrFfmpegDecoder::skipThreshold)
    return;
  for (int skipped = 0; skipped < KyrFfmpegDecoder::maxSkippedFramesPerDecode; ++skipped) {
    double time = 0, duration = 0;
    if (!assetReader->peekNextVideoSample(&time, &duration))
      return;
    if (duration <= 0)
      duration = 1 / nominalFrameRate;
    if (lastAudioTimestamp - (time + duration) <= KyrFfmpegDecoder::repeatThreshold ||
        !assetReader->skipNextVideoSample())
      return;
    KYR_DEBUG("skip frame: v:%f  a:%f  ==> %f", double(videoTimestamp), lastAudioTimestamp,
              offset);
  }
}

bool KyrAvPlayerObject::decodePreceedingVideoSamples() {
  float step = 10 / nominalFrameRate;
  if (videoTimestamp <= 0)
    return false;
  float current = videoTimestamp;
  float start = std::max(videoTimestamp - step, 0.0f);
  seekToSecond(start, step, nullptr);
  while (copyNextVideoSampleBuffer()) {
  }
  videoTimestamp = current;
  // Near the start the window reaches past the current frame: those frames were shown.
  while (!videoQueue.empty() && videoQueue.back().timestamp >= current - 1e-4) {
    KyrVideoFrame_release(videoQueue.back());
    videoQueue.pop_back();
  }
  return !videoQueue.empty();
}

double KyrAvPlayerObject::getDuration() { return hasLoaded() && asset ? asset->duration() : 0; }

// Whether the reader reads; logs why not.
bool KyrAvPlayerObject::isReading() const {
  if (assetReader && assetReader->status() == KyrMediaAssetReader::Reading)
    return true;
  if (assetReader && assetReader->status() == KyrMediaAssetReader::Failed)
    KYR_LOG("Error: AVAssetReader failed: %s. %s.", assetReader->error().c_str(), "");
  else
    KYR_LOG("Error: AVAssetReader status %ld", long(assetReader ? assetReader->status() : 0));
  return false;
}

// The times a frame is handed out with: in single precision, a duration the picture lacks
// from the nominal frame rate.
void KyrAvPlayerObject::setFrameTimes(KyrVideoFrame *frame, double time, double duration) const {
  frame->timestamp = float(time);
  frame->duration = float(duration > 0 ? duration : 1 / nominalFrameRate);
}

bool KyrAvPlayerObject::copyNextVideoSampleBuffer() {
  if (!isReading())
    return false;
  KyrVideoFrame frame = {nullptr, 0, 0};
  bool failed = false;
  if (!assetReaderVideoTrackOutput->copyNextFrame(&frame, &failed))
    return false;
  setFrameTimes(&frame, frame.timestamp, frame.duration);
  videoQueue.push_back(frame);  // the frame's reference passes to the queue
  return true;
}

void KyrAvPlayerObject::noteReadPace() {
  if (assetReader && assetReader->readsSlowerThanItPlays())
    readsSlowly = true;
}

bool KyrAvPlayerObject::skipNextVideoSample() {
  return isReading() && assetReader->discardNextVideoSample();
}

// Off the decoder's queue: only the loading's end is looked at, never waited for, and a rate
// set before it is applied by the queue's next call.
bool KyrAvPlayerObject::nextAudioFrame(KyrAudioFrame *frame) {
  if (!loadingEnded.load(std::memory_order_acquire) || !audioEnabled() || !frame->channels)
    return false;
  return audio.nextAudioFrame(frame);
}

void KyrAvPlayerObject::releaseAssetReader(std::unique_ptr<KyrMediaAssetReader> reader) {
  std::shared_ptr<KyrMediaAssetReader> held(std::move(reader));
  // On a thread of its own: the last reader of a file closes it, which may wait for its share.
  std::thread([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held->cancelReading();
  }).detach();
}
