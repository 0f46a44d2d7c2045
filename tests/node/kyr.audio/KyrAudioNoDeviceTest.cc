// Without any audio device: the send node asks for the default device, finds none, says so in
// one log line, and then takes every buffer silently.

#include "node/kyr.audio/KyrAudio.h"
#include "node/kyr.audio/kyr.audio.loudness.h"
#include "node/kyr.audio/kyr.audio.send.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// This is the send node's trigger for the whole test. With no stream open there are no blocks to
// ask for sound, so a single call already fails the test.
void requestedChannels(KyrReal) {
  ADD_FAILURE() << "a node without a device was asked for audio";
}

TEST(KyrAudioNoDevice, TheNodesRunSilentlyAfterOneLogLine) {
  // The list is released before the skip is decided, so that leaving early holds nothing back.
  KyrList_KyrAudioOutputDevice devices = KyrAudio_getOutputDevices();
  KyrRetain(devices);
  uint64_t deviceCount = KyrListGetCount_KyrAudioOutputDevice(devices);
  KyrRelease(devices);
  if (deviceCount != 0)
    GTEST_SKIP() << "machine lacks: a system without audio output devices";

  KyrTestLogCapture log;
  KyrAudioOutputDevice device = {-1, nullptr, nullptr, 0};  // JSON null: the default device
  void *loudness = kyr_audio_loudness__nodeInstanceInit();
  KyrRetain(loudness);
  void *send = kyr_audio_send__nodeInstanceInit(device);
  KyrRetain(send);
  kyr_audio_send__nodeInstanceTriggerStart(&send, requestedChannels);
  // Fifty rounds of start-to-end traffic let a message written per buffer show up as extra lines
  // in the comparison at the end.
  for (int i = 0; i < 50; ++i) {
    KyrList_KyrAudioSamples samples = makeChannels({Channel(512, 0.5), Channel(512, 0.5)});
    KyrRetain(samples);
    KyrList_KyrAudioSamples adjusted = nullptr;
    kyr_audio_loudness__nodeInstanceEvent(samples, true, 1.0, false, &adjusted, &loudness);
    // The loudness node hands its result back through the pointer; the test holds its own
    // reference to it until the send node has had it.
    KyrRetain(adjusted);
    kyr_audio_send__nodeInstanceEvent(&send, device, adjusted, true, requestedChannels);
    kyr_audio_send__nodeInstanceTriggerUpdate(&send, requestedChannels, device);
    KyrRelease(adjusted);
    KyrRelease(samples);
  }
  kyr_audio_send__nodeInstanceTriggerStop(&send, requestedChannels);
  kyr_audio_send__nodeInstanceFini(&send);
  KyrRelease(send);
  kyr_audio_loudness__nodeInstanceFini(&loudness);
  KyrRelease(loudness);
  log.stop();

  // The whole list is compared, so a further message from a round or from the teardown fails too.
  // The {} is the requested device with no field set.
  EXPECT_EQ(logMessages(log.lines()), (std::vector<std::string>{"Requested device:          {}",
                                             "No matching device found: there will be no sound until one appears."}));
}

}  // namespace
