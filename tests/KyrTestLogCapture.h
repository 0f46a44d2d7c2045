#pragma once
// A test that checks what the program logs holds a capture: from its making until its end (or
// stop()), every log line goes into the capture instead of standard error. Lines may come
// from any thread.

#include "platform/runtime/KyrLog.h"

#include <mutex>
#include <string>
#include <vector>

class KyrTestLogCapture {
 public:
  KyrTestLogCapture() {
    KyrLog_setSink([this](const std::string &line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~KyrTestLogCapture() { stop(); }
  KyrTestLogCapture(const KyrTestLogCapture &) = delete;
  KyrTestLogCapture &operator=(const KyrTestLogCapture &) = delete;

  /// Log lines go to standard error again; what was captured stays.
  void stop() {
    if (capturing_)
      KyrLog_setSink(nullptr);
    capturing_ = false;
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  /// How many lines hold `text`.
  size_t count(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string &line : lines_)
      n += line.find(text) != std::string::npos;
    return n;
  }
  bool contains(const std::string &text) { return count(text) > 0; }
  /// Every line, each ended by a line feed (for failure messages).
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string &line : lines_)
      text += line + "\n";
    return text;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool capturing_ = true;
};
