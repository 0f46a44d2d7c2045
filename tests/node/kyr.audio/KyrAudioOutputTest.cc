// The audio module on the private JACK server: its device lists, one shared stream per
// device, input capture, and the player's road for sound (a movie's buffers through the
// loudness node and the send node to the default device) heard by another JACK client.

#include "node/kyr.audio/KyrAudio.h"
#include "node/kyr.audio/kyr.audio.loudness.h"
#include "node/kyr.audio/kyr.audio.send.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "tests/node/kyr.audio/KyrJackListener.h"
#include "type/list/KyrList_KyrAudioInputDevice.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The check runs before every test of the fixture, and a failed ASSERT in SetUp keeps the test's
// body from running. Without the variable the tests would turn to whatever JACK server is the
// default one on the machine.
class KyrAudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("JACK_DEFAULT_SERVER"), nullptr)
        << "run this test through ctest, which starts the private JACK server (fixture \"audio\")";
  }
};

TEST_F(KyrAudioOutputTest, ListsTheServersDevicesBothWays) {
  KyrList_KyrAudioOutputDevice outputs = KyrAudio_getOutputDevices();
  KyrList_KyrAudioInputDevice inputs = KyrAudio_getInputDevices();
  KyrRetain(outputs);
  KyrRetain(inputs);
  ASSERT_GE(KyrListGetCount_KyrAudioOutputDevice(outputs), 1u);
  // Lists count from 1, so this reads the first entry, which the ASSERT above has shown to exist.
  KyrAudioOutputDevice output = KyrListGetValue_KyrAudioOutputDevice(outputs, 1);
  EXPECT_EQ(output.id, 0);
  EXPECT_STREQ(output.name, "system");
  EXPECT_STREQ(output.modelUid, "jack:system");
  EXPECT_EQ(output.channelCount, 2);
  ASSERT_GE(KyrListGetCount_KyrAudioInputDevice(inputs), 1u);
  KyrAudioInputDevice input = KyrListGetValue_KyrAudioInputDevice(inputs, 1);
  EXPECT_EQ(input.id, 0) << "a device with inputs and outputs has one id in both lists";
  EXPECT_STREQ(input.name, "system");
  EXPECT_EQ(input.channelCount, 2);
  KyrRelease(outputs);
  KyrRelease(inputs);
}

// The JACK ports of this process's streams.
std::vector<std::string> streamPorts(KyrJackListener &listener) {
  // JACK names a port client:port. The [^:]* admits a suffix that JACK adds when a client name is
  // already taken, but stops at the colon.
  return listener.outputPorts("^RtApiJack[^:]*:outport");
}

TEST_F(KyrAudioOutputTest, InputAndOutputUsersShareOneStreamThatTheLastReleaseCloses) {
  KyrJackListener listener;
  ASSERT_TRUE(listener.ready());
  ASSERT_TRUE(streamPorts(listener).empty()) << "a stream of another test is still open";

  KyrAudioOut out = KyrAudioOut_getShared({-1, nullptr, nullptr, 0});
  ASSERT_NE(out, nullptr);
  KyrAudioIn in = KyrAudioIn_getShared({-1, nullptr, nullptr, 0});
  EXPECT_EQ(in, out);
  EXPECT_EQ(streamPorts(listener).size(), 2u) << "one stream with the device's two outputs";
  // Nothing was retained here, so the count of two is one reference from each getShared call; each
  // needs its own KyrRelease below.
  EXPECT_EQ(KyrHeap_getReferenceCount(out), 2);

  // Input: every block brings one buffer per input channel.
  static std::atomic<int> inputCalls{0};
  static std::atomic<uint64_t> inputChannels{0}, inputFrames{0};
  static std::atomic<double> inputRate{0};
  // A trigger is a plain function pointer, so the lambda can't capture and writes to static
  // atomics instead. The call counter goes up last: whoever sees it at 3 also sees channels,
  // frames and rate from a complete block.
  KyrAudioIn_Trigger onInput = [](KyrList_KyrAudioSamples channels) {
    inputChannels = KyrListGetCount_KyrAudioSamples(channels);
    inputFrames = KyrListGetValue_KyrAudioSamples(channels, 1).sampleCount;
    inputRate = KyrListGetValue_KyrAudioSamples(channels, 1).samplesPerSecond;
    ++inputCalls;
  };
  KyrAudioIn_addTrigger(in, onInput);
  EXPECT_TRUE(KyrJackListener::waitFor([] { return inputCalls >= 3; }));
  KyrAudioIn_removeTrigger(in, onInput);
  EXPECT_EQ(inputChannels, 2u);
  EXPECT_EQ(inputFrames, 512u);
  EXPECT_EQ(inputRate, 48000.0);

  KyrRelease(in);
  EXPECT_EQ(streamPorts(listener).size(), 2u) << "the output user still holds it";
  KyrRelease(out);
  EXPECT_TRUE(KyrJackListener::waitFor([&] { return streamPorts(listener).empty(); }))
      << "the last release closes the stream";
}

// A JACK client with one output port that plays a constant: to the audio library, a device
// with one input channel and no output.
class Microphone {
 public:
  explicit Microphone(float level) : level_(level) {
    jack_status_t status;
    // When no server answers, client_ stays null, ready() stays false and the destructor has
    // nothing to undo. JackNoStartServer keeps the call from launching a server of its own.
    client_ = jack_client_open("halcyra-mic", JackNoStartServer, &status);
    if (!client_)
      return;
    port_ = jack_port_register(client_, "capture", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The callback and its port must be in place before activation, because JACK may call process
    // as soon as the client is active.
    jack_set_process_callback(client_, &Microphone::process, this);
    active_ = port_ && jack_activate(client_) == 0;
  }
  // Deactivating first ends the calls to process, which use this object, before the client is
  // closed.
  ~Microphone() {
    if (client_) {
      if (active_)
        jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  // The callback was given this object's address, and the destructor closes the client, so a copy
  // would close it twice.
  Microphone(const Microphone &) = delete;
  Microphone &operator=(const Microphone &) = delete;
  bool ready() const { return active_; }

 private:
  // Runs on JACK's thread. It reads the level and the port without a lock because neither changes
  // after activation; a nonzero return would make JACK drop the client.
  static int process(jack_nframes_t count, void *self) {
    auto *microphone = static_cast<Microphone *>(self);
    auto *out = static_cast<float *>(jack_port_get_buffer(microphone->port_, count));
    for (jack_nframes_t i = 0; i < count; ++i)
      out[i] = microphone->level_;
    return 0;
  }
  float level_;
  jack_client_t *client_ = nullptr;
  jack_port_t *port_ = nullptr;
  bool active_ = false;
};

TEST_F(KyrAudioOutputTest, AnInputOnlyDeviceCapturesAndDropsWhatIsSentToIt) {
  Microphone microphone(0.25f);
  ASSERT_TRUE(microphone.ready());
  KyrText name = KyrText_make("halcyra-mic");
  KyrRetain(name);
  EXPECT_EQ(KyrAudioOut_getShared({-1, nullptr, name, 0}), nullptr)
      << "a device without outputs is not in the output list";

  KyrAudioIn in = KyrAudioIn_getShared({-1, nullptr, name, 0});
  ASSERT_NE(in, nullptr);
  static std::atomic<int> calls{0};
  static std::atomic<uint64_t> channels{0};
  static std::atomic<double> first{0}, last{0};
  KyrAudioIn_Trigger onInput = [](KyrList_KyrAudioSamples list) {
    channels = KyrListGetCount_KyrAudioSamples(list);
    KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(list, 1);
    // Index 511 exists only in a full block of 512 frames, so other blocks leave the levels as
    // they were but still count as calls.
    if (samples.samples && samples.sampleCount == 512) {
      first = samples.samples[0];
      last = samples.samples[511];
    }
    ++calls;
  };
  KyrAudioIn_addTrigger(in, onInput);
  // Waiting for the level as well as the count lets blocks from before the microphone is heard
  // pass by. The comparison can be exact, since 0.25 has the same value in float and double.
  EXPECT_TRUE(KyrJackListener::waitFor([] { return calls >= 5 && first == 0.25; }))
      << "the captured level is " << first;
  KyrAudioIn_removeTrigger(in, onInput);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(last, 0.25);

  // Sound sent to it is dropped on the next block, and said so.
  KyrTestLogCapture log;
  KyrList_KyrAudioSamples samples = makeChannels({Channel(512, 0.5)});
  KyrRetain(samples);
  KyrAudioOut_sendChannels(in, samples, &log);
  const std::string dropped = "This audio device (halcyra-mic) doesn't support output.";
  EXPECT_TRUE(KyrJackListener::waitFor([&] {
    std::vector<std::string> messages = logMessages(log.lines());
    return std::find(messages.begin(), messages.end(), dropped) != messages.end();
  }));
  // The reference taken above is the test's own, so a count of 1 means that nobody else holds the
  // list any more.
  EXPECT_TRUE(KyrJackListener::waitFor([&] { return KyrHeap_getReferenceCount(samples) == 1; }))
      << "the dropped list is released";
  log.stop();
  KyrRelease(samples);
  KyrRelease(in);
  KyrRelease(name);
}

// The movie's side of the road: a 0.5-amplitude sine of exactly 4 cycles per 512 frames
// (so every period has the same RMS), one list per block the device asks for, through the
// loudness node into the send node, as the composition runs them.
struct Player {
  // Guards the fields below and the calls into the nodes: requestedChannels plays under it while
  // the test's thread polls the number of lists sent.
  std::mutex mutex;
  void *loudness = nullptr;
  void *send = nullptr;
  KyrAudioOutputDevice device{-1, nullptr, nullptr, 0};
  double volume = 0.75;
  int sent = 0;
  // Counted from 1, because play() raises sent before it compares: with 30, lists 1 to 29 go out
  // at 0.75 and list 30 is the first at 0.5.
  int volumeChangeAt = 0;  // the list from which the volume is 0.5
  int total = 0;           // lists to send
  // Runs on from list to list, so the sine has no jump between them.
  uint64_t frame = 0;

  // The list comes back without a reference of the caller's; play() retains it. As 512 is four
  // times 128, each list starts at the sine's zero and ends on sample 127 of a cycle.
  KyrList_KyrAudioSamples nextList() {
    KyrAudioSamples samples = KyrAudioSamples_alloc(512);
    samples.samplesPerSecond = 48000;
    for (uint64_t i = 0; i < 512; ++i, ++frame)
      samples.samples[i] = 0.5 * std::sin(2 * std::numbers::pi * double(frame % 128) / 128);
    KyrList_KyrAudioSamples list = KyrListCreate_KyrAudioSamples();
    KyrListAppendValue_KyrAudioSamples(list, samples);
    return list;
  }

  // One movie buffer through both nodes (the caller holds the mutex).
  void play();
};

// Global because the trigger gets no context argument through which it could find the player.
Player player;
std::atomic<int> requests{0};

// Each request yields one list until the total is reached. Requests are counted before the lock
// and also after the last list, so the number may exceed the lists sent.
void requestedChannels(KyrReal) {
  ++requests;
  std::lock_guard lock(player.mutex);
  player.play();
}

// Once the total is sent, further requests return at once; the sender's queue then runs dry, which
// brings on the fade-out that the test listens for.
void Player::play() {
  if (sent >= total)
    return;
  ++sent;
  if (sent == volumeChangeAt)
    volume = 0.5;
  KyrList_KyrAudioSamples samples = nextList();
  KyrRetain(samples);
  KyrList_KyrAudioSamples adjusted = nullptr;
  kyr_audio_loudness__nodeInstanceEvent(samples, true, volume, false, &adjusted, &loudness);
  KyrRetain(adjusted);
  kyr_audio_send__nodeInstanceEvent(&send, device, adjusted, true, requestedChannels);
  KyrRelease(adjusted);
  KyrRelease(samples);
}

TEST_F(KyrAudioOutputTest, AMoviesSoundPlaysThroughTheLoudnessAndSendNodes) {
  KyrJackListener listener;
  ASSERT_TRUE(listener.ready());
  ASSERT_TRUE(streamPorts(listener).empty()) << "a stream of another test is still open";

  player.total = 60;
  player.volumeChangeAt = 30;
  player.loudness = kyr_audio_loudness__nodeInstanceInit();
  KyrRetain(player.loudness);
  player.send = kyr_audio_send__nodeInstanceInit(player.device);  // JSON null: the default
  KyrRetain(player.send);

  std::vector<std::string> ports = streamPorts(listener);
  // The node's init alone has opened the stream, so the listener can be connected before the
  // trigger starts and the first sound is not missed.
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_TRUE(listener.connectFrom(ports[0]));
  // The connection holds from the next period on; record from the one after.
  unsigned int cycles = listener.cycles();
  ASSERT_TRUE(KyrJackListener::waitFor([&] { return listener.cycles() >= cycles + 2; }));
  listener.start();

  kyr_audio_send__nodeInstanceTriggerStart(&player.send, requestedChannels);
  ASSERT_TRUE(KyrJackListener::waitFor([&] {
    std::lock_guard lock(player.mutex);
    return player.sent == player.total;
  })) << "the device asked for " << requests << " blocks";
  // The 8-list pre-roll, the 60 lists and the fade-out, then some silence.
  size_t last = listener.recordedPeriods();
  // Of these 40 periods about eight play what is still queued and one fades out, which leaves some
  // thirty silent, well above the 20 demanded at the end.
  ASSERT_TRUE(KyrJackListener::waitFor([&] { return listener.recordedPeriods() >= last + 40; }));
  listener.stop();
  kyr_audio_send__nodeInstanceTriggerStop(&player.send, requestedChannels);
  kyr_audio_send__nodeInstanceFini(&player.send);
  KyrRelease(player.send);
  kyr_audio_loudness__nodeInstanceFini(&player.loudness);
  KyrRelease(player.loudness);
  EXPECT_TRUE(KyrJackListener::waitFor([&] { return streamPorts(listener).empty(); }));

  // A sine's RMS is its amplitude over √2, and the loudness node's gain is the fourth power of the
  // volume: 0.5 × 0.3164 / 1.4142 ≈ 0.1119 here, and 0.5 × 0.0625 / 1.4142 ≈ 0.0221 for the quiet
  // part.
  const double loud = 0.5 * 0.31640625 / std::sqrt(2.0);  // 0.75⁴
  const double quiet = 0.5 * 0.0625 / std::sqrt(2.0);     // 0.5⁴
  size_t periods = listener.recordedPeriods(), p = 0;
  // Skips the silent periods recorded during the pre-roll, leaving p on the first one with sound.
  // From here on p only moves forward, and each check takes up where the one before stopped.
  while (p < periods && peak(listener.period(p)) == 0)
    ++p;
  ASSERT_LT(p, periods) << "nothing was heard";

  // The first buffer rises from silence.
  std::vector<float> first = listener.period(p);
  // These bounds ask for more than a straight ramp. That alone would give an RMS of loud/√3, about
  // 0.58 of loud, and would reach about 0.03 within the first 128 samples; the rise must start far
  // more gently.
  EXPECT_LT(rms(first), loud / 2);
  EXPECT_LT(peak(std::vector<float>(first.begin(), first.begin() + 128)), 1e-3);
  EXPECT_GT(peak(std::vector<float>(first.end() - 128, first.end())), 0.05);
  ++p;

  // Then every buffer at 0.75 loudness, one buffer moving to 0.5, and every buffer at 0.5.
  auto countWithin = [&](double level) {
    size_t count = 0;
    // Counts a run and moves p past it, so p ends on the first period that differs. The tolerance
    // of 1e-4 is tiny beside the 0.09 between the two levels.
    while (p < periods && std::fabs(rms(listener.period(p)) - level) < 1e-4)
      ++p, ++count;
    return count;
  };
  // Of the 60 lists, the first is the rise, lists 2 to 29 make these 28, list 30 is the one that
  // moves, and lists 31 to 60 make the 30 quiet ones.
  EXPECT_EQ(countWithin(loud), 28u) << "period " << p << " has RMS " << rms(listener.period(p));
  double moving = rms(listener.period(p++));
  EXPECT_LT(moving, loud - 1e-3);
  EXPECT_GT(moving, quiet + 1e-3);
  EXPECT_EQ(countWithin(quiet), 30u) << "period " << p << " has RMS " << rms(listener.period(p));

  // Stopping: one buffer falls from the last sample to silence, then silence.
  double lastSample = 0.5 * 0.0625 * std::sin(2 * std::numbers::pi * 127 / 128);
  // The last list ends on sample 127 of 128, where the sine is about −0.049, so the fade starts
  // from only 0.0015; the 1e-6 leaves room for rounding to float.
  EXPECT_LE(peak(listener.period(p++)), std::fabs(lastSample) + 1e-6);
  size_t silent = 0;
  for (; p < periods; ++p, ++silent)
    EXPECT_EQ(peak(listener.period(p)), 0.0) << "period " << p << " after the sound stopped";
  EXPECT_GE(silent, 20u);
}

TEST_F(KyrAudioOutputTest, ASendNodeWhoseDeviceMatchesNothingStaysSilentAndLogsOnce) {
  KyrTestLogCapture log;
  KyrAudioOutputDevice nowhere = {-1, nullptr, KyrText_make("no such device"), 0};
  // Takes a reference to the text in the struct, which the matching release below gives back once
  // the node is gone.
  KyrAudioOutputDevice_retain(nowhere);
  void *send = kyr_audio_send__nodeInstanceInit(nowhere);
  KyrRetain(send);
  static std::atomic<int> fired{0};
  auto trigger = [](KyrReal) { ++fired; };
  kyr_audio_send__nodeInstanceTriggerStart(&send, trigger);
  KyrList_KyrAudioSamples samples = makeChannels({Channel(512, 0.5)});
  KyrRetain(samples);
  // The same list is sent a hundred times; the test's reference keeps it alive, and a message per
  // buffer would break the line count below.
  for (int i = 0; i < 100; ++i)
    kyr_audio_send__nodeInstanceEvent(&send, nowhere, samples, true, trigger);
  kyr_audio_send__nodeInstanceTriggerStop(&send, trigger);
  kyr_audio_send__nodeInstanceFini(&send);
  KyrRelease(send);
  KyrRelease(samples);
  KyrAudioOutputDevice_release(nowhere);
  log.stop();
  std::vector<std::string> lines = logMessages(log.lines());
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "No matching device found: there will be no sound until one appears."), 1) << "lines: "
      << lines.size();
  EXPECT_EQ(lines.size(), 2u) << "the request and the failure, nothing per buffer";
}

}  // namespace
