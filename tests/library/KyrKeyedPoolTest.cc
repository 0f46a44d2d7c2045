// Keyed pools: one instance per key, made on the first request; failed keys stay failed;
// removed keys are made anew; requests from many threads; and heap instances that take
// themselves out when their last holder lets go, without a request ever getting an instance
// that is being destroyed (also under ThreadSanitizer).

#include "library/KyrKeyedPool.h"

#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// A pool of plain records by key that counts the factory's calls.
struct CountingPool {
  std::atomic<int> made{0};
  std::vector<std::unique_ptr<int>> instances;  // written only by the factory, on the pool's queue
  // Written inside the factory and read by the test after getSharedInstance has returned.
  std::string factoryQueue;
  // The factory captures this, so a CountingPool must stay where it was built. The pool is the
  // last member and is therefore destroyed first, while the instances and counters its factory
  // uses still exist.
  KyrKeyedPool<uint32_t, int *> pool{"KyrTest_pool", [this](uint32_t key) -> int * {
                                       ++made;
                                       // A null argument asks libdispatch for the label of the
                                       // queue the caller is running on.
                                       factoryQueue = dispatch_queue_get_label(nullptr);
                                       // The call was counted above, so a failed key still adds
                                       // one to made.
                                       if (key == 0)
                                         return nullptr;  // a device that fails to open
                                       // Growing the vector moves the unique_ptrs but not the ints
                                       // they own, so pointers handed out earlier stay valid.
                                       // Instances removed from the pool also live on here.
                                       instances.push_back(std::make_unique<int>(int(key)));
                                       return instances.back().get();
                                     }};
};

TEST(KyrKeyedPool, MakesOneInstancePerKeyOnTheFirstRequest) {
  CountingPool counting;
  int *first = counting.pool.getSharedInstance(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, 3) << "the factory got the key";
  EXPECT_EQ(counting.made, 1);
  EXPECT_EQ(counting.factoryQueue, "KyrTest_pool") << "the factory runs on the pool's queue";
  EXPECT_EQ(counting.pool.getSharedInstance(3), first);
  EXPECT_EQ(counting.made, 1);
  int *other = counting.pool.getSharedInstance(4);
  EXPECT_NE(other, first);
  EXPECT_EQ(counting.made, 2);
}

TEST(KyrKeyedPool, AFailedKeyStaysFailed) {
  CountingPool counting;
  EXPECT_EQ(counting.pool.getSharedInstance(0), nullptr);
  EXPECT_EQ(counting.pool.getSharedInstance(0), nullptr);
  // A count of 1 after two requests shows that the null result was remembered rather than retried.
  EXPECT_EQ(counting.made, 1) << "the factory is not asked again";
}

TEST(KyrKeyedPool, ARemovedKeyIsMadeAnew) {
  CountingPool counting;
  counting.pool.removeSharedInstance(9);  // absent: nothing happens
  int *first = counting.pool.getSharedInstance(9);
  counting.pool.removeSharedInstance(9);
  int *second = counting.pool.getSharedInstance(9);
  EXPECT_EQ(counting.made, 2);
  // The first int is still owned by counting.instances, so its address cannot be reused and
  // differing pointers prove a second instance.
  EXPECT_NE(second, first);
  EXPECT_EQ(counting.pool.getSharedInstance(9), second);

  // Removing with an instance removes only that instance.
  counting.pool.removeSharedInstance(9, first);
  EXPECT_EQ(counting.pool.getSharedInstance(9), second);
  counting.pool.removeSharedInstance(9, second);
  EXPECT_NE(counting.pool.getSharedInstance(9), second);
  EXPECT_EQ(counting.made, 3);
}

TEST(KyrKeyedPool, ThreadsAskingForANewKeyShareOneInstance) {
  std::atomic<int> made{0}, inFactory{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::unique_ptr<int>> instances;
  KyrKeyedPool<int, int *> pool("KyrTest_shared", [&](int key) -> int * {
    // fetch_add returns the value before the addition; anything but 0 means another factory call
    // was still between this line and the fetch_sub.
    if (inFactory.fetch_add(1) != 0)
      overlapped = true;
    ++made;
    // Giving up the processor here widens the window in which a second factory call could overlap
    // this one.
    std::this_thread::yield();
    instances.push_back(std::make_unique<int>(key));
    inFactory.fetch_sub(1);
    return instances.back().get();
  });
  constexpr int threadCount = 8, keys = 16;
  // Sized in full before the threads start. Each thread writes only the row of its own number, so
  // the rows need no lock.
  std::vector<std::vector<int *>> seen(threadCount, std::vector<int *>(keys));
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      // Each thread starts at a different key: thread 0 asks for 0, 1, 2 and thread 3 for 3, 4, 5,
      // wrapping at 16. New keys are thus requested while other threads are busy with theirs.
      for (int k = 0; k < keys; ++k)
        seen[t][(k + t) % keys] = pool.getSharedInstance((k + t) % keys);
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(made, keys) << "one factory call per key";
  EXPECT_FALSE(overlapped) << "factories run one at a time";
  for (int t = 1; t < threadCount; ++t)
    EXPECT_EQ(seen[t], seen[0]);
}

// ---- heap instances that take themselves out of their pool ----

struct Shared;
// Shared_destroy receives nothing but the instance, so it finds the pool through this global,
// which the fixture sets for each test.
KyrKeyedPool<uint32_t, Shared *> *sharedPool = nullptr;

/// Lets a test hold a destruction between the start of the last release and the removal.
struct DestroyGate {
  std::mutex mutex;
  std::condition_variable changed;
  // All three flags are guarded by mutex once threads run: destroying tells the test that a
  // destruction has begun, mayContinue lets it go on.
  bool armed = false, destroying = false, mayContinue = false;
};
DestroyGate gate;
std::atomic<int> sharedMade{0}, sharedDestroyed{0};

struct Shared {
  uint32_t key;
};

void Shared_destroy(void *pointer) {
  Shared *shared = static_cast<Shared *>(pointer);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.armed) {
      gate.destroying = true;
      gate.changed.notify_all();
      // The wait gives up the mutex while it sleeps, which lets the test take it to read
      // destroying and set mayContinue.
      gate.changed.wait(lock, [] { return gate.mayContinue; });
    }
  }
  // Passing the instance as well as the key keeps a successor under the same key in place. This
  // must come before the delete, since the key is read from the instance, and after the gate's
  // lock is gone.
  sharedPool->removeSharedInstance(shared->key, shared);
  ++sharedDestroyed;
  delete shared;
}

Shared *Shared_make(uint32_t key) {
  ++sharedMade;
  Shared *shared = new Shared{key};
  // Ties the new object to Shared_destroy, which runs when its last reference is released.
  KyrRegister(shared, Shared_destroy);
  return shared;
}

class KyrKeyedPoolHeap : public testing::Test {
 protected:
  void SetUp() override {
    sharedMade = sharedDestroyed = 0;
    gate.armed = gate.destroying = gate.mayContinue = false;
    // The third argument is what gives each request a reference of its own; the tests below count
    // on one release per request.
    pool = std::make_unique<KyrKeyedPool<uint32_t, Shared *>>("KyrTest_heap", Shared_make,
                                                               KyrKeyedPool_retainHeapInstance);
    sharedPool = pool.get();
  }
  // Runs before the fixture's pool member is destroyed. Tests must have released their instances
  // by now, because Shared_destroy goes through sharedPool.
  void TearDown() override { sharedPool = nullptr; }
  std::unique_ptr<KyrKeyedPool<uint32_t, Shared *>> pool;
};

TEST_F(KyrKeyedPoolHeap, EveryRequestGetsAReferenceAndTheLastReleaseDropsTheInstance) {
  Shared *first = pool->getSharedInstance(2);
  Shared *again = pool->getSharedInstance(2);
  ASSERT_EQ(first, again);
  EXPECT_EQ(KyrHeap_getReferenceCount(first), 2);
  EXPECT_EQ(sharedMade, 1);
  KyrRelease(first);
  KyrRelease(again);
  EXPECT_EQ(sharedDestroyed, 1) << "the pool holds no reference";

  Shared *next = pool->getSharedInstance(2);
  EXPECT_EQ(sharedMade, 2) << "the destroyed instance took itself out";
  EXPECT_EQ(KyrHeap_getReferenceCount(next), 1);
  KyrRelease(next);
  EXPECT_EQ(sharedDestroyed, 2);
}

TEST_F(KyrKeyedPoolHeap, ARequestDuringTheLastReleaseGetsANewInstance) {
  Shared *dying = pool->getSharedInstance(5);
  gate.armed = true;
  // The release needs a thread of its own: it blocks in Shared_destroy until this test opens the
  // gate.
  std::thread releasing([&] { KyrRelease(dying); });
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [] { return gate.destroying; });
  }
  // The count has reached zero, the instance has not yet taken itself out.
  Shared *successor = pool->getSharedInstance(5);
  EXPECT_EQ(sharedMade, 2);
  EXPECT_EQ(KyrHeap_getReferenceCount(successor), 1);
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.mayContinue = true;
    // Disarmed so that the successor's own destruction at the end of the test passes straight
    // through.
    gate.armed = false;
  }
  gate.changed.notify_all();
  releasing.join();
  EXPECT_EQ(sharedDestroyed, 1);
  EXPECT_EQ(pool->getSharedInstance(5), successor) << "the dying instance did not take out its successor";
  EXPECT_EQ(sharedMade, 2);
  // Two releases, because the request inside the expectation above took a second reference.
  KyrRelease(successor);
  KyrRelease(successor);
  EXPECT_EQ(sharedDestroyed, 2);
}

TEST_F(KyrKeyedPoolHeap, ManyHoldersComingAndGoing) {
  constexpr int threadCount = 8, rounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> problems{0};
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // Eight threads share three keys, so an instance is often released by one thread while
        // another asks for the same key.
        uint32_t key = uint32_t((i + t) % 3);
        Shared *shared = pool->getSharedInstance(key);
        // This thread holds a reference, so the count must be at least 1; a lower one would mean a
        // dying instance was handed out.
        if (!shared || shared->key != key || KyrHeap_getReferenceCount(shared) < 1)
          ++problems;
        KyrRelease(shared);
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(problems, 0);
  EXPECT_EQ(sharedMade, sharedDestroyed) << "every instance made was destroyed with its last holder";
}

}  // namespace
