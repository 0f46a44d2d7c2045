// Composition states as single malloc blocks, and the per-thread stack of current states.

#include "platform/runtime/KyrCompositionState.h"

#include "common/KyrLog.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds composition states, keeps each thread's stack of borrowed ones and numbers compositions
// across the process. Creating and copying both go through makeState, so a copy has its own text
// and outlives the state it came from, while both point to the same runtime state. The stack is
// thread-local and needs no lock; the number table is shared by all threads, under
// identifierMutex.
KyrCompositionState *makeState(KyrRuntimeState *runtimeState, const char *identifier) {
  if (!identifier)
    identifier = "";
  size_t length = strlen(identifier);
  // The extra byte holds the terminating NUL: "Top" takes the record's size plus 4 bytes.
  auto *state = static_cast<KyrCompositionState *>(malloc(sizeof(KyrCompositionState) + length + 1));
  if (!state)
    return nullptr;
  char *text = reinterpret_cast<char *>(state + 1);
  memcpy(text, identifier, length + 1);
  state->runtimeState = runtimeState;
  state->compositionIdentifier = text;
  return state;
}

// The current states of this thread, innermost last. Borrowed pointers.
thread_local std::vector<const KyrCompositionState *> currentStates;

// Unique identifiers by (runtime state, composition identifier); never shrinks, since a
// window may keep an identifier after its composition has stopped.
std::mutex identifierMutex;
std::map<std::pair<const KyrRuntimeState *, std::string>, uint64_t> *uniqueIdentifiers;
uint64_t lastUniqueIdentifier = 0;

}  // namespace

KyrCompositionState *kyrCreateCompositionState(KyrRuntimeState *runtimeState,
                                               const char *compositionIdentifier) {
  return makeState(runtimeState, compositionIdentifier);
}

void kyrFreeCompositionState(KyrCompositionState *compositionState) {
  free(compositionState);
}

KyrRuntimeState *kyrGetCompositionStateRuntimeState(const KyrCompositionState *compositionState) {
  return compositionState ? compositionState->runtimeState : nullptr;
}

const char *kyrGetCompositionStateCompositionIdentifier(const KyrCompositionState *compositionState) {
  return compositionState ? compositionState->compositionIdentifier : nullptr;
}

uint64_t kyrGetCompositionUniqueIdentifier(const KyrCompositionState *compositionState) {
  if (!compositionState)
    return 0;
  std::lock_guard<std::mutex> lock(identifierMutex);
  if (!uniqueIdentifiers)
    uniqueIdentifiers = new std::map<std::pair<const KyrRuntimeState *, std::string>, uint64_t>;
  // The key holds its own copy of the text, so entries match by content and stay valid after the
  // state is freed.
  auto key = std::make_pair(static_cast<const KyrRuntimeState *>(compositionState->runtimeState),
                            std::string(compositionState->compositionIdentifier));
  // An existing entry keeps its number; a new one has its 0 replaced under the same lock. The
  // first composition gets 1, the next 2, and the first again 1.
  auto [it, inserted] = uniqueIdentifiers->try_emplace(std::move(key), 0);
  if (inserted)
    it->second = ++lastUniqueIdentifier;
  return it->second;
}

void kyrAddCompositionStateToThreadLocalStorage(const KyrCompositionState *compositionState) {
  currentStates.push_back(compositionState);
}

void kyrRemoveCompositionStateFromThreadLocalStorage(void) {
  // Calling pop_back on an empty vector is undefined, so an unmatched remove must stop here.
  if (currentStates.empty()) {
    KYR_LOG("No composition state is current on this thread; nothing to remove.");
    return;
  }
  currentStates.pop_back();
}

KyrCompositionState *kyrCopyCompositionStateFromThreadLocalStorage(void) {
  // A null state may be on the stack, since add pushes it unchecked; it copies as null, like an
  // empty stack.
  if (currentStates.empty() || !currentStates.back())
    return nullptr;
  const KyrCompositionState *current = currentStates.back();
  return makeState(current->runtimeState, current->compositionIdentifier);
}
