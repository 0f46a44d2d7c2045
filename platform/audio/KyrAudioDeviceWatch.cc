// Device-list change notifications by polling the audio library off the main thread.

#include "platform/audio/KyrAudioDeviceWatch.h"

#include "platform/audio/KyrAudioHardware.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

const int32_t KyrAudioDeviceWatch_failed = int32_t('n') << 24 | 'o' << 16 | 'p' << 8 | 'e';

namespace {

// What a listing tells of one device.
struct DeviceEntry {
  RtAudio::Api api;
  std::string name;
  unsigned int inputChannels, outputChannels;
  bool isDefaultInput, isDefaultOutput;

  bool operator==(const DeviceEntry &other) const {
    return std::tie(api, name, inputChannels, outputChannels, isDefaultInput, isDefaultOutput) ==
           std::tie(other.api, other.name, other.inputChannels, other.outputChannels,
                    other.isDefaultInput, other.isDefaultOutput);
  }
};

// The current device list; false when the library failed while listing (no answer, which is
// not the same as no devices).
bool listDevices(std::vector<DeviceEntry> &devices) {
  devices.clear();
  try {
    std::unique_ptr<RtAudio> audio = KyrAudioHardware_makeDefault();
    unsigned int count = audio->getDeviceCount();
    for (unsigned int i = 0; i < count; ++i) {
      RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
      devices.push_back({audio->getCurrentApi(), info.name, info.inputChannels,
                         info.outputChannels, info.isDefaultInput, info.isDefaultOutput});
    }
    return true;
  } catch (const RtAudioError &) {
    return false;
  }
}

class Watch {
 public:
  int32_t add(KyrAudioDeviceWatch_Listener listener) {
    std::unique_lock lock(mutex);
    if (!listener || std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
      return KyrAudioDeviceWatch_failed;
    listeners.push_back(listener);
    if (listeners.size() > 1)
      return 0;
    // The first listener: a thread of the last one may still be finishing.
    joinStoppedThread(lock);
    std::vector<DeviceEntry> devices;
    lock.unlock();
    bool listed = listDevices(devices);
    lock.lock();
    lastDevices = std::move(devices);
    haveLastDevices = listed;
    hasCandidate = false;
    try {
      thread = std::thread(&Watch::run, this, generation);
    } catch (const std::system_error &) {
      listeners.pop_back();
      return KyrAudioDeviceWatch_failed;
    }
    return 0;
  }

  int32_t remove(KyrAudioDeviceWatch_Listener listener) {
    std::unique_lock lock(mutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
      return KyrAudioDeviceWatch_failed;
    listeners.erase(found);
    if (!listeners.empty())
      return 0;
    ++generation;  // the running thread's turn is over
    wake.notify_all();
    if (std::this_thread::get_id() == thread.get_id()) {
      thread.detach();  // a listener removing itself: the thread ends after it returns
      return 0;
    }
    joinStoppedThread(lock);
    return 0;
  }

  void setInterval(double seconds) {
    std::lock_guard lock(mutex);
    interval = std::chrono::duration<double>(std::max(seconds, 0.001));
  }

 private:
  // Waits for a stopping thread without holding the lock it needs to end.
  void joinStoppedThread(std::unique_lock<std::mutex> &lock) {
    if (!thread.joinable())
      return;
    std::thread ending = std::move(thread);
    lock.unlock();
    ending.join();
    lock.lock();
  }

  // Lists the devices until `generation` moves on from `turn`.
  void run(uint64_t turn) {
    std::unique_lock lock(mutex);
    auto stopped = [this, turn] { return generation != turn; };
    while (true) {
      wake.wait_for(lock, interval, stopped);
      if (stopped())
        return;
      lock.unlock();
      std::vector<DeviceEntry> devices;
      bool listed = listDevices(devices);
      lock.lock();
      if (stopped())
        return;
      if (!listed)
        continue;
      if (!haveLastDevices) {
        lastDevices = std::move(devices);
        haveLastDevices = true;
        continue;
      }
      // A list counts once two listings in a row show it: a server that is stopping or
      // starting shows a device with half of its ports for a moment.
      if (devices == lastDevices) {
        hasCandidate = false;
        continue;
      }
      if (!hasCandidate || devices != candidate) {
        candidate = std::move(devices);
        hasCandidate = true;
        continue;
      }
      lastDevices = std::move(candidate);
      hasCandidate = false;
      std::vector<KyrAudioDeviceWatch_Listener> called = listeners;
      lock.unlock();
      for (KyrAudioDeviceWatch_Listener listener : called)
        listener();
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::vector<KyrAudioDeviceWatch_Listener> listeners;
  std::thread thread;
  uint64_t generation = 0;  ///< moves on when the last listener leaves
  std::chrono::duration<double> interval{1.0};
  std::vector<DeviceEntry> lastDevices;  ///< the list the listeners were last told of
  bool haveLastDevices = false;
  std::vector<DeviceEntry> candidate;  ///< a new list seen once, not yet told
  bool hasCandidate = false;
};

Watch &watch() {
  static Watch *instance = new Watch;  // lives to the end of the process
  return *instance;
}

}  // namespace

int32_t KyrAudioDeviceWatch_addListener(KyrAudioDeviceWatch_Listener listener) {
  return watch().add(listener);
}

int32_t KyrAudioDeviceWatch_removeListener(KyrAudioDeviceWatch_Listener listener) {
  return watch().remove(listener);
}

void KyrAudioDeviceWatch_setPollInterval(double seconds) {
  watch().setInterval(seconds);
}
