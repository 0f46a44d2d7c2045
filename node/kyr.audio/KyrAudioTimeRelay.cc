// The stream times of the audio thread, passed on by a thread of their own.

#include "node/kyr.audio/KyrAudioTimeRelay.h"

#include <pthread.h>

// Passes times from one posting thread to the relay's own through a ring indexed by two counters
// that only grow: post fills a slot and raises posted, run empties it and raises delivered, and
// the semaphore wakes run.
KyrAudioTimeRelay::KyrAudioTimeRelay(std::function<void(double)> deliver)
    : deliver(std::move(deliver)), thread(&KyrAudioTimeRelay::run, this) {
  pthread_setname_np(thread.native_handle(), "KyrAudio times");
}

KyrAudioTimeRelay::~KyrAudioTimeRelay() {
  stopping = true;
  waiting.release();
  thread.join();
}

bool KyrAudioTimeRelay::post(double streamTime) {
  uint64_t at = posted.load(std::memory_order_relaxed);
  if (at - delivered.load(std::memory_order_acquire) >= capacity) {
    overflows.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  times[at % capacity] = streamTime;
  posted.store(at + 1, std::memory_order_release);
  waiting.release();
  return true;
}

void KyrAudioTimeRelay::run() {
  for (;;) {
    waiting.acquire();
    if (stopping)
      return;
    uint64_t at = delivered.load(std::memory_order_relaxed);
    if (at == posted.load(std::memory_order_acquire))
      continue;
    double streamTime = times[at % capacity];
    // Frees the slot for post, so the time is copied out first; a slow deliver then holds no slot.
    delivered.store(at + 1, std::memory_order_release);
    deliver(streamTime);
  }
}
