// Registration, node and port contexts, initial values, instance data and tear-down.

#include "platform/runtime/KyrRuntimeContext.h"

#include "platform/runtime/KyrRuntimeState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The composition "Top": node 0 Trigger (refresh, fired: a trigger with data), node 1 Add
// (refresh, a = "2", b (no initial value), sum), node 2 Sub (a subcomposition instance:
// refresh, x = "7"). The instance "Top/Sub": node 0 Inner (refresh, y = "5").
struct PortDef {
  // The bare port name. The identifier the runtime looks up is "Node:port", which registerNodes
  // puts together.
  const char *name;
  uint64_t typeIndex;  // 0 integer, 9 event only
  // "" stands for no initial value; setPortValue turns it into 0.
  const char *initialValue;
  // Makes makeContext pass a queue label, where the other ports get "".
  bool isTrigger;
};
// A node's place in its table is the index that the create functions get, and a port's place in
// `ports` is the index of its port context. Reordering either changes the numbers the tests
// expect.
struct NodeDef {
  const char *name;
  std::vector<PortDef> ports;
  // An instance also gets the nodes of subNodes registered, under its parent's identifier with
  // "/Sub" added.
  bool isInstance;
};
const std::vector<NodeDef> topNodes = {
    {"Trigger", {{"refresh", 9, "", false}, {"fired", 0, "", true}}, false},
    {"Add", {{"refresh", 9, "", false}, {"a", 0, "2", false}, {"b", 0, "", false}, {"sum", 0, "", false}}, false},
    {"Sub", {{"refresh", 9, "", false}, {"x", 0, "7", false}}, true},
};
const std::vector<NodeDef> subNodes = {
    {"Inner", {{"refresh", 9, "", false}, {"y", 0, "5", false}}, false},
};

// Builds a node's context as a composition's create function would: port contexts in table order,
// handed over in a malloc'ed array that nothing here frees. For an instance the last argument is
// 2, and the composition context test then sets and reads its output events.
KyrNodeContext *makeContext(const NodeDef &node) {
  KyrNodeContext *context = kyrCreateNodeContext(node.isInstance, node.isInstance, node.isInstance ? 2 : 0);
  auto **ports = static_cast<KyrPortContext **>(malloc(node.ports.size() * sizeof(KyrPortContext *)));
  for (size_t p = 0; p < node.ports.size(); ++p) {
    const PortDef &port = node.ports[p];
    std::string label = std::string("org.halcyra.test.composition.") + node.name + ":" + port.name;
    // An event-only port gets no slot. The others get 8 zeroed bytes, just enough for the int64_t
    // that the setter and getter below keep there.
    ports[p] = kyrCreatePortContext(port.typeIndex == 9 ? nullptr : calloc(1, 8), port.isTrigger,
                                    port.isTrigger ? label.c_str() : "");
  }
  kyrSetNodeContextPortContexts(context, ports, node.ports.size());
  return context;
}
// An index past the table gives null instead of reading beyond the vector.
KyrNodeContext *createTopContext(uint64_t index) {
  return index < topNodes.size() ? makeContext(topNodes[index]) : nullptr;
}
KyrNodeContext *createSubContext(uint64_t index) {
  return index < subNodes.size() ? makeContext(subNodes[index]) : nullptr;
}

// What the composition's port functions were asked.
struct SetCall {
  // One call of setPortValue. `flags` keeps the five int arguments in the order of the parameters:
  // thread safety, triggers, telemetry, old value, new value.
  std::string composition, port, value;
  std::vector<int> flags;
};
// The records are globals because the port functions are passed as plain function pointers and
// can't capture a fixture. SetUp clears them.
std::vector<SetCall> setCalls;
std::vector<std::tuple<std::string, int, int>> getCalls;
std::map<int64_t, int> released;  // value -> times released

// Records the call before looking for the slot, so a call for a port without one would still show
// up. The text is read as a decimal number: "7" stores 7, and "" stores 0.
void setPortValue(KyrCompositionState *state, const char *portIdentifier, const char *valueAsJson, int isThreadSafe,
                  int shouldUpdateTriggers, int shouldSendTelemetry, int hasOldValue, int hasNewValue) {
  setCalls.push_back({state->compositionIdentifier, portIdentifier, valueAsJson,
                      {isThreadSafe, shouldUpdateTriggers, shouldSendTelemetry, hasOldValue, hasNewValue}});
  if (auto *slot = static_cast<int64_t *>(kyrGetDataForPort(state, portIdentifier)))
    *slot = strtoll(valueAsJson, nullptr, 10);
}
// Returns the slot's number as newly allocated text that the caller frees, or null if the port has
// no slot.
char *getPortValue(KyrCompositionState *state, const char *portIdentifier, int serializationType, int isThreadSafe) {
  getCalls.emplace_back(portIdentifier, serializationType, isThreadSafe);
  auto *slot = static_cast<int64_t *>(kyrGetDataForPort(state, portIdentifier));
  return slot ? strdup(std::to_string(*slot).c_str()) : nullptr;
}
void fireTriggerPortEvent(KyrCompositionState *, const char *) {}
// Counts the value and leaves the slot's memory alone. Releases are told apart by value, so a test
// that wants to see each one gives every slot a different number.
void releasePortData(void *portData, uint64_t typeIndex) {
  if (typeIndex == 0)
    ++released[*static_cast<int64_t *>(portData)];
}

// Registers each node before its ports, since a port needs a node to join. An instance registers
// its own nodes at once, through a second state with the longer identifier, and this may nest as
// deep as the tables do.
void registerNodes(KyrCompositionState *state, const std::vector<NodeDef> &nodes,
                   KyrCreateContextForNodeFunction create) {
  for (const NodeDef &node : nodes) {
    kyrAddNodeMetadata(state, node.name, create, setPortValue, getPortValue, fireTriggerPortEvent, releasePortData);
    for (const PortDef &port : node.ports)
      kyrAddPortMetadata(state, (std::string(node.name) + ":" + port.name).c_str(), port.name, port.typeIndex,
                         port.initialValue);
    if (node.isInstance) {
      char *identifier = kyrConcatenateStrings2(state->compositionIdentifier, "/Sub");
      KyrCompositionState *instance = kyrCreateCompositionState(state->runtimeState, identifier);
      registerNodes(instance, subNodes, createSubContext);
      // Only the state object goes here. The tests reach the same registrations through sub_,
      // another state with the identifier "Top/Sub", so they belong to the runtime and the
      // identifier, not to one state's address.
      kyrFreeCompositionState(instance);
      free(identifier);
    }
  }
}

// Gives each test a new runtime with "Top" and "Top/Sub" registered but no contexts built. A test
// that needs contexts calls kyrInitContextForTopLevelComposition itself.
class KyrRuntimeContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setCalls.clear();
    getCalls.clear();
    released.clear();
    runtime_ = std::make_unique<KyrRuntimeState>();
    top_ = kyrCreateCompositionState(runtime_.get(), "Top");
    sub_ = kyrCreateCompositionState(runtime_.get(), "Top/Sub");
    registerNodes(top_, topNodes, createTopContext);
  }
  void TearDown() override {
    // Runs first, while the states and the runtime it works on still exist. It also has to cope
    // with a test that never built contexts.
    kyrFiniContextForTopLevelComposition(top_);
    kyrFreeCompositionState(top_);
    kyrFreeCompositionState(sub_);
    runtime_.reset();
  }
  // Reads through the pointer unchecked, so it's for data ports only, and only once the contexts
  // are built.
  int64_t &slot(KyrCompositionState *state, const char *port) {
    return *static_cast<int64_t *>(kyrGetDataForPort(state, port));
  }

  std::unique_ptr<KyrRuntimeState> runtime_;
  KyrCompositionState *top_ = nullptr;
  KyrCompositionState *sub_ = nullptr;
};

TEST_F(KyrRuntimeContextTest, PortsAreKnownByIdentifierInRegistrationOrder) {
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, "Trigger:fired"), 0u);
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, "Add:sum"), 1u);
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, "Sub:x"), 2u);
  EXPECT_EQ(kyrGetNodeIndexForPort(sub_, "Inner:y"), 0u) << "an instance numbers its nodes from 0";
  EXPECT_EQ(kyrGetTypeIndexForPort(top_, "Add:refresh"), 9u);
  EXPECT_EQ(kyrGetTypeIndexForPort(top_, "Add:a"), 0u);

  // "Inner:y" is a real port, but of "Top/Sub": a lookup must not cross from one composition into
  // another.
  for (const char *unknown : {"Add:c", "Nothing", "", "Inner:y"}) {
    EXPECT_EQ(kyrGetNodeIndexForPort(top_, unknown), KyrRuntimeContext_noIndex) << unknown;
    EXPECT_EQ(kyrGetTypeIndexForPort(top_, unknown), KyrRuntimeContext_noIndex) << unknown;
    EXPECT_EQ(kyrGetDataForPort(top_, unknown), nullptr) << unknown;
  }
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, nullptr), KyrRuntimeContext_noIndex);
  EXPECT_EQ(kyrGetDataForPort(nullptr, "Add:a"), nullptr);
  EXPECT_EQ(kyrGetDataForPort(top_, "Add:a"), nullptr) << "no slot before the contexts are built";
}

TEST_F(KyrRuntimeContextTest, InitBuildsEveryCompositionAndStoresEachDataPortsInitialValue) {
  kyrInitContextForTopLevelComposition(top_, true, 0);

  ASSERT_NE(kyrGetNodeContext(top_, 2), nullptr);
  ASSERT_NE(kyrGetNodeContext(sub_, 0), nullptr);
  EXPECT_EQ(kyrGetNodeContext(top_, 3), nullptr);
  EXPECT_EQ(kyrGetDataForPort(top_, "Add:refresh"), nullptr) << "an event-only port has no slot";
  // The lookup by name must give the port context's own slot, not a copy. Index 1 is "a", as
  // "refresh" takes 0.
  EXPECT_EQ(kyrGetDataForPort(top_, "Add:a"), kyrGetPortContextData(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, 1), 1)));

  // Every data port, in registration order, through its node's setter: store only.
  std::vector<std::pair<std::string, std::string>> stored;
  for (const SetCall &call : setCalls) {
    // Only the last flag, hasNewValue, is set.
    EXPECT_EQ(call.flags, (std::vector<int>{0, 0, 0, 0, 1})) << call.port;
    stored.emplace_back(call.composition + " " + call.port, call.value);
  }
  // The "refresh" ports are missing because they carry no data. All of Top's ports come before
  // those of the instance, and ports without an initial value are still set, with "".
  EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{{"Top Trigger:fired", ""},
                                                                        {"Top Add:a", "2"},
                                                                        {"Top Add:b", ""},
                                                                        {"Top Add:sum", ""},
                                                                        {"Top Sub:x", "7"},
                                                                        {"Top/Sub Inner:y", "5"}}));
  EXPECT_EQ(slot(top_, "Add:a"), 2);
  EXPECT_EQ(slot(sub_, "Inner:y"), 5);

  // Emptied so that what the second set-up does can be seen on its own.
  setCalls.clear();
  kyrInitContextForTopLevelComposition(top_, true, 0);
  EXPECT_TRUE(setCalls.empty()) << "a second set-up leaves the contexts alone";
}

TEST_F(KyrRuntimeContextTest, CompositionContextsStandForTheTopLevelAndForEachInstance) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  KyrNodeContext *topContext = kyrGetCompositionContext(top_);
  ASSERT_NE(topContext, nullptr);
  EXPECT_NE(kyrGetNodeContextExecutingGroup(topContext), nullptr);
  kyrSetNodeContextOutputEvent(topContext, 0, true);  // no published outputs: ignored
  EXPECT_FALSE(kyrGetNodeContextOutputEvent(topContext, 0));

  KyrNodeContext *instanceContext = kyrGetCompositionContext(sub_);
  EXPECT_EQ(instanceContext, kyrGetNodeContext(top_, 2)) << "the instance's node in its parent";
  EXPECT_NE(kyrGetNodeContextExecutingGroup(instanceContext), nullptr);
  // Only event 1 is set: event 0 must stay false, and 2, one past the last, must read as false.
  kyrSetNodeContextOutputEvent(instanceContext, 1, true);
  EXPECT_FALSE(kyrGetNodeContextOutputEvent(instanceContext, 0));
  EXPECT_TRUE(kyrGetNodeContextOutputEvent(instanceContext, 1));
  EXPECT_FALSE(kyrGetNodeContextOutputEvent(instanceContext, 2));
  // Add is an ordinary node, neither a composition nor an instance, so it has no executing group.
  EXPECT_EQ(kyrGetNodeContextExecutingGroup(kyrGetNodeContext(top_, 1)), nullptr);

  // A state can be made for an identifier that was never registered; it just has no context to
  // find.
  KyrCompositionState *stranger = kyrCreateCompositionState(runtime_.get(), "Top/Nobody");
  EXPECT_EQ(kyrGetCompositionContext(stranger), nullptr);
  kyrFreeCompositionState(stranger);
}

TEST_F(KyrRuntimeContextTest, PortContextsHoldEventsAndTriggerPortsTheirQueueAndSemaphore) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  KyrNodeContext *add = kyrGetNodeContext(top_, 1);
  KyrPortContext *a = kyrGetNodeContextPortContext(add, 1);
  KyrPortContext *sum = kyrGetNodeContextPortContext(add, 3);
  // Add has four ports, so 4 is the first index out of range.
  EXPECT_EQ(kyrGetNodeContextPortContext(add, 4), nullptr);
  EXPECT_EQ(kyrGetNodeContextPortContext(nullptr, 0), nullptr);

  kyrSetPortContextEvent(a, true);
  kyrSetPortContextEvent(sum, true);
  EXPECT_TRUE(kyrGetPortContextEvent(a));
  // One reset clears the events of all the node's ports, here the second and the last.
  kyrResetNodeContextEvents(add);
  EXPECT_FALSE(kyrGetPortContextEvent(a));
  EXPECT_FALSE(kyrGetPortContextEvent(sum));

  // "a" isn't a trigger port, so it has neither queue nor semaphore.
  EXPECT_EQ(kyrGetPortContextTriggerQueue(a), nullptr);
  EXPECT_EQ(kyrGetPortContextTriggerSemaphore(a), nullptr);
  KyrPortContext *fired = kyrGetNodeContextPortContext(kyrGetNodeContext(top_, 0), 1);
  dispatch_queue_t queue = kyrGetPortContextTriggerQueue(fired);
  ASSERT_NE(queue, nullptr);
  EXPECT_STREQ(dispatch_queue_get_label(queue), "org.halcyra.test.composition.Trigger:fired");
  dispatch_semaphore_t semaphore = kyrGetPortContextTriggerSemaphore(fired);
  ASSERT_NE(semaphore, nullptr);
  // With DISPATCH_TIME_NOW the wait never blocks: 0 means a permit was taken, anything else that
  // none was left.
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0) << "one permit at first";
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  // Gives the permit back. libdispatch ends the process if a semaphore is disposed of while its
  // count is lower than at its creation, which would happen at tear-down.
  dispatch_semaphore_signal(semaphore);

  EXPECT_EQ(kyrGetPortContextTriggerFunction(fired), nullptr);
  // Only its address matters, as nothing calls it. Being static, it outlives the port context that
  // keeps the pointer.
  static int marker;
  kyrSetPortContextTriggerFunction(fired, &marker);
  EXPECT_EQ(kyrGetPortContextTriggerFunction(fired), &marker);
}

TEST_F(KyrRuntimeContextTest, InstanceDataSlotsStayWithTheirNodeContext) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  KyrNodeContext *instanceNode = kyrGetNodeContext(top_, 2);
  EXPECT_EQ(kyrGetNodeContextInstanceData(instanceNode), nullptr);
  // Has to come from malloc, since the context frees the slot it holds.
  void *first = malloc(8);
  kyrSetNodeContextInstanceData(instanceNode, first);
  EXPECT_EQ(kyrGetNodeContextInstanceData(instanceNode), first);
  void *second = malloc(8);
  kyrSetNodeContextInstanceData(instanceNode, second);  // the first slot is freed
  EXPECT_EQ(kyrGetNodeContextInstanceData(instanceNode), second);
  // Setting the same pointer again must not free it, or the context would be left with freed
  // memory and free it a second time at tear-down.
  kyrSetNodeContextInstanceData(instanceNode, second);
  EXPECT_EQ(kyrGetNodeContextInstanceData(instanceNode), second);
  // The second slot goes with the context at tear-down (a leak checker would tell).
}

TEST_F(KyrRuntimeContextTest, EachNodeIsAddedOnceAndRemovedOnceWithNoReplacementJson) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  // An address that is never read through. It only shows that the call really writes null to the
  // out parameter rather than leaving it untouched.
  auto *garbage = reinterpret_cast<json_object *>(uintptr_t(0x1));
  json_object *json = garbage;
  EXPECT_NE(kyrIsNodeBeingAddedOrReplaced(top_, "Add", &json), 0);
  EXPECT_EQ(json, nullptr);
  // The question itself changes the state: the first call answers yes and marks the node as added,
  // so asking again gives 0. The out parameter may be null.
  EXPECT_EQ(kyrIsNodeBeingAddedOrReplaced(top_, "Add", nullptr), 0) << "added already";
  // Nodes of the instance are tracked apart from those of its parent.
  EXPECT_NE(kyrIsNodeBeingAddedOrReplaced(sub_, "Inner", nullptr), 0);

  json = garbage;
  // Works only because Add was marked as added above. Trigger, which wasn't, gets 0 below.
  EXPECT_NE(kyrIsNodeBeingRemovedOrReplaced(top_, "Add", &json), 0);
  EXPECT_EQ(json, nullptr);
  EXPECT_EQ(kyrIsNodeBeingRemovedOrReplaced(top_, "Add", &json), 0) << "removed already";
  EXPECT_EQ(kyrIsNodeBeingRemovedOrReplaced(top_, "Trigger", &json), 0) << "never added";

  json = garbage;
  // Even for an unknown node the out parameter is set to null.
  EXPECT_EQ(kyrIsNodeBeingAddedOrReplaced(top_, "Nobody", &json), 0);
  EXPECT_EQ(json, nullptr);
  EXPECT_EQ(kyrIsNodeBeingAddedOrReplaced(top_, nullptr, nullptr), 0);
  EXPECT_EQ(kyrIsNodeBeingAddedOrReplaced(nullptr, "Add", nullptr), 0);
}

TEST_F(KyrRuntimeContextTest, InputPortStringsComeFromTheNodesGetterUnderItsLock) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  char *text = kyrGetInputPortString(top_, "Add:a", 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "2");
  free(text);
  // The getter was asked exactly once, with 1 for the serialization type and 1 for isThreadSafe.
  EXPECT_EQ(getCalls, (std::vector<std::tuple<std::string, int, int>>{{"Add:a", 1, 1}}));
  // An unknown port gives null and so does a null identifier.
  EXPECT_EQ(kyrGetInputPortString(top_, "Add:nothing", 0), nullptr);
  EXPECT_EQ(kyrGetInputPortString(top_, nullptr, 0), nullptr);
}

TEST_F(KyrRuntimeContextTest, TearDownReleasesEveryValueOnceAndForgetsTheCompositions) {
  kyrInitContextForTopLevelComposition(top_, true, 0);
  // Written straight into the slots, past the setter, so that all six data ports hold different
  // values and each release can be told apart.
  slot(top_, "Add:sum") = 11;
  slot(top_, "Trigger:fired") = 12;
  // TearDown calls this once more at the end of the test, by then for the contexts built anew
  // below.
  kyrFiniContextForTopLevelComposition(top_);
  // Initial values 2, 7, 5; "" gave 0 to Add:b (11 and 12 replaced the others).
  EXPECT_EQ(released, (std::map<int64_t, int>{{0, 1}, {2, 1}, {5, 1}, {7, 1}, {11, 1}, {12, 1}}));
  EXPECT_EQ(kyrGetNodeContext(top_, 0), nullptr);
  // Tearing down the top level also forgets the instances below it, though only top_ was passed.
  EXPECT_EQ(kyrGetNodeIndexForPort(sub_, "Inner:y"), KyrRuntimeContext_noIndex);

  // Registered anew, the composition numbers its nodes from 0 again.
  registerNodes(top_, topNodes, createTopContext);
  // Had the old registrations stayed, Sub would now be node 5 instead of 2.
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, "Sub:x"), 2u);
  kyrInitContextForTopLevelComposition(top_, true, 0);
  // The new contexts have new slots, and the initial value is stored in them again.
  EXPECT_EQ(slot(top_, "Sub:x"), 7);
}

TEST_F(KyrRuntimeContextTest, BadRegistrationsAreIgnored) {
  KyrCompositionState *empty = kyrCreateCompositionState(runtime_.get(), "Empty");
  // A port joins a node registered before it, and this composition has none.
  kyrAddPortMetadata(empty, "Lost:port", "port", 0, "1");  // no node to join
  kyrAddNodeMetadata(nullptr, "Node", nullptr, nullptr, nullptr, nullptr, nullptr);
  // A state without a runtime has nowhere to register, so the calls on it must do nothing, even
  // though its identifier is one that exists elsewhere.
  KyrCompositionState *orphan = kyrCreateCompositionState(nullptr, "Top");
  kyrAddNodeMetadata(orphan, "Node", nullptr, nullptr, nullptr, nullptr, nullptr);
  kyrInitContextForTopLevelComposition(orphan, true, 0);
  EXPECT_EQ(kyrGetNodeContext(orphan, 0), nullptr);
  kyrFreeCompositionState(orphan);
  kyrFreeCompositionState(empty);

  // A node whose composition makes no context, and a port registered with NULL texts.
  kyrAddNodeMetadata(top_, "Broken", nullptr, setPortValue, nullptr, nullptr, nullptr);
  kyrAddPortMetadata(top_, "Broken:p", nullptr, 0, nullptr);
  kyrInitContextForTopLevelComposition(top_, true, 0);
  // Without a create function the node gets no context, and the set-up goes on instead of failing.
  EXPECT_EQ(kyrGetNodeContext(top_, 3), nullptr);
  EXPECT_EQ(kyrGetDataForPort(top_, "Broken:p"), nullptr);
  // The registration itself still counts: the node takes index 3, after Trigger, Add and Sub, and
  // its port can be found by identifier.
  EXPECT_EQ(kyrGetNodeIndexForPort(top_, "Broken:p"), 3u);
}

// A null text counts as empty. The result is new memory in every case, even for two empty texts,
// and the caller frees it.
TEST(KyrRuntimeConcatenateStrings2, JoinsTwoTextsIntoANewOne) {
  struct Case {
    const char *first, *second, *joined;
  };
  // The last case joins characters that take more than one byte in UTF-8, so the sizes must be
  // counted in bytes.
  for (const Case &c : {Case{"Top", "/Keyhamdler2", "Top/Keyhamdler2"}, Case{"", "", ""}, Case{nullptr, "x", "x"},
                        Case{"y", nullptr, "y"}, Case{"ä", "ö", "äö"}}) {
    char *joined = kyrConcatenateStrings2(c.first, c.second);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, c.joined);
    free(joined);
  }
}

}  // namespace
