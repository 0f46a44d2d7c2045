// The decoder interface's readiness relay.

#include "node/kyr.video/KyrVideoDecoder.h"

#include "node/kyr.video/KyrVideoPlayer.h"
#include "platform/dispatch/KyrDispatch.h"

// Carries a decoder's readiness report to the player that adopted it, whichever of the two comes
// first. A report made before adoption is stored, and Adopt sends it on; reportMutex makes the two
// steps exclusive, so the report goes out once. Holding the link's mutex shared keeps the player
// from being destroyed during the call.
void KyrVideoPlayerLink::Deliver(KyrVideoDecoder *from, bool canPlay) {
  std::shared_lock<std::shared_mutex> lock(mutex);
  if (player)
    player->OnDecoderReport(from, canPlay);
}

namespace {
// Queued rather than called directly because the player adopts decoders while holding its
// stateMutex, which OnDecoderReport takes too: a direct call from Adopt would deadlock.
void relay(std::shared_ptr<KyrVideoPlayerLink> link, KyrVideoDecoder *from, bool canPlay) {
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                 [link, from, canPlay] { link->Deliver(from, canPlay); });
}
}  // namespace

KyrVideoDecoder::~KyrVideoDecoder() { Detach(); }

void KyrVideoDecoder::Adopt(std::shared_ptr<KyrVideoPlayerLink> link) {
  std::lock_guard<std::mutex> lock(reportMutex);
  videoPlayer = std::move(link);
  if (hasPendingReport && videoPlayer) {
    hasPendingReport = false;
    relay(videoPlayer, this, pendingReport);
  }
}

void KyrVideoDecoder::ReportPlaybackReady(bool canPlay) {
  std::lock_guard<std::mutex> lock(reportMutex);
  hasReported = true;
  reported.notify_all();
  if (!videoPlayer) {
    hasPendingReport = true;
    pendingReport = canPlay;
    return;
  }
  relay(videoPlayer, this, canPlay);
}

bool KyrVideoDecoder::WaitForOpening(double seconds) {
  // A synchronous decoder reports nothing: it is ready from the start.
  if (IsReady())
    return true;
  {
    std::unique_lock<std::mutex> lock(reportMutex);
    reported.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
      return hasReported;
    });
  }
  // Asked again, since the wait also ends on a report of failure or when the time is up.
  return IsReady();
}

void KyrVideoDecoder::Detach() {
  std::lock_guard<std::mutex> lock(reportMutex);
  videoPlayer.reset();
  hasPendingReport = false;
}
