#pragma once
// Node locks: the only protection of the ports' data and event flags. Any thread.
//
// - A lock is claimed for an event id and does not count: a node held for an event is granted
//   to that event again at once, and one unlock frees it, whichever worker locked it.
// - A lock of several nodes takes them all at once: the caller holds none of them while it
//   waits, so a lock of every node never holds some nodes while waiting for others.
// - Waiters are served in the order they came, except that an event already holding a node
//   of the composition (or a thread that locked one that is still held) passes the waiters
//   ahead of it: it is under way, and they may be waiting for it to finish. So a lock of every
//   node is not starved by new events, and never blocks one that is part-way through.
// - A lock taken ahead passes every waiter: it waits only for nodes that other events hold.
//   It is for events that hold their nodes briefly and must not fall behind, so the waiters
//   it passes lose no more than that brief hold.
// - A waiting thread tells the dispatch pool that it blocks, so waiting workers never starve
//   the workers they wait for.
//
// Indices outside the composition's nodes are ignored (logged); unlocking a free node does
// nothing.

#include "platform/runtime/KyrCompositionState.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

extern "C" {

/// Returns once the node is held for `eventId`.
void kyrLockNode(KyrCompositionState *compositionState, uint64_t nodeIndex, uint64_t eventId);
/// Returns once every listed node is held for `eventId`, all taken in one step.
void kyrLockNodes(KyrCompositionState *compositionState, const uint64_t *nodeIndices, uint64_t nodeCount,
                  uint64_t eventId);
/// As kyrLockNodes, but ahead of the waiters: once no other event holds a listed node.
void kyrLockNodesAhead(KyrCompositionState *compositionState, const uint64_t *nodeIndices,
                       uint64_t nodeCount, uint64_t eventId);
void kyrUnlockNode(KyrCompositionState *compositionState, uint64_t nodeIndex);
void kyrUnlockNodes(KyrCompositionState *compositionState, const uint64_t *nodeIndices, uint64_t nodeCount);

}  // extern "C"

/// The node locks of one composition.
class KyrRuntimeNodeLockTable {
 public:
  explicit KyrRuntimeNodeLockTable(const char *compositionIdentifier) : compositionIdentifier_(compositionIdentifier) {}

  /// Makes room for `nodeCount` nodes; locks of higher indices are ignored.
  void setNodeCount(size_t nodeCount);
  void lock(const uint64_t *nodeIndices, size_t nodeCount, uint64_t eventId, bool ahead = false);
  void unlock(const uint64_t *nodeIndices, size_t nodeCount);
  /// Whether the node is held, and for which event (diagnostics and tests).
  bool isHeld(uint64_t nodeIndex, uint64_t *eventId = nullptr);
  /// The locks waiting (diagnostics and tests).
  size_t waiterCount();

 private:
  struct Node {
    bool held = false;
    uint64_t eventId = 0;
    uintptr_t lockingThread = 0;
  };
  struct Waiter {
    uint64_t eventId = 0;
    uintptr_t thread = 0;
    const std::vector<uint64_t> *nodes = nullptr;
    bool ahead = false;
    bool granted = false;
    std::condition_variable wake;
  };

  // A small map of counts: few events and threads hold nodes of one composition at a time.
  template <typename Key>
  struct Counts {
    std::vector<std::pair<Key, int>> entries;
    bool contains(Key key) const;
    void add(Key key);
    void remove(Key key);
  };

  std::vector<uint64_t> validNodes(const uint64_t *nodeIndices, size_t nodeCount);
  bool isAvailable(const std::vector<uint64_t> &nodes, uint64_t eventId) const;
  bool isUnderWay(uint64_t eventId, uintptr_t thread) const;
  bool isReserved(const std::vector<uint64_t> &nodes) const;
  void take(const std::vector<uint64_t> &nodes, uint64_t eventId, uintptr_t thread);
  void waitInLine(std::unique_lock<std::mutex> &lock, const std::vector<uint64_t> &nodes, uint64_t eventId,
                  uintptr_t thread, bool ahead);
  static constexpr int spinRounds = 8;
  void grantWaiters();

  const char *compositionIdentifier_;
  std::mutex mutex_;
  std::vector<Node> nodes_;
  std::list<Waiter *> waiters_;                         // oldest first
  Counts<uint64_t> heldByEvent_;    // nodes held, per event
  Counts<uintptr_t> heldByThread_;  // nodes held, per thread that locked them
  std::vector<uint64_t> reservedStamp_;                 // grantWaiters' scratch, per node
  uint64_t stamp_ = 0;
};
