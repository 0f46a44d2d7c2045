#pragma once
// A test that can block holds a watchdog: when it is still alive after its time, the process
// ends with a message naming what hung, so the test fails instead of hanging the suite.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

class KyrTestWatchdog {
 public:
  explicit KyrTestWatchdog(const char *what, int seconds = 30) {
    thread_ = std::thread([this, what, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cancelled_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        fprintf(stderr, "Watchdog: %s did not finish within %d seconds.\n", what, seconds);
        fflush(stderr);
        _exit(1);
      }
    });
  }
  ~KyrTestWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
  }
  KyrTestWatchdog(const KyrTestWatchdog &) = delete;
  KyrTestWatchdog &operator=(const KyrTestWatchdog &) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool done_ = false;
  std::thread thread_;
};
