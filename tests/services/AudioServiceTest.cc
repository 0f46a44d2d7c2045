// The private JACK server of the audio tests: it runs at 48000 Hz with 512-frame periods,
// offers playback ports, and an RtAudio output stream on it delivers what it writes.

#include <jack/jack.h>
#include <rtaudio/RtAudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

namespace {

constexpr unsigned int sampleRate = 48000;
constexpr unsigned int periodFrames = 512;

// A JACK client that never starts a server of its own.
class Client {
 public:
  explicit Client(const char *name) {
    jack_status_t status;
    client_ = jack_client_open(name, JackNoStartServer, &status);
  }
  ~Client() {
    if (client_)
      jack_client_close(client_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
  jack_client_t *get() const { return client_; }

 private:
  jack_client_t *client_ = nullptr;
};

class AudioServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *server = getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr) << "JACK_DEFAULT_SERVER is not set: run this test through "
                                  "ctest, which starts the private JACK server (fixture \"audio\")";
    server_ = server;
  }
  std::string server_;
};

TEST_F(AudioServiceTest, ServerRunsAtTheTestRateAndPeriodWithPlaybackPorts) {
  Client client("halcyra-probe");
  ASSERT_NE(client.get(), nullptr) << "no JACK server named " << server_;
  EXPECT_EQ(jack_get_sample_rate(client.get()), sampleRate);
  EXPECT_EQ(jack_get_buffer_size(client.get()), periodFrames);

  const char **ports =
      jack_get_ports(client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  ASSERT_NE(ports, nullptr);
  int count = 0;
  while (ports[count])
    ++count;
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(ports[0], "system:playback_1");
  jack_free(ports);
}

// Receives audio on one input port and keeps the RMS range of the periods that carried
// sound. A period in which the machine was too busy for the graph to run arrives silent;
// it is counted apart.
class Listener {
 public:
  Listener() : client_("halcyra-listener") {
    if (!client_.get())
      return;
    port_ = jack_port_register(client_.get(), "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_.get(), &Listener::process, this);
  }
  bool ready() const { return client_.get() && port_; }
  bool activate() { return jack_activate(client_.get()) == 0; }
  void deactivate() { jack_deactivate(client_.get()); }
  bool connectFrom(const std::string &source) {
    return jack_connect(client_.get(), source.c_str(), jack_port_name(port_)) == 0;
  }
  // Counts from the call on, so that periods before a connection don't count.
  void startCounting() { counting_ = true; }
  unsigned int soundPeriods() const { return soundPeriods_; }
  unsigned int silentPeriods() const { return silentPeriods_; }
  double minimumRms() const { return minimumRms_; }
  double maximumRms() const { return maximumRms_; }

 private:
  static int process(jack_nframes_t count, void *self) {
    auto *listener = static_cast<Listener *>(self);
    if (!listener->counting_)
      return 0;
    auto *samples = static_cast<const float *>(jack_port_get_buffer(listener->port_, count));
    double sum = 0;
    for (jack_nframes_t i = 0; i < count; ++i)
      sum += double(samples[i]) * samples[i];
    if (sum == 0) {
      ++listener->silentPeriods_;
      return 0;
    }
    double rms = std::sqrt(sum / count);
    listener->minimumRms_ = std::min(listener->minimumRms_.load(), rms);
    listener->maximumRms_ = std::max(listener->maximumRms_.load(), rms);
    ++listener->soundPeriods_;
    return 0;
  }

  Client client_;
  jack_port_t *port_ = nullptr;
  std::atomic<bool> counting_{false};
  std::atomic<unsigned int> soundPeriods_{0};
  std::atomic<unsigned int> silentPeriods_{0};
  std::atomic<double> minimumRms_{1e9};
  std::atomic<double> maximumRms_{0};
};

struct Sine {
  double phase = 0;
  float amplitude = 0.5f;
  std::atomic<unsigned int> calls{0};
  std::atomic<unsigned int> lastFrames{0};
};

int writeSine(void *output, void *, unsigned int frames, double, RtAudioStreamStatus, void *data) {
  auto *sine = static_cast<Sine *>(data);
  auto *samples = static_cast<float *>(output);
  const double step = 2 * std::numbers::pi * 440.0 / sampleRate;
  for (unsigned int i = 0; i < frames; ++i) {
    samples[i] = sine->amplitude * float(std::sin(sine->phase));
    sine->phase = std::fmod(sine->phase + step, 2 * std::numbers::pi);
  }
  sine->lastFrames = frames;
  ++sine->calls;
  return 0;
}

// The way the program plays sound: RtAudio on its JACK interface. What the stream writes
// must reach another client of the server unchanged.
TEST_F(AudioServiceTest, RtAudioOutputStreamDeliversASine) {
  RtAudio audio(RtAudio::UNIX_JACK);
  ASSERT_EQ(audio.getCurrentApi(), RtAudio::UNIX_JACK);
  unsigned int device = audio.getDeviceCount();
  for (unsigned int i = 0; i < audio.getDeviceCount(); ++i)
    if (audio.getDeviceInfo(i).name == "system")
      device = i;
  ASSERT_LT(device, audio.getDeviceCount()) << "RtAudio finds no JACK device \"system\"";
  EXPECT_GE(audio.getDeviceInfo(device).outputChannels, 2u);

  Sine sine;
  RtAudio::StreamParameters parameters;
  parameters.deviceId = device;
  parameters.nChannels = 1;
  RtAudio::StreamOptions options;
  options.streamName = "halcyra-sine";
  unsigned int frames = periodFrames;
  try {
    audio.openStream(&parameters, nullptr, RTAUDIO_FLOAT32, sampleRate, &frames, &writeSine, &sine,
                     &options);
    audio.startStream();
  } catch (const RtAudioError &error) {
    FAIL() << "cannot play through JACK: " << error.getMessage();
  }
  EXPECT_EQ(audio.getStreamSampleRate(), sampleRate);
  EXPECT_EQ(frames, periodFrames);

  Listener listener;
  ASSERT_TRUE(listener.ready());
  ASSERT_TRUE(listener.activate());
  ASSERT_TRUE(listener.connectFrom("halcyra-sine:outport 0"));
  // The connection holds from the next period on.
  auto waitFor = [](auto &&done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  unsigned int callsAtConnect = sine.calls;
  ASSERT_TRUE(waitFor([&] { return sine.calls >= callsAtConnect + 2; }));
  listener.startCounting();
  ASSERT_TRUE(waitFor([&] { return listener.soundPeriods() >= 20; }))
      << "the listener heard " << listener.soundPeriods() << " periods of sound";
  listener.deactivate();
  // Aborted, not stopped: a stop waits for the process callback to drain the stream, and a
  // server that has let this client go under load never calls it again.
  audio.abortStream();
  audio.closeStream();

  EXPECT_EQ(sine.lastFrames, periodFrames);
  // A sine of amplitude a has the RMS a / sqrt(2); a period holds 4.7 of its cycles.
  const double rms = sine.amplitude / std::sqrt(2.0);
  EXPECT_NEAR(listener.minimumRms(), rms, 0.01) << listener.silentPeriods() << " silent periods";
  EXPECT_NEAR(listener.maximumRms(), rms, 0.01);
}

}  // namespace
