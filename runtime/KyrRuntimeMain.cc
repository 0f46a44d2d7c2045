// The program's entry: records the main thread at load, starts again with malloc asking for
// huge pages where that takes a new start, trims malloc's free memory from then on, starts the
// composition, serves the main thread's event loop until the composition has stopped, then
// finishes.

#include "runtime/KyrRuntime.h"
#include "runtime/KyrRuntimeMemory.h"

#include "platform/runtime/KyrEventLoop.h"

#include <pthread.h>

extern "C" {
/// The main thread, exported by name. The program's libraries don't read it: to them the main
/// thread is the one whose id is the process id (KyrDispatch_isMainThread).
__attribute__((visibility("default"))) pthread_t KyrApp_mainThread;
}

static void KyrRuntimeMain_init(void) __attribute__((constructor));
static void KyrRuntimeMain_init(void) {
  KyrApp_mainThread = pthread_self();
}

int main(int argc, char **argv) {
  KyrRuntimeMemory_askForHugePages(argv);
  KyrRuntimeMemory_startTrimming(KyrRuntimeMemory_trimInterval);
  kyrInit(argc, argv);
  while (!kyrIsCurrentCompositionStopped())
    KyrEventLoop_processEvent(0);
  kyrFini();
  return 0;
}
