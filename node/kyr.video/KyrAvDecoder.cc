// The asset-reader decoder: every call into its player on one serial queue.

#include "node/kyr.video/KyrAvDecoder.h"

#include "node/kyr.video/KyrAvPlayerInterface.h"

void OnDecoderPlaybackReady(void *decoder, bool canPlay) {
  if (decoder)
    static_cast<KyrAvDecoder *>(decoder)->DecoderReady(canPlay);
}

KyrAvDecoder::KyrAvDecoder() : queue(dispatch_queue_create("org.halcyra.avfoundation", nullptr)) {}

KyrAvDecoder *KyrAvDecoder::Create(KyrText url, bool *refused, bool picturesWanted,
                                   const std::function<bool()> &left) {
  if (!url)
    return nullptr;
  auto *decoder = new KyrAvDecoder();
  // Loading has only started when this returns; its outcome comes by the callback.
  dispatch_sync(decoder->queue, [decoder, url, refused, picturesWanted, &left] {
    decoder->avPlayer = KyrAvPlayer_make(url, refused, picturesWanted, left);
    if (decoder->avPlayer)
      KyrAvPlayer_setOnPlaybackReadyCallbackObject(decoder->avPlayer, OnDecoderPlaybackReady,
                                                   decoder);
  });
  if (!decoder->avPlayer) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

void KyrAvDecoder::DecoderReady(bool canPlay) { ReportPlaybackReady(canPlay); }

KyrAvDecoder::~KyrAvDecoder() {
  Detach();
  // Once the callback is detached, a loading still under way reaches this decoder no more.
  if (void *player = avPlayer)
    dispatch_sync(queue, [player] {
      KyrAvPlayer_setOnPlaybackReadyCallbackObject(player, nullptr, nullptr);
      KyrAvPlayer_release(player);
    });
  dispatch_release(queue);
}

bool KyrAvDecoder::IsReady() {
  bool result = false;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_isReady(avPlayer); });
  return result;
}

bool KyrAvDecoder::NextVideoFrame(KyrVideoFrame *frame) {
  std::lock_guard<std::mutex> guard(pictureMutex);
  bool result = false;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_nextVideoPicture(avPlayer, frame, &picture); });
  if (result && !frame->image) {
    frame->image = KyrAvTrackOutput::makeImage(picture);
    result = frame->image != nullptr;
  }
  return result;
}

// Not on the queue: the sound has a reader of its own, and decoding a picture there takes long.
bool KyrAvDecoder::NextAudioFrame(KyrAudioFrame *frame) {
  return KyrAvPlayer_nextAudioFrame(avPlayer, frame);
}

bool KyrAvDecoder::SeekToSecond(double second, KyrVideoFrame *frame) {
  bool result = false;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_seekToSecond(avPlayer, second, frame); });
  return result;
}

double KyrAvDecoder::GetDuration() {
  double result = 0;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_getDuration(avPlayer); });
  return result;
}

void KyrAvDecoder::SetPlaybackRate(double rate) {
  dispatch_sync(queue, [&] { KyrAvPlayer_setPlaybackRate(avPlayer, rate); });
}

double KyrAvDecoder::GetLastDecodedVideoTimeStamp() {
  double result = 0;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_getCurrentTimestamp(avPlayer); });
  return result;
}

// Not on the queue: a read that trickles holds it, and the answer is a flag.
bool KyrAvDecoder::ReadsSlowerThanItPlays() { return KyrAvPlayer_readsSlowerThanItPlays(avPlayer); }

// Not on the queue either: a read under way holds it, and this is what ends that read.
void KyrAvDecoder::Abandon() {
  if (avPlayer)
    KyrAvPlayer_stopReading(avPlayer);
}

bool KyrAvDecoder::CanPlayAudio() {
  bool result = true;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_canPlayAudio(avPlayer); });
  return result;
}

unsigned int KyrAvDecoder::GetAudioChannelCount() {
  unsigned int result = 0;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_audioChannelCount(avPlayer); });
  return result;
}

double KyrAvDecoder::GetFrameRate() {
  double result = 0;
  dispatch_sync(queue, [&] { result = KyrAvPlayer_getFrameRate(avPlayer); });
  return result;
}
