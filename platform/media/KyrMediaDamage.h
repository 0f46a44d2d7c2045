#pragma once
// The damage found in one opened movie: the first error FFmpeg reports about its file or its
// decoders is told once, in a line naming the movie (FFmpeg's own lines name no file). The
// FFmpeg contexts of the opening point at it through their `opaque` field. Only the bytes read
// tell damage: once a read of the file has failed (stopped as the movie was let go, given up,
// timed out, or the system's error), FFmpeg's errors ("partial file") tell that failure; once
// the movie was left, FFmpeg's lines about it are dropped.

#include <atomic>
#include <functional>
#include <string>

class KyrMediaDamage {
 public:
  /// `movie`: the movie's name as the log shows it (its URL or path); `readFailed`: whether a
  /// read of its file has failed (any thread), when its reader can tell; `left`: whether the
  /// movie was left (let go, given up), when its reader can tell.
  explicit KyrMediaDamage(std::string movie, std::function<bool()> readFailed = {},
                          std::function<bool()> left = {})
      : movie_(std::move(movie)), readFailed_(std::move(readFailed)), left_(std::move(left)) {}

  /// Marks an FFmpeg format or codec context as reading this movie.
  void mark(void *ffmpegContext);

  /// The damage record of the movie an FFmpeg context reads; NULL for unmarked contexts.
  static KyrMediaDamage *of(void *ffmpegContext);
  /// Whether an FFmpeg context reads a movie that was left: one marked so, or a format context
  /// over a KyrMediaFile that was stopped. What FFmpeg says of it then (of a packet the leave
  /// cut short) is nobody's concern. Any thread.
  static bool isLeftUnder(void *ffmpegContext);

  /// Logs "Error: The movie ... is damaged" the first time; nothing later, nor after a read
  /// of the file failed. Any thread.
  void report();

 private:
  std::string movie_;
  std::function<bool()> readFailed_;
  std::function<bool()> left_;
  std::atomic<bool> reported_{false};
};
