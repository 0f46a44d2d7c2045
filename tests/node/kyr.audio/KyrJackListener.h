#pragma once
// A JACK client of the test server that records what another client's output port plays,
// one period after another, to check what the audio module's streams deliver.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

class KyrJackListener {
 public:
  /// A client on the server that JACK_DEFAULT_SERVER names, never one it would start.
  explicit KyrJackListener(size_t maximumPeriods = 4000) : periods_(maximumPeriods) {
    jack_status_t status;
    client_ = jack_client_open("halcyra-listener", JackNoStartServer, &status);
    if (!client_)
      return;
    periodFrames_ = jack_get_buffer_size(client_);
    samples_.assign(maximumPeriods * periodFrames_, 0.0f);
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &KyrJackListener::process, this);
    if (port_ && jack_activate(client_) == 0)
      active_ = true;
  }
  ~KyrJackListener() {
    if (client_) {
      if (active_)
        jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  KyrJackListener(const KyrJackListener &) = delete;
  KyrJackListener &operator=(const KyrJackListener &) = delete;

  bool ready() const { return active_; }
  jack_client_t *client() const { return client_; }
  jack_nframes_t periodFrames() const { return periodFrames_; }

  /// The output ports whose names match the extended regular expression.
  std::vector<std::string> outputPorts(const char *pattern) const {
    std::vector<std::string> names;
    const char **ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (size_t i = 0; ports && ports[i]; ++i)
      names.push_back(ports[i]);
    if (ports)
      jack_free(ports);
    return names;
  }

  /// Whether the port plays into this listener now (a connection made before counts).
  bool connectFrom(const std::string &source) {
    int result = jack_connect(client_, source.c_str(), jack_port_name(port_));
    return result == 0 || result == EEXIST;
  }

  /// Records from the next period on.
  void start() { recording_ = true; }
  void stop() { recording_ = false; }
  size_t recordedPeriods() const { return recorded_; }
  /// Total periods run since activation (recording or not).
  unsigned int cycles() const { return cycles_; }

  /// The recorded samples of period `index`.
  std::vector<float> period(size_t index) const {
    auto begin = samples_.begin() + std::ptrdiff_t(index * periodFrames_);
    return std::vector<float>(begin, begin + periodFrames_);
  }

  /// Waits up to `seconds` for `done`; whether it came true.
  template <typename Done>
  static bool waitFor(Done &&done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  static int process(jack_nframes_t count, void *self) {
    auto *listener = static_cast<KyrJackListener *>(self);
    ++listener->cycles_;
    if (!listener->recording_ || listener->recorded_ >= listener->periods_ ||
        count != listener->periodFrames_)
      return 0;
    auto *in = static_cast<const float *>(jack_port_get_buffer(listener->port_, count));
    float *to = listener->samples_.data() + listener->recorded_ * count;
    for (jack_nframes_t i = 0; i < count; ++i)
      to[i] = in[i];
    ++listener->recorded_;
    return 0;
  }

  jack_client_t *client_ = nullptr;
  jack_port_t *port_ = nullptr;
  bool active_ = false;
  jack_nframes_t periodFrames_ = 0;
  size_t periods_;
  std::vector<float> samples_;
  std::atomic<bool> recording_{false};
  std::atomic<size_t> recorded_{0};
  std::atomic<unsigned int> cycles_{0};
};

/// Root mean square of a period.
inline double rms(const std::vector<float> &samples) {
  double sum = 0;
  for (float s : samples)
    sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

/// Largest magnitude of a period.
inline double peak(const std::vector<float> &samples) {
  double largest = 0;
  for (float s : samples)
    largest = std::max(largest, double(std::fabs(s)));
  return largest;
}
