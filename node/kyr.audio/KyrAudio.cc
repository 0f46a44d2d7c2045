// The audio module's shared objects: one duplex stream per device, shared through a keyed
// pool by device id, whose callback tells the triggers and mixes the senders' queues.

#include "node/kyr.audio/KyrAudio.h"

#include "common/KyrLog.h"
#include "library/KyrKeyedPool.h"
#include "library/KyrTriggerSet.h"
#include "node/kyr.audio/KyrAudioMixer.h"
#include "platform/app/KyrApp.h"
#include "platform/audio/KyrAudioHardware.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

struct _KyrAudio_internal {
  std::unique_ptr<RtAudio> rtaudio;
  KyrAudioInputDevice inputDevice;    ///< the device id; its name and input channel count
  KyrAudioOutputDevice outputDevice;  ///< the same id; its name and output channel count
  KyrTriggerSet<KyrList_KyrAudioSamples> inputTriggers;
  KyrTriggerSet<KyrReal> outputTriggers;
  dispatch_queue_t pendingOutputQueue;  ///< the only place the mixer is used
  KyrAudioMixer mixer;                  ///< the senders' queues and sounding channels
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

const char *streamStatusName(RtAudioStreamStatus status) {
  if (status == RTAUDIO_INPUT_OVERFLOW)
    return "overflow";
  if (status == RTAUDIO_OUTPUT_UNDERFLOW)
    return "underflow";
  return "error";
}

// The stream's callback, on the audio library's thread, once per block.
int KyrAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount,
                           double streamTime, RtAudioStreamStatus status, void *userData) {
  auto *audio = static_cast<_KyrAudio_internal *>(userData);
  if (status != 0)
    KYR_LOG("Stream %s (%d) on %s.", streamStatusName(status), int(status),
            audio->inputDevice.name);

  audio->outputTriggers.fire(streamTime);

  if (audio->inputTriggers.size() != 0) {
    KyrList_KyrAudioSamples channels = KyrListCreate_KyrAudioSamples();
    KyrRetain(channels);
    double rate = double(audio->rtaudio->getStreamSampleRate());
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
  dispatch_sync(audio->pendingOutputQueue, [&] {
    if (KyrAudioMixer_mix(audio->mixer, output, outputChannels, frameCount) != 0)
      KYR_LOG("This audio device (%s) doesn't support output.", audio->outputDevice.name);
  });
  return 0;
}

void KyrAudio_rtAudioError(RtAudioError::Type type, const std::string &errorText) {
  KYR_LOG("%s: %s", type < 2 ? "Warning" : "Error", errorText.c_str());
}

// Frees an object whose stream is closed (or never opened).
void freeObject(_KyrAudio_internal *audio) {
  if (audio->pendingOutputQueue) {
    // Appends queued before the teardown run first; their lists are released below.
    dispatch_sync(audio->pendingOutputQueue, [] {});
    dispatch_release(audio->pendingOutputQueue);
  }
  KyrAudioMixer_clear(audio->mixer);
  audio->rtaudio.reset();
  KyrText_release(audio->inputDevice.name);
  KyrText_release(audio->outputDevice.name);
  delete audio;
}

void KyrAudio_destroy(void *heapPointer) {
  auto *audio = static_cast<_KyrAudio_internal *>(heapPointer);
  KyrAudio_internalPool().removeSharedInstance(uint32_t(audio->outputDevice.id), audio);
  try {
    if (audio->rtaudio->isStreamOpen()) {
      if (audio->rtaudio->isStreamRunning())
        audio->rtaudio->stopStream();
      audio->rtaudio->closeStream();
    }
  } catch (const RtAudioError &error) {
    KYR_LOG("Failed to close the audio device (%s): %s", audio->inputDevice.name,
            error.getMessage().c_str());
  }
  freeObject(audio);
}

// The pool's factory: opens and starts the device's stream. NULL when that fails.
_KyrAudio_internal *KyrAudio_make(uint32_t deviceId) {
  auto *audio = new _KyrAudio_internal{};
  audio->inputDevice = {int64_t(deviceId), nullptr, nullptr, 0};
  audio->outputDevice = {int64_t(deviceId), nullptr, nullptr, 0};
  audio->pendingOutputQueue = dispatch_queue_create("KyrAudio pending output",
                                                    KyrEventLoop_getDispatchInteractiveAttribute());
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
    audio->inputDevice.channelCount = info.inputChannels;
    audio->outputDevice.name = KyrText_make(info.name.c_str());
    KyrText_retain(audio->outputDevice.name);
    audio->outputDevice.channelCount = info.outputChannels;
    audio->mixer.deviceName = info.name;

    RtAudio::StreamParameters output{deviceId, info.outputChannels, 0};
    RtAudio::StreamParameters input{deviceId, info.inputChannels, 0};
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_NONINTERLEAVED;
    unsigned int bufferFrames = unsigned(KyrAudioSamples_bufferSize);
    audio->rtaudio->openStream(info.outputChannels ? &output : nullptr,
                               info.inputChannels ? &input : nullptr, RTAUDIO_FLOAT64,
                               unsigned(KyrAudioSamples_sampleRate), &bufferFrames,
                               KyrAudio_receivedEvent, audio, &options, KyrAudio_rtAudioError);
    audio->rtaudio->startStream();
    // With an error callback the library reports a failed start there instead of throwing.
    if (!audio->rtaudio->isStreamRunning())
      throw RtAudioError("the stream did not start", RtAudioError::DRIVER_ERROR);
  } catch (const RtAudioError &error) {
    KYR_LOG("Failed to open the audio device (%d): %s", int(deviceId),
            error.getMessage().c_str());
    try {
      if (audio->rtaudio && audio->rtaudio->isStreamOpen())
        audio->rtaudio->closeStream();
    } catch (const RtAudioError &) {
    }
    freeObject(audio);
    return nullptr;
  }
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
