// Device-list watching: adding and removing listeners and what each call answers. (Changes
// being told: tests/node/kyr.audio/KyrAudioDevicesChangedTest.cc.)

#include "platform/audio/KyrAudioDeviceWatch.h"

#include <gtest/gtest.h>

namespace {

void listenerA() {}
void listenerB() {}

TEST(KyrAudioDeviceWatch, AddsAndRemovesListenersAndAnswersMisuse) {
  const int32_t failed = KyrAudioDeviceWatch_failed;
  EXPECT_EQ(KyrAudioDeviceWatch_removeListener(listenerA), failed) << "not there";
  EXPECT_EQ(KyrAudioDeviceWatch_addListener(listenerA), 0);
  EXPECT_EQ(KyrAudioDeviceWatch_addListener(listenerA), failed) << "there already";
  EXPECT_EQ(KyrAudioDeviceWatch_addListener(listenerB), 0);
  EXPECT_EQ(KyrAudioDeviceWatch_addListener(nullptr), failed);
  EXPECT_EQ(KyrAudioDeviceWatch_removeListener(listenerA), 0);
  EXPECT_EQ(KyrAudioDeviceWatch_removeListener(listenerB), 0);
  EXPECT_EQ(KyrAudioDeviceWatch_removeListener(listenerB), failed);
  // Watching starts and stops again.
  EXPECT_EQ(KyrAudioDeviceWatch_addListener(listenerB), 0);
  EXPECT_EQ(KyrAudioDeviceWatch_removeListener(listenerB), 0);
}

}  // namespace
