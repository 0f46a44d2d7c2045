#pragma once
// KyrAvDecoder: a movie decoded through the asset reader's player (KyrAvPlayerInterface).
// Opens asynchronously and relays the player's readiness callback to the video player; every
// operation runs on the decoder's own serial queue, one at a time, and one made before the
// movie has loaded is answered at once, as by a movie not yet loaded. Two exceptions keep the
// sound from waiting behind the pictures: NextAudioFrame reads the sound's own reader, off the
// queue; and the image of a frame read during playback is made after the queue is left,
// since making it waits for the GL (held while the windows draw).

#include "node/kyr.video/KyrAvPlayerObject.h"
#include "node/kyr.video/KyrVideoDecoder.h"
#include "platform/dispatch/KyrDispatch.h"
#include "type/KyrText.h"

#include <functional>
#include <mutex>

/// The player's readiness callback: relays the outcome to the decoder (a KyrAvDecoder).
void OnDecoderPlaybackReady(void *decoder, bool canPlay);

class KyrAvDecoder : public KyrVideoDecoder {
 public:
  /// A decoder that has started loading the movie at the URL, or NULL when there is no
  /// readable movie file there; then `refused`, when given, tells whether the movie's
  /// pictures were too large to take (KyrVideoLimits.h). Without `picturesWanted` (a decoder
  /// asked only about the movie) the header's duration answers. Its reads end at their next
  /// one once `left` (when given) answers true (KyrAvPlayer_make).
  static KyrAvDecoder *Create(KyrText url, bool *refused = nullptr, bool picturesWanted = true,
                              const std::function<bool()> &left = {});
  ~KyrAvDecoder() override;
  /// Relays a readiness outcome to the video player (kept until the player adopts this).
  void DecoderReady(bool canPlay);

  bool IsReady() override;
  bool NextVideoFrame(KyrVideoFrame *frame) override;
  bool NextAudioFrame(KyrAudioFrame *frame) override;
  bool SeekToSecond(double second, KyrVideoFrame *frame) override;
  double GetDuration() override;
  void SetPlaybackRate(double rate) override;
  double GetLastDecodedVideoTimeStamp() override;
  bool CanPlayAudio() override;
  bool ReadsSlowerThanItPlays() override;
  void Abandon() override;
  unsigned int GetAudioChannelCount() override;
  double GetFrameRate() override;

 private:
  KyrAvDecoder();
  void *avPlayer = nullptr;  ///< the player's handle; this decoder holds its reference
  dispatch_queue_t queue;
  std::mutex pictureMutex;  ///< NextVideoFrame's, for its picture
  KyrAvPicture picture;     ///< the pixels of the frame read last, reused from frame to frame

  friend struct KyrAvDecoderProbe;  // tests hold the queue as a long picture decode does
};
