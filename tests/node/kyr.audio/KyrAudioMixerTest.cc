// The mixer of a shared output on tables of blocks: the pre-roll, the fades in and out, the
// last channel repeated on a wider device, short and empty buffers, two senders summed
// without clipping, the bound on a sender's queue, and a device without output.

#include "node/kyr.audio/KyrAudioMixer.h"

#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t n = 4;  // frames per block in these tables

// The ramp positions of a 4-frame block: 0, 1/4, 2/4, 3/4.
double t(uint64_t i) {
  return double(float(i) / float(n));
}

// One step of a table: a sender queues a list, or the device asks for a block of
// `channels` channels and must get `expected` (one row per channel).
struct Step {
  enum { Send, Block } kind;
  int sender;                    // Send: which sender (its key)
  std::vector<Channel> list;     // Send: the channel buffers
  uint64_t channels;             // Block: the device's channel count
  std::vector<Channel> expected; // Block: the block, channel by channel
};

Step send(int sender, std::vector<Channel> list) {
  return {Step::Send, sender, std::move(list), 0, {}};
}
Step block(std::vector<Channel> expected) {
  uint64_t channels = expected.size();
  return {Step::Block, 0, {}, channels, std::move(expected)};
}

const Channel silence(n, 0.0);

// Queues `count` lists of one channel holding `value` from the sender.
std::vector<Step> sendMany(int sender, int count, double value) {
  return std::vector<Step>(count, send(sender, {{value, value, value, value}}));
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char *name;
  std::vector<Step> steps;
};

void runCase(const Case &table) {
  KyrAudioMixer mixer;
  mixer.deviceName = "test device";
  int blockNumber = 0;
  for (const Step &step : table.steps) {
    if (step.kind == Step::Send) {
      KyrList_KyrAudioSamples list = makeChannels(step.list);
      KyrRetain(list);  // the mixer takes this reference over
      KyrAudioMixer_enqueue(mixer, reinterpret_cast<const void *>(uintptr_t(step.sender)), list);
      continue;
    }
    ++blockNumber;
    std::vector<double> out(step.channels * n, 0.0);
    EXPECT_EQ(KyrAudioMixer_mix(mixer, out.data(), step.channels, n), 0u);
    for (uint64_t c = 0; c < step.channels; ++c)
      for (uint64_t i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(out[c * n + i], step.expected[c][i])
            << table.name << ": block " << blockNumber << ", channel " << c << ", frame " << i;
  }
  KyrAudioMixer_clear(mixer);
}

TEST(KyrAudioMixer, PlaysTables) {
  const double a = 0.5, b = -0.25;
  const Channel fadeInA = {t(0) * a, t(1) * a, t(2) * a, t(3) * a};
  const Channel steadyA = {a, a, a, a};
  const Channel fadeOutA = {a * double(1.0f - float(t(0))), a * double(1.0f - float(t(1))),
                            a * double(1.0f - float(t(2))), a * double(1.0f - float(t(3)))};
  const Case cases[] = {
      {"seven lists are not enough to sound", concat({sendMany(1, 7, a), {block({silence})},
                                                      {block({silence})}})},
      {"the eighth list starts it with a fade-in, then lists play in order",
       concat({sendMany(1, 7, a),
               {send(1, {{1, 2, 3, 4}}), block({fadeInA})},
               sendMany(1, 6, a),  // lists 2 to 7 play as they are
               {block({steadyA}), block({steadyA}), block({steadyA}), block({steadyA}),
                block({steadyA}), block({steadyA}), block({{1, 2, 3, 4}})}})},
      {"a sender that runs dry fades from its last sample, then is silent and must pre-roll",
       concat({sendMany(1, 8, a),
               {block({fadeInA})},
               std::vector<Step>(7, block({steadyA})),
               {block({fadeOutA}), block({silence})},
               sendMany(1, 7, a),
               {block({silence})},
               {send(1, {{a, a, a, a}}), block({fadeInA})}})},
      {"the fade-out starts at the last sample mixed",
       concat({sendMany(1, 7, a),
               {send(1, {{a, a, a, b}}), block({fadeInA})},
               std::vector<Step>(6, block({steadyA})),
               {block({{a, a, a, b}}),
                block({{b * double(1.0f - float(t(0))), b * double(1.0f - float(t(1))),
                        b * double(1.0f - float(t(2))), b * double(1.0f - float(t(3)))}})}})},
      {"a mono list plays on every channel of a stereo device",
       concat({sendMany(1, 8, a), {block({fadeInA, fadeInA}), block({steadyA, steadyA})}})},
      {"a list with fewer channels repeats its last one",
       concat({std::vector<Step>(8, send(1, {{a, a, a, a}, {b, b, b, b}})),
               {block({fadeInA, {t(0) * b, t(1) * b, t(2) * b, t(3) * b},
                       {t(0) * b, t(1) * b, t(2) * b, t(3) * b}})}})},
      {"a short buffer contributes what it holds",
       concat({std::vector<Step>(8, send(1, {{a, a}})),
               {block({{t(0) * a, t(1) * a, 0, 0}}), block({{a, a, 0, 0}})},
               std::vector<Step>(6, block({{a, a, 0, 0}})),
               // The fade-out starts at the last sample that was played.
               {block({fadeOutA})}})},
      {"a buffer longer than the block contributes its first frames",
       concat({std::vector<Step>(8, send(1, {{a, a, a, a, 9, 9}})),
               {block({fadeInA})}, std::vector<Step>(7, block({steadyA})),
               {block({fadeOutA})}})},
      {"an empty channel buffer leaves its channel silent and its state as it was",
       concat({std::vector<Step>(8, send(1, {{a, a, a, a}, {b, b, b, b}})),
               {block({fadeInA, {t(0) * b, t(1) * b, t(2) * b, t(3) * b}})},
               {send(1, {{a, a, a, a}, {}})},
               {send(1, {{a, a, a, a}, {b, b, b, b}})},
               std::vector<Step>(7, block({steadyA, {b, b, b, b}})),
               // the empty buffer: channel 2 silent; the next list goes on without a fade-in
               {block({steadyA, silence}), block({steadyA, {b, b, b, b}})}})},
      {"two senders are summed, also while one fades in and the other out, without clipping",
       concat({sendMany(1, 8, 0.8),
               {block({{t(0) * 0.8, t(1) * 0.8, t(2) * 0.8, t(3) * 0.8}})},
               sendMany(2, 7, 0.8),
               {block({{0.8, 0.8, 0.8, 0.8}})},
               {send(2, {{0.8, 0.8, 0.8, 0.8}})},
               {block({{0.8 + t(0) * 0.8, 0.8 + t(1) * 0.8, 0.8 + t(2) * 0.8,
                        0.8 + t(3) * 0.8}})},
               std::vector<Step>(5, block({{1.6, 1.6, 1.6, 1.6}})),
               // sender 1 ran dry: it fades out under sender 2
               {block({{0.8 + 0.8 * double(1.0f - float(t(0))), 0.8 + 0.8 * double(1.0f - float(t(1))),
                        0.8 + 0.8 * double(1.0f - float(t(2))), 0.8 + 0.8 * double(1.0f - float(t(3)))}})}})},
  };
  for (const Case &table : cases)
    runCase(table);
}

TEST(KyrAudioMixer, BoundsASendersQueueReportsItOnceAndCountsIt) {
  KyrTestLogCapture log;
  KyrAudioMixer mixer;
  mixer.deviceName = "test device";
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  // Lists numbered 1 to 40; only the newest ones are kept.
  for (int list = 1; list <= 40; ++list) {
    KyrList_KyrAudioSamples channels = makeChannels({{double(list), 0, 0, 0}});
    KyrRetain(channels);
    KyrAudioMixer_enqueue(mixer, sender, channels);
  }
  log.stop();
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(mixer.senders[1].pending.size(), KyrAudioMixer_maximumQueuedCount);
  EXPECT_EQ(mixer.droppedCount, 40 - KyrAudioMixer_maximumQueuedCount) << "every drop is counted";
  ASSERT_EQ(lines.size(), 1u) << "the drop is reported once";
  EXPECT_NE(lines[0].find("test device"), std::string::npos) << lines[0];

  // The oldest kept list plays first: 40 − 16 + 1 = 25.
  std::vector<double> out(n, 0.0);
  KyrAudioMixer_mix(mixer, out.data(), 1, n);
  out.assign(n, 0.0);
  KyrAudioMixer_mix(mixer, out.data(), 1, n);
  EXPECT_DOUBLE_EQ(out[0], 26.0);
  KyrAudioMixer_clear(mixer);
}

TEST(KyrAudioMixer, ReleasesEveryListItPlaysOrDrops) {
  KyrAudioMixer mixer;
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  std::vector<KyrList_KyrAudioSamples> lists;
  for (int i = 0; i < 20; ++i) {
    lists.push_back(makeChannels({{0.1, 0.1, 0.1, 0.1}}));
    KyrRetain(lists.back());  // the mixer's reference
    KyrRetain(lists.back());  // the test's, to watch the count
    KyrAudioMixer_enqueue(mixer, sender, lists.back());
  }
  // 4 dropped by the bound, 8 played.
  std::vector<double> out(n);
  for (int i = 0; i < 8; ++i)
    KyrAudioMixer_mix(mixer, out.data(), 1, n);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(KyrHeap_getReferenceCount(lists[i]), 1) << "list " << i;
  for (int i = 12; i < 20; ++i)
    EXPECT_EQ(KyrHeap_getReferenceCount(lists[i]), 2) << "list " << i;
  KyrAudioMixer_clear(mixer);
  for (KyrList_KyrAudioSamples list : lists) {
    EXPECT_EQ(KyrHeap_getReferenceCount(list), 1);
    KyrRelease(list);
  }
}

TEST(KyrAudioMixer, ADeviceWithoutOutputDropsEverything) {
  KyrAudioMixer mixer;
  for (int sender = 1; sender <= 2; ++sender)
    for (int i = 0; i < 3; ++i) {
      KyrList_KyrAudioSamples list = makeChannels({{0.1}});
      KyrRetain(list);
      KyrAudioMixer_enqueue(mixer, reinterpret_cast<const void *>(uintptr_t(sender)), list);
    }
  EXPECT_EQ(KyrAudioMixer_mix(mixer, nullptr, 0, 512), 6u);
  EXPECT_EQ(KyrAudioMixer_mix(mixer, nullptr, 0, 512), 0u) << "nothing left to drop";
  KyrAudioMixer_clear(mixer);
}

}  // namespace
