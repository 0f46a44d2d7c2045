#pragma once
// KyrAvDecoder: a movie decoded through the asset reader (KyrAvPlayerObject). Opens
// asynchronously and reports its readiness; every operation, and the loading itself, runs on
// the decoder's own serial queue, one at a time. The one exception: the image of a frame
// read during playback is made after the queue is left, since making it waits for the GL
// (held while the windows draw) and the sound (NextAudioFrame) must not wait behind it.

#include "node/kyr.video/KyrAvPlayerObject.h"
#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/dispatch/KyrDispatch.h"
#include "type/KyrText.h"

#include <mutex>

class KyrAvDecoder : public KyrVideoDecoder {
 public:
  /// A decoder that has started loading the movie at the URL, or NULL when there is no
  /// readable movie file there; then `refused`, when given, tells whether the movie's
  /// pictures were too large to take (KyrVideoLimits.h).
  static KyrAvDecoder *Create(KyrText url, bool *refused = nullptr);
  ~KyrAvDecoder() override;

  bool IsReady() override;
  bool NextVideoFrame(KyrVideoFrame *frame) override;
  bool NextAudioFrame(KyrAudioFrame *frame) override;
  bool SeekToSecond(double second, KyrVideoFrame *frame) override;
  double GetDuration() override;
  void SetPlaybackRate(double rate) override;
  double GetLastDecodedVideoTimeStamp() override;
  bool CanPlayAudio() override;
  unsigned int GetAudioChannelCount() override;
  double GetFrameRate() override;

 private:
  KyrAvDecoder();
  KyrAvPlayerObject *avPlayer = nullptr;
  dispatch_queue_t queue;
  std::mutex pictureMutex;  ///< NextVideoFrame's, for its picture
  KyrAvPicture picture;     ///< the pixels of the frame read last, reused from frame to frame
};
