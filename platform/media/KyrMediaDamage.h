#pragma once
// The damage found in one opened movie: the first error FFmpeg reports about its file or its
// decoders is told once, in a line naming the movie (FFmpeg's own lines name no file). The
// FFmpeg contexts of the opening point at it through their `opaque` field.

#include <atomic>
#include <string>

class KyrMediaDamage {
 public:
  /// `movie`: the movie's name as the log shows it (its URL or path).
  explicit KyrMediaDamage(std::string movie) : movie_(std::move(movie)) {}

  /// Marks an FFmpeg format or codec context as reading this movie.
  void mark(void *ffmpegContext);

  /// The damage record of the movie an FFmpeg context reads; NULL for unmarked contexts.
  static KyrMediaDamage *of(void *ffmpegContext);

  /// Logs "Error: The movie ... is damaged" the first time; nothing later. Any thread.
  void report();

 private:
  std::string movie_;
  std::atomic<bool> reported_{false};
};
