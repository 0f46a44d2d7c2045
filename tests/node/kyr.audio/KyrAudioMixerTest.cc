// The mixer of a shared output on tables of blocks: the pre-roll, the fades in and out, the
// last channel repeated on a wider device, lists shorter and longer than a block, empty
// buffers, two senders summed without clipping, the bounds on a sender's queue, a device
// without output, its sizing by the device's rate and period, sound resampled to the
// device's rate, and a mix that neither allocates nor frees (it runs on the audio server's
// thread).

#include "node/kyr.audio/KyrAudioMixer.h"

#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

// Every allocation and release of this program goes through these; the calls a thread makes
// while it watches are counted.
namespace {
thread_local bool watchesHeap = false;
thread_local int heapCalls = 0;

void *allocate(std::size_t size) {
  if (watchesHeap)
    ++heapCalls;
  if (void *memory = std::malloc(size ? size : 1))
    return memory;
  throw std::bad_alloc();
}

void release(void *memory) noexcept {
  if (watchesHeap && memory)
    ++heapCalls;
  std::free(memory);
}
}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *memory) noexcept { release(memory); }
void operator delete[](void *memory) noexcept { release(memory); }
void operator delete(void *memory, std::size_t) noexcept { release(memory); }
void operator delete[](void *memory, std::size_t) noexcept { release(memory); }

namespace {

constexpr uint64_t n = 4;  // frames per block in these tables

// A mixer whose pre-roll is 8 of the tables' 4-frame lists, and its bound 16; its checks of
// a queue held long are out of the tables' reach.
void sizeForTables(KyrAudioMixer &mixer) {
  mixer.deviceName = "test device";
  mixer.channelCount = 3;  // the widest table's
  mixer.preRollFrames = 8 * n;
  mixer.steadyQueuedFrames = 16 * n;
  mixer.checkFrames = 1000 * n;
  mixer.maximumQueuedFrames = 16 * n;
}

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
  sizeForTables(mixer);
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
      {"lists shorter than the block play one after the other in it",
       concat({std::vector<Step>(16, send(1, {{a, b}})),
               {block({{t(0) * a, t(1) * b, t(2) * a, t(3) * b}}), block({{a, b, a, b}})},
               std::vector<Step>(6, block({{a, b, a, b}})),
               // The fade-out starts at the last sample that was played.
               {block({{b * double(1.0f - float(t(0))), b * double(1.0f - float(t(1))),
                        b * double(1.0f - float(t(2))), b * double(1.0f - float(t(3)))}})}})},
      {"a list longer than the block plays on in the next one",
       concat({std::vector<Step>(5, send(1, {{a, a, a, a, a, a, 1, 2}})),
               {block({fadeInA}), block({{a, a, 1, 2}}), block({steadyA}),
                block({{a, a, 1, 2}}), block({steadyA}), block({{a, a, 1, 2}})}})},
      {"a queue that runs dry within a block fades out over the rest of it",
       concat({sendMany(1, 8, a), {send(1, {{1, 2}})},
               {block({fadeInA})}, std::vector<Step>(7, block({steadyA})),
               {block({{1, 2, 2 * double(1.0f - 0.0f), 2 * double(1.0f - 0.5f)}}),
                block({silence})}})},
      {"a short buffer beside a longer one is silent past its end",
       concat({std::vector<Step>(8, send(1, {{a, a, a, a}, {b, b}})),
               {block({fadeInA, {t(0) * b, t(1) * b, 0, 0}}), block({steadyA, {b, b, 0, 0}})}})},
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

// The pre-roll is 85 ms of sound, or two periods when those are longer; a sender may keep
// that and 85 ms more queued through the checks, a second apart, and a second more at most.
TEST(KyrAudioMixer, IsSizedByTheDevicesRateAndPeriod) {
  struct {
    double rate;
    uint64_t period, preRoll, steady, maximum;
  } const cases[] = {
      {48000, 512, 4096, 8192, 56192},    // eight and sixteen of the decoders' lists
      {48000, 256, 4096, 8192, 56192},
      {48000, 1024, 4096, 8192, 56192},
      {44100, 512, 3763, 7526, 51626},    // the same time at another rate
      {48000, 4096, 8192, 12288, 60288},  // a period longer than half the pre-roll
  };
  for (const auto &c : cases) {
    KyrAudioMixer mixer;
    KyrAudioMixer_setDevice(mixer, c.rate, c.period, 2);
    EXPECT_EQ(mixer.sampleRate, c.rate);
    SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz, " + std::to_string(c.period) + " frames");
    EXPECT_EQ(mixer.preRollFrames, c.preRoll);
    EXPECT_EQ(mixer.steadyQueuedFrames, c.steady);
    EXPECT_EQ(mixer.checkFrames, uint64_t(c.rate));
    EXPECT_EQ(mixer.maximumQueuedFrames, c.maximum);
  }
}

// The decoders' lists (512 frames at 48000 Hz) on devices of other rates and periods: the
// sound keeps its pitch and length, and plays without a gap or a jump.
TEST(KyrAudioMixer, PullsListsAtTheDevicesRateAndPeriod) {
  struct {
    double rate;
    uint64_t period;
  } const devices[] = {{48000, 256}, {48000, 1024}, {44100, 256}, {44100, 1024}, {96000, 512}};
  for (const auto &device : devices) {
    SCOPED_TRACE(std::to_string(int(device.rate)) + " Hz, " + std::to_string(device.period) +
                 " frames");
    KyrAudioMixer mixer;
    KyrAudioMixer_setDevice(mixer, device.rate, device.period, 1);
    const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
    ToneLists tone{.total = 100};
    std::vector<double> played;
    while (played.size() < 2 * uint64_t(tone.frames(device.rate))) {
      while (tone.isDue(double(played.size()) / device.rate)) {
        KyrList_KyrAudioSamples channels = tone.next();
        KyrRetain(channels);  // the mixer's
        KyrAudioMixer_enqueue(mixer, sender, channels);
      }
      std::vector<double> out(device.period, 0.0);
      KyrAudioMixer_mix(mixer, out.data(), 1, device.period);
      played.insert(played.end(), out.begin(), out.end());
    }
    KyrAudioMixer_clear(mixer);

    EXPECT_EQ(mixer.droppedCount, 0u);
    ToneAnalysis heard = analyzeTone(played, device.rate, device.period);
    EXPECT_NEAR(double(heard.end - heard.begin), tone.frames(device.rate),
                double(device.period) + 64);
    EXPECT_NEAR(heard.frequency, ToneLists::frequency, 0.5);
    EXPECT_LT(heard.largestStep, 1.05 * ToneLists::largestStep(device.rate));
    EXPECT_LE(heard.longestQuietRun, 1u);
  }
}

TEST(KyrAudioMixer, BoundsASendersQueueReportsItOnceAndCountsIt) {
  KyrTestLogCapture log;
  KyrAudioMixer mixer;
  sizeForTables(mixer);
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  // Lists numbered 1 to 40; only the newest ones are kept.
  for (int list = 1; list <= 40; ++list) {
    KyrList_KyrAudioSamples channels = makeChannels({{double(list), 0, 0, 0}});
    KyrRetain(channels);
    KyrAudioMixer_enqueue(mixer, sender, channels);
  }
  log.stop();
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(mixer.senders[1].pending.size(), 16u);
  EXPECT_EQ(mixer.droppedCount, 40u - 16) << "every drop is counted";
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

// A device that stalls and then catches up (a late audio server) loses nothing of a queue
// that grew meanwhile; one that lost the time (the server skipped it) has the queue that
// stays long through a whole check cut back to the pre-roll, oldest lists first.
TEST(KyrAudioMixer, SkipsWhatTheDeviceLostButNotWhatItCatchesUp) {
  KyrTestLogCapture log;
  KyrAudioMixer mixer;
  mixer.deviceName = "test device";
  mixer.channelCount = 1;
  mixer.preRollFrames = 8 * n;
  mixer.steadyQueuedFrames = 16 * n;
  mixer.checkFrames = 4 * n;  // a check every fourth block
  mixer.maximumQueuedFrames = 64 * n;
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  double sent = 0;  // lists are numbered by their samples
  auto send = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ++sent;
      KyrList_KyrAudioSamples list = makeChannels({{sent, sent, sent, sent}});
      KyrRetain(list);  // the mixer's
      KyrAudioMixer_enqueue(mixer, sender, list);
    }
  };
  std::vector<double> played;  // the list each block played
  auto play = [&](int count) {
    for (int i = 0; i < count; ++i) {
      std::vector<double> out(n, 0.0);
      KyrAudioMixer_mix(mixer, out.data(), 1, n);
      played.push_back(out[n - 1]);
    }
  };

  send(8);
  play(1);   // list 1 fades in; 7 left
  send(12);  // the device stalls: 19 queued, more than the steady bound
  play(8);   // and catches up: lists 2 to 9, down to 11 queued
  EXPECT_EQ(mixer.skippedCount, 0u);
  send(10);  // the device lost 10 blocks: 21 queued after every block from now on
  for (int block = 0; block < 8; ++block) {
    send(1);
    play(1);  // the check after block 16 finds 21 left at its fewest, 13 past the pre-roll
  }
  log.stop();

  std::vector<double> expected = {0.75 * 1};  // the fade-in's last frame
  for (double list = 2; list <= 16; ++list)
    expected.push_back(list);
  expected.push_back(30);  // lists 17 to 29 skipped
  EXPECT_EQ(played, expected);
  EXPECT_EQ(mixer.skippedCount, 13u);
  EXPECT_EQ(mixer.droppedCount, 0u);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << "the skip is reported once";
  EXPECT_NE(lines[0].find("test device"), std::string::npos) << lines[0];
  KyrAudioMixer_clear(mixer);
}

// The mixer keeps the samples, not the lists: each list is released as it is queued, and
// what it held still plays after its last holder let it go.
TEST(KyrAudioMixer, ReleasesEveryListAsItQueuesIt) {
  KyrAudioMixer mixer;
  sizeForTables(mixer);
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  for (int i = 0; i < 8; ++i) {
    KyrList_KyrAudioSamples list = makeChannels({{0.1, 0.2, 0.3, 0.4}});
    KyrRetain(list);  // the mixer's reference
    KyrRetain(list);  // the test's, to watch the count
    KyrAudioMixer_enqueue(mixer, sender, list);
    EXPECT_EQ(KyrHeap_getReferenceCount(list), 1) << "list " << i;
    KyrRelease(list);
  }
  std::vector<double> out(n, 0.0);
  KyrAudioMixer_mix(mixer, out.data(), 1, n);
  out.assign(n, 0.0);
  KyrAudioMixer_mix(mixer, out.data(), 1, n);
  EXPECT_EQ(out, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  KyrAudioMixer_clear(mixer);
}

// The mix runs on the audio server's thread, where an allocation or a release can wait for
// another thread's heap lock past the device's deadline: it does neither, through the
// pre-roll, fades, lists used up, a queue run dry and a device without output. What it played
// is freed by the next list queued.
TEST(KyrAudioMixer, MixesWithoutAllocatingOrFreeing) {
  KyrAudioMixer mixer;
  sizeForTables(mixer);
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  auto queue = [&](int count, Channel values) {
    for (int i = 0; i < count; ++i) {
      KyrList_KyrAudioSamples list = makeChannels({values, values});
      KyrRetain(list);  // the mixer's
      KyrAudioMixer_enqueue(mixer, sender, list);
    }
  };
  auto mix = [&](double *out, const char *when) {
    std::vector<double> block(2 * n, 0.0);
    watchesHeap = true;
    heapCalls = 0;
    KyrAudioMixer_mix(mixer, out ? block.data() : nullptr, 2, n);
    watchesHeap = false;
    EXPECT_EQ(heapCalls, 0) << when;
  };
  std::vector<double> out(2 * n);

  queue(8, {0.5, 0.5, 0.5, 0.5});
  mix(out.data(), "fading in");
  mix(out.data(), "playing on");
  queue(1, {0.5, 0.5});
  EXPECT_TRUE(mixer.played.empty()) << "the next list queued frees what was played";
  for (int block = 0; block < 7; ++block)
    mix(out.data(), "playing lists that end within the block");
  mix(out.data(), "fading out a queue that ran dry");
  mix(out.data(), "silent");
  queue(3, {0.5, 0.5, 0.5, 0.5});
  mix(nullptr, "dropping for a device without output");
  KyrAudioMixer_clear(mixer);
  EXPECT_TRUE(mixer.played.empty());
}

// The two sides at once, as the device's thread and the sending queue use it (for
// ThreadSanitizer): every list of ones is played whole or faded, never twice over.
TEST(KyrAudioMixer, QueuesAndMixesFromTwoThreads) {
  KyrAudioMixer mixer;
  sizeForTables(mixer);
  mixer.maximumQueuedFrames = 2000 * n;  // room for every list
  const void *sender = reinterpret_cast<const void *>(uintptr_t(1));
  std::thread sending([&] {
    for (int i = 0; i < 2000; ++i) {
      KyrList_KyrAudioSamples list = makeChannels({{1, 1, 1, 1}});
      KyrRetain(list);  // the mixer's
      KyrAudioMixer_enqueue(mixer, sender, list);
    }
  });
  double loudest = 0;
  for (int block = 0; block < 2000; ++block) {
    std::vector<double> out(2 * n, 0.0);
    KyrAudioMixer_mix(mixer, out.data(), 2, n);
    for (double sample : out)
      loudest = std::max(loudest, sample);
  }
  sending.join();
  EXPECT_LE(loudest, 1.0);
  EXPECT_EQ(mixer.droppedCount, 0u);
  KyrAudioMixer_clear(mixer);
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
