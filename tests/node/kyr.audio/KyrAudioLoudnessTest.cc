// The loudness node: the fourth-power gain with its fifth-power foot below 0.1, the ramp
// across one buffer whenever the loudness changes, and what it does without a samples event.

#include "node/kyr.audio/kyr.audio.loudness.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Loudness : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = kyr_audio_loudness__nodeInstanceInit();
    KyrRetain(instance);
  }
  void TearDown() override {
    kyr_audio_loudness__nodeInstanceFini(&instance);
    KyrRelease(instance);
    KyrRelease(output);
  }
  // Runs one event with a samples event; the output is kept (retained) until the next.
  KyrList_KyrAudioSamples run(KyrList_KyrAudioSamples samples, double loudness,
                              bool samplesEvent = true) {
    KyrList_KyrAudioSamples result = output;
    KyrRetain(samples);
    kyr_audio_loudness__nodeInstanceEvent(samples, samplesEvent, loudness, true, &result,
                                          &instance);
    KyrRelease(samples);
    if (result != output) {
      KyrRetain(result);
      KyrRelease(output);
      output = result;
    }
    return output;
  }
  void *instance = nullptr;
  KyrList_KyrAudioSamples output = nullptr;
};

const Channel input = {1.0, -0.5, 0.25, 0.125};

TEST_F(Loudness, SteadyGainFollowsTheCurve) {
  struct Case {
    double loudness, gain;
  } cases[] = {
      {1.0, 1.0},          // unchanged
      {0.5, 0.0625},       // 0.5⁴
      {0.05, 0.000003125}, // 0.05⁴ × 10 × 0.05
      {0.1, 0.0001},       // where the two pieces meet
      {-3.0, 0.0},         // below 0 is 0
  };
  for (const Case &c : cases) {
    // The first buffer at a new loudness ramps; the second is steady.
    run(makeChannels({input}), c.loudness);
    KyrList_KyrAudioSamples out = run(makeChannels({input, input}), c.loudness);
    ASSERT_EQ(KyrListGetCount_KyrAudioSamples(out), 2u);
    for (uint64_t channel = 1; channel <= 2; ++channel) {
      Channel values = channelValues(out, channel);
      ASSERT_EQ(values.size(), input.size());
      for (size_t j = 0; j < input.size(); ++j)
        EXPECT_NEAR(values[j], input[j] * c.gain, 1e-15 + 1e-12 * c.gain)
            << "loudness " << c.loudness << ", sample " << j;
    }
  }
}

TEST_F(Loudness, AChangeRampsAcrossOneBufferFromTheLastLoudness) {
  Channel ones(512, 1.0);
  // The first buffer rises from 0 (the loudness at start) toward 0.75.
  Channel first = channelValues(run(makeChannels({ones}), 0.75), 1);
  ASSERT_EQ(first.size(), 512u);
  EXPECT_EQ(first[0], 0.0);
  for (size_t j = 1; j < first.size(); ++j)
    EXPECT_GT(first[j], first[j - 1]) << "sample " << j;
  // Positions j / 512: the last sample is 511/512 of the way, below the curve's foot at j = 1.
  EXPECT_NEAR(first[511], std::pow(0.75 * 511 / 512, 4), 1e-6);
  double v1 = 0.75 / 512;
  EXPECT_NEAR(first[1], 10 * std::pow(v1, 5), 1e-6 * 10 * std::pow(v1, 5));

  Channel second = channelValues(run(makeChannels({ones}), 0.75), 1);
  for (double value : second)
    EXPECT_DOUBLE_EQ(value, 0.31640625);

  // Down to 0.5: from 0.75⁴ at the first sample toward 0.5⁴.
  Channel third = channelValues(run(makeChannels({ones}), 0.5), 1);
  EXPECT_NEAR(third[0], 0.31640625, 1e-7);
  EXPECT_NEAR(third[256], std::pow(0.625, 4), 1e-6);
  EXPECT_NEAR(third[511], std::pow(0.75 / 512 + 0.5 * 511 / 512, 4), 1e-6);
}

TEST_F(Loudness, ALoudnessWithoutSamplesOnlyChangesTheNextRamp) {
  Channel ones(4, 1.0);
  run(makeChannels({ones}), 1.0);
  run(makeChannels({ones}), 1.0);
  KyrList_KyrAudioSamples before = output;
  // A loudness event alone writes nothing.
  EXPECT_EQ(run(makeChannels({ones}), 0.5, false), before);
  // The next buffer ramps from 1 (the loudness last applied), not from 0.5.
  Channel values = channelValues(run(makeChannels({ones}), 0.5), 1);
  EXPECT_DOUBLE_EQ(values[0], 1.0);
  EXPECT_LT(values[3], 1.0);
}

TEST_F(Loudness, KeepsEveryBuffersLengthAndRate) {
  KyrList_KyrAudioSamples samples = KyrListCreate_KyrAudioSamples();
  KyrListAppendValue_KyrAudioSamples(samples, makeSamples({1, 1, 1}, 44100));
  KyrListAppendValue_KyrAudioSamples(samples, makeSamples({1}, 48000));
  KyrListAppendValue_KyrAudioSamples(samples, KyrAudioSamples_alloc(0));
  KyrList_KyrAudioSamples out = run(samples, 1.0);
  ASSERT_EQ(KyrListGetCount_KyrAudioSamples(out), 3u);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(out, 1).sampleCount, 3u);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(out, 1).samplesPerSecond, 44100);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(out, 2).sampleCount, 1u);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(out, 2).samplesPerSecond, 48000);
  EXPECT_EQ(KyrListGetValue_KyrAudioSamples(out, 3).sampleCount, 0u);

  // An empty list gives an empty list; the input is left as it was.
  EXPECT_EQ(KyrListGetCount_KyrAudioSamples(run(KyrListCreate_KyrAudioSamples(), 0.3)), 0u);
  KyrList_KyrAudioSamples kept = makeChannels({{0.5, 0.5}});
  KyrRetain(kept);
  run(kept, 0.2);
  EXPECT_EQ(channelValues(kept, 1), (Channel{0.5, 0.5}));
  KyrRelease(kept);
}

}  // namespace
