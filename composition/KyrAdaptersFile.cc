// Adapters of the kyr.file node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.file/kyr.file.list.h")
#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.file/kyr.file.list.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

/// Whether the program's composition still runs: its host's runtime state is not stopped (a
/// process without the runtime host, or whose host has no runtime state, counts as running).
bool compositionRuns() {
  static auto host = static_cast<KyrRuntimeState *const *>(dlsym(RTLD_DEFAULT, "kyrRuntimeState"));
  KyrRuntimeState *state = host ? *host : nullptr;
  return !KyrEventLoop_isTerminationRequested() && !(state && state->isStopped());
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

/// The texts of a list, in its order.
std::vector<std::string> textsOf(KyrList_KyrText list) {
  std::vector<std::string> texts;
  for (uint64_t i = 1, count = KyrListGetCount_KyrText(list); i <= count; ++i)
    texts.push_back(KyrListGetValue_KyrText(list, i));
  return texts;
}

}  // namespace

// A folder that answers late (a share that stalls), or an entry of it that does, is listed
// again by the event that asked for it, fired anew once the files have changed. Whether a
// movie is on show is asked as that event applies the files (it holds the movie node: nothing
// is taken meanwhile). While nothing is on show, the list fills then, and its first movie is
// chosen, as at the start. A movie on show (playing or paused) is never replaced: the late
// files join the list, and the selection (port 5, the counter's) moves to where that movie now
// stands, so that it stays chosen and the steps go on from it.
// Ports: 1 folder, 2 includeSubfolders, 3 fileType; 4 files, 5 selection.
static void list(KyrCompositionCall &c) {
  std::function<void()> whenLate;
  KyrText folder = c.kyrInputData<KyrText>(1);
  std::string shown = folder ? kyr_file_list_shownFolder(folder) : "";
  if (void (*askAgain)(void) = triggerInto(c, 1)) {
    whenLate = [askAgain] {
      dispatch_async(dispatch_get_main_queue(), [askAgain] {
        if (compositionRuns())
          askAgain();
      });
    };
  }
  KyrList_KyrText *files = c.kyrOutputData<KyrList_KyrText>(4);
  // The files before, kept by the engine until the call has returned; none before the start's
  // listing: every later one applies a late answer.
  KyrList_KyrText before = *files;
  bool late = before != nullptr;
  kyr_file_list_listInto(folder, c.kyrInputData<KyrBoolean>(2), c.kyrInputData<KyrFileType>(3), files, whenLate);
  KyrReal *selection = c.kyrOutputData<KyrReal>(5);
  *selection = 0;  // the first movie
  if (!late)
    return;
  uint64_t event = KyrMovieFile_currentChoice();
  std::string onShow = KyrMovieShow_keepOnShow(event);
  if (onShow.empty()) {
    KYR_DEBUG("The folder '%s' answered late: its files fill the list.", shown.c_str());
    // A new choice: the waits of the choices before it end.
    KyrMovieFile_choiceFired(event);
    return;
  }
  std::vector<std::string> filesBefore = textsOf(before), filesNow = textsOf(*files);
  // Answers that changed nothing the list holds (another asker's, or one told already) say nothing.
  if (filesNow != filesBefore)
    KYR_LOG("The folder '%s' answered late: its files joined the list.", shown.c_str());
  *selection = KyrReal(KyrMovieShow_placeAfterListing(onShow, filesBefore, filesNow));
}
#define KYR_LIST {"kyr_file_list__nodeEvent", list},
#else
#define KYR_LIST
#endif

KYR_ADAPTER_GROUP(KyrAdaptersFile, KYR_LIST{nullptr, nullptr});
