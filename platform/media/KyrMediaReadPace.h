#pragma once
// KyrMediaReadPace: whether a movie's file is read slower than the movie plays. A reader adds
// each packet it reads: how long the read waited, and the packet's time in the movie. Once the
// packets read span enough of the movie, the file is slow when their reads waited longer than
// the movie time they carry: such a movie can only show as a slideshow, whatever the decoders
// and the machine do. Demuxing costs next to nothing beside a wait for a share, so the waits
// are the file's.

#include <atomic>
#include <chrono>

struct AVPacket;
struct AVStream;

class KyrMediaReadPace {
 public:
  /// Seconds of movie the packets must span before the pace is judged.
  static constexpr double judgedAfter = 2;

  /// One packet read: `waited` seconds in the read, `at` its time in the movie (seconds; NaN
  /// when unknown). A time before the first one counted (a seek back) starts the count anew.
  /// One reading thread.
  void add(double waited, double at);
  /// A video packet of `stream` just read by a read that began at `readSince`.
  void addPacket(std::chrono::steady_clock::time_point readSince, const AVPacket *packet,
                 const AVStream *stream);
  /// Whether the file was found slower than the movie; stays so once found. Any thread.
  bool isSlow() const { return slow_; }

 private:
  double first_ = 0, last_ = 0, waited_ = 0;
  bool counting_ = false;
  std::atomic<bool> slow_{false};
};
