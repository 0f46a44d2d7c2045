#pragma once
// Waiting in a test for something that another thread or an event loop brings about: the
// test serves what must run meanwhile (a step of an event loop) until it has happened.

#include <chrono>
#include <functional>

namespace kyrtest {

/// How many times slower than in the plain build the code runs here: a bound that the program
/// itself sets (a wait for a folder's local files, say) is checked against the bound times
/// this, since a sanitizer's checks slow every step down several times.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double slowdown = 4;
#else
constexpr double slowdown = 1;
#endif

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
