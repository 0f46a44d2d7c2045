// The audio output on JACK servers of the test's own whose period or rate is not the
// decoders' 512 frames at 48000 Hz: the stream opens at the server's rate and period, and a
// tone sent as a movie sends its sound reaches another JACK client with its pitch and length,
// without a gap, a jump or a drop.

#include "node/kyr.audio/KyrAudio.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "tests/node/kyr.audio/KyrJackListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string script = KYR_AUDIO_SERVICE_SCRIPT;
const std::string stateDir = KYR_SETTINGS_TEST_STATE_DIR;
const std::string serverName = KYR_SETTINGS_TEST_JACK_SERVER;

struct Settings {
  int rate;
  int period;
};

// Starts a JACK server at the settings, which the audio library and the listener then reach,
// and stops it again.
class KyrAudioDeviceSettings : public ::testing::TestWithParam<Settings> {
 protected:
  void SetUp() override {
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ASSERT_TRUE(server("start", "'" + serverName + "' " + std::to_string(GetParam().rate) + " " +
                                    std::to_string(GetParam().period)));
  }
  void TearDown() override { server("stop"); }

  static bool server(const std::string &command, const std::string &arguments = "") {
    std::string line = "bash '" + script + "' " + command + " '" + stateDir + "' " + arguments;
    return system(line.c_str()) == 0;
  }
};

// The tone's sender: hands out its lists from the device's requests, by the stream's clock.
// It also measures the longest wait between two requests: a machine that holds the requests
// up for most of the lead lets the queue run dry whatever the audio module does.
struct Sender {
  std::mutex mutex;
  KyrAudioOut out = nullptr;
  ToneLists tone;
  double firstRequest = -1;  ///< stream time of the first request
  std::atomic<int> requests{0};
  std::chrono::steady_clock::time_point lastRequest;
  double longestWait = 0;  ///< seconds between two requests

  void reset() {
    std::lock_guard lock(mutex);
    tone = ToneLists{};
    firstRequest = -1;
    requests = 0;
    longestWait = 0;
  }
  int sent() {
    std::lock_guard lock(mutex);
    return tone.sent;
  }
  bool wasHeldUp() {
    std::lock_guard lock(mutex);
    return longestWait > 0.8 * ToneLists::lead;
  }
};
Sender sender;

void requested(KyrReal streamTime) {
  ++sender.requests;
  std::lock_guard lock(sender.mutex);
  auto now = std::chrono::steady_clock::now();
  if (sender.firstRequest < 0)
    sender.firstRequest = streamTime;
  else
    sender.longestWait = std::max(
        sender.longestWait, std::chrono::duration<double>(now - sender.lastRequest).count());
  sender.lastRequest = now;
  while (sender.tone.isDue(streamTime - sender.firstRequest)) {
    KyrList_KyrAudioSamples list = sender.tone.next();
    KyrRetain(list);
    KyrAudioOut_sendChannels(sender.out, list, &sender);
    KyrRelease(list);
  }
}

// Plays the tone once through a stream of the audio module and records it on another client.
void playTheTone(const Settings &settings, std::vector<double> &heard,
                 std::vector<std::string> &messages) {
  sender.reset();
  KyrJackListener listener;
  ASSERT_TRUE(listener.ready());
  const double rate = jack_get_sample_rate(listener.client());
  const uint64_t period = listener.periodFrames();
  ASSERT_EQ(rate, settings.rate);
  ASSERT_EQ(period, uint64_t(settings.period));

  KyrTestLogCapture log;
  sender.out = KyrAudioOut_getShared({-1, nullptr, nullptr, 0});
  ASSERT_NE(sender.out, nullptr) << "no stream opened on the server";
  std::vector<std::string> ports = listener.outputPorts("^RtApiJack[^:]*:outport");
  ASSERT_FALSE(ports.empty());
  ASSERT_TRUE(listener.connectFrom(ports[0]));
  // The connection holds from the next period on; record from the one after.
  unsigned int cycles = listener.cycles();
  ASSERT_TRUE(KyrJackListener::waitFor([&] { return listener.cycles() >= cycles + 2; }));
  listener.start();

  sender.tone.total = 200;  // 2.1 s
  KyrAudioOut_addTrigger(sender.out, requested);
  ASSERT_TRUE(KyrJackListener::waitFor([] { return sender.sent() == sender.tone.total; }))
      << "sent " << sender.sent() << " lists in " << sender.requests << " requests";
  // The queued lead, the fade-out, then some silence.
  size_t last = listener.recordedPeriods();
  size_t more = size_t(std::ceil(0.4 * rate / double(period)));
  ASSERT_TRUE(KyrJackListener::waitFor([&] { return listener.recordedPeriods() >= last + more; }))
      << "recorded " << listener.recordedPeriods() << " periods";
  listener.stop();
  KyrAudioOut_removeTrigger(sender.out, requested);
  KyrRelease(sender.out);
  log.stop();

  heard.clear();
  for (size_t p = 0; p < listener.recordedPeriods(); ++p)
    for (float sample : listener.period(p))
      heard.push_back(sample);
  messages = logMessages(log.lines());
}

TEST_P(KyrAudioDeviceSettings, AToneKeepsItsPitchAndLengthWithoutGapsOrDrops) {
  const double rate = GetParam().rate;
  const double period = GetParam().period;
  std::vector<double> heard;
  std::vector<std::string> messages;
  // What a machine too busy to keep the sender in time plays says nothing of the module: the
  // tone is played again then, a few times at most.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    playTheTone(GetParam(), heard, messages);
    if (HasFatalFailure() || !sender.wasHeldUp())
      break;
    std::cout << "attempt " << attempt << ": the machine held the sender up for "
              << sender.longestWait << " s, most of its lead of " << ToneLists::lead
              << " s" << std::endl;
  }
  if (HasFatalFailure())
    return;

  ToneAnalysis tone = analyzeTone(heard, rate, size_t(period));
  ASSERT_LT(tone.begin, tone.end) << "nothing was heard";
  EXPECT_NEAR(double(tone.end - tone.begin), sender.tone.frames(rate), period + 64)
      << "frames heard";
  EXPECT_NEAR(tone.frequency, ToneLists::frequency, 0.5) << "pitch";
  EXPECT_LT(tone.largestStep, 1.05 * ToneLists::largestStep(rate)) << "a jump in the sound";
  EXPECT_LE(tone.longestQuietRun, 1u) << "a gap in the sound";
  for (const std::string &message : messages)
    EXPECT_EQ(message.find("dropping"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(OtherThanTheDecoders, KyrAudioDeviceSettings,
                         ::testing::Values(Settings{48000, 256}, Settings{48000, 1024},
                                           Settings{44100, 512}),
                         [](const ::testing::TestParamInfo<Settings> &info) {
                           return std::to_string(info.param.rate) + "Hz" +
                                  std::to_string(info.param.period) + "Frames";
                         });

}  // namespace
