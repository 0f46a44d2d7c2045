// The device-change triggers on a JACK server of the test's own, which it stops and starts
// again: each change of the device list is told once, with the new lists, off the main thread.

#include "node/kyr.audio/KyrAudio.h"

#include "platform/audio/KyrAudioDeviceWatch.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "type/list/KyrList_KyrAudioInputDevice.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Starts and stops a JACK server through a shell script and checks what the device-change triggers
// are told as its devices go and come back. The triggers write device names into the global calls
// under its mutex, while the test thread polls the number of output calls. Each change has to be
// seen before the next is made, and the full record is checked once the triggers are removed. A
// second test covers a disuse without a use.
const std::string script = KYR_AUDIO_SERVICE_SCRIPT;
const std::string stateDir = KYR_DEVICES_TEST_STATE_DIR;
const std::string serverName = KYR_DEVICES_TEST_JACK_SERVER;

// True only if the script exits with 0. The state directory goes with both commands, the server's
// name only with start. The single quotes keep a path with spaces in one argument.
bool server(const std::string &command) {
  std::string line = "bash '" + script + "' " + command + " '" + stateDir + "'";
  if (command == "start")
    line += " '" + serverName + "'";
  return system((line + " >/dev/null").c_str()) == 0;
}

// What the triggers were told: the names of the devices of each call.
struct Calls {
  std::mutex mutex;
  std::vector<std::vector<std::string>> inputs, outputs;
  bool onMainThread = false;
  int heldReferences = -1;  // the output list's count while its trigger runs
  // calls is a global, so this is set before main() runs, on the main thread.
  std::thread::id mainThread = std::this_thread::get_id();

  // Takes the mutex itself, which is not recursive: calling this with the lock held would
  // deadlock.
  size_t outputCount() {
    std::lock_guard lock(mutex);
    return outputs.size();
  }
};
Calls calls;

// Copies the names into strings, so the record stays valid after the borrowed list is gone.
// Positions run from 1 to count, and a null name becomes "", as a std::string can't be made from
// null.
template <typename List, typename Device>
std::vector<std::string> names(List list, Device (*get)(List, uint64_t), uint64_t count) {
  std::vector<std::string> result;
  for (uint64_t i = 1; i <= count; ++i)
    result.push_back(get(list, i).name ? get(list, i).name : "");
  return result;
}

void onInputs(KyrList_KyrAudioInputDevice devices) {
  std::lock_guard lock(calls.mutex);
  calls.inputs.push_back(names(devices, KyrListGetValue_KyrAudioInputDevice,
                               KyrListGetCount_KyrAudioInputDevice(devices)));
  // The first call comes from adding the triggers, on the test's own thread, and is left out. The
  // size is tested after the push, so above 1 means the second call or later.
  if (calls.inputs.size() > 1 && std::this_thread::get_id() == calls.mainThread)
    calls.onMainThread = true;
}

void onOutputs(KyrList_KyrAudioOutputDevice devices) {
  std::lock_guard lock(calls.mutex);
  calls.outputs.push_back(names(devices, KyrListGetValue_KyrAudioOutputDevice,
                                KyrListGetCount_KyrAudioOutputDevice(devices)));
  // Read during the call, since the list is only borrowed and may be gone afterwards.
  calls.heldReferences = KyrHeap_getReferenceCount(devices);
  if (calls.outputs.size() > 1 && std::this_thread::get_id() == calls.mainThread)
    calls.onMainThread = true;
}

// "[system] [] [system]".
std::string describe(const std::vector<std::vector<std::string>> &lists) {
  std::string text;
  for (const auto &list : lists) {
    text += text.empty() ? "[" : " [";
    for (size_t i = 0; i < list.size(); ++i)
      text += (i ? ", " : "") + list[i];
    text += "]";
  }
  return text;
}

// Gives up after 20 seconds, so a missed change fails the test instead of hanging it. Only output
// calls are counted; the test checks the number of input calls at its end.
bool waitForOutputCalls(size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (calls.outputCount() < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(KyrAudioDevicesChanged, ToldOnceWhenTheServerStopsAndOnceWhenItStartsAgain) {
  // Set before the audio module is used, so that its JACK clients look for this server and not the
  // default one.
  setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
  ASSERT_TRUE(server("start")) << "could not start a JACK server of the test's own";
  KyrAudioDeviceWatch_setPollInterval(0.2);

  KyrAudio_use();
  KyrAudio_addDevicesChangedTriggers(onInputs, onOutputs);
  // There is no wait before this check: the first call must have been made by the time the add
  // returns.
  ASSERT_EQ(calls.outputCount(), 1u) << "both are told the current lists at once";
  EXPECT_EQ(calls.outputs[0], std::vector<std::string>{"system"});
  EXPECT_EQ(calls.inputs[0], std::vector<std::string>{"system"});
  EXPECT_EQ(calls.heldReferences, 1) << "the caller holds the list while the trigger borrows it";

  ASSERT_TRUE(server("stop"));
  // Waiting here keeps the stop and the start apart; a restart between two polls could look like
  // no change. A timeout is not fatal, so the triggers are still removed and the server stopped.
  EXPECT_TRUE(waitForOutputCalls(2)) << "the server's devices went away unnoticed";
  ASSERT_TRUE(server("start"));
  EXPECT_TRUE(waitForOutputCalls(3)) << "the server's devices came back unnoticed";

  KyrAudio_removeDevicesChangedTriggers(onInputs, onOutputs);
  KyrAudio_disuse();
  server("stop");

  // Without the server the lists hold what other audio systems of the machine offer (nothing
  // on a machine without sound cards), never the server's device.
  std::lock_guard lock(calls.mutex);
  const std::vector<std::string> system = {"system"};
  // Exactly three: the lists at the start, without the server and with it again. A fourth would
  // mean that a change was told twice.
  ASSERT_EQ(calls.outputs.size(), 3u) << describe(calls.outputs);
  ASSERT_EQ(calls.inputs.size(), 3u) << describe(calls.inputs);
  for (const auto *lists : {&calls.outputs, &calls.inputs}) {
    EXPECT_EQ(std::count((*lists)[1].begin(), (*lists)[1].end(), "system"), 0);
    EXPECT_EQ((*lists)[2], system);
  }
  EXPECT_FALSE(calls.onMainThread);
  EXPECT_EQ(calls.heldReferences, 1);
}

// The balanced pair after the stray disuse shows that the count stayed at 0. Had it gone to -1,
// the use would bring it to 0 and the last disuse would be unbalanced again, adding a second line
// to the log.
TEST(KyrAudioDevicesChanged, AnUnbalancedDisuseIsLoggedAndChangesNothing) {
  KyrTestLogCapture log;
  KyrAudio_disuse();
  KyrAudio_use();
  KyrAudio_disuse();
  log.stop();
  EXPECT_EQ(logMessages(log.lines()), std::vector<std::string>{"Error: Unbalanced KyrAudio_use() / _disuse() calls."});
}

}  // namespace
