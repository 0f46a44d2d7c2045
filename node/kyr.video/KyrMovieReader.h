#pragma once
// KyrMovieReader: a thread of one movie's own that runs what reads its file (decoding, the
// sound, seeks, rate changes), one job after another.
//
// Nobody waits for a reader: a job's poster goes on at once, and the job hands its outcome
// back itself. A movie whose file stops answering (a share that dies under it) keeps its
// reader in a read that may never return; the reader is then let go of: the jobs not yet
// begun are dropped, and the thread ends, running its last job (which closes the movie), once
// the read in progress returns, if ever. So a dead share costs a stuck reader thread, never a
// thread of the dispatch pool, a lock that the show needs, or the stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KyrMovieReader {
 public:
  using Job = std::function<void()>;

  /// A reader whose thread is named `name` (a debugger shows it), running at once.
  static std::shared_ptr<KyrMovieReader> Start(const char *name);
  ~KyrMovieReader();
  KyrMovieReader(const KyrMovieReader &) = delete;
  KyrMovieReader &operator=(const KyrMovieReader &) = delete;

  /// Runs `job` on the reader's thread after the jobs posted before it. Never waits. Dropped
  /// (destroyed unrun, on the reader's thread) once the reader is released.
  void Post(Job job);

  /// How long the job in progress has run; zero while the reader waits for work.
  std::chrono::steady_clock::duration BusyFor();

  /// Lets the reader go: the jobs not begun are dropped, and once the job in progress (if
  /// any) has returned, `last` runs and the thread ends. Never waits.
  void Release(Job last);

  /// Readers whose thread has not ended yet (released ones still in a read included).
  static int LiveCount();

  /// Tests: while set, Post returns only once the reader has run the job it was given, and
  /// Release once the thread has ended (each waits a second at most), so that what the poster
  /// still holds after either is the last reference to it.
  static std::atomic<bool> postsWaitForTheirRun;

 private:
  struct State;
  explicit KyrMovieReader(std::shared_ptr<State> state);
  std::shared_ptr<State> state;
};
