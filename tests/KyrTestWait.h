#pragma once
// Waiting in a test for something that another thread or an event loop brings about: the
// test serves what must run meanwhile (a step of an event loop) until it has happened.

#include <chrono>
#include <functional>

namespace kyrtest {

/// Calls `serve` until `done` is true or `seconds` have passed; gives whether `done` came true.
inline bool serveUntil(const std::function<bool()> &done, const std::function<void()> &serve, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    serve();
  }
  return true;
}

}  // namespace kyrtest
