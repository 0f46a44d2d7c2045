// The top-level composition, the player: its tables against the graph's census, every
// constant read by its type, set-up through the entry points the runtime looks up (trigger
// functions, the published input "Format"), the decoded-frame drop and the decoded audio
// buffers' way past a frame.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositions.h"
#include "composition/KyrTopLevel.h"
#include "composition/KyrWarpShader.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrHeapLabel.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWatchdog.h"
#include "tests/composition/KyrTopLevelEntries.h"
#include "tests/composition/KyrTopLevelFixture.h"
#include "node/kyr.math/kyr.math.calculate.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrImage.h"
#include "type/KyrMathExpressionList.h"
#include "type/KyrVideoFrame.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void kyrSetInputPortValue(const char *portIdentifier, const char *valueAsJson);
unsigned int getPublishedInputPortCount(void);
unsigned int getPublishedOutputPortCount(void);
const char *const *getPublishedInputPortNames(void);
const char *const *getPublishedInputPortTypes(void);
const char *const *getPublishedInputPortDetails(void);
const char *const *getPublishedOutputPortNames(void);
const char *const *getPublishedOutputPortTypes(void);
const char *const *getPublishedOutputPortDetails(void);
char *getPublishedInputPortValue(const char *portName, int option);
char *getPublishedOutputPortValue(const char *portName, int option);
void setPublishedInputPortValue(const char *portName, const char *valueAsJson);
void firePublishedInputPortEvent(const char *const *portNames, unsigned int count);
extern const char *const kyrTopLevelCompositionIdentifier;
}

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

const KyrCompositionPort &port(uint32_t node, uint32_t index) { return top.ports[top.nodes[node].portBegin + index]; }

bool isEvent(uint32_t typeIndex) { return typeIndex + 1 == top.typeCount; }

int nodeIndex(const char *identifier) {
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    if (strcmp(top.nodes[n].identifier, identifier) == 0)
      return int(n);
  return -1;
}

/// "Node:port" -> (node index, port index), or (-1, -1).
std::pair<int, int> find(const std::string &identifier) {
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    for (uint32_t p = 0; p < top.nodes[n].portCount; ++p)
      if (identifier == port(n, p).identifier)
        return {int(n), int(p)};
  return {-1, -1};
}

std::string take(char *text) {
  std::string result = text ? text : "(NULL)";
  free(text);
  return result;
}

// Counts the telemetry the tests look for.
class Telemetry : public KyrTopLevelQuietTelemetry {
 public:
  void eventFinished(const char *, uint64_t) override { ++finished; }
  void eventDropped(const char *composition, const char *port) override {
    std::lock_guard<std::mutex> lock(mutex);
    dropped.push_back(std::string(composition) + " " + port);
  }

  std::mutex mutex;
  std::vector<std::string> dropped;
  std::atomic<int> finished{0};
};

TEST(KyrTopLevelTables, CountsOfTheGraph) {
  EXPECT_EQ(top.nodeCount, 217u);
  EXPECT_EQ(top.portCount, 1195u);
  EXPECT_EQ(top.typeCount, 40u);
  int data = 0, events = 0, triggers = 0, dataTriggers = 0, stateful = 0, instances = 0, stateless = 0;
  for (uint32_t p = 0; p < top.portCount; ++p) {
    (isEvent(top.ports[p].typeIndex) ? events : data)++;
    if (top.ports[p].flags & KyrCompositionPort_trigger) {
      ++triggers;
      dataTriggers += !isEvent(top.ports[p].typeIndex);
    }
  }
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    const KyrCompositionClass &c = *top.nodes[n].nodeClass;
    if (c.subcomposition)
      ++instances;
    else if (c.flags & KyrCompositionClass_stateful)
      ++stateful;
    else
      ++stateless;
  }
  EXPECT_EQ(data, 892);  // the listing's selection among them
  EXPECT_EQ(events, 303);
  EXPECT_EQ(triggers, 99);
  EXPECT_EQ(dataTriggers, 21);
  EXPECT_EQ(top.triggerCount, 99u);
  EXPECT_EQ(stateful, 62);
  EXPECT_EQ(instances, 30);
  EXPECT_EQ(stateless, 125);
  EXPECT_EQ(top.lifecycleCount, 92u);
  EXPECT_EQ(top.dataOnlyCount, 33u);
  int initialValues = 0;
  for (uint32_t p = 0; p < top.portCount; ++p)
    initialValues += top.ports[p].initialValue[0] != '\0';
  EXPECT_EQ(initialValues, 488);
}

TEST(KyrTopLevelTables, PortIndicesOfTheGraph) {
  const struct {
    const char *port;
    int node, index;
  } cases[] = {
      {"MakeList15:list", 197, 14},          {"KeyShiftNoshift:Increment", 53, 2},
      {"PlayMovie:decodedVideo", 27, 8},     {"MakeToggleButton:updatedLayer", 115, 7},
      {"PublishedInputsTrigger:spunOff", 117, 2}, {"PublishedInputs:Format", 119, 1},
      {"FireOnStart28:started", 0, 1},       {"MakeTextLayer4:opacity", 216, 7},
      {"ManuallyFirableTrigger:spunOff", 209, 2}, {"PublishedOutputs:gather", 213, 1},
      {"Keyhamdler9:Text", 128, 9},          {"Keyhamdler1minus1:Decrement", 146, 5},
  };
  for (const auto &c : cases)
    EXPECT_EQ(find(c.port), std::make_pair(c.node, c.index)) << c.port;
}

// Init, trigger start, trigger stop and fini visit the stateful nodes in the byte order of
// their names, but for two nodes the graph places differently.
TEST(KyrTopLevelTables, LifecycleOrder) {
  std::vector<std::string> expected;
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    if (top.nodes[n].nodeClass->flags & KyrCompositionClass_stateful)
      expected.push_back(top.nodes[n].identifier);
  std::sort(expected.begin(), expected.end());
  auto move = [&](const std::string &name, const std::string &before) {
    expected.erase(std::find(expected.begin(), expected.end(), name));
    expected.insert(std::find(expected.begin(), expected.end(), before), name);
  };
  move("Keyhamdler1minus1", "Keyhamdler10");
  move("RenderImageToWindow2", "ReceiveKeyboardButtons");
  std::vector<std::string> actual;
  for (uint32_t i = 0; i < top.lifecycleCount; ++i)
    actual.push_back(top.nodes[top.lifecycle[i]].identifier);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.front(), "AdjustLoudness");
  EXPECT_EQ(actual[82], "RenderImageToWindow2");
  EXPECT_EQ(actual.back(), "SendLiveAudio2");

  int started = 0, stopped = 0;
  for (uint32_t i = 0; i < top.lifecycleCount; ++i) {
    const KyrCompositionClass &c = *top.nodes[top.lifecycle[i]].nodeClass;
    started += c.subcomposition || c.entryNames[KyrCompositionEntry_triggerStart];
    stopped += c.subcomposition || c.entryNames[KyrCompositionEntry_triggerStop];
  }
  EXPECT_EQ(started, 66);
  EXPECT_EQ(stopped, 41);
}

// Every entry point that the top level and its instances name has an adapter: a node whose
// class has none would never run. (The spin-off nodes are fired from outside only.)
TEST(KyrTopLevelTables, EveryEntryPointHasAnAdapter) {
  std::set<std::string> missing;
  KyrTopLevel_forEachEntry(top, [&](const KyrCompositionClass &c, int, const char *name) {
    if (strcmp(c.name, "kyr.event.spinOffEvent2") != 0 && !KyrCompositionAdapters_slot(name)->load())
      missing.insert(name);
  });
  EXPECT_EQ(missing, std::set<std::string>{});
}

TEST(KyrTopLevelTables, DataOnlyRunsInOrder) {
  std::vector<std::string> runs;
  for (uint32_t i = 0; i < top.dataOnlyCount; ++i)
    runs.push_back(top.nodes[top.dataOnly[i]].identifier);
  ASSERT_EQ(runs.size(), 33u);
  EXPECT_EQ(runs[0], "MakeList10");
  EXPECT_EQ(runs[1], "MakeList11");
  EXPECT_EQ(runs[2], "MakeDictionary2");
  EXPECT_EQ(runs[3], "MakeList12");
  EXPECT_EQ(runs[4], "MakeDictionary2");
  EXPECT_EQ(runs[32], "MakeList9");
}

// The two code pieces stand in the graph as constants; they are the warp shader's own texts.
TEST(KyrTopLevelTables, CodePiecesAreTheWarpShaders) {
  const struct {
    const char *port;
    const char *text;
  } cases[] = {{"MakeList29:1", KyrWarpShader_mainImageCode}, {"MakeList31:1", KyrWarpShader_helperCode}};
  for (const auto &c : cases) {
    auto [node, index] = find(c.port);
    ASSERT_GE(node, 0) << c.port;
    json_object *js = json_tokener_parse(port(node, index).initialValue);
    ASSERT_NE(js, nullptr) << c.port;
    EXPECT_STREQ(json_object_get_string(js), c.text) << c.port;
    json_object_put(js);
  }
}

// Every constant reads with its type's reader: it parses as JSON (the bare token Infinity
// and the JSON null of the default audio device included), and reads as something else
// than the type's value for no JSON unless it means that value.
TEST(KyrTopLevelTables, EveryInitialValueReads) {
  // Constants that mean the type's value for no JSON.
  const std::set<std::string> meansNothing = {
      "0", "0.0", "\"\"", "false", "null", "\"decimal\"", "\"any\"", "\"8bpc\"", "{\"x\":0,\"y\":0}",
      "{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":1.0}", "\"none\"", "\"left-center\"", "\"normal\"", "\"auto\"",
      "\"points\"", "\"horizontal\"", "\"wrap\"", "\"movie\"", "{\"type\":\"primary\"}", "\"loop\"",
      "\"center-center\"", "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"};
  int checked = 0;
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    for (uint32_t p = 0; p < top.nodes[n].portCount; ++p) {
      const KyrCompositionPort &q = port(n, p);
      if (!q.initialValue[0])
        continue;
      ++checked;
      json_object *js = json_tokener_parse(q.initialValue);
      std::string text = q.initialValue;
      EXPECT_TRUE(js != nullptr || text == "null") << q.identifier << " = " << text << " is no JSON";
      const KyrCompositionType &type = top.types[q.typeIndex];
      std::vector<unsigned char> value(type.slotSize), none(type.slotSize);
      type.makeFromJson(js, value.data());
      type.makeFromJson(nullptr, none.data());
      type.retain(value.data());
      type.retain(none.data());
      char *read = type.getString(value.data());
      char *fallback = type.getString(none.data());
      if (!meansNothing.count(text)) {
        EXPECT_STRNE(read, fallback) << q.identifier << " = " << text << " reads as no value (" << type.name << ")";
      }
      free(read);
      free(fallback);
      type.release(value.data());
      type.release(none.data());
      json_object_put(js);
    }
  }
  EXPECT_EQ(checked, 488);
}

// The movie to play: the expression of Calculate2 with A movies and the selection counter at
// B, rounded down as RoundDown2 does. It stays within 1 to A however far B has stepped either
// way, and gives 1 (no division by zero, no NaN) when the folder holds no movie.
TEST(KyrTopLevelTables, MovieSelectionStaysInTheList) {
  auto [node, index] = find("Calculate2:expression");
  ASSERT_GE(node, 0);
  json_object *js = json_tokener_parse(port(node, index).initialValue);
  KyrMathExpressionList expression = KyrMathExpressionList_makeFromJson(js);
  KyrMathExpressionList_retain(expression);
  json_object_put(js);
  const struct {
    double a, b, movie;
  } cases[] = {{3, 0, 1},     {3, 1, 2},    {3, 2, 3},     {3, 3, 1},   {3, -1, 3}, {3, -2, 2},
               {3, -301, 3},  {3, -1000, 3}, {3, 100000, 2}, {1, -5, 1}, {0, 0, 1},  {0, -7, 1},
               {5, -123456789, 2}};
  for (const auto &c : cases) {
    KyrDictionary_KyrText_KyrReal values = KyrDictionaryCreate_KyrText_KyrReal();
    KyrDictionary_KyrText_KyrReal_retain(values);
    KyrDictionarySetKeyValue_KyrText_KyrReal(values, "A", c.a);
    KyrDictionarySetKeyValue_KyrText_KyrReal(values, "B", c.b);
    KyrReal result = -1;
    kyr_math_calculate__nodeEvent(expression, values, &result);
    EXPECT_TRUE(std::isfinite(result)) << "A " << c.a << " B " << c.b;
    EXPECT_EQ(std::floor(result), c.movie) << "A " << c.a << " B " << c.b;
    KyrDictionary_KyrText_KyrReal_release(values);
  }
  KyrMathExpressionList_release(expression);
}

class KyrTopLevelSetup : public KyrTopLevelFixture<Telemetry> {
 protected:
  void *triggerFunction(KyrCompositionState *state, uint32_t node, uint32_t index) {
    return kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(state, node), index));
  }
};

// Exactly the 99 trigger ports of the top level and the 120 of its instances hold a trigger
// function after set-up.
TEST_F(KyrTopLevelSetup, StoresEveryTriggerFunction) {
  int stored = 0, instanceStored = 0;
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    for (uint32_t p = 0; p < top.nodes[n].portCount; ++p) {
      bool isTrigger = port(n, p).flags & KyrCompositionPort_trigger;
      EXPECT_EQ(triggerFunction(top_, n, p) != nullptr, isTrigger) << port(n, p).identifier;
      stored += isTrigger;
    }
    const KyrCompositionDescription *sub = top.nodes[n].nodeClass->subcomposition;
    if (!sub)
      continue;
    std::string identifier = std::string("Top/") + top.nodes[n].identifier;
    KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), identifier.c_str());
    for (uint32_t m = 0; m < sub->nodeCount; ++m)
      for (uint32_t p = 0; p < sub->nodes[m].portCount; ++p) {
        bool isTrigger = sub->ports[sub->nodes[m].portBegin + p].flags & KyrCompositionPort_trigger;
        EXPECT_EQ(triggerFunction(instance, m, p) != nullptr, isTrigger) << identifier << " " << m << ":" << p;
        instanceStored += isTrigger;
      }
    kyrFreeCompositionState(instance);
  }
  EXPECT_EQ(stored, 99);
  EXPECT_EQ(instanceStored, 120);
  EXPECT_STREQ(kyrTopLevelCompositionIdentifier, "Top");
}

// What set-up's data-only transmissions leave: each maker's list in the input it feeds, with
// no event anywhere; the movie selection's variables from both their lists; and every
// instance's published inputs read as the instance node's registered initial values.
TEST_F(KyrTopLevelSetup, DataOnlyTransmissionsFillTheInputsWithoutEvents) {
  std::string variables = take(HalcyraFPvUPex86_64__compositionGetPortValue(top_, "Calculate2:values", 1, 1));
  json_object *js = json_tokener_parse(variables.c_str());
  json_object *keys = nullptr, *values = nullptr;
  ASSERT_TRUE(js && json_object_object_get_ex(js, "keys", &keys) && json_object_object_get_ex(js, "values", &values))
      << variables;
  ASSERT_EQ(json_object_array_length(keys), 2u) << variables;
  EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(keys, 0)), "A");
  EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(keys, 1)), "B");
  EXPECT_EQ(json_object_array_length(values), 2u) << variables;
  json_object_put(js);

  js = json_tokener_parse(take(HalcyraFPvUPex86_64__compositionGetPortValue(top_, "AppendTexts5:texts", 1, 1)).c_str());
  EXPECT_EQ(json_object_is_type(js, json_type_array) ? json_object_array_length(js) : 0, 13u);
  json_object_put(js);

  std::set<std::string> flagged;
  for (uint32_t i = 0; i < top.dataOnlyCount; ++i) {
    uint32_t n = top.dataOnly[i];
    for (uint32_t p = 0; p < top.nodes[n].portCount; ++p) {
      const KyrCompositionPort &out = port(n, p);
      if (kyrGetPortContextEvent(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, n), p)))
        flagged.insert(out.identifier);
      for (uint32_t c = 0; c < out.cableCount; ++c) {
        const KyrCompositionCable &cable = top.cables[out.cableBegin + c];
        if (kyrGetPortContextEvent(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, cable.node), cable.port)))
          flagged.insert(port(cable.node, cable.port).identifier);
      }
    }
  }
  EXPECT_EQ(flagged, std::set<std::string>{});

  int pushed = 0;
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    const KyrCompositionDescription *sub = top.nodes[n].nodeClass->subcomposition;
    if (!sub)
      continue;
    std::string identifier = std::string("Top/") + top.nodes[n].identifier;
    KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), identifier.c_str());
    for (uint32_t i = 0; i < sub->publishedInputCount; ++i) {
      const KyrCompositionPort &input = port(n, 1 + i);
      if (!input.initialValue[0])
        continue;
      const KyrCompositionType &type = top.types[input.typeIndex];
      std::vector<unsigned char> value(type.slotSize);
      json_object *initial = json_tokener_parse(input.initialValue);
      type.makeFromJson(initial, value.data());
      type.retain(value.data());
      std::string expected = take(type.getString(value.data()));
      type.release(value.data());
      json_object_put(initial);
      EXPECT_EQ(take(KyrCompositionEngine_getPortValue(*sub, instance, sub->publishedInputs[i].portIdentifier, 1, 1)),
                expected)
          << identifier << " " << sub->publishedInputs[i].name;
      ++pushed;
    }
    kyrFreeCompositionState(instance);
  }
  EXPECT_GT(pushed, 100);
}

TEST_F(KyrTopLevelSetup, PublishedInputFormat) {
  EXPECT_EQ(getPublishedInputPortCount(), 1u);
  EXPECT_EQ(getPublishedOutputPortCount(), 0u);
  EXPECT_STREQ(getPublishedInputPortNames()[0], "Format");
  EXPECT_STREQ(getPublishedInputPortTypes()[0], "KyrNumberFormat");
  EXPECT_STREQ(getPublishedInputPortDetails()[0],
               "{\"menuItems\":[{\"value\":\"decimal\",\"name\":\"Decimal\"},"
               "{\"value\":\"percentage\",\"name\":\"Percentage\"},"
               "{\"value\":\"currency\",\"name\":\"Currency\"}],\"default\":\"decimal\"}");
  // The published outputs: tables with no entries.
  EXPECT_EQ(getPublishedOutputPortNames()[0], nullptr);
  EXPECT_EQ(getPublishedOutputPortTypes()[0], nullptr);
  EXPECT_EQ(getPublishedOutputPortDetails()[0], nullptr);

  EXPECT_EQ(take(getPublishedInputPortValue("Format", 1)), "\"decimal\"");
  EXPECT_EQ(take(getPublishedInputPortValue("Format", 0)), "Decimal");
  EXPECT_EQ(take(getPublishedInputPortValue("Format", 2)), "\"decimal\"");  // no interprocess form
  setPublishedInputPortValue("Format", "\"percentage\"");
  EXPECT_EQ(take(getPublishedInputPortValue("Format", 1)), "\"percentage\"");

  // Other names, and other spellings, are no published input.
  for (const char *name : {"format", "Format ", "", "FormatOut"}) {
    EXPECT_EQ(take(getPublishedInputPortValue(name, 1)), "(NULL)") << name;
    setPublishedInputPortValue(name, "\"currency\"");
  }
  EXPECT_EQ(take(getPublishedInputPortValue(nullptr, 1)), "(NULL)");
  setPublishedInputPortValue(nullptr, "\"currency\"");
  EXPECT_EQ(take(getPublishedInputPortValue("Format", 1)), "\"percentage\"");
  EXPECT_EQ(take(getPublishedOutputPortValue("Format", 1)), "(NULL)");
}

// An event through the published inputs ends, also with no names (a NULL array with a count
// included) and with names that match nothing.
TEST_F(KyrTopLevelSetup, PublishedInputEventsEnd) {
  const char *format[] = {"Format", "Format"};
  const char *others[] = {"format", nullptr};
  firePublishedInputPortEvent(format, 2);
  firePublishedInputPortEvent(others, 2);
  firePublishedInputPortEvent(nullptr, 3);
  firePublishedInputPortEvent(format, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (telemetry_->finished < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(telemetry_->finished, 4);
  // The nodes were let go: a lock of all three comes through.
  uint64_t held[] = {117, 119, 213};
  kyrLockNodes(top_, held, 3, kyrGetNextEventId(top_));
  kyrUnlockNodes(top_, held, 3);
}

// The manually firable trigger fires an event of its own, which reaches no node and ends:
// it is reported finished once and is no longer executing in the top level.
TEST_F(KyrTopLevelSetup, ManuallyFiredEventsEnd) {
  auto [node, spunOff] = find("ManuallyFirableTrigger:spunOff");
  ASSERT_GE(node, 0);
  auto fire = reinterpret_cast<void (*)()>(triggerFunction(top_, node, spunOff));
  ASSERT_NE(fire, nullptr);
  for (int fired = 1; fired <= 3; ++fired) {
    fire();
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    EXPECT_EQ(telemetry_->finished, fired);
    EXPECT_EQ(kyrGetOneExecutingEvent(kyrGetCompositionContext(top_)), 0u) << "fire " << fired;
  }
}

TEST_F(KyrTopLevelSetup, InputPortValues) {
  kyrSetInputPortValue("PlayMovie:url", "\"movie.mov\"");
  EXPECT_EQ(take(kyrGetInputPortString(top_, "PlayMovie:url", 1)), "\"movie.mov\"");
  // Unknown and event-only ports change nothing.
  kyrSetInputPortValue("PlayMovie:nothing", "\"x\"");
  kyrSetInputPortValue("PlayMovie:play", "true");
  kyrSetInputPortValue("PlayMovie:finishedPlayback", "true");
  EXPECT_EQ(take(kyrGetInputPortString(top_, "PlayMovie:play", 1)), "(NULL)");
  // No JSON at all stores the type's value for none; releasing the old value without a new
  // one leaves that value too, not the released one.
  HalcyraFPvUPex86_64__compositionSetPortValue(top_, "PlayMovie:url", nullptr, true, true, true, true, true);
  EXPECT_EQ(take(kyrGetInputPortString(top_, "PlayMovie:url", 1)), "null");
  kyrSetInputPortValue("MakeTextLayer4:text", "\"name\"");
  HalcyraFPvUPex86_64__compositionSetPortValue(top_, "MakeTextLayer4:text", nullptr, true, false, false, true, false);
  EXPECT_EQ(take(kyrGetInputPortString(top_, "MakeTextLayer4:text", 1)), "null");
  // A list maker's item sets off its data-only run into the input it feeds.
  kyrSetInputPortValue("MakeList22:1", "\"float tilt = \"");
  std::string texts = take(kyrGetInputPortString(top_, "AppendTexts7:texts", 1));
  EXPECT_NE(texts.find("float tilt = "), std::string::npos) << texts;
}

// Recording fakes for the lifecycle entries of every class the top level and its instances
// use: each call records the composition and the node it was made for. The init of a class
// whose instance data is a heap object makes one; every later call checks that it is handed
// that node's own instance data.
struct LifecycleRecord {
  std::mutex mutex;
  std::vector<std::string> calls[KyrCompositionEntry_count];
  std::map<std::string, void *> made;  // "Top/Instance Node" -> the instance data init made
  std::vector<std::string> mismatches;
};
LifecycleRecord *record = nullptr;
std::atomic<int> instancesFreed{0};

void freeInstance(void *instance) {
  free(instance);
  ++instancesFreed;
}

const KyrCompositionDescription *descriptionOf(const char *identifier) {
  if (strcmp(identifier, "Top") == 0)
    return &top;
  int node = nodeIndex(identifier + 4);  // after "Top/"
  return node < 0 ? nullptr : top.nodes[node].nodeClass->subcomposition;
}

template <KyrCompositionEntry entry>
void recordCall(KyrCompositionCall &call) {
  const char *identifier = kyrGetCompositionStateCompositionIdentifier(call.state);
  std::string name = "?";
  const KyrCompositionNode *node = nullptr;
  if (const KyrCompositionDescription *d = descriptionOf(identifier))
    for (uint32_t n = 0; n < d->nodeCount; ++n)
      if (kyrGetNodeContext(call.state, n) == call.node) {
        node = &d->nodes[n];
        name = strcmp(identifier, "Top") == 0 ? node->identifier : identifier + 4;
      }
  const std::string full = std::string(identifier) + " " + (node ? node->identifier : "?");
  std::lock_guard<std::mutex> lock(record->mutex);
  std::vector<std::string> &calls = record->calls[entry];
  if (entry != KyrCompositionEntry_event && (calls.empty() || calls.back() != name))  // an instance's inner calls count once
    calls.push_back(name);
  if (entry == KyrCompositionEntry_init) {
    if (node && (node->nodeClass->flags & KyrCompositionClass_counted)) {
      call.result = malloc(1);
      KyrRegisterF(call.result, freeInstance, __FILE__, __LINE__, __func__, "instance");
    }
    record->made[full] = call.result;
  } else if (!record->made.count(full) || !call.instanceData || *call.instanceData != record->made[full]) {
    record->mismatches.push_back(full);
  }
}

class KyrTopLevelLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    record = &record_;
    instancesFreed = 0;
    // A class whose instance data is the fakes' has a fake event entry too.
    const KyrCompositionAdapter fakes[KyrCompositionEntry_count] = {
        recordCall<KyrCompositionEntry_init>,          recordCall<KyrCompositionEntry_event>,
        recordCall<KyrCompositionEntry_triggerStart>,  recordCall<KyrCompositionEntry_triggerUpdate>,
        recordCall<KyrCompositionEntry_triggerStop>,   recordCall<KyrCompositionEntry_fini>};
    KyrTopLevel_forEachEntry(top, [&](const KyrCompositionClass &c, int e, const char *name) {
      if (e == KyrCompositionEntry_event && !(c.flags & KyrCompositionClass_counted))
        return;
      if (!originals_.count(name))
        originals_[name] = KyrCompositionAdapters_replace(name, fakes[e]);
    });
    runtime_ = std::make_unique<KyrRuntimeState>();
    kyrRuntimeState = runtime_.get();
    KyrRuntimeTelemetry_setSubscriber(runtime_.get(), telemetry_);
  }
  void TearDown() override {
    for (auto &[name, adapter] : originals_)
      KyrCompositionAdapters_replace(name.c_str(), adapter);
    KyrRuntimeTelemetry_setSubscriber(runtime_.get(), nullptr);
    kyrRuntimeState = nullptr;
    runtime_.reset();
    record = nullptr;
  }

  /// The lifecycle nodes whose calls of `entry` the fakes see: a class with that entry, or an
  /// instance whose inner nodes have one.
  std::vector<std::string> expected(KyrCompositionEntry entry) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < top.lifecycleCount; ++i) {
      const KyrCompositionNode &n = top.nodes[top.lifecycle[i]];
      bool seen = n.nodeClass->entryNames[entry] != nullptr;
      if (const KyrCompositionDescription *sub = n.nodeClass->subcomposition)
        for (uint32_t j = 0; j < sub->lifecycleCount; ++j)
          seen |= sub->nodes[sub->lifecycle[j]].nodeClass->entryNames[entry] != nullptr;
      if (seen)
        names.push_back(n.identifier);
    }
    return names;
  }

  /// The instance-data cells of the top level's stateful nodes that hold what init made.
  int cellsHoldingWhatInitMade(KyrCompositionState *state) {
    int holding = 0;
    for (uint32_t i = 0; i < top.lifecycleCount; ++i) {
      const KyrCompositionNode &n = top.nodes[top.lifecycle[i]];
      auto **cell = static_cast<void **>(kyrGetNodeContextInstanceData(kyrGetNodeContext(state, top.lifecycle[i])));
      auto made = record_.made.find(std::string("Top ") + n.identifier);
      holding += cell && (made == record_.made.end() ? *cell == nullptr : *cell == made->second);
    }
    return holding;
  }

  KyrTestWatchdog watchdog_{"the lifecycle test", 120};
  std::shared_ptr<Telemetry> telemetry_ = std::make_shared<Telemetry>();
  LifecycleRecord record_;
  std::map<std::string, KyrCompositionAdapter> originals_;
  std::unique_ptr<KyrRuntimeState> runtime_;
};

TEST_F(KyrTopLevelLifecycle, InitStartStopAndFiniInTheGraphsOrder) {
  kyrSetup();
  kyrInstanceInit();
  // Every stateful node, the instances' inner ones included, holds what its init made; a
  // heap instance data has the one reference that the graph took.
  KyrCompositionState *state = kyrCreateCompositionState(runtime_.get(), "Top");
  EXPECT_EQ(cellsHoldingWhatInitMade(state), int(top.lifecycleCount));
  int counted = 0;
  for (auto &[node, instance] : record_.made)
    if (instance) {
      ++counted;
      EXPECT_EQ(KyrHeap_getReferenceCount(instance), 1) << node;
    }
  EXPECT_GT(counted, 40);
  kyrInstanceTriggerStart(nullptr);
  kyrInstanceTriggerStop(nullptr);
  EXPECT_EQ(cellsHoldingWhatInitMade(state), int(top.lifecycleCount));
  kyrFreeCompositionState(state);
  kyrInstanceFini();
  kyrCleanup();
  EXPECT_EQ(record_.calls[KyrCompositionEntry_init], expected(KyrCompositionEntry_init));
  EXPECT_EQ(record_.calls[KyrCompositionEntry_triggerStart], expected(KyrCompositionEntry_triggerStart));
  EXPECT_EQ(record_.calls[KyrCompositionEntry_triggerStop], expected(KyrCompositionEntry_triggerStop));
  EXPECT_EQ(record_.calls[KyrCompositionEntry_fini], expected(KyrCompositionEntry_fini));
  // Fini goes the same way as init, not in reverse.
  EXPECT_EQ(record_.calls[KyrCompositionEntry_fini].front(), "AdjustLoudness");
  EXPECT_EQ(record_.calls[KyrCompositionEntry_triggerStart].front(), "FireOnStart");
  EXPECT_EQ(record_.calls[KyrCompositionEntry_triggerStop].back(), "SendLiveAudio2");
  // Start, stop and fini were each handed the node's own instance data, and fini gave back
  // the graph's reference to every heap instance data.
  EXPECT_EQ(record_.mismatches, std::vector<std::string>{});
  EXPECT_EQ(instancesFreed, counted);
}

// The port-update step of each of the 38 nodes whose step is a trigger update reaches the
// node's initialised instance: a class's trigger-update entry gets that node's instance data,
// and a subcomposition instance stores the new published input.
TEST_F(KyrTopLevelLifecycle, TriggerUpdatesReachTheInitialisedInstances) {
  kyrSetup();
  kyrInstanceInit();
  KyrCompositionState *state = kyrCreateCompositionState(runtime_.get(), "Top");
  KyrTestLogCapture log;
  int rows = 0;
  for (uint32_t n = 0; n < top.nodeCount; ++n) {
    const KyrCompositionNode &node = top.nodes[n];
    const KyrCompositionDescription *sub = node.nodeClass->subcomposition;
    if (node.update >= 0 || !(sub || node.nodeClass->entryNames[KyrCompositionEntry_triggerUpdate]))
      continue;
    ++rows;
    if (!sub) {
      // The class's first data input, set again as it stands.
      uint32_t p = 1;
      while (p < node.portCount && isEvent(port(n, p).typeIndex))
        ++p;
      std::string value = take(HalcyraFPvUPex86_64__compositionGetPortValue(state, port(n, p).identifier, 1, 1));
      HalcyraFPvUPex86_64__compositionSetPortValue(state, port(n, p).identifier, value.c_str(), 1, 1, 0, 1, 1);
      std::lock_guard<std::mutex> lock(record_.mutex);
      const std::vector<std::string> &updates = record_.calls[KyrCompositionEntry_triggerUpdate];
      EXPECT_TRUE(!updates.empty() && updates.back() == node.identifier) << node.identifier;
      continue;
    }
    // An instance: its Key, or its Title, to a new value, which its published inputs then hold.
    const bool shiftKey = sub == &kyr_composition_key_shift_noshift::description;
    const std::string input = shiftKey ? "Key" : "Title", value = shiftKey ? "\"Q\"" : "\"Probe\"";
    std::string identifier = std::string(node.identifier) + ":" + input;
    HalcyraFPvUPex86_64__compositionSetPortValue(state, identifier.c_str(), value.c_str(), 1, 1, 0, 1, 1);
    std::string instanceIdentifier = std::string("Top/") + node.identifier;
    KyrCompositionState *instance = kyrCreateCompositionState(runtime_.get(), instanceIdentifier.c_str());
    std::string published = "PublishedInputs:" + input;
    EXPECT_EQ(take(KyrCompositionEngine_getPortValue(*sub, instance, published.c_str(), 1, 1)), value)
        << node.identifier;
    kyrFreeCompositionState(instance);
  }
  EXPECT_EQ(rows, 38);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  log.stop();
  EXPECT_EQ(log.count("has no instance data"), 0u) << log.all();
  kyrFreeCompositionState(state);
  kyrInstanceFini();
  kyrCleanup();
  EXPECT_EQ(record_.mismatches, std::vector<std::string>{});
}

// Each of the 21 triggers that carry a value, fired by name into the initialised graph: its
// event runs (no node is skipped for want of instance data) and ends.
TEST_F(KyrTopLevelLifecycle, EveryDataTriggerFiredByNameRunsAndEnds) {
  kyrSetup();
  kyrInstanceInit();
  kyrInstanceTriggerStart(nullptr);
  KyrCompositionState *state = kyrCreateCompositionState(runtime_.get(), "Top");
  KyrTestLogCapture log;
  int fired = 0;
  for (uint32_t t = 0; t < top.triggerCount; ++t) {
    const KyrCompositionTrigger &trigger = top.triggers[t];
    if (isEvent(port(trigger.node, trigger.port).typeIndex))
      continue;
    ++fired;
    const int finished = telemetry_->finished;
    HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(state, port(trigger.node, trigger.port).identifier);
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    EXPECT_EQ(telemetry_->finished, finished + 1) << port(trigger.node, trigger.port).identifier;
  }
  EXPECT_EQ(fired, 21);
  log.stop();
  EXPECT_EQ(log.count("has no instance data"), 0u) << log.all();
  {
    std::lock_guard<std::mutex> lock(telemetry_->mutex);
    EXPECT_EQ(telemetry_->dropped, std::vector<std::string>{});
  }
  kyrFreeCompositionState(state);
  kyrInstanceTriggerStop(nullptr);
  kyrInstanceFini();
  kyrCleanup();
  EXPECT_EQ(record_.mismatches, std::vector<std::string>{});
}

std::atomic<int> framesFreed{0};
void freeFrame(void *image) {
  free(image);
  ++framesFreed;
}

/// A frame whose image is a heap object that nobody holds yet.
KyrVideoFrame makeFrame() {
  KyrVideoFrame frame{};
  void *image = calloc(1, 16);  // zeroed: the heap reads it as a value
  KyrRegisterF(image, freeFrame, __FILE__, __LINE__, __func__, "image");
  frame.image = static_cast<KyrImage>(image);
  return frame;
}

// A second decoded frame that comes while the first is still in the movie node is dropped
// with one report, and its image, held by nothing else, is destroyed; a frame after that is
// taken.
TEST_F(KyrTopLevelSetup, DecodedFrameDrop) {
  auto fire = reinterpret_cast<void (*)(KyrVideoFrame)>(triggerFunction(top_, 27, 8));
  ASSERT_NE(fire, nullptr);
  framesFreed = 0;
  // Hold the movie node, as an event still inside it would.
  uint64_t holder = kyrGetNextEventId(top_);
  kyrLockNode(top_, 27, holder);
  KyrVideoFrame first = makeFrame();
  KyrRetain(first.image);
  fire(first);
  fire(makeFrame());
  EXPECT_EQ(framesFreed, 1) << "the dropped frame's image is destroyed at once";
  {
    std::lock_guard<std::mutex> lock(telemetry_->mutex);
    EXPECT_EQ(telemetry_->dropped, std::vector<std::string>{"Top PlayMovie:decodedVideo"});
  }
  kyrUnlockNode(top_, 27);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  KyrVideoFrame third = makeFrame();
  KyrRetain(third.image);
  fire(third);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  {
    std::lock_guard<std::mutex> lock(telemetry_->mutex);
    EXPECT_EQ(telemetry_->dropped.size(), 1u) << "the frame after is taken";
  }
  KyrRelease(first.image);
  KyrRelease(third.image);
}

// Decoded audio buffers take their steps through the loudness and audio-output nodes and end
// while a frame holds PublishedOutputs, as it does while it draws into the windows: neither a
// buffer that goes through nor one dropped behind the backlog waits for the frame, each ends
// exactly once, and the frame's hold stays its own. (The audio classes have no instance data
// here, so they are not called.)
TEST_F(KyrTopLevelSetup, AudioBuffersDoNotWaitForTheFrame) {
  const uint64_t loudness = nodeIndex("AdjustLoudness"), outputs = top.publishedOutputsNode;
  auto [movie, decodedAudio] = find("PlayMovie:decodedAudio");
  ASSERT_GE(movie, 0);
  auto fire = reinterpret_cast<void (*)(KyrList_KyrAudioSamples)>(triggerFunction(top_, movie, decodedAudio));
  ASSERT_NE(fire, nullptr);
  KyrRuntimeNodeLockTable &locks = KyrRuntimeDataflow_findComposition(top_)->locks();
  uint64_t frame = kyrGetNextEventId(top_), inLoudness = kyrGetNextEventId(top_);
  kyrLockNode(top_, outputs, frame);
  // The first buffer waits at the loudness node while nine more queue behind it: the oldest
  // of those has eight newer ones and is dropped once the queue moves.
  kyrLockNode(top_, loudness, inLoudness);
  fire(nullptr);
  while (locks.waiterCount() < 1)
    std::this_thread::yield();
  const int fired = 10;
  for (int i = 1; i < fired; ++i)
    fire(nullptr);
  kyrUnlockNode(top_, loudness);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (telemetry_->finished < fired && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(telemetry_->finished, fired) << "the buffers' events end while the frame holds PublishedOutputs";
  {
    std::lock_guard<std::mutex> lock(telemetry_->mutex);
    EXPECT_EQ(telemetry_->dropped, std::vector<std::string>{"Top PlayMovie:decodedAudio"});
  }
  uint64_t holder = 0;
  EXPECT_TRUE(locks.isHeld(outputs, &holder) && holder == frame) << "the frame's hold was let go by a buffer";

  kyrUnlockNode(top_, outputs);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  EXPECT_EQ(telemetry_->finished, fired) << "an event ended twice";
}

// The heap label of an event's chain-worker context: its trigger worker's name, "#" and the
// step that makes it: "sendInput" when the event reaches an input that carries data (with the
// number that tells the steps apart when it reaches several), "sendOutput" when only the
// trigger carries data, "trigger" otherwise.
TEST(KyrTopLevelTables, ChainWorkerContextLabelsNameTheirStep) {
  const struct {
    const KyrCompositionDescription &d;
    const char *port, *label;
  } cases[] = {
      {top, "FireOnStart:started", "HalcyraFPvUPex86_64__FireOnStart__started#sendInput"},
      {top, "FireOnStart2:started", "HalcyraFPvUPex86_64__FireOnStart2__started#sendInput4"},
      {top, "FireOnStart3:started", "HalcyraFPvUPex86_64__FireOnStart3__started#sendInput4"},
      {top, "FireOnStart4:started", "HalcyraFPvUPex86_64__FireOnStart4__started#sendInput"},
      {top, "FireOnStart6:started", "HalcyraFPvUPex86_64__FireOnStart6__started#sendInput4"},
      {top, "FireOnStart7:started", "HalcyraFPvUPex86_64__FireOnStart7__started#sendInput4"},
      {top, "FireOnStart8:started", "HalcyraFPvUPex86_64__FireOnStart8__started#sendInput9"},
      {top, "FireOnStart26:started", "HalcyraFPvUPex86_64__FireOnStart26__started#sendInput4"},
      {top, "MakeSlider:changed", "HalcyraFPvUPex86_64__MakeSlider__changed#sendInput"},
      {top, "MakeSlider2:changed", "HalcyraFPvUPex86_64__MakeSlider2__changed#sendInput14"},
      {top, "ReceiveKeyboardButtons:pressed", "HalcyraFPvUPex86_64__ReceiveKeyboardButtons__pressed#sendInput4"},
      {top, "ReceiveKeyboardButtons8:pressed", "HalcyraFPvUPex86_64__ReceiveKeyboardButtons8__pressed#sendInput"},
      {top, "ReceiveKeyboardButtons10:pressed",
       "HalcyraFPvUPex86_64__ReceiveKeyboardButtons10__pressed#sendInput4"},
      {top, "RenderLayersToWindow:updatedWindow",
       "HalcyraFPvUPex86_64__RenderLayersToWindow__updatedWindow#sendInput80"},
      {top, "PlayMovie:decodedVideo", "HalcyraFPvUPex86_64__PlayMovie__decodedVideo#sendInput"},
      {top, "KeyShiftNoshift:Increment", "HalcyraFPvUPex86_64__KeyShiftNoshift__Increment#sendInput"},
      {top, "RenderImageToWindow2:updatedWindow", "HalcyraFPvUPex86_64__RenderImageToWindow2__updatedWindow#sendOutput"},
      {top, "SendLiveAudio2:requestedChannels", "HalcyraFPvUPex86_64__SendLiveAudio2__requestedChannels#sendOutput"},
      {top, "PlayMovie:finishedPlayback", "HalcyraFPvUPex86_64__PlayMovie__finishedPlayback#trigger"},
      {top, "MakeToggleButton:turnedOn", "HalcyraFPvUPex86_64__MakeToggleButton__turnedOn#trigger"},
      {top, "PublishedInputsTrigger:spunOff", "HalcyraFPvUPex86_64__PublishedInputsTrigger__spunOff#trigger"},
      {kyr_composition_key_shift_noshift::description, "ReceiveKeyboardButtons15:pressed",
       "key_shift_noshift__ReceiveKeyboardButtons15__pressed#trigger"},
      {kyr_composition_key_shift_noshift::description, "PublishedInputsTrigger:spunOff",
       "key_shift_noshift__PublishedInputsTrigger__spunOff#trigger"},
      {kyr_composition_keyhamdler::description, "PublishedInputsTrigger:spunOff",
       "keyhamdler__PublishedInputsTrigger__spunOff#trigger"},
      {kyr_composition_keyhamdler_1minus1::description, "PublishedInputsTrigger:spunOff",
       "keyhamdler_1minus1__PublishedInputsTrigger__spunOff#trigger"},
  };
  for (const auto &c : cases) {
    const KyrCompositionTrigger *found = nullptr;
    for (uint32_t t = 0; t < c.d.triggerCount; ++t) {
      const KyrCompositionTrigger &trigger = c.d.triggers[t];
      if (std::string(c.d.ports[c.d.nodes[trigger.node].portBegin + trigger.port].identifier) == c.port)
        found = &trigger;
    }
    ASSERT_NE(found, nullptr) << c.d.name << " " << c.port;
    EXPECT_STREQ(found->contextLabel, c.label) << c.d.name << " " << c.port;
  }
}

// What an event-only trigger reports of its transmission: it asks whether the input it reaches
// wants data, then reports its own port, then the input, with the summary of the value that
// input holds when it was wanted (the trigger itself sends no data).
class ReportsInOrder : public KyrTopLevelQuietTelemetry {
 public:
  bool wantsPortData(const char *, const char *port) override {
    add(std::string("ask ") + port);
    return wanted;
  }
  void outputPortUpdated(const char *, const char *port, bool event, bool data, const char *summary) override {
    add(std::string("out ") + port + flags(event, data, summary));
  }
  void inputPortUpdated(const char *, const char *port, bool event, bool data, const char *summary) override {
    add(std::string("in ") + port + flags(event, data, summary));
  }
  void nodeExecutionStarted(const char *, const char *node) override { add(std::string("run ") + node); }

  /// The reports up to the first node run.
  std::vector<std::string> beforeTheFirstRun() {
    std::lock_guard<std::mutex> lock(mutex);
    auto end = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("run ", 0) == 0; });
    return std::vector<std::string>(lines.begin(), end);
  }

  std::atomic<bool> wanted{false};
  std::mutex mutex;
  std::vector<std::string> lines;

 private:
  static std::string flags(bool event, bool data, const char *summary) {
    return std::string(event ? " event" : " -") + (data ? " data" : " -") + " " + (summary ? summary : "(none)");
  }
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
};

// The triggers are started, so that events run (a stop drops the events that come after it).
class KyrTopLevelTelemetry : public KyrTopLevelFixture<ReportsInOrder> {
 protected:
  void SetUp() override {
    KyrTopLevelFixture<ReportsInOrder>::SetUp();
    KyrTestLogCapture quiet;  // the nodes without instance data, named as they are left alone
    kyrInstanceTriggerStart(nullptr);
  }
};

TEST_F(KyrTopLevelTelemetry, AnEventOnlyTriggerSendsTheSummaryOfTheInputItReaches) {
  char *summary = HalcyraFPvUPex86_64__compositionGetPortValue(top_, "ChangeWindowScreen2:windowDescription", 0, 1);
  ASSERT_NE(summary, nullptr);
  const std::string held = summary;
  free(summary);
  for (bool wanted : {true, false}) {
    telemetry_->wanted = wanted;
    {
      std::lock_guard<std::mutex> lock(telemetry_->mutex);
      telemetry_->lines.clear();
    }
    HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, "FireOnStart:started");
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
    EXPECT_EQ(telemetry_->beforeTheFirstRun(),
              (std::vector<std::string>{"ask ChangeWindowScreen2:windowDescription", "out FireOnStart:started event - (none)",
                                        "in ChangeWindowScreen2:windowDescription event - " +
                                            (wanted ? held : std::string("(none)"))}))
        << (wanted ? "wanted" : "not wanted");
  }
}

// An event's composition state is registered on the heap under its trigger function's name
// and "#initial".
std::atomic<const char *> stateLabel{nullptr};
void recordStateLabel(KyrCompositionCall &call) { stateLabel = KyrHeap_getFunctionLabel(call.state); }

TEST_F(KyrTopLevelTelemetry, AnEventsStateCarriesItsTriggerFunctionsName) {
  KyrCompositionAdapter real = KyrCompositionAdapters_replace("kyr_window_fullscreen2__nodeEvent", recordStateLabel);
  HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(top_, "FireOnStart:started");
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  KyrCompositionAdapters_replace("kyr_window_fullscreen2__nodeEvent", real);
  ASSERT_NE(stateLabel.load(), nullptr);
  EXPECT_STREQ(stateLabel.load(), "Top__HalcyraFPvUPex86_64__FireOnStart__started#initial");
}

// A trigger fired before set-up, or a published-input event then, fires nothing; the
// published-input event is dropped with one log line that says why.
TEST(KyrTopLevelBeforeSetup, FiringDoesNothing) {
  KyrTestWatchdog watchdog("firing before set-up");
  KyrTestLogCapture log;
  auto runtime = std::make_unique<KyrRuntimeState>();
  kyrRuntimeState = runtime.get();
  KyrCompositionState *state = kyrCreateCompositionState(runtime.get(), "Top");
  HalcyraFPvUPex86_64__compositionFireTriggerPortEvent(state, "FireOnStart:started");
  const char *names[] = {"Format"};
  firePublishedInputPortEvent(names, 1);
  KyrRuntimeScheduling_waitForWorkers(runtime.get());
  kyrFreeCompositionState(state);
  kyrRuntimeState = nullptr;
  EXPECT_EQ(log.count("An event for the published inputs came before the composition was set up; it is dropped."),
            1u)
      << log.all();
}

}  // namespace
