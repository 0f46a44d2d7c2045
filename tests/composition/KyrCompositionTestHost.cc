/*
 * Builds a runtime whose top level has one node per instance of a composition, and plays the
 * parent's part in calls into those instances. The constructor registers all metadata first, then
 * has the contexts built, and only then stores trigger functions and input values, which need
 * those contexts. Triggers reach their instance, or a counter of fired events, through a table of
 * argument-free functions. That table, the counters and the hosted description are shared by the
 * whole file, so only one host may exist at a time. The destructor waits for workers before it
 * takes anything down.
 */
#include "tests/composition/KyrCompositionTestHost.h"

#include "platform/runtime/KyrRuntimeScheduling.h"

#include <json-c/json.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace KyrCompositionTestHost {

namespace {

// Trigger functions take no argument, so each one that names an instance is a trampoline of
// its own: a fixed table of functions, each calling what its slot holds.
constexpr size_t slotCount = 512;
// A slot is filled before its function is handed out, and emptied when the host ends.
std::array<std::function<void()>, slotCount> slots;
std::atomic<size_t> slotsUsed{0};

// The slot number is part of the type, so each instantiation is a separate function with its own
// address and needs no argument to find its slot.
template <size_t N>
void trampoline() {
  slots[N]();
}

// Expands the index pack into one address per number: 0, 1, 2 becomes trampoline<0>,
// trampoline<1>, trampoline<2>.
template <size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> trampolines(std::index_sequence<I...>) {
  return {&trampoline<I>...};
}

const std::array<void (*)(), slotCount> trampolineTable = trampolines(std::make_index_sequence<slotCount>());

// Takes the next free slot for `function` and returns the matching plain function as the untyped
// pointer that the runtime stores. Slots 0 to 511 can be given out; the 513th request aborts.
void *trampolineFor(std::function<void()> function) {
  size_t slot = slotsUsed.fetch_add(1);
  if (slot >= slotCount)
    abort();
  slots[slot] = std::move(function);
  return reinterpret_cast<void *>(trampolineTable[slot]);
}

// The parent's own nodes: one per instance, whose ports the runtime knows by these functions.
const KyrCompositionDescription *hostedSub = nullptr;
// Held by pointer because atomics can't be moved when the vector grows, and because the
// trampolines keep the counters' addresses.
std::vector<std::unique_ptr<std::atomic<int>>> fired;  // instance * outputs + output

// Type numbers for the parent's own ports; they are separate from the type table of the hosted
// composition.
constexpr uint64_t dataType = 0, eventType = 1;

// Port 0 of the outputs node is skipped, so output j is port 1 + j. The last type is the one
// without data: with 12 types, index 11 gives true and index 10 false.
bool isEventOutput(const KyrCompositionDescription &sub, uint32_t output) {
  const KyrCompositionNode &node = sub.nodes[sub.publishedOutputsNode];
  return sub.ports[node.portBegin + 1 + output].typeIndex + 1 >= sub.typeCount;
}

// Builds the parent's node with its ports in the order in which the constructor registers them:
// refresh, inputs, outputs. With 8 inputs and 2 outputs there are 11 ports, and the outputs are
// ports 9 and 10. The constructor finds the event outputs again by this layout.
KyrNodeContext *parentContext(uint64_t nodeIndex) {
  const KyrCompositionDescription &sub = *hostedSub;
  KyrNodeContext *node = kyrCreateNodeContext(true, true, sub.publishedOutputCount);
  uint64_t count = 1 + sub.publishedInputCount + sub.publishedOutputCount;
  auto **ports = static_cast<KyrPortContext **>(malloc(sizeof(KyrPortContext *) * count));
  ports[0] = kyrCreatePortContext(nullptr, false, "");
  for (uint32_t i = 0; i < sub.publishedInputCount; ++i)
    ports[1 + i] = kyrCreatePortContext(calloc(1, 16), false, "");
  for (uint32_t j = 0; j < sub.publishedOutputCount; ++j) {
    std::string label = "org.halcyra.test.composition.Instance" + std::to_string(nodeIndex) + ":" + std::to_string(j);
    ports[1 + sub.publishedInputCount + j] = isEventOutput(sub, j)
                                                 ? kyrCreatePortContext(nullptr, true, label.c_str())
                                                 : kyrCreatePortContext(calloc(1, 16), false, "");
  }
  // The array is handed over with the node and not freed here.
  kyrSetNodeContextPortContexts(node, ports, count);
  return node;
}

// The metadata needs these four functions, but the tests address the instance's ports and not the
// parent's, so they do nothing and a read gives null.
void parentSetPortValue(KyrCompositionState *, const char *, const char *, int, int, int, int, int) {}
char *parentGetPortValue(KyrCompositionState *, const char *, int, int) { return nullptr; }
void parentFireTriggerPortEvent(KyrCompositionState *, const char *) {}
void parentReleasePortData(void *, uint64_t) {}

// Builds the end of a telemetry line: an event with data and summary 5 gives " event data 5",
// while data alone gives " - data 5". A null summary adds nothing.
std::string flags(bool event, bool data, const char *summary) {
  return std::string(event ? " event" : " -") + (data ? " data" : " -") + (summary ? std::string(" ") + summary : "");
}

}  // namespace

// The lock keeps a report on one thread from colliding with a test that reads the lines on
// another.
void Telemetry::outputPortUpdated(const char *composition, const char *port, bool event, bool data,
                                  const char *summary) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::string("out ") + composition + " " + port + flags(event, data, summary));
}

void Telemetry::inputPortUpdated(const char *composition, const char *port, bool event, bool data,
                                 const char *summary) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::string("in ") + composition + " " + port + flags(event, data, summary));
}

void Telemetry::nodeExecutionStarted(const char *composition, const char *node) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::string("run ") + composition + " " + node);
}

// Counts finished events of all compositions together. It adds no line, so take() doesn't reset
// it.
void Telemetry::eventFinished(const char *, uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
}

// Moves the lines out and leaves an empty list under one lock, so no line is lost or given twice.
std::vector<std::string> Telemetry::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(lines_, {});
}

// Matches any part of a line, so "Instance1" is also found in a line about Instance10.
bool Telemetry::saw(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string &line : lines_)
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

int Telemetry::finishedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

Host::Host(const KyrCompositionDescription &sub, int instanceCount, const std::vector<std::string> &values,
           bool paused)
    : sub_(sub), runtime_(std::make_unique<KyrRuntimeState>()), instanceCount_(instanceCount) {
  // Set before the contexts are built, because parentContext gets only a node index and reads the
  // description from here. The description must outlive the host.
  hostedSub = &sub;
  runtime_->init(nullptr, nullptr, nullptr, paused, 0, -1, false, "", nullptr);
  telemetry_ = std::make_shared<Telemetry>();
  KyrRuntimeTelemetry_setSubscriber(runtime_.get(), telemetry_);
  top_ = kyrCreateCompositionState(runtime_.get(), "Top");

  // The counters of an earlier host stay readable until here.
  fired.clear();
  for (int i = 0; i < instanceCount * int(sub.publishedOutputCount); ++i)
    fired.push_back(std::make_unique<std::atomic<int>>(0));

  for (int i = 0; i < instanceCount; ++i) {
    std::string name = "Instance" + std::to_string(i);
    kyrAddNodeMetadata(top_, name.c_str(), parentContext, parentSetPortValue, parentGetPortValue,
                       parentFireTriggerPortEvent, parentReleasePortData);
    kyrAddPortMetadata(top_, (name + ":refresh").c_str(), "refresh", eventType, "");
    for (uint32_t j = 0; j < sub.publishedInputCount; ++j)
      kyrAddPortMetadata(top_, (name + ":" + sub.publishedInputs[j].name).c_str(), sub.publishedInputs[j].name,
                         dataType, "");
    for (uint32_t j = 0; j < sub.publishedOutputCount; ++j) {
      std::string port = "Output" + std::to_string(j);
      kyrAddPortMetadata(top_, (name + ":" + port).c_str(), port.c_str(), isEventOutput(sub, j) ? eventType : dataType,
                         "");
    }
    // This state serves only to register the instance's nodes; the second loop makes a new one
    // with the same identifier.
    KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), identifier(i).c_str());
    KyrCompositionEngine_addNodeMetadata(sub, instance);
    kyrFreeCompositionState(instance);
  }
  // Comes after all nodes and ports are registered and before the loop below, which looks up the
  // contexts by index.
  kyrInitContextForTopLevelComposition(top_, true, 0);

  KyrRuntimeState *runtime = runtime_.get();
  for (int i = 0; i < instanceCount; ++i) {
    std::string id = identifier(i);
    KyrCompositionState *instance = kyrCreateCompositionState(runtime, id.c_str());
    for (uint32_t t = 0; t < sub.triggerCount; ++t) {
      const KyrCompositionTrigger &trigger = sub.triggers[t];
      KyrPortContext *port = kyrGetNodeContextPortContext(kyrGetNodeContext(instance, trigger.node), trigger.port);
      const KyrCompositionDescription *d = &sub;
      std::string label = "Top__Instance" + std::to_string(i) + "__" + sub.name + "#initial";
      kyrSetPortContextTriggerFunction(port, trampolineFor([d, runtime, id, label, t] {
                                         // The identifier and label are captured by value, since
                                         // the trigger can run long after this loop's strings are
                                         // gone.
                                         KyrCompositionEngine_fire(*d, runtime, id.c_str(), label.c_str(), t, nullptr);
                                       }));
    }
    KyrNodeContext *parentNode = kyrGetNodeContext(top_, i);
    for (uint32_t j = 0; j < sub.publishedOutputCount; ++j)
      if (isEventOutput(sub, j)) {
        // Outputs that carry data get no counter function, so their count stays 0.
        std::atomic<int> *counter = fired[i * sub.publishedOutputCount + j].get();
        kyrSetPortContextTriggerFunction(kyrGetNodeContextPortContext(parentNode, 1 + sub.publishedInputCount + j),
                                         trampolineFor([counter] { ++*counter; }));
      }
    // The parent's set-up: the published inputs, then the instance's data-only transmission.
    for (uint32_t j = 0; j < sub.publishedInputCount && j < values.size(); ++j)
      KyrCompositionEngine_setPublishedInputPortValue(sub, instance, sub.publishedInputs[j].name, values[j].c_str(),
                                                      0);
    // The values were stored without being run, so this one transmission carries them all
    // together.
    KyrCompositionEngine_performDataOnlyTransmissions(sub, instance);
    kyrFreeCompositionState(instance);
  }
}

// The order matters: workers may still run trampolines and use contexts, so they finish first.
// Then go the contexts, the top-level state, the runtime, and last the slots, whose functions hold
// pointers to that runtime.
Host::~Host() {
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  kyrFiniContextForTopLevelComposition(top_);
  kyrFreeCompositionState(top_);
  runtime_.reset();
  for (size_t s = 0; s < slotsUsed.load(); ++s)
    slots[s] = nullptr;
  // Without this, slots would add up over the tests of one program: at 12 per host, the 43rd host
  // would abort.
  slotsUsed = 0;
  hostedSub = nullptr;
}

std::string Host::identifier(int instance) const { return "Top/Instance" + std::to_string(instance); }

// The top-level state is on the thread's storage only while `call` runs. The instance's state is
// freed afterwards, so `call` must not keep it.
void Host::call(int instance, const std::function<void(KyrCompositionState *)> &call) {
  KyrCompositionState *state = kyrCreateCompositionState(runtime_.get(), identifier(instance).c_str());
  kyrAddCompositionStateToThreadLocalStorage(top_);
  call(state);
  kyrRemoveCompositionStateFromThreadLocalStorage();
  kyrFreeCompositionState(state);
}

// The node is locked before the event is marked executing and stays locked until `call` has
// returned, so the event is current for the whole call.
void Host::sendEvent(int instance, const std::function<void(KyrCompositionState *)> &call) {
  uint64_t eventId = kyrGetNextEventId(top_);
  kyrLockNode(top_, instance, eventId);
  kyrStartedExecutingEvent(kyrGetNodeContext(top_, instance), eventId);
  this->call(instance, call);
  kyrUnlockNode(top_, instance);
}

// Runs `call` only if the runtime says that the node is being added or replaced. The name has no
// "Top/" in front, as it is looked up within the top level.
void Host::init(int instance, const std::function<void *(KyrCompositionState *)> &call) {
  json_object *replacement = nullptr;
  std::string name = "Instance" + std::to_string(instance);
  if (!kyrIsNodeBeingAddedOrReplaced(top_, name.c_str(), &replacement))
    return;
  void *result = nullptr;
  this->call(instance, [&](KyrCompositionState *state) { result = call(state); });
  // The node context gets a heap cell that holds the object's pointer, not the object itself; the
  // object is retained for it.
  auto **cell = static_cast<void **>(malloc(sizeof(void *)));
  *cell = result;
  kyrSetNodeContextInstanceData(kyrGetNodeContext(top_, instance), cell);
  KyrRetain(result);
  json_object_put(replacement);
}

// Hands `call` the cell from init, so the callback must read the object's pointer out of it.
// Neither the cell nor the object is released here.
void Host::fini(int instance, const std::function<void(KyrCompositionState *, void *)> &call) {
  json_object *replacement = nullptr;
  std::string name = "Instance" + std::to_string(instance);
  if (!kyrIsNodeBeingRemovedOrReplaced(top_, name.c_str(), &replacement))
    return;
  void *cell = kyrGetNodeContextInstanceData(kyrGetNodeContext(top_, instance));
  this->call(instance, [&](KyrCompositionState *state) { call(state, cell); });
  json_object_put(replacement);
}

// With 3 outputs, output 1 of instance 2 is counter 2 * 3 + 1 = 7.
int Host::firedCount(int instance, int output) const {
  return fired[instance * sub_.publishedOutputCount + output]->load();
}

// Copies the text and frees the original. A port that can't be read gives "(null)", which differs
// from "null", the JSON of an empty value.
std::string portValue(KyrCompositionState *state, const KyrCompositionDescription &d, const char *portIdentifier,
                      bool summary) {
  char *text = KyrCompositionEngine_getPortValue(d, state, portIdentifier, summary ? 0 : 1, 1);
  std::string value = text ? text : "(null)";
  free(text);
  return value;
}

}  // namespace KyrCompositionTestHost
