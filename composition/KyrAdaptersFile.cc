// Adapters of the kyr.file node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.file/kyr.file.list.h")
#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "node/kyr.file/kyr.file.list.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeContext.h"

#include <dlfcn.h>

#include <string>

namespace {

/// Whether the program's composition still runs (a process without the runtime host, a test,
/// counts as running).
bool compositionRuns() {
  typedef bool (*IsStopped)(void);
  static auto isStopped = reinterpret_cast<IsStopped>(dlsym(RTLD_DEFAULT, "kyrIsCurrentCompositionStopped"));
  return !KyrEventLoop_isTerminationRequested() && !(isStopped && isStopped());
}

/// The trigger function whose events reach the node's port `port` straight from the trigger
/// (one that carries no data), or NULL.
void (*triggerInto(const KyrCompositionCall &c, uint32_t port))(void) {
  const KyrCompositionDescription &d = *c.composition;
  for (uint32_t t = 0; t < d.triggerCount; ++t) {
    const KyrCompositionTrigger &trigger = d.triggers[t];
    const KyrCompositionPort &out = d.ports[d.nodes[trigger.node].portBegin + trigger.port];
    for (uint32_t k = out.cableBegin; k < out.cableBegin + out.cableCount; ++k) {
      if (d.cables[k].node != c.nodeIndex || d.cables[k].port != port || trigger.callWithSlot)
        continue;
      KyrNodeContext *node = kyrGetNodeContext(c.state, trigger.node);
      return reinterpret_cast<void (*)(void)>(
          kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(node, trigger.port)));
    }
  }
  return nullptr;
}

}  // namespace

// A folder that answers late (a share that stalls), or an entry of it that does, is listed
// again by the event that asked for it, fired anew once the files have changed: the list fills
// then, and its first movie is chosen, as at the start. The operator's latest act wins: once a
// movie was chosen or dropped after the ask, the late files would replace it, so they are left
// to the next start, and one line says so.
static void list(KyrCompositionCall &c) {
  std::function<void()> whenLate;
  KyrText folder = c.kyrInputData<KyrText>(1);
  if (void (*askAgain)(void) = triggerInto(c, 1)) {
    uint64_t asked = KyrMovieFile_currentChoice();
    std::string shown = folder ? kyr_file_list_shownFolder(folder) : "";
    whenLate = [askAgain, asked, shown] {
      dispatch_async(dispatch_get_main_queue(), [askAgain, asked, shown] {
        if (!compositionRuns())
          return;
        if (KyrMovieFile_isLeft(asked)) {
          KYR_LOG("The folder '%s' answered after a movie was chosen; its late files join the list at the "
                  "next start, so as not to replace that movie.",
                  shown.c_str());
          return;
        }
        KYR_DEBUG("The folder '%s' answered late: its files fill the list.", shown.c_str());
        KyrMovieFile_beginChoice();
        askAgain();
      });
    };
  }
  kyr_file_list_listInto(folder, c.kyrInputData<KyrBoolean>(2), c.kyrInputData<KyrFileType>(3),
                         c.kyrOutputData<KyrList_KyrText>(4), whenLate);
}
#define KYR_LIST {"kyr_file_list__nodeEvent", list},
#else
#define KYR_LIST
#endif

KYR_ADAPTER_GROUP(KyrAdaptersFile, KYR_LIST{nullptr, nullptr});
