// The audio module's shared objects: one duplex stream per device, shared through a keyed
// pool by device id, whose callback tells the triggers and mixes the senders' queues.
//
// A stream whose callbacks stop (its audio server went away, or dropped this program after a
// stall) is reopened on the device of the same name once the device is listed again; its
// holders keep the object, their triggers and their place in the mixer meanwhile.

#include "node/kyr.audio/KyrAudio.h"

#include "common/KyrLog.h"
#include "library/KyrKeyedPool.h"
#include "library/KyrTriggerSet.h"
#include "node/kyr.audio/KyrAudioMixer.h"
#include "node/kyr.audio/KyrAudioTimeRelay.h"
#include "platform/app/KyrApp.h"
#include "platform/audio/KyrAudioHardware.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

struct _KyrAudio_internal {
  std::unique_ptr<RtAudio> rtaudio;   ///< replaced only on streamQueue, while no callback runs;
                                      ///< NULL while the stream is lost
  uint32_t poolKey;                   ///< the device id it was made for
  KyrAudioInputDevice inputDevice;    ///< the device id; its name and input channel count
  KyrAudioOutputDevice outputDevice;  ///< the same id; its name and output channel count
  std::atomic<double> streamRate;     ///< the running stream's sample rate
  KyrTriggerSet<KyrList_KyrAudioSamples> inputTriggers;
  KyrTriggerSet<KyrReal> outputTriggers;
  std::unique_ptr<KyrAudioTimeRelay> outputRelay;  ///< tells outputTriggers off the audio thread
  dispatch_queue_t pendingOutputQueue;  ///< where lists are queued on the mixer, one at a time
  KyrAudioMixer mixer;                  ///< the senders' queues and sounding channels

  // What the callback met, logged by the check (the callback itself never logs).
  std::atomic<uint64_t> statusCount;       ///< blocks with a status flag, not logged yet
  std::atomic<RtAudioStreamStatus> lastStatus;
  std::atomic<uint64_t> unplayableCount;   ///< lists dropped for want of output, not logged yet
  uint64_t serverXrunCount;                ///< blocks with a status flag, ever (streamQueue)

  // The stream's health, checked every second on streamQueue.
  std::atomic<int64_t> lastCallback;  ///< steady-clock nanoseconds of the last callback
  dispatch_queue_t streamQueue;
  dispatch_source_t streamCheck;
  int staleChecks;            ///< checks in a row that found no recent callback
  std::string reopenCandidate;  ///< the device seen at the last check while lost ("" none)
};

namespace {

_KyrAudio_internal *KyrAudio_make(uint32_t deviceId);

// One shared object per device id. Handing one out takes the caller's reference on the
// pool's queue, so an object whose last release has begun is never handed out: it is made
// anew instead.
KyrKeyedPool<uint32_t, _KyrAudio_internal *> &KyrAudio_internalPool() {
  static auto *pool = new KyrKeyedPool<uint32_t, _KyrAudio_internal *>(
      "KyrAudio_internal", KyrAudio_make,
      [](_KyrAudio_internal *audio) { return KyrKeyedPool_retainHeapInstance(audio); });
  return *pool;
}

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char *streamStatusName(RtAudioStreamStatus status) {
  if (status == RTAUDIO_INPUT_OVERFLOW)
    return "overflow";
  if (status == RTAUDIO_OUTPUT_UNDERFLOW)
    return "underflow";
  return "error";
}

// The stream's callback, on the audio library's thread, once per block. It logs nothing: a
// log line can wait for the log's lock or its file past the device's deadline.
int KyrAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount,
                           double streamTime, RtAudioStreamStatus status, void *userData) {
  auto *audio = static_cast<_KyrAudio_internal *>(userData);
  audio->lastCallback = steadyNanoseconds();
  if (status != 0) {
    audio->lastStatus = status;
    ++audio->statusCount;
  }

  audio->outputRelay->post(streamTime);

  if (audio->inputTriggers.size() != 0) {
    KyrList_KyrAudioSamples channels = KyrListCreate_KyrAudioSamples();
    KyrRetain(channels);
    double rate = audio->streamRate;
    auto *input = static_cast<const double *>(inputBuffer);
    for (int64_t c = 0; input && c < audio->inputDevice.channelCount; ++c) {
      KyrAudioSamples samples = KyrAudioSamples_alloc(frameCount);
      if (!samples.samples)
        continue;
      samples.samplesPerSecond = rate;
      memcpy(samples.samples, input + uint64_t(c) * frameCount, frameCount * sizeof(double));
      KyrListAppendValue_KyrAudioSamples(channels, samples);
    }
    audio->inputTriggers.fire(channels);
    KyrRelease(channels);
  }

  auto *output = static_cast<double *>(outputBuffer);
  uint64_t outputChannels = uint64_t(audio->outputDevice.channelCount);
  if (output)
    memset(output, 0, sizeof(double) * frameCount * outputChannels);
  // Straight into the mixer: waiting here for the queue behind the senders' lists would
  // hold up the audio server.
  audio->unplayableCount += KyrAudioMixer_mix(audio->mixer, output, outputChannels, frameCount);
  return 0;
}

void KyrAudio_rtAudioError(RtAudioError::Type type, const std::string &errorText) {
  KYR_LOG("%s: %s", type < 2 ? "Warning" : "Error", errorText.c_str());
}

// Stops and closes the stream if it is open. Throws RtAudioError.
void closeStream(RtAudio &rtaudio) {
  if (!rtaudio.isStreamOpen())
    return;
  if (rtaudio.isStreamRunning())
    rtaudio.stopStream();
  rtaudio.closeStream();
}

// The rate to ask of the device: the decoders' own when the device lists it (no resampling),
// else the device's preferred one (a JACK server runs at its own rate only).
unsigned int streamSampleRate(const RtAudio::DeviceInfo &info) {
  auto wanted = unsigned(KyrAudioSamples_sampleRate);
  if (info.preferredSampleRate == 0 ||
      std::find(info.sampleRates.begin(), info.sampleRates.end(), wanted) != info.sampleRates.end())
    return wanted;
  return info.preferredSampleRate;
}

// Opens and starts the stream of the device on audio->rtaudio, with the device's channels,
// and sizes the mixer by the rate and the period the device granted (its queues start empty).
// Throws RtAudioError; the stream is closed again then.
void openStream(_KyrAudio_internal *audio, uint32_t deviceId, const RtAudio::DeviceInfo &info) {
  RtAudio &rtaudio = *audio->rtaudio;
  audio->inputDevice.channelCount = info.inputChannels;
  audio->outputDevice.channelCount = info.outputChannels;
  RtAudio::StreamParameters output{deviceId, info.outputChannels, 0};
  RtAudio::StreamParameters input{deviceId, info.inputChannels, 0};
  RtAudio::StreamOptions options;
  options.flags = RTAUDIO_NONINTERLEAVED;
  // A request: the library sets it to the frames per period the device grants.
  unsigned int bufferFrames = unsigned(KyrAudioSamples_bufferSize);
  try {
    rtaudio.openStream(info.outputChannels ? &output : nullptr,
                       info.inputChannels ? &input : nullptr, RTAUDIO_FLOAT64,
                       streamSampleRate(info), &bufferFrames, KyrAudio_receivedEvent, audio,
                       &options, KyrAudio_rtAudioError);
    double rate = double(rtaudio.getStreamSampleRate());
    audio->streamRate = rate;
    uint64_t channels = info.outputChannels;
    dispatch_sync(audio->pendingOutputQueue, [audio, rate, bufferFrames, channels] {
      KyrAudioMixer_clear(audio->mixer);
      KyrAudioMixer_setDevice(audio->mixer, rate, bufferFrames, channels);
    });
    audio->lastCallback = steadyNanoseconds();
    rtaudio.startStream();
    // With an error callback the library reports a failed start there instead of throwing.
    if (!rtaudio.isStreamRunning())
      throw RtAudioError("the stream did not start", RtAudioError::DRIVER_ERROR);
  } catch (const RtAudioError &) {
    try {
      closeStream(rtaudio);
    } catch (const RtAudioError &) {
    }
    throw;
  }
}

// Reopens a lost stream on the device of the same name, dropping what is left of the old one.
// False, audio->rtaudio NULL, while that device is not listed twice in a row alike (a server
// half-way through starting shows part of its ports), or when its stream fails to open. Runs
// on streamQueue.
bool reopenStream(_KyrAudio_internal *audio) {
  audio->rtaudio.reset();  // what is left of the old stream goes
  try {
    std::unique_ptr<RtAudio> rtaudio = KyrAudioHardware_makeDefault();
    unsigned int count = rtaudio->getDeviceCount();
    for (unsigned int id = 0; id < count; ++id) {
      RtAudio::DeviceInfo info = rtaudio->getDeviceInfo(id);
      if (info.name != audio->mixer.deviceName)
        continue;
      std::string seen = std::to_string(id) + " " + std::to_string(info.inputChannels) + " " +
                         std::to_string(info.outputChannels);
      if (seen != audio->reopenCandidate) {
        audio->reopenCandidate = seen;
        return false;
      }
      audio->rtaudio = std::move(rtaudio);
      audio->rtaudio->showWarnings(true);
      openStream(audio, id, info);
      audio->reopenCandidate.clear();
      return true;
    }
  } catch (const RtAudioError &) {
    audio->rtaudio.reset();
  }
  audio->reopenCandidate.clear();
  return false;
}

// Drops what the senders queued for a stream that is gone, and their sounding state, so that
// the sound starts anew (with its pre-roll and fade-in) on the reopened stream.
void restartMixer(_KyrAudio_internal *audio) {
  dispatch_sync(audio->pendingOutputQueue, [audio] { KyrAudioMixer_clear(audio->mixer); });
}

// Logs what the callback met since the last check: the stream's status flags (the audio
// server's overflows and underflows) and output sent to a device without output.
void logCallbackReports(_KyrAudio_internal *audio) {
  if (uint64_t count = audio->statusCount.exchange(0)) {
    audio->serverXrunCount += count;
    RtAudioStreamStatus status = audio->lastStatus;
    if (count == 1)
      KYR_LOG("Stream %s (%d) on %s.", streamStatusName(status), int(status),
              audio->inputDevice.name);
    else
      KYR_LOG("Stream %s (%d) on %s, %llu times in a second.", streamStatusName(status),
              int(status), audio->inputDevice.name, (unsigned long long)count);
  }
  if (audio->unplayableCount.exchange(0) != 0)
    KYR_LOG("This audio device (%s) doesn't support output.", audio->outputDevice.name);
}

// Once a second on streamQueue: a stream without callbacks at two checks in a row is lost
// (a stall of the whole program ends before the second); a lost stream is reopened as soon
// as its device is back.
void checkStream(_KyrAudio_internal *audio) {
  logCallbackReports(audio);
  if (audio->rtaudio) {  // not lost yet
    const int64_t staleNanoseconds = 2'000'000'000;
    bool stale = steadyNanoseconds() - audio->lastCallback > staleNanoseconds;
    audio->staleChecks = stale ? audio->staleChecks + 1 : 0;
    if (audio->staleChecks < 2)
      return;
    KYR_LOG("The audio device (%s) stopped playing: its audio server went away or dropped this "
            "program. No sound until the device is back.",
            audio->mixer.deviceName.c_str());
    restartMixer(audio);
  }
  if (!reopenStream(audio))
    return;  // the reopened stream's mixer starts empty
  audio->staleChecks = 0;
  KYR_LOG("The audio device (%s) is back: sound plays again.", audio->mixer.deviceName.c_str());
}

void startStreamChecks(_KyrAudio_internal *audio) {
  audio->streamCheck = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, audio->streamQueue);
  const uint64_t interval = NSEC_PER_SEC;
  dispatch_source_set_timer(audio->streamCheck, dispatch_time(DISPATCH_TIME_NOW, interval),
                            interval, interval / 10);
  dispatch_source_set_event_handler(audio->streamCheck, [audio] { checkStream(audio); });
  dispatch_resume(audio->streamCheck);
}

// Returns once no check runs or will run.
void stopStreamChecks(_KyrAudio_internal *audio) {
  if (!audio->streamCheck)
    return;
  dispatch_semaphore_t cancelled = dispatch_semaphore_create(0);
  dispatch_source_set_cancel_handler(audio->streamCheck,
                                     [cancelled] { dispatch_semaphore_signal(cancelled); });
  dispatch_source_cancel(audio->streamCheck);
  dispatch_semaphore_wait(cancelled, DISPATCH_TIME_FOREVER);
  dispatch_release(cancelled);
  dispatch_release(audio->streamCheck);
  audio->streamCheck = nullptr;
}

// Frees an object whose stream is closed (or never opened).
void freeObject(_KyrAudio_internal *audio) {
  if (audio->pendingOutputQueue) {
    // Appends queued before the teardown run first; their lists are released below.
    dispatch_sync(audio->pendingOutputQueue, [] {});
    dispatch_release(audio->pendingOutputQueue);
  }
  if (audio->streamQueue)
    dispatch_release(audio->streamQueue);
  KyrAudioMixer_clear(audio->mixer);
  if (audio->mixer.droppedCount)
    KYR_LOG("%llu audio buffers were dropped on the device (%s): they came faster than it played.",
            (unsigned long long)audio->mixer.droppedCount, audio->mixer.deviceName.c_str());
  if (audio->mixer.skippedCount)
    KYR_LOG("%llu audio buffers were skipped on the device (%s): it played less than the time "
            "that passed, or the sound came faster than that.",
            (unsigned long long)audio->mixer.skippedCount, audio->mixer.deviceName.c_str());
  if (uint64_t missed = audio->outputRelay ? audio->outputRelay->overflowCount() : 0)
    KYR_LOG("The output triggers of the device (%s) were not told of %llu blocks: they were "
            "held up.",
            audio->mixer.deviceName.c_str(), (unsigned long long)missed);
  if (audio->serverXrunCount)
    KYR_LOG("%llu audio server overflows or underflows on the device (%s).",
            (unsigned long long)audio->serverXrunCount, audio->mixer.deviceName.c_str());
  audio->rtaudio.reset();
  KyrText_release(audio->inputDevice.name);
  KyrText_release(audio->outputDevice.name);
  delete audio;
}

void KyrAudio_destroy(void *heapPointer) {
  auto *audio = static_cast<_KyrAudio_internal *>(heapPointer);
  KyrAudio_internalPool().removeSharedInstance(audio->poolKey, audio);
  stopStreamChecks(audio);
  try {
    if (audio->rtaudio)
      closeStream(*audio->rtaudio);
  } catch (const RtAudioError &error) {
    KYR_LOG("Failed to close the audio device (%s): %s", audio->inputDevice.name,
            error.getMessage().c_str());
  }
  logCallbackReports(audio);  // what came after the last check
  freeObject(audio);
}

// The pool's factory: opens and starts the device's stream. NULL when that fails.
_KyrAudio_internal *KyrAudio_make(uint32_t deviceId) {
  auto *audio = new _KyrAudio_internal{};
  audio->poolKey = deviceId;
  audio->inputDevice = {int64_t(deviceId), nullptr, nullptr, 0};
  audio->outputDevice = {int64_t(deviceId), nullptr, nullptr, 0};
  audio->pendingOutputQueue = dispatch_queue_create("KyrAudio pending output",
                                                    KyrEventLoop_getDispatchInteractiveAttribute());
  audio->streamQueue = dispatch_queue_create("KyrAudio stream check", nullptr);
  audio->outputRelay = std::make_unique<KyrAudioTimeRelay>(
      [audio](double streamTime) { audio->outputTriggers.fire(streamTime); });
  std::string failure;
  KyrApp_executeOnMainThread([&] {
    try {
      audio->rtaudio = KyrAudioHardware_makeDefault();
      audio->rtaudio->showWarnings(true);
    } catch (const RtAudioError &error) {
      failure = error.getMessage();
    }
  });

  try {
    if (!audio->rtaudio)
      throw RtAudioError(failure, RtAudioError::UNSPECIFIED);
    RtAudio::DeviceInfo info = audio->rtaudio->getDeviceInfo(deviceId);
    audio->inputDevice.name = KyrText_make(info.name.c_str());
    KyrText_retain(audio->inputDevice.name);
    audio->outputDevice.name = KyrText_make(info.name.c_str());
    KyrText_retain(audio->outputDevice.name);
    audio->mixer.deviceName = info.name;
    openStream(audio, deviceId, info);
  } catch (const RtAudioError &error) {
    KYR_LOG("Failed to open the audio device (%d): %s", int(deviceId),
            error.getMessage().c_str());
    freeObject(audio);
    return nullptr;
  }
  startStreamChecks(audio);
  KyrRegisterF(audio, KyrAudio_destroy, __FILE__, __LINE__, __func__, "audio");
  return audio;
}

template <typename Device, bool (*realize)(Device, Device *), void (*retain)(Device),
          void (*release)(Device)>
_KyrAudio_internal *getShared(Device requested) {
  Device device;
  if (!realize(requested, &device))
    return nullptr;
  retain(device);
  _KyrAudio_internal *audio = nullptr;
  if (device.id >= 0 && device.id <= int64_t(UINT32_MAX))
    audio = KyrAudio_internalPool().getSharedInstance(uint32_t(device.id));
  else
    KYR_LOG("Failed to open the audio device (%lld): no such device.", (long long)device.id);
  release(device);
  return audio;
}

}  // namespace

KyrAudioOut KyrAudioOut_getShared(KyrAudioOutputDevice device) {
  return getShared<KyrAudioOutputDevice, KyrAudioOutputDevice_realize,
                   KyrAudioOutputDevice_retain, KyrAudioOutputDevice_release>(device);
}

KyrAudioIn KyrAudioIn_getShared(KyrAudioInputDevice device) {
  return getShared<KyrAudioInputDevice, KyrAudioInputDevice_realize, KyrAudioInputDevice_retain,
                   KyrAudioInputDevice_release>(device);
}

void KyrAudioOut_addTrigger(KyrAudioOut audio, KyrAudioOut_Trigger trigger) {
  if (audio && trigger)
    audio->outputTriggers.addTrigger(trigger);
}

void KyrAudioOut_removeTrigger(KyrAudioOut audio, KyrAudioOut_Trigger trigger) {
  if (audio)
    audio->outputTriggers.removeTrigger(trigger);
}

void KyrAudioIn_addTrigger(KyrAudioIn audio, KyrAudioIn_Trigger trigger) {
  if (audio && trigger)
    audio->inputTriggers.addTrigger(trigger);
}

void KyrAudioIn_removeTrigger(KyrAudioIn audio, KyrAudioIn_Trigger trigger) {
  if (audio)
    audio->inputTriggers.removeTrigger(trigger);
}

void KyrAudioOut_sendChannels(KyrAudioOut audio, KyrList_KyrAudioSamples channels,
                              const void *senderKey) {
  if (!audio || !channels)
    return;
  KyrRetain(channels);
  dispatch_async(audio->pendingOutputQueue, [audio, channels, senderKey] {
    KyrAudioMixer_enqueue(audio->mixer, senderKey, channels);
  });
}
