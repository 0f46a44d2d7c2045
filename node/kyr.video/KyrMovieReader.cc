// The reader thread of one movie.

#include "node/kyr.video/KyrMovieReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {
std::atomic<int> liveReaders{0};
using Clock = std::chrono::steady_clock;

/// Readers let go of that are about to close their movie (not stuck in a read): the process's
/// exit waits for them a little, so that no movie is closed while the process tears down what
/// closing it needs.
/// Never destroyed: a reader stuck on a share may end while the process exits.
std::mutex &closingMutex = *new std::mutex;
std::condition_variable &closingEnded = *new std::condition_variable;
int closing = 0;
constexpr auto exitWaitsAtMost = std::chrono::seconds(1);
/// A read this old when its reader is let go of is taken for stuck: the exit does not wait.
constexpr auto stuckAfter = std::chrono::seconds(1);
/// How long a post waits for its run in tests (postsWaitForTheirRun).
constexpr auto testWaitsAtMost = std::chrono::seconds(1);

void waitForClosings() {
  std::unique_lock<std::mutex> lock(closingMutex);
  closingEnded.wait_for(lock, exitWaitsAtMost, [] { return closing == 0; });
}

void noteClosing(int change) {
  std::lock_guard<std::mutex> lock(closingMutex);
  closing += change;
  if (closing == 0)
    closingEnded.notify_all();
}
}  // namespace

struct KyrMovieReader::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool released = false;
  Job last;
  Clock::time_point busySince{};  ///< when the job in progress began; epoch while idle
  bool busy = false;
  bool countedClosing = false;  ///< released while not stuck: the exit waits for its end
  uint64_t posted = 0, ran = 0;  ///< jobs posted, and of them run and destroyed
  bool ended = false;            ///< the last job ran and went: the thread ends
  std::condition_variable progressed;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return released || !jobs.empty(); });
      if (released)
        break;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      busySince = Clock::now();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes here, off every lock
      lock.lock();
      busy = false;
      ++ran;
      progressed.notify_all();
    }
    std::deque<Job> dropped;
    dropped.swap(jobs);
    Job lastJob = std::move(last);
    lock.unlock();
    dropped.clear();
    if (lastJob)
      lastJob();
    lastJob = nullptr;
    lock.lock();
    ended = true;
    progressed.notify_all();
    bool counted = countedClosing;
    lock.unlock();
    if (counted)
      noteClosing(-1);
  }
};

std::shared_ptr<KyrMovieReader> KyrMovieReader::Start(const char *name) {
  static std::once_flag exitWait;
  std::call_once(exitWait, [] { std::atexit(waitForClosings); });
  auto state = std::make_shared<State>();
  std::string threadName = name ? name : "movie reader";
  ++liveReaders;
  std::thread([state, threadName] {
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    state->run();
    --liveReaders;
  }).detach();
  return std::shared_ptr<KyrMovieReader>(new KyrMovieReader(state));
}

KyrMovieReader::KyrMovieReader(std::shared_ptr<State> state) : state(std::move(state)) {}

KyrMovieReader::~KyrMovieReader() { Release(nullptr); }

std::atomic<bool> KyrMovieReader::postsWaitForTheirRun{false};

void KyrMovieReader::Post(Job job) {
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->released)
    return;  // `job` goes with this frame; nothing of it has run
  state->jobs.push_back(std::move(job));
  uint64_t posted = ++state->posted;
  state->wake.notify_one();
  if (postsWaitForTheirRun)
    state->progressed.wait_for(lock, testWaitsAtMost, [&] { return state->ran >= posted || state->ended; });
}

std::chrono::steady_clock::duration KyrMovieReader::BusyFor() {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->busy ? Clock::now() - state->busySince : Clock::duration::zero();
}

void KyrMovieReader::Release(Job last) {
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->released)
    return;
  state->released = true;
  state->last = std::move(last);
  state->countedClosing = !state->busy || Clock::now() - state->busySince < stuckAfter;
  if (state->countedClosing)
    noteClosing(+1);
  state->wake.notify_one();
  if (postsWaitForTheirRun)
    state->progressed.wait_for(lock, testWaitsAtMost, [&] { return state->ended; });
}

int KyrMovieReader::LiveCount() { return liveReaders; }
