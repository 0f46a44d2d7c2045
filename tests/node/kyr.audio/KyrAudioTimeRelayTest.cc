// The relay of stream times off the audio thread: every time passed on, in order, on a thread
// other than the poster's; a delivery held up never holds up the poster, and a full queue
// counts what it could not take.

#include "node/kyr.audio/KyrAudioTimeRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the relay delivered, and a gate that holds its deliveries up while closed.
struct Receiver {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<double> times;
  bool open = true;
  int held = 0;  // deliveries waiting at the closed gate
  bool onPosterThread = false;
  std::thread::id poster = std::this_thread::get_id();

  void receive(double time) {
    std::unique_lock lock(mutex);
    // A relay that delivers on the poster's thread would wait here for ever: it is told so.
    if (std::this_thread::get_id() == poster)
      onPosterThread = true;
    else if (!open) {
      ++held;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --held;
    }
    times.push_back(time);
    changed.notify_all();
  }

  void setOpen(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }

  // Waits (a minute at most, for a slow, busy machine) until a delivery waits at the gate.
  bool waitForHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return held > 0; });
  }

  // Waits (a minute at most, for a slow, busy machine) until `count` times came.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return times.size() >= count; });
  }
};

TEST(KyrAudioTimeRelay, PassesEveryTimeOnInOrderOffThePostersThread) {
  Receiver receiver;
  KyrAudioTimeRelay relay([&](double time) { receiver.receive(time); });
  std::vector<double> posted;
  for (int block = 0; block < 500; ++block) {
    posted.push_back(block * 512 / 48000.0);
    ASSERT_TRUE(relay.post(posted.back()));
    if (block % 32 == 31) {  // the queue holds 64
      ASSERT_TRUE(receiver.waitFor(posted.size())) << "delivered " << receiver.times.size();
    }
  }
  ASSERT_TRUE(receiver.waitFor(posted.size())) << "delivered " << receiver.times.size();
  std::lock_guard lock(receiver.mutex);
  EXPECT_FALSE(receiver.onPosterThread);
  EXPECT_EQ(receiver.times, posted);
  EXPECT_EQ(relay.overflowCount(), 0u);
}

TEST(KyrAudioTimeRelay, AHeldUpDeliveryNeverHoldsUpThePoster) {
  Receiver receiver;
  receiver.setOpen(false);
  KyrAudioTimeRelay relay([&](double time) { receiver.receive(time); });
  // The first time is taken off the queue and held at the gate; the queue fills behind it.
  ASSERT_TRUE(relay.post(0));
  ASSERT_TRUE(receiver.waitForHeld()) << "the first time was not delivered";
  for (uint64_t i = 1; i <= KyrAudioTimeRelay::capacity + 3; ++i)
    relay.post(double(i));
  EXPECT_EQ(relay.overflowCount(), 3u) << "the queue takes `capacity` times";
  uint64_t taken = KyrAudioTimeRelay::capacity + 1;

  receiver.setOpen(true);
  ASSERT_TRUE(receiver.waitFor(taken)) << "delivered " << receiver.times.size();
  std::lock_guard lock(receiver.mutex);
  EXPECT_FALSE(receiver.onPosterThread);
  ASSERT_EQ(receiver.times.size(), taken);
  for (uint64_t i = 0; i < taken; ++i)
    EXPECT_EQ(receiver.times[i], double(i)) << "the oldest first, the newest not taken";
}

}  // namespace
