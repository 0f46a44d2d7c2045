// Node locks held per event id, granted all at once and in order of arrival.

#include "platform/runtime/KyrRuntimeNodeLocks.h"

#include "common/KyrLog.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrRuntimeDataflow.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace {

// Grants sets of node locks to events, with one mutex per composition guarding the node states,
// the hold counts and the queue of waiters. A lock call first tries to take its nodes directly,
// retries for a few rounds, and then joins the queue and sleeps. From there the unlocking thread
// does the work: unlock frees nodes and runs grantWaiters, which takes the nodes on the sleeper's
// behalf before waking it. The extern "C" operations at the end find the composition's table and
// forward to it.
uintptr_t currentThread() {
  return static_cast<uintptr_t>(pthread_self());
}

// A pause hint for the spin loop in lock; on other processors it does nothing.
void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

template <typename Key>
bool KyrRuntimeNodeLockTable::Counts<Key>::contains(Key key) const {
  for (const auto &entry : entries)
    if (entry.first == key)
      return true;
  return false;
}

template <typename Key>
void KyrRuntimeNodeLockTable::Counts<Key>::add(Key key) {
  for (auto &entry : entries)
    if (entry.first == key) {
      ++entry.second;
      return;
    }
  entries.emplace_back(key, 1);
}

template <typename Key>
void KyrRuntimeNodeLockTable::Counts<Key>::remove(Key key) {
  for (auto &entry : entries)
    if (entry.first == key) {
      // An entry is dropped as soon as its count reaches 0, so contains can go by presence alone.
      // The last entry fills the gap, as the order of entries has no meaning.
      if (--entry.second == 0) {
        entry = entries.back();
        entries.pop_back();
      }
      return;
    }
}

void KyrRuntimeNodeLockTable::setNodeCount(size_t nodeCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The table only grows, so nodes already held keep their state. New stamps are 0, which never
  // matches in grantWaiters because stamp_ is raised before it is compared.
  if (nodeCount > nodes_.size()) {
    nodes_.resize(nodeCount);
    reservedStamp_.resize(nodeCount, 0);
  }
}

// The listed nodes in ascending order without repeats; indices outside the table are dropped.
// Called with the mutex held.
std::vector<uint64_t> KyrRuntimeNodeLockTable::validNodes(const uint64_t *nodeIndices, size_t nodeCount) {
  std::vector<uint64_t> nodes;
  if (!nodeIndices || nodeCount == 0)
    return nodes;
  nodes.reserve(nodeCount);
  for (size_t i = 0; i < nodeCount; ++i) {
    if (nodeIndices[i] < nodes_.size())
      nodes.push_back(nodeIndices[i]);
    else
      KYR_LOG("The composition %s has no node %llu to lock or unlock.", compositionIdentifier_,
              static_cast<unsigned long long>(nodeIndices[i]));
  }
  // In a table of 6 nodes, {5, 2, 5, 9} becomes {2, 5}: 9 is dropped above, the repeat here.
  // isReserved needs the ascending order for its binary search.
  if (!std::is_sorted(nodes.begin(), nodes.end()) || std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end()) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  }
  return nodes;
}

bool KyrRuntimeNodeLockTable::isAvailable(const std::vector<uint64_t> &nodes, uint64_t eventId) const {
  for (uint64_t index : nodes) {
    const Node &node = nodes_[index];
    // A node already held for the same event counts as available, so an event can't block on
    // itself.
    if (node.held && node.eventId != eventId)
      return false;
  }
  return true;
}

// An event that holds a node of the composition, or a thread that locked one still held, is
// part-way through: waiters ahead of it may be waiting for it, so it doesn't queue behind them.
bool KyrRuntimeNodeLockTable::isUnderWay(uint64_t eventId, uintptr_t thread) const {
  return heldByEvent_.contains(eventId) || heldByThread_.contains(thread);
}

// Whether a waiter wants one of the nodes.
bool KyrRuntimeNodeLockTable::isReserved(const std::vector<uint64_t> &nodes) const {
  for (const Waiter *waiter : waiters_)
    for (uint64_t index : *waiter->nodes)
      if (std::binary_search(nodes.begin(), nodes.end(), index))
        return true;
  return false;
}

void KyrRuntimeNodeLockTable::take(const std::vector<uint64_t> &nodes, uint64_t eventId, uintptr_t thread) {
  for (uint64_t index : nodes) {
    Node &node = nodes_[index];
    // The first locking thread stays recorded and nothing is counted twice, which matches the
    // single remove that unlock does per node.
    if (node.held)
      continue;  // already the event's
    node.held = true;
    node.eventId = eventId;
    node.lockingThread = thread;
    heldByEvent_.add(eventId);
    heldByThread_.add(thread);
  }
}

// Grants, oldest first, each waiter whose nodes are all available to it and not wanted by an
// older waiter still waiting (unless the waiter is under way or waits ahead). Called with the
// mutex held.
void KyrRuntimeNodeLockTable::grantWaiters() {
  if (waiters_.empty())
    return;
  // A new stamp voids the marks of earlier passes without clearing the vector.
  ++stamp_;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    Waiter *waiter = *it;
    bool grant = isAvailable(*waiter->nodes, waiter->eventId);
    // Say event 1 holds node 0, an older waiter wants {0, 1} and a younger one wants {1}. The
    // older is refused and stamps both nodes, so the younger is refused too although node 1 is
    // free; otherwise the older could be overtaken again and again.
    if (grant && !waiter->ahead && !isUnderWay(waiter->eventId, waiter->thread))
      for (uint64_t index : *waiter->nodes)
        if (reservedStamp_[index] == stamp_) {
          grant = false;
          break;
        }
    if (grant) {
      take(*waiter->nodes, waiter->eventId, waiter->thread);
      waiter->granted = true;
      // The waiter lives on the sleeping thread's stack. Notifying and erasing it under the mutex
      // keeps it alive, since that thread can't return before the mutex is released.
      waiter->wake.notify_one();
      it = waiters_.erase(it);
    } else {
      for (uint64_t index : *waiter->nodes)
        reservedStamp_[index] = stamp_;
      ++it;
    }
  }
}

void KyrRuntimeNodeLockTable::lock(const uint64_t *nodeIndices, size_t nodeCount, uint64_t eventId,
                                   bool ahead) {
  uintptr_t thread = currentThread();
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<uint64_t> nodes = validNodes(nodeIndices, nodeCount);
  if (nodes.empty())
    return;
  // Must be called with the mutex held, and take must follow in the same hold, or another thread
  // could claim a node in between.
  auto mayTake = [&] {
    return isAvailable(nodes, eventId) &&
           (ahead || waiters_.empty() || isUnderWay(eventId, thread) || !isReserved(nodes));
  };
  // Nodes are held for the few microseconds a node runs: look again a few times before
  // sleeping, which costs a wake-up on each side.
  for (int round = 0; !mayTake(); ++round) {
    // The mutex is still held from the failed check, so no unlock can slip in before the waiter is
    // queued. grantWaiters takes the nodes, hence the return without take.
    if (round == spinRounds) {
      waitInLine(lock, nodes, eventId, thread, ahead);
      return;
    }
    // Released while spinning so that holders can get in to unlock. Rounds 0 to 3 pause 64, 128,
    // 256 and 512 times; rounds 4 to 7 yield the processor instead.
    lock.unlock();
    if (round < spinRounds / 2)
      for (int i = 0; i < 64 << round % 4; ++i)
        relax();
    else
      sched_yield();
    lock.lock();
  }
  take(nodes, eventId, thread);
}

void KyrRuntimeNodeLockTable::waitInLine(std::unique_lock<std::mutex> &lock, const std::vector<uint64_t> &nodes,
                                         uint64_t eventId, uintptr_t thread, bool ahead) {
  Waiter waiter;
  waiter.eventId = eventId;
  waiter.thread = thread;
  waiter.nodes = &nodes;
  waiter.ahead = ahead;
  waiters_.push_back(&waiter);
  // The blocking notice is made without the mutex. A grant may arrive in this gap, before the wait
  // begins; the granted flag keeps it from being lost.
  lock.unlock();
  KyrDispatchBlockingWait blocking;
  lock.lock();
  waiter.wake.wait(lock, [&waiter] { return waiter.granted; });
}

void KyrRuntimeNodeLockTable::unlock(const uint64_t *nodeIndices, size_t nodeCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint64_t> nodes = validNodes(nodeIndices, nodeCount);
  for (uint64_t index : nodes) {
    Node &node = nodes_[index];
    if (!node.held)
      continue;
    node.held = false;
    // The counts are lowered for the recorded event and thread, as the unlocking thread may be a
    // different one.
    heldByEvent_.remove(node.eventId);
    heldByThread_.remove(node.lockingThread);
  }
  // Runs after the whole list is freed, so a waiter that wants several of these nodes can get them
  // in one pass.
  grantWaiters();
}

bool KyrRuntimeNodeLockTable::isHeld(uint64_t nodeIndex, uint64_t *eventId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nodeIndex >= nodes_.size() || !nodes_[nodeIndex].held)
    return false;
  // The output is written only when the node is held; otherwise it keeps its old value.
  if (eventId)
    *eventId = nodes_[nodeIndex].eventId;
  return true;
}

size_t KyrRuntimeNodeLockTable::waiterCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Threads still in the spin rounds of lock aren't queued yet and so aren't counted.
  return waiters_.size();
}

// The operations

namespace {

// Returns null for an unregistered composition, and the operations below then return without
// locking or unlocking anything.
KyrRuntimeNodeLockTable *locksOf(KyrCompositionState *compositionState) {
  KyrRuntimeComposition *composition = KyrRuntimeDataflow_findComposition(compositionState);
  if (!composition) {
    KYR_LOG("The composition %s isn't registered; its nodes can't be locked or unlocked.",
            compositionState && compositionState->compositionIdentifier ? compositionState->compositionIdentifier
                                                                        : "(none)");
    return nullptr;
  }
  return &composition->locks();
}

}  // namespace

void kyrLockNode(KyrCompositionState *compositionState, uint64_t nodeIndex, uint64_t eventId) {
  if (KyrRuntimeNodeLockTable *locks = locksOf(compositionState))
    locks->lock(&nodeIndex, 1, eventId);
}

void kyrLockNodes(KyrCompositionState *compositionState, const uint64_t *nodeIndices, uint64_t nodeCount,
                  uint64_t eventId) {
  if (KyrRuntimeNodeLockTable *locks = locksOf(compositionState))
    locks->lock(nodeIndices, nodeCount, eventId);
}

void kyrLockNodesAhead(KyrCompositionState *compositionState, const uint64_t *nodeIndices,
                       uint64_t nodeCount, uint64_t eventId) {
  if (KyrRuntimeNodeLockTable *locks = locksOf(compositionState))
    locks->lock(nodeIndices, nodeCount, eventId, true);
}

void kyrUnlockNode(KyrCompositionState *compositionState, uint64_t nodeIndex) {
  if (KyrRuntimeNodeLockTable *locks = locksOf(compositionState))
    locks->unlock(&nodeIndex, 1);
}

void kyrUnlockNodes(KyrCompositionState *compositionState, const uint64_t *nodeIndices, uint64_t nodeCount) {
  if (KyrRuntimeNodeLockTable *locks = locksOf(compositionState))
    locks->unlock(nodeIndices, nodeCount);
}
