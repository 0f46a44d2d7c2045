// Calls a composition's exported entry points in start and stop order.

#include "platform/runtime/KyrCompositionLifecycle.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrRuntimeScheduling.h"

#include <dlfcn.h>

namespace {

// Resolves six optional entry points through dlsym into a struct of function pointers, which start
// and stop then call in a fixed order. A symbol that isn't found stays null from the lookup to the
// call, where it is skipped, so any subset may be exported. Stop waits for the workers between its
// first call and the last two.
typedef void (*EntryPoint)(void);

EntryPoint lookUp(void *handle, const char *name) {
  auto entryPoint = reinterpret_cast<EntryPoint>(dlsym(handle, name));
  KYR_DEBUG("%s: %s", name, entryPoint ? "found" : "not exported");
  return entryPoint;
}

void call(EntryPoint entryPoint, const char *name) {
  if (!entryPoint)
    return;
  KYR_DEBUG("Calling %s.", name);
  entryPoint();
}

}  // namespace

KyrCompositionEntryPoints KyrCompositionLifecycle_lookUp(void *executableHandle) {
  KyrCompositionEntryPoints entryPoints;
  // On glibc a null handle is RTLD_DEFAULT, with which dlsym would search the whole process, so it
  // must return before any lookup.
  if (!executableHandle)
    return entryPoints;
  entryPoints.setup = lookUp(executableHandle, "kyrSetup");
  entryPoints.instanceInit = lookUp(executableHandle, "kyrInstanceInit");
  entryPoints.instanceTriggerStart = lookUp(executableHandle, "kyrInstanceTriggerStart");
  entryPoints.instanceTriggerStop = lookUp(executableHandle, "kyrInstanceTriggerStop");
  entryPoints.instanceFini = lookUp(executableHandle, "kyrInstanceFini");
  entryPoints.cleanup = lookUp(executableHandle, "kyrCleanup");
  return entryPoints;
}

void KyrCompositionLifecycle_start(KyrRuntimeState *runtimeState, const KyrCompositionEntryPoints &entryPoints) {
  (void)runtimeState;
  call(entryPoints.setup, "kyrSetup");
  call(entryPoints.instanceInit, "kyrInstanceInit");
  call(entryPoints.instanceTriggerStart, "kyrInstanceTriggerStart");
}

// Nothing here records that start ran: the caller pairs the two, and keeps the executable loaded
// until this returns, since the pointers lead into its code.
void KyrCompositionLifecycle_stop(KyrRuntimeState *runtimeState, const KyrCompositionEntryPoints &entryPoints) {
  call(entryPoints.instanceTriggerStop, "kyrInstanceTriggerStop");
  // The events still in flight finish here, before the instances are finished.
  KyrRuntimeScheduling_waitForWorkers(runtimeState);
  call(entryPoints.instanceFini, "kyrInstanceFini");
  call(entryPoints.cleanup, "kyrCleanup");
}
