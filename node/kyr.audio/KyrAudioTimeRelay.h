#pragma once
// Hands the stream time of every block from the audio server's thread to a thread of its own,
// which passes each one on, in order: telling the output triggers runs into the graph (locks,
// allocations, its queues), which the audio thread must never wait for.
//
// `post` is for one thread (the stream's callback) and never waits, allocates or logs. While
// the relay's thread is held up, up to `capacity` times wait for it; past that, the newest is
// not passed on, and counted.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>

class KyrAudioTimeRelay {
 public:
  static constexpr uint64_t capacity = 64;  ///< times waiting at most: 0.7 s of 512-frame blocks

  /// Starts the thread that calls `deliver` with every time posted.
  explicit KyrAudioTimeRelay(std::function<void(double streamTime)> deliver);
  /// Waits for the delivery under way, if any; times not delivered yet are dropped.
  ~KyrAudioTimeRelay();
  KyrAudioTimeRelay(const KyrAudioTimeRelay &) = delete;
  KyrAudioTimeRelay &operator=(const KyrAudioTimeRelay &) = delete;

  /// Queues the time for delivery; false (and counted) when `capacity` times wait already.
  bool post(double streamTime);

  /// The times not passed on because the queue was full, ever.
  uint64_t overflowCount() const { return overflows; }

 private:
  void run();

  std::function<void(double)> deliver;
  std::array<double, capacity> times{};
  std::atomic<uint64_t> posted{0};     ///< written by post only
  std::atomic<uint64_t> delivered{0};  ///< written by the relay's thread only
  std::atomic<uint64_t> overflows{0};
  std::atomic<bool> stopping{false};
  std::counting_semaphore<> waiting{0};  ///< one release per time posted, and one to stop
  std::thread thread;
};
