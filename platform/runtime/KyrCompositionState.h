#pragma once
// Composition states: the record of one composition's place in the process (which runtime
// state runs it, and its identifier: "Top" for the top level, "Top/<instance>" for a
// subcomposition instance), and the calling thread's current composition state.
//
// A composition state is one malloc block (the record followed by its identifier text), so
// any holder frees it with `free`; the dataflow runtime may also register one with the heap
// with `free` as its deallocator.
//
// The thread-local current state is a stack: generated code brackets each node-class call
// with add/remove, and a subcomposition's calls nest inside their parent's bracket. Add
// borrows the state (the caller keeps it alive until the matching remove); code that needs
// the state after the bracket takes its own copy with kyrCopyCompositionStateFromThreadLocalStorage.
//
// All functions may be called from any thread.

#include <cstdint>

class KyrRuntimeState;

struct KyrCompositionState {
  KyrRuntimeState *runtimeState;       // first member: the process host reads it directly
  const char *compositionIdentifier;   // points into the same block
};

extern "C" {

/// A new composition state (one malloc block) for `compositionIdentifier` (NULL: "").
KyrCompositionState *kyrCreateCompositionState(KyrRuntimeState *runtimeState,
                                               const char *compositionIdentifier);
/// Frees a state made by kyrCreateCompositionState or copied from thread-local storage.
/// NULL does nothing.
void kyrFreeCompositionState(KyrCompositionState *compositionState);
/// The state's runtime state; NULL for a NULL state.
KyrRuntimeState *kyrGetCompositionStateRuntimeState(const KyrCompositionState *compositionState);
/// The state's identifier text, owned by the state; NULL for a NULL state.
const char *kyrGetCompositionStateCompositionIdentifier(const KyrCompositionState *compositionState);
/// A number that names the composition (runtime state and identifier) for the life of the
/// process: equal for equal compositions, different for different ones, never 0. 0 for NULL.
uint64_t kyrGetCompositionUniqueIdentifier(const KyrCompositionState *compositionState);

/// Pushes `compositionState` (borrowed) onto the calling thread's stack of current states.
void kyrAddCompositionStateToThreadLocalStorage(const KyrCompositionState *compositionState);
/// Pops the calling thread's current state. Logged and ignored when the stack is empty.
void kyrRemoveCompositionStateFromThreadLocalStorage(void);
/// A heap copy of the calling thread's current state, which the receiver frees with `free`;
/// NULL when the thread has none.
KyrCompositionState *kyrCopyCompositionStateFromThreadLocalStorage(void);

}  // extern "C"
