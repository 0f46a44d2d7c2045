// Port values by identifier, node contexts and firing by name, on a key-handler instance:
// every type's value read, written back and released; identifiers that name nothing; a
// released value never left in its slot; new slots zeroed.

#include "tests/composition/KyrCompositionTestHost.h"
#include "tests/platform/runtime/KyrRuntimeTestGraph.h"

#include "platform/runtime/KyrRuntimeDataflow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using KyrCompositionTestHost::Host;
using KyrCompositionTestHost::portValue;

namespace {

// The description under test, named once so that the loops and lookups below all read the same
// tables.
const KyrCompositionDescription &real = kyr_composition_keyhamdler::description;

class PortValuesTest : public ::testing::Test {
 protected:
  // The eight values follow the published order, so the last one, 0.5, becomes Scale, which a test
  // below relies on.
  void SetUp() override {
    host = std::make_unique<Host>(real, 1, std::vector<std::string>{R"({"x":0,"y":0.2})", "0", R"("Tilt : ")",
                                                                     "-60", "60", "1", "1", "0.5"});
    // This state belongs to the test. TearDown frees it before the fixture's members are
    // destroyed, so the host's runtime still exists at that point.
    state = kyrCreateCompositionState(host->runtime(), "Top/Instance0");
  }
  void TearDown() override { kyrFreeCompositionState(state); }

  // Declared before the host, so it is destroyed after it: the host's destructor, which waits for
  // workers, is still being watched.
  KyrRuntimeTestGraph::Watchdog watchdog{"a port-value test", 60};
  std::unique_ptr<Host> host;
  KyrCompositionState *state = nullptr;
};

// Walks the description's own tables instead of a list of names, so a port added to the
// composition is covered without a change here, apart from the count at the end.
TEST_F(PortValuesTest, EveryDataPortReadsWritesBackAndReadsTheSame) {
  int ports = 0;
  for (uint32_t n = 0; n < real.nodeCount; ++n)
    for (uint32_t p = 0; p < real.nodes[n].portCount; ++p) {
      const KyrCompositionPort &port = real.ports[real.nodes[n].portBegin + p];
      char *json = keyhamdler__compositionGetPortValue(state, port.identifier, 1, 1);
      char *summary = keyhamdler__compositionGetPortValue(state, port.identifier, 0, 1);
      // The last entry of the type table stands for ports that carry no data. They must read as
      // null and are left out of the count.
      if (port.typeIndex == real.typeCount - 1) {
        EXPECT_EQ(json, nullptr) << port.identifier;
        continue;
      }
      ASSERT_NE(json, nullptr) << port.identifier;
      EXPECT_NE(summary, nullptr) << port.identifier;
      keyhamdler__compositionSetPortValue(state, port.identifier, json, 1, 0, 1, 1, 1);
      char *again = keyhamdler__compositionGetPortValue(state, port.identifier, 2, 0);
      EXPECT_STREQ(again, json) << port.identifier << ": kinds 1 and 2 give the same JSON here";
      free(json);
      free(summary);
      free(again);
      ++ports;
    }
  // 82 ports must have made the round trip; without this count, a loop that visited too few ports
  // would pass unnoticed.
  EXPECT_EQ(ports, 107 - 25);  // all but refresh, fire, spunOff and gather
}

// The list holds an unknown port of a known node, an unknown node, an empty text and two ports
// without data. The set and fire calls have nothing to compare: they only have to return.
TEST_F(PortValuesTest, IdentifiersThatNameNothingDoNothing) {
  for (const char *identifier : {"CountWithinRange4:nothing", "Nothing:value", "", "PublishedInputsTrigger:fire",
                                 "PublishedOutputs:gather"}) {
    EXPECT_EQ(keyhamdler__compositionGetPortValue(state, identifier, 1, 1), nullptr) << identifier;
    keyhamdler__compositionSetPortValue(state, identifier, "1", 1, 1, 1, 1, 1);
    keyhamdler__compositionFireTriggerPortEvent(state, identifier);
  }
  // Published inputs are looked up by their exact bare name: neither another case nor the full
  // identifier matches, so Scale keeps the 0.5 from SetUp.
  keyhamdler__compositionSetPublishedInputPortValue(state, "scale", "3", 1);
  keyhamdler__compositionSetPublishedInputPortValue(state, "PublishedInputs:Scale", "3", 1);
  EXPECT_EQ(portValue(state, real, "PublishedInputs:Scale"), "0.5");
  keyhamdler__compositionReleasePortData(nullptr, 99);
}

TEST_F(PortValuesTest, NotJsonStoresTheTypesEmptyValue) {
  keyhamdler__compositionSetPortValue(state, "CountWithinRange4:minimum", "", 1, 1, 1, 1, 1);
  // Compared as a number, so that the spelling of zero in the JSON doesn't matter.
  EXPECT_EQ(std::stod(portValue(state, real, "CountWithinRange4:minimum")), 0);
  keyhamdler__compositionSetPortValue(state, "CountWithinRange4:wrapMode", "{", 1, 1, 1, 1, 1);
  EXPECT_EQ(portValue(state, real, "CountWithinRange4:wrapMode"), "\"wrap\"");
  EXPECT_EQ(portValue(state, real, "CountWithinRange4:wrapMode", true), "Wrap");
}

// The extra retain keeps the text alive after the slot lets go of it. Its count can then still be
// read, and no new text can get the same address and spoil the comparison with the slot.
TEST_F(PortValuesTest, AReleasedValueIsNotLeftInItsSlot) {
  keyhamdler__compositionSetPortValue(state, "MakeTextLayer6:text", "\"kept\"", 1, 0, 0, 1, 1);
  auto *slot = static_cast<KyrText *>(kyrGetDataForPort(state, "MakeTextLayer6:text"));
  KyrText text = *slot;
  KyrText_retain(text);
  // One reference is the slot's and one is the test's; storing null must give up the slot's,
  // leaving 1.
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 2);
  keyhamdler__compositionSetPortValue(state, "MakeTextLayer6:text", nullptr, 1, 0, 0, 1, 0);
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 1);
  EXPECT_NE(*slot, text) << "the slot still holds the value it released";
  EXPECT_EQ(portValue(state, real, "MakeTextLayer6:text"), "null");
  KyrText_release(text);
}

TEST_F(PortValuesTest, SettingAPublishedInputRunsThePassButNoEvent) {
  // Drops what set-up reported, so that the lines taken later come from this set alone.
  host->telemetry().take();
  keyhamdler__compositionSetPublishedInputPortValue(state, "Decrement", "0.02", 1);
  EXPECT_EQ(portValue(state, real, "PublishedInputs:Decrement"), "0.02");
  EXPECT_EQ(portValue(state, real, "MakeList3:1"), "0.02");
  EXPECT_NE(portValue(state, real, "Calculate:values").find("0.02"), std::string::npos);
  std::vector<std::string> lines = host->telemetry().take();
  for (const std::string &line : lines)
    EXPECT_EQ(line.find("run "), std::string::npos) << "no node runs: " << line;
  // No event gives "-", then come "data" and the summary 0.02.
  EXPECT_EQ(lines.back(), "in Top/Instance0 PublishedInputs:Decrement - data 0.02");
  // Not running: only the value is stored.
  keyhamdler__compositionSetPublishedInputPortValue(state, "Decrement", "0.5", 0);
  // The port downstream still has 0.02 from the first set, although the published input was given
  // 0.5.
  EXPECT_EQ(portValue(state, real, "MakeList3:1"), "0.02");
  EXPECT_TRUE(host->telemetry().take().empty());
}

TEST_F(PortValuesTest, NewSlotsAreZeroed) {
  // Dirty the heap with freed non-zero blocks of a slot's size first.
  for (int i = 0; i < 64; ++i) {
    void *block = malloc(64);
    memset(block, 0xA5, 64);
    free(block);
  }
  KyrNodeContext *node = keyhamdler__compositionCreateContextForNode(14);  // MakeTextLayer11
  ASSERT_NE(node, nullptr);
  auto *font = static_cast<unsigned char *>(kyrGetPortContextData(kyrGetNodeContextPortContext(node, 2)));
  // Any byte left at 0xA5 would show that the slot was allocated without being cleared.
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(font[i], 0) << i;
  EXPECT_EQ(keyhamdler__compositionCreateContextForNode(20), nullptr);
  // The test made this context itself, outside any composition state, so it has to destroy it too.
  KyrRuntimeDataflow_destroyNodeContext(node);
}

// Only the port that fires has a queue: port 2 has one, port 1 gives null. The label leaves out
// the instance's path, Top/Instance0.
TEST_F(PortValuesTest, QueueLabelsNameTheTriggerPortWithinItsComposition) {
  KyrNodeContext *node = kyrGetNodeContext(state, 0);
  dispatch_queue_t queue = kyrGetPortContextTriggerQueue(kyrGetNodeContextPortContext(node, 2));
  EXPECT_STREQ(dispatch_queue_get_label(queue), "org.halcyra.composition.PublishedInputsTrigger:spunOff");
  EXPECT_EQ(kyrGetPortContextTriggerQueue(kyrGetNodeContextPortContext(node, 1)), nullptr);
}

// The set is made while its caller already occupies the queue. If it waited for that queue again,
// neither could go on, and the test would hang until the watchdog ended it.
TEST_F(PortValuesTest, APublishedInputSetFromThePublishedInputQueueItselfRunsInPlace) {
  KyrNodeContext *node = kyrGetNodeContext(state, 0);
  dispatch_queue_t queue = kyrGetPortContextTriggerQueue(kyrGetNodeContextPortContext(node, 2));
  // The callback is a plain function pointer and can't capture, so the state travels through this
  // struct. It may live on the stack because the synchronous call returns only after the callback
  // has.
  struct Context {
    KyrCompositionState *state;
  } context{state};
  dispatch_sync_f(queue, &context, [](void *c) {
    keyhamdler__compositionSetPublishedInputPortValue(static_cast<Context *>(c)->state, "Title", "\"Here\"", 0);
  });
  EXPECT_EQ(portValue(state, real, "PublishedInputs:Title"), "\"Here\"");
}

}  // namespace
