#pragma once
// Start and stop of a composition through the entry points it exports by name.
//
// Start: kyrSetup, kyrInstanceInit, kyrInstanceTriggerStart.
// Stop:  kyrInstanceTriggerStop, (the events still in flight drain), kyrInstanceFini, kyrCleanup.
// Each entry point that the executable doesn't export is left out; with none, the
// composition is empty and start and stop do nothing.
//
// The runtime state calls these on its serial lifecycle queue (never the main thread), one
// at a time. This is the one place that calls the entry points: the dataflow runtime hooks
// its top-level context set-up and finishing and its draining of events in here.

class KyrRuntimeState;

/// The composition's exported entry points; NULL for each one it doesn't export.
struct KyrCompositionEntryPoints {
  void (*setup)(void) = nullptr;
  void (*instanceInit)(void) = nullptr;
  void (*instanceTriggerStart)(void) = nullptr;
  void (*instanceTriggerStop)(void) = nullptr;
  void (*instanceFini)(void) = nullptr;
  void (*cleanup)(void) = nullptr;

  bool isEmpty() const {
    return !setup && !instanceInit && !instanceTriggerStart && !instanceTriggerStop && !instanceFini &&
           !cleanup;
  }
};

/// Looks the entry points up by name through a dlopen handle (NULL: none).
KyrCompositionEntryPoints KyrCompositionLifecycle_lookUp(void *executableHandle);
void KyrCompositionLifecycle_start(KyrRuntimeState *runtimeState, const KyrCompositionEntryPoints &entryPoints);
void KyrCompositionLifecycle_stop(KyrRuntimeState *runtimeState, const KyrCompositionEntryPoints &entryPoints);
