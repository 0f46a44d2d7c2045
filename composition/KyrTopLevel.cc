// The top-level composition as the process host drives it: set-up, lifecycle, port values
// and the published inputs.

#include "composition/KyrTopLevel.h"

#include "common/KyrLog.h"
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "type/KyrNumberFormat.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Carries the host's calls into the composition "Top": it prepares the contexts, starts and stops
// the nodes, and moves values and events into ports. Composition states made here are short-lived
// handles, so what must last from one call to the next lives in the contexts reached through the
// runtime state. Set-up stores the trigger functions there, and firing an event reads one back,
// which is why set-up has to run first. The three list queries touch no context; they answer from
// static tables built on first use.
const char *const topIdentifier = "Top";

/// An operator's choice of a movie fired: the movie node weighs its event by the act it stands
/// for, and the waits and openings of the choices before that act end.
void choiceFired(uint64_t eventId) {
  KyrMovieShow_choiceFired(eventId);
  KyrMovieFile_choiceFired(eventId);
}

/// A composition state for "Top" for the length of one entry point.
class TopState {
 public:
  // Reads kyrRuntimeState at the moment of construction, so the host must have made it current
  // before the entry point runs.
  TopState() : state_(kyrCreateCompositionState(kyrRuntimeState, topIdentifier)) {}
  ~TopState() { kyrFreeCompositionState(state_); }
  // A copy would free the same state a second time in its destructor.
  TopState(const TopState &) = delete;
  TopState &operator=(const TopState &) = delete;
  // Lends the pointer without giving it up: it is valid while the TopState lives, and the callee
  // must not free it.
  operator KyrCompositionState *() const { return state_; }

 private:
  KyrCompositionState *state_;
};

KyrPortContext *portContextOf(KyrCompositionState *state, uint64_t node, uint64_t port) {
  return kyrGetNodeContextPortContext(kyrGetNodeContext(state, node), port);
}

// A null name finds nothing, so callers can use this one test before they build a string from the
// name.
const KyrTopLevelPublishedInput *publishedInput(const KyrTopLevel &top, const char *name) {
  for (uint32_t i = 0; name && i < top.publishedInputCount; ++i)
    if (strcmp(top.publishedInputs[i].name, name) == 0)
      return &top.publishedInputs[i];
  return nullptr;
}

/// Gives every subcomposition instance the constants of its inputs in the parent, as its
/// published inputs, then lets it run its own data-only transmissions.
void pushConstantsIntoInstances(const KyrCompositionDescription &d, KyrCompositionState *state) {
  for (uint32_t node = 0; node < d.nodeCount; ++node) {
    const KyrCompositionNode &n = d.nodes[node];
    const KyrCompositionDescription *sub = n.nodeClass->subcomposition;
    if (!sub)
      continue;
    // The instance's identifier is its parent's plus the node's name: a node "Blur" under "Top"
    // gives "Top/Blur", the form that the trigger table also uses.
    std::string suffix = std::string("/") + n.identifier;
    char *identifier = kyrConcatenateStrings2(kyrGetCompositionStateCompositionIdentifier(state), suffix.c_str());
    KyrCompositionState *instance =
        kyrCreateCompositionState(kyrGetCompositionStateRuntimeState(state), identifier);
    // Port 0 is passed over. The ports of all nodes share one array, so a node with portBegin 10
    // and portCount 4 visits entries 11, 12 and 13.
    for (uint32_t p = 1; p < n.portCount; ++p) {
      const KyrCompositionPort &port = d.ports[n.portBegin + p];
      if (!(port.flags & KyrCompositionPort_output))
        KyrCompositionEngine_setPublishedInputPortValue(*sub, instance, port.name, port.initialValue, false);
    }
    // Runs after the loop so that the transmissions start from the complete set of inputs.
    KyrCompositionEngine_performDataOnlyTransmissions(*sub, instance);
    kyrFreeCompositionState(instance);
    // Freed after the state made from it, so the order holds even if that state keeps the pointer.
    free(identifier);
  }
}

/// The details of a published input: the menu of a number format and its default.
std::string detailsOf(const KyrTopLevelPublishedInput &input) {
  // Builds JSON by hand: an input of another type with default 5 gives {"default":5}, and a number
  // format gets its menuItems array in front of that.
  std::string details = "{";
  if (strcmp(input.type, "KyrNumberFormat") == 0) {
    details += "\"menuItems\":[";
    const KyrNumberFormat formats[] = {KyrNumberFormat_Decimal, KyrNumberFormat_Percentage, KyrNumberFormat_Currency};
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
      char *value = KyrNumberFormat_getString(formats[i]);
      char *name = KyrNumberFormat_getSummary(formats[i]);
      // The summary is plain text, so json-c quotes and escapes it; the value beside it is pasted
      // in as it stands.
      json_object *nameJson = json_object_new_string(name ? name : "");
      details += std::string(i ? "," : "") + "{\"value\":" + (value ? value : "null") + ",\"name\":" +
                 json_object_to_json_string_ext(nameJson, JSON_C_TO_STRING_PLAIN) + "}";
      // The serialized text belongs to this object, so it is released only after the text has been
      // appended.
      json_object_put(nameJson);
      free(value);
      free(name);
    }
    details += "],";
  }
  // The default is pasted in unquoted: it must be non-null, valid JSON, and a text default must
  // carry its own quotes.
  details += std::string("\"default\":") + input.defaultValue + "}";
  return details;
}

}  // namespace

void KyrTopLevel_setup(const KyrTopLevel &top) {
  const KyrCompositionDescription &d = *top.description;
  KyrRuntimeState *runtimeState = kyrRuntimeState;
  KyrCompositionState *state = kyrCreateCompositionState(runtimeState, topIdentifier);
  KyrCompositionEngine_addNodeMetadata(d, state);
  kyrInitContextForTopLevelComposition(state, true, d.publishedOutputCount);
  for (uint32_t i = 0; i < top.publishedInputCount; ++i)
    KyrCompositionEngine_setPublishedInputPortValue(d, state, top.publishedInputs[i].name,
                                                    top.publishedInputs[i].defaultValue, false);
  KyrCompositionEngine_performDataOnlyTransmissions(d, state);
  pushConstantsIntoInstances(d, state);
  // A step or a drop chooses a movie anew: a probe of the movie chosen before stops waiting for
  // its file, so that the new choice does not queue behind it.
  KyrCompositionEngine_setSupersedingHook(choiceFired);
  for (uint32_t t = 0; t < top.triggerCount; ++t) {
    const KyrTopLevelTrigger &trigger = top.triggers[t];
    bool inTop = strcmp(trigger.compositionIdentifier, topIdentifier) == 0;
    KyrCompositionState *owner =
        inTop ? state : kyrCreateCompositionState(runtimeState, trigger.compositionIdentifier);
    // The function stays in the port's context after the owner state is freed; a later call finds
    // it through a new state with the same identifier.
    kyrSetPortContextTriggerFunction(portContextOf(owner, trigger.node, trigger.port), trigger.function);
    if (!inTop)
      kyrFreeCompositionState(owner);
  }
  kyrFreeCompositionState(state);
}

void KyrTopLevel_cleanup(const KyrTopLevel &) {
  TopState state;
  kyrFiniContextForTopLevelComposition(state);
}

void KyrTopLevel_instanceInit(const KyrTopLevel &top) {
  TopState state;
  KyrCompositionEngine_instanceInit(*top.description, state, nullptr);
}

void KyrTopLevel_instanceFini(const KyrTopLevel &top) {
  TopState state;
  KyrCompositionEngine_instanceFini(*top.description, state);
}

void KyrTopLevel_instanceTriggerStart(const KyrTopLevel &top) {
  TopState state;
  KyrCompositionEngine_instanceTriggerStart(*top.description, state, nullptr);
}

void KyrTopLevel_instanceTriggerStop(const KyrTopLevel &top) {
  TopState state;
  KyrCompositionEngine_instanceTriggerStop(*top.description, state);
}

void KyrTopLevel_setInputPortValue(const KyrTopLevel &top, const char *portIdentifier, const char *valueAsJson) {
  TopState state;
  KyrCompositionEngine_setPortValue(*top.description, state, portIdentifier, valueAsJson, true, true, true, true,
                                    true);
}

const char *const *KyrTopLevel_publishedInputNames(const KyrTopLevel &top) {
  // The first call fills the table and concurrent callers wait for it. Later calls return the same
  // table, whichever composition they pass.
  static std::once_flag once;
  static std::vector<const char *> names;
  std::call_once(once, [&] {
    for (uint32_t i = 0; i < top.publishedInputCount; ++i)
      names.push_back(top.publishedInputs[i].name);
    // Callers get no count, so the null marks the end; with no inputs the list is this one entry.
    names.push_back(nullptr);
  });
  return names.data();
}

const char *const *KyrTopLevel_publishedInputTypes(const KyrTopLevel &top) {
  static std::once_flag once;
  static std::vector<const char *> types;
  std::call_once(once, [&] {
    for (uint32_t i = 0; i < top.publishedInputCount; ++i)
      types.push_back(top.publishedInputs[i].type);
    types.push_back(nullptr);
  });
  return types.data();
}

const char *const *KyrTopLevel_publishedInputDetails(const KyrTopLevel &top) {
  static std::once_flag once;
  static std::vector<std::string> texts;
  static std::vector<const char *> details;
  std::call_once(once, [&] {
    for (uint32_t i = 0; i < top.publishedInputCount; ++i)
      texts.push_back(detailsOf(top.publishedInputs[i]));
    // Pointers are taken only once all texts are stored: a growing vector moves its strings, and a
    // short string's characters can lie inside the string object itself.
    for (const std::string &text : texts)
      details.push_back(text.c_str());
    details.push_back(nullptr);
  });
  return details.data();
}

char *KyrTopLevel_getPublishedInputPortValue(const KyrTopLevel &top, const char *name, int option) {
  TopState state;
  // Comes before the concatenation below, which a null name would break.
  if (!publishedInput(top, name))
    return nullptr;
  // The port is addressed as node name, colon, port name: "Speed" becomes "PublishedInputs:Speed".
  std::string port = std::string("PublishedInputs:") + name;
  return kyrGetInputPortString(state, port.c_str(), option);
}

void KyrTopLevel_setPublishedInputPortValue(const KyrTopLevel &top, const char *name, const char *valueAsJson) {
  TopState state;
  if (!publishedInput(top, name) || !valueAsJson)
    return;
  KyrCompositionEngine_setPublishedInputPortValue(*top.description, state, name, valueAsJson, true);
}

void KyrTopLevel_firePublishedInputPortEvent(const KyrTopLevel &top, const char *const *names, uint32_t count) {
  const KyrCompositionDescription &d = *top.description;
  TopState state;
  const KyrCompositionTrigger *trigger = nullptr;  // PublishedInputsTrigger's
  // There is no break, so the last matching trigger would win if several nodes had this
  // identifier.
  for (uint32_t t = 0; t < d.triggerCount; ++t)
    if (strcmp(d.nodes[d.triggers[t].node].identifier, "PublishedInputsTrigger") == 0)
      trigger = &d.triggers[t];
  if (!trigger)
    return;
  uint64_t triggerNode = trigger->node;
  KyrPortContext *triggerPort = portContextOf(state, triggerNode, trigger->port);
  auto function = reinterpret_cast<void (*)(void)>(kyrGetPortContextTriggerFunction(triggerPort));
  // The function is null until set-up has stored it. This test stands before the locking because
  // an early return after it would leave the nodes held.
  if (!function) {
    KYR_LOG("An event for the published inputs came before the composition was set up; it is dropped.");
    return;
  }
  uint64_t held[] = {triggerNode, d.publishedInputsNode, d.publishedOutputsNode};
  // Puts the nodes in ascending order, so 9, 2, 5 is locked as 2, 5, 9; a fixed order is the usual
  // guard against two events each holding a node the other waits for.
  std::sort(held, held + 3);
  uint64_t eventId = kyrGetNextEventId(state);
  // From here on the function must reach the trigger call at the end, since nothing in this
  // function unlocks the nodes.
  kyrLockNodes(state, held, 3, eventId);
  kyrStartedExecutingEvent(kyrGetCompositionContext(state), eventId);
  // A null array skips the loop whatever the count, and the event is still sent, with no input
  // marked.
  for (uint32_t i = 0; names && i < count; ++i) {
    if (!names[i])
      continue;
    // Searches the description's table, which knows the port number, not the one in top. A name
    // given twice just sets the same flag again.
    for (uint32_t j = 0; j < d.publishedInputCount; ++j)
      if (strcmp(names[i], d.publishedInputs[j].name) == 0)
        kyrSetPortContextEvent(portContextOf(state, d.publishedInputsNode, d.publishedInputs[j].port), true);
  }
  // The trigger function takes this event, executing in the composition, and its worker
  // releases the three nodes.
  function();
}
