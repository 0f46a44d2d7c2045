// Adapters of the kyr.file node classes.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.file/kyr.file.list.h")
#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "node/kyr.file/kyr.file.list.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrText.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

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

}  // namespace

namespace {

/// The data slot of the input that `cable` reaches.
void *slotOf(const KyrCompositionCall &c, const KyrCompositionCable &cable) {
  return kyrGetPortContextData(kyrGetNodeContextPortContext(kyrGetNodeContext(c.state, cable.node), cable.port));
}

/// The place the listing's event sets the selection to: the other input that the trigger into
/// the node's port `port` reaches, a number (the count that picks the movie), or NULL.
KyrReal *selectionReset(const KyrCompositionCall &c, uint32_t port) {
  const KyrCompositionDescription &d = *c.composition;
  for (uint32_t t = 0; t < d.triggerCount; ++t) {
    const KyrCompositionTrigger &trigger = d.triggers[t];
    const KyrCompositionPort &out = d.ports[d.nodes[trigger.node].portBegin + trigger.port];
    bool reachesNode = false;
    for (uint32_t k = out.cableBegin; k < out.cableBegin + out.cableCount; ++k)
      reachesNode |= d.cables[k].node == c.nodeIndex && d.cables[k].port == port;
    for (uint32_t k = out.cableBegin; reachesNode && k < out.cableBegin + out.cableCount; ++k) {
      const KyrCompositionCable &cable = d.cables[k];
      const KyrCompositionPort &in = d.ports[d.nodes[cable.node].portBegin + cable.port];
      if (cable.node != c.nodeIndex && strcmp(d.types[in.typeIndex].name, "KyrReal") == 0)
        return static_cast<KyrReal *>(slotOf(c, cable));
    }
  }
  return nullptr;
}

/// The list that follows the node's files (output `port`) in the play list: the other list
/// input of the node they go into (the dropped files), or NULL.
KyrList_KyrText filesAfter(const KyrCompositionCall &c, uint32_t port) {
  const KyrCompositionDescription &d = *c.composition;
  const KyrCompositionPort &out = d.ports[d.nodes[c.nodeIndex].portBegin + port];
  for (uint32_t k = out.cableBegin; k < out.cableBegin + out.cableCount; ++k) {
    const KyrCompositionNode &into = d.nodes[d.cables[k].node];
    for (uint32_t p = 0; p < into.portCount; ++p) {
      const KyrCompositionPort &in = d.ports[into.portBegin + p];
      if (p != d.cables[k].port && !(in.flags & KyrCompositionPort_output) && in.typeIndex == out.typeIndex)
        return *static_cast<KyrList_KyrText *>(
            kyrGetPortContextData(kyrGetNodeContextPortContext(kyrGetNodeContext(c.state, d.cables[k].node), p)));
    }
  }
  return nullptr;
}

/// The 0-based place of `url` in `list`, or -1.
int64_t placeOf(KyrList_KyrText list, const std::string &url) {
  uint64_t count = KyrListGetCount_KyrText(list);
  for (uint64_t i = 1; i <= count; ++i)
    if (url == KyrListGetValue_KyrText(list, i))
      return int64_t(i) - 1;
  return -1;
}

/// Where the movie on show stands in the play list once the folder's files `before` became
/// `after`: its place among the folder's files, or after them among the dropped ones.
int64_t placeAfterJoining(const std::string &onShow, KyrList_KyrText before, KyrList_KyrText after,
                          KyrList_KyrText dropped) {
  int64_t place = placeOf(after, onShow);
  if (placeOf(before, onShow) < 0 || place < 0) {
    int64_t droppedPlace = placeOf(dropped, onShow);
    if (droppedPlace >= 0)
      return int64_t(KyrListGetCount_KyrText(after)) + droppedPlace;
  }
  return std::max<int64_t>(place, 0);
}

/// Listings that answered late while a movie was on show, whose events are still to come: each
/// joins its files to the list.
std::atomic<int> joinsToCome{0};

}  // namespace

// A folder that answers late (a share that stalls), or an entry of it that does, is listed
// again by the event that asked for it, fired anew once the files have changed. While nothing
// is on show, the list fills then, and its first movie is chosen, as at the start. A movie on
// show (playing or paused) is never replaced: the late files join the list, and the selection
// moves to where that movie now stands, so that it stays chosen and the steps go on from it.
static void list(KyrCompositionCall &c) {
  std::function<void()> whenLate;
  KyrText folder = c.kyrInputData<KyrText>(1);
  if (void (*askAgain)(void) = triggerInto(c, 1)) {
    std::string shown = folder ? kyr_file_list_shownFolder(folder) : "";
    whenLate = [askAgain, shown] {
      dispatch_async(dispatch_get_main_queue(), [askAgain, shown] {
        if (!compositionRuns())
          return;
        if (!KyrMovieFile_movieOnShow().empty()) {
          KYR_LOG("The folder '%s' answered late: its files joined the list.", shown.c_str());
          ++joinsToCome;
        } else {
          KYR_DEBUG("The folder '%s' answered late: its files fill the list.", shown.c_str());
          KyrMovieFile_beginChoice();
        }
        askAgain();
      });
    };
  }
  KyrList_KyrText *files = c.kyrOutputData<KyrList_KyrText>(4);
  // The files before, kept by the engine until the call has returned.
  KyrList_KyrText before = *files;
  int toCome = joinsToCome;
  while (toCome > 0 && !joinsToCome.compare_exchange_weak(toCome, toCome - 1)) {
  }
  bool joins = toCome > 0;
  kyr_file_list_listInto(folder, c.kyrInputData<KyrBoolean>(2), c.kyrInputData<KyrFileType>(3), files, whenLate);
  KyrReal *reset = whenLate ? selectionReset(c, 1) : nullptr;
  if (!reset)
    return;
  std::string onShow = joins ? KyrMovieFile_movieOnShow() : "";
  if (onShow.empty()) {
    *reset = 0;  // the first movie
    return;
  }
  *reset = KyrReal(placeAfterJoining(onShow, before, *files, filesAfter(c, 4)));
  KyrMovieFile_keepOnShow(KyrMovieFile_currentChoice());
}
#define KYR_LIST {"kyr_file_list__nodeEvent", list},
#else
#define KYR_LIST
#endif

KYR_ADAPTER_GROUP(KyrAdaptersFile, KYR_LIST{nullptr, nullptr});
