// The asset-reader decoder: every call into its player object on one serial queue.

#include "node/kyr.video/KyrAvDecoder.h"

#include "node/kyr.video/KyrAvPlayerObject.h"

KyrAvDecoder::KyrAvDecoder() : queue(dispatch_queue_create("org.halcyra.avfoundation", nullptr)) {}

KyrAvDecoder *KyrAvDecoder::Create(KyrText url, bool *refused) {
  if (!url)
    return nullptr;
  auto *decoder = new KyrAvDecoder();
  dispatch_sync(decoder->queue, [decoder, url, refused] {
    auto *object = new KyrAvPlayerObject();
    if (object->setURL(url)) {
      decoder->avPlayer = object;
      return;
    }
    if (refused)
      *refused = object->isRefused();
    delete object;
  });
  if (!decoder->avPlayer) {
    delete decoder;
    return nullptr;
  }
  // The loading runs on the queue too, so that no operation meets a half-loaded object; its
  // outcome is reported once, and kept until the player adopts the decoder.
  dispatch_async(decoder->queue, [decoder] {
    bool ready = decoder->avPlayer->completeLoading();
    decoder->ReportPlaybackReady(ready);
  });
  return decoder;
}

KyrAvDecoder::~KyrAvDecoder() {
  Detach();
  KyrAvPlayerObject *object = avPlayer;
  if (object)
    dispatch_sync(queue, [object] { delete object; });
  dispatch_release(queue);
}

bool KyrAvDecoder::IsReady() {
  bool result = false;
  dispatch_sync(queue, [&] { result = avPlayer->canBeginPlayback(); });
  return result;
}

bool KyrAvDecoder::NextVideoFrame(KyrVideoFrame *frame) {
  std::lock_guard<std::mutex> guard(pictureMutex);
  bool result = false;
  dispatch_sync(queue, [&] { result = avPlayer->nextVideoFrame(frame, &picture); });
  if (result && !frame->image) {
    frame->image = KyrAvTrackOutput::makeImage(picture);
    result = frame->image != nullptr;
  }
  return result;
}

bool KyrAvDecoder::NextAudioFrame(KyrAudioFrame *frame) {
  bool result = false;
  dispatch_sync(queue, [&] { result = avPlayer->nextAudioFrame(frame); });
  return result;
}

bool KyrAvDecoder::SeekToSecond(double second, KyrVideoFrame *frame) {
  bool result = false;
  dispatch_sync(queue, [&] { result = avPlayer->seekToSecond(float(second), -1, frame); });
  return result;
}

double KyrAvDecoder::GetDuration() {
  double result = 0;
  dispatch_sync(queue, [&] { result = avPlayer->getDuration(); });
  return result;
}

void KyrAvDecoder::SetPlaybackRate(double rate) {
  dispatch_sync(queue, [&] { avPlayer->setPlaybackRate(rate); });
}

double KyrAvDecoder::GetLastDecodedVideoTimeStamp() {
  double result = 0;
  dispatch_sync(queue, [&] { result = avPlayer->getCurrentTimestamp(); });
  return result;
}

bool KyrAvDecoder::CanPlayAudio() {
  bool result = true;
  dispatch_sync(queue, [&] { result = avPlayer->canPlayAudio(); });
  return result;
}

unsigned int KyrAvDecoder::GetAudioChannelCount() {
  unsigned int result = 0;
  dispatch_sync(queue, [&] { result = avPlayer->audioChannels(); });
  return result;
}

double KyrAvDecoder::GetFrameRate() {
  double result = 0;
  dispatch_sync(queue, [&] { result = avPlayer->getFrameRate(); });
  return result;
}
