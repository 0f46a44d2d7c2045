// The player's media events in the top level: decoded audio that waits behind a busy movie
// node keeps only its newest buffers, the older ones are dropped with a report each, and the
// newest buffer is the one the volume node is left with; audio does not wait behind a frame
// at the door. (The nodes are not initialised: what the movie node's trigger hands to the
// volume node is what is counted.)

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositions.h"
#include "composition/KyrTopLevel.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrRuntimeDataflow.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeState.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
#include "tests/composition/KyrTopLevelFixture.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const KyrCompositionDescription &top = kyr_composition_HalcyraFPvUPex86_64::description;

int nodeIndex(const char *identifier) {
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    if (std::string(identifier) == top.nodes[n].identifier)
      return int(n);
  return -1;
}

class Telemetry : public KyrRuntimeTelemetrySubscriber {
 public:
  bool wantsPortData(const char *, const char *) override { return false; }
  void outputPortUpdated(const char *, const char *, bool, bool, const char *) override {}
  void inputPortUpdated(const char *, const char *port, bool, bool, const char *) override {
    if (std::string(port) == "AdjustLoudness:samples")
      ++reached;
  }
  void nodeExecutionStarted(const char *, const char *) override {}
  void nodeExecutionFinished(const char *, const char *) override {}
  void eventFinished(const char *, uint64_t) override {}
  void eventDropped(const char *composition, const char *port) override {
    std::lock_guard<std::mutex> lock(mutex);
    dropped.push_back(std::string(composition) + " " + port);
  }
  void publishedOutputPortUpdated(const char *, const char *, bool, const char *) override {}

  std::mutex mutex;
  std::vector<std::string> dropped;
  std::atomic<int> reached{0};
};

void nothing(KyrCompositionCall &) {}

// A buffer list of one channel whose first sample is `mark`.
KyrList_KyrAudioSamples makeBuffer(double mark) {
  KyrAudioSamples samples = KyrAudioSamples_alloc(4);
  for (int i = 0; i < 4; ++i)
    samples.samples[i] = mark;
  KyrList_KyrAudioSamples list = KyrListCreate_KyrAudioSamples();
  KyrListAppendValue_KyrAudioSamples(list, samples);
  return list;
}

// The volume node and the audio output are left out: what reaches them is what is counted.
class KyrTopLevelMedia : public KyrTopLevelFixture<Telemetry> {
 protected:
  void SetUp() override {
    replaced_ = {{"kyr_audio_loudness__nodeInstanceEvent", nothing}, {"kyr_audio_send__nodeInstanceEvent", nothing}};
    for (auto &[name, adapter] : replaced_)
      adapter = KyrCompositionAdapters_replace(name.c_str(), adapter);
    KyrTopLevelFixture::SetUp();
  }
  void TearDown() override {
    KyrTopLevelFixture::TearDown();
    for (auto &[name, adapter] : replaced_)
      KyrCompositionAdapters_replace(name.c_str(), adapter);
  }

  std::vector<std::pair<std::string, KyrCompositionAdapter>> replaced_;
};

// Twenty buffers come while a long event holds the movie node: the newest eight wait (and
// the first, when its worker was already on its way in before the others came); the ones
// between are dropped, each with one report; the newest is the last that goes on.
TEST_F(KyrTopLevelMedia, AudioWaitingBehindTheMovieKeepsOnlyTheNewest) {
  int playMovie = nodeIndex("PlayMovie");
  ASSERT_GE(playMovie, 0);
  const KyrCompositionPort &decodedAudio = top.ports[top.nodes[playMovie].portBegin + 9];
  ASSERT_STREQ(decodedAudio.identifier, "PlayMovie:decodedAudio");
  auto fire = reinterpret_cast<void (*)(KyrList_KyrAudioSamples)>(
      kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, playMovie), 9)));
  ASSERT_NE(fire, nullptr);

  uint64_t holder = kyrGetNextEventId(top_);
  kyrLockNode(top_, playMovie, holder);
  for (int i = 1; i <= 20; ++i)
    fire(makeBuffer(i));
  kyrUnlockNode(top_, playMovie);
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());

  int reached = telemetry_->reached;
  EXPECT_TRUE(reached == 8 || reached == 9) << reached << " buffers went on";
  KyrList_KyrAudioSamples last = *static_cast<KyrList_KyrAudioSamples *>(
      kyrGetPortContextData(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, nodeIndex("AdjustLoudness")), 1)));
  ASSERT_EQ(KyrListGetCount_KyrAudioSamples(last), 1u);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(last, 1).samples[0], 20) << "the newest buffer came last";
  std::lock_guard<std::mutex> lock(telemetry_->mutex);
  EXPECT_EQ(telemetry_->dropped, std::vector<std::string>(size_t(20 - reached), "Top PlayMovie:decodedAudio"));
}

// A frame at the door waits for the movie node and everything it reaches, while the frame
// before it draws the windows (holding PublishedOutputs): the buffers that come meanwhile go
// on at once, instead of piling up behind it past the backlog.
TEST_F(KyrTopLevelMedia, AudioPassesAFrameAtTheDoor) {
  int playMovie = nodeIndex("PlayMovie");
  auto fire = reinterpret_cast<void (*)(KyrList_KyrAudioSamples)>(
      kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, playMovie), 9)));
  ASSERT_NE(fire, nullptr);
  uint64_t drawing = kyrGetNextEventId(top_);
  uint64_t publishedOutputs = uint64_t(nodeIndex("PublishedOutputs"));
  kyrLockNode(top_, publishedOutputs, drawing);
  const uint64_t door[] = {uint64_t(playMovie), uint64_t(nodeIndex("GetFrameValues")), publishedOutputs};
  std::thread frame([&] {
    kyrLockNodes(top_, door, 3, kyrGetNextEventId(top_));
    kyrUnlockNodes(top_, door, 3);
  });
  KyrRuntimeNodeLockTable &locks = KyrRuntimeDataflow_findComposition(top_)->locks();
  while (locks.waiterCount() == 0)
    std::this_thread::yield();
  for (int i = 1; i <= 8; ++i)
    fire(makeBuffer(i));
  // A generous limit, within the fixture's watchdog: the buffers need only scheduling.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (telemetry_->reached < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(telemetry_->reached, 8) << "buffers that went on while the frame waited";
  kyrUnlockNode(top_, publishedOutputs);
  frame.join();
  KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  std::lock_guard<std::mutex> lock(telemetry_->mutex);
  EXPECT_TRUE(telemetry_->dropped.empty());
}

// Buffers that come one at a time, each taken before the next, are all played.
TEST_F(KyrTopLevelMedia, AudioThatKeepsUpLosesNothing) {
  int playMovie = nodeIndex("PlayMovie");
  auto fire = reinterpret_cast<void (*)(KyrList_KyrAudioSamples)>(
      kyrGetPortContextTriggerFunction(kyrGetNodeContextPortContext(kyrGetNodeContext(top_, playMovie), 9)));
  ASSERT_NE(fire, nullptr);
  for (int i = 1; i <= 30; ++i) {
    fire(makeBuffer(i));
    KyrRuntimeScheduling_waitForWorkers(runtime_.get());
  }
  EXPECT_EQ(telemetry_->reached, 30);
  std::lock_guard<std::mutex> telemetryLock(telemetry_->mutex);
  EXPECT_TRUE(telemetry_->dropped.empty());
}

}  // namespace
