// Realizing a requested device on tables of device lists: by id, by model and name, by model
// or name, the default device, a realized request taken as it is, and what each logs.

#include "node/kyr.audio/KyrAudioDeviceMatch.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/node/kyr.audio/KyrAudioTestSupport.h"
#include "type/list/KyrList_KyrAudioInputDevice.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the realizeInList functions on device lists built in memory and checks the result, the
// realized device and the logged lines. Device holds plain C strings so that requests and listed
// devices can be written as table rows; makeDevice turns a row into the module's own struct. The
// first test runs a table of output requests against one shared list, with a callback that names
// device 1 as the default. The second takes the input side through the two ways a default can fail
// to be found.
struct Device {
  int64_t id;
  const char *modelUid, *name;
  int64_t channelCount;
};

// A null text stays null instead of becoming an empty one, since the two are logged differently: a
// null name is left out of the JSON, an empty one appears as "name":"". The texts are newly made
// on each call, so the caller has to retain the device or hand it to a list.
KyrAudioOutputDevice makeDevice(const Device &d) {
  return {d.id, d.modelUid ? KyrText_make(d.modelUid) : nullptr,
          d.name ? KyrText_make(d.name) : nullptr, d.channelCount};
}

// The fake device list of every case: two interfaces, one device that has a model of
// another's name.
const std::vector<Device> listed = {
    {0, "jack:system", "system", 2},
    {1, "alsa:hw:0", "Built-in Audio Analog Stereo", 2},
    {2, "alsa:hw:1", "USB Headset", 1},
    {3, "usb:headset", "Speakers", 6},
};

// One request and what must come of it. The ids in the list run from 0 in list order, so
// realizedId also tells where the expected device stands. It is not read when found is false.
struct Case {
  const char *name;
  Device request;
  bool found;
  int64_t realizedId;  // -2: the request itself
  std::vector<std::string> logs;  // the texts before the JSON of each line
};

TEST(KyrAudioDeviceMatch, RealizesRequestsOnATableOfDevices) {
  // The spaces belong to the expected text: the label is padded to 27 characters, the width of
  // "Matched by model and name: ".
  const std::string requested = "Requested device:          ";
  const std::string noSound = "No matching device found: there will be no sound until one appears.";
  // An id of -1, a null text and a channel count of 0 stand for "not given", so a request of just
  // these is logged as {}. The last row is the only one with a channel count, and is taken as it
  // is although no listed device has id 9. For "usb" with "Built-in", device 3 has the model and
  // device 1 the name; device 1 wins because it comes first in the list.
  const Case cases[] = {
      {"nothing asked: the default device", {-1, nullptr, nullptr, 0}, true, 1,
       {requested + "{}", "Using default device:      " + std::string(R"({"id":1,"modelUid":"alsa:hw:0","name":"Built-in Audio Analog Stereo","channelCount":2})")}},
      {"by id", {2, nullptr, nullptr, 0}, true, 2,
       {requested + R"({"id":2})", "Matched by ID:             " + std::string(R"({"id":2,"modelUid":"alsa:hw:1","name":"USB Headset","channelCount":1})")}},
      {"by model and name", {-1, "alsa", "Headset", 0}, true, 2,
       {requested + R"({"modelUid":"alsa","name":"Headset"})", "Matched by model and name: " + std::string(R"({"id":2,"modelUid":"alsa:hw:1","name":"USB Headset","channelCount":1})")}},
      {"model of one device and name of another: the first with either", {-1, "usb", "Built-in", 0}, true, 1,
       {requested + R"({"modelUid":"usb","name":"Built-in"})", "Matched by model or name:  " + std::string(R"({"id":1,"modelUid":"alsa:hw:0","name":"Built-in Audio Analog Stereo","channelCount":2})")}},
      {"an id that is gone and a name: by name", {7, nullptr, "Speak", 0}, true, 3,
       {requested + R"({"id":7,"name":"Speak"})", "Matched by model or name:  " + std::string(R"({"id":3,"modelUid":"usb:headset","name":"Speakers","channelCount":6})")}},
      {"by model alone", {-1, "jack", nullptr, 0}, true, 0,
       {requested + R"({"modelUid":"jack"})", "Matched by model or name:  " + std::string(R"({"id":0,"modelUid":"jack:system","name":"system","channelCount":2})")}},
      {"names compare case-sensitively", {-1, nullptr, "usb headset", 0}, false, 0,
       {requested + R"({"name":"usb headset"})", noSound}},
      {"an id that is gone and nothing else", {7, nullptr, nullptr, 0}, false, 0,
       {requested + R"({"id":7})", noSound}},
      {"empty texts count as none", {-1, "", "", 0}, true, 1,
       {requested + R"({"modelUid":"","name":""})", "Using default device:      " + std::string(R"({"id":1,"modelUid":"alsa:hw:0","name":"Built-in Audio Analog Stereo","channelCount":2})")}},
      {"a realized request is taken as it is, unlogged", {9, nullptr, "Gone", 2}, true, -2, {}},
  };

  KyrList_KyrAudioOutputDevice devices = KyrListCreate_KyrAudioOutputDevice();
  // This reference keeps the list alive through all the cases; it is given back after the loop.
  KyrRetain(devices);
  for (const Device &d : listed)
    KyrListAppendValue_KyrAudioOutputDevice(devices, makeDevice(d));

  for (const Case &c : cases) {
    // A new capture for each case, stopped before the checks, keeps one row's lines out of the
    // next.
    KyrTestLogCapture log;
    int defaultAsked = 0;
    KyrAudioOutputDevice request = makeDevice(c.request), realized{};
    // Held until the end of the case, because the last row compares the realized device with the
    // request itself after the call.
    KyrAudioOutputDevice_retain(request);
    bool found = KyrAudioOutputDevice_realizeInList(request, devices,
                                                    [&](int64_t *id) {
                                                      ++defaultAsked;
                                                      *id = 1;
                                                      return true;
                                                    },
                                                    &realized);
    log.stop();
    EXPECT_EQ(found, c.found) << c.name;
    // The whole vector is compared, so an extra line fails too, and the empty one of the last row
    // demands silence.
    EXPECT_EQ(logMessages(log.lines()), c.logs) << c.name;
    // An upper bound only, as a request matched by its id or texts needs no default.
    EXPECT_LE(defaultAsked, 1) << c.name;
    if (found) {
      // List positions start at 1 and ids at 0: realizedId 2 reads position 3, the USB Headset.
      KyrAudioOutputDevice expected =
          c.realizedId == -2 ? request : KyrListGetValue_KyrAudioOutputDevice(devices, uint64_t(c.realizedId) + 1);
      EXPECT_TRUE(KyrAudioOutputDevice_areEqual(realized, expected)) << c.name;
      // Equal contents are checked above; this compares the pointers, so that the result doesn't
      // share its text with the list or the request.
      if (realized.name) {
        EXPECT_NE(realized.name, expected.name) << c.name << ": the texts are copies";
      }
      // The result comes without a reference held for the caller. Retaining first gives the
      // release something to balance, and the copies are freed.
      KyrAudioOutputDevice_retain(realized);
      KyrAudioOutputDevice_release(realized);
    }
    KyrAudioOutputDevice_release(request);
  }
  KyrRelease(devices);
}

TEST(KyrAudioDeviceMatch, WithoutADefaultDeviceNothingMatches) {
  KyrList_KyrAudioInputDevice devices = KyrListCreate_KyrAudioInputDevice();
  KyrRetain(devices);
  KyrListAppendValue_KyrAudioInputDevice(devices, {0, KyrText_make("m"), KyrText_make("mic"), 1});
  KyrTestLogCapture log;
  KyrAudioInputDevice realized{};
  // The callback fails without writing an id. The listed device must not be taken in its place,
  // even though its id is 0.
  EXPECT_FALSE(KyrAudioInputDevice_realizeInList({-1, nullptr, nullptr, 0}, devices,
                                                 [](int64_t *) { return false; }, &realized));
  // An empty list: the default device can't be in it.
  KyrList_KyrAudioInputDevice none = KyrListCreate_KyrAudioInputDevice();
  KyrRetain(none);
  // Here the callback succeeds with id 0, but no device in the list has it.
  EXPECT_FALSE(KyrAudioInputDevice_realizeInList({-1, nullptr, nullptr, 0}, none,
                                                 [](int64_t *id) { *id = 0; return true; },
                                                 &realized));
  log.stop();
  // One capture spans both calls, so their line pairs follow each other. The input message ends at
  // "found."; the output one in the first test goes on about there being no sound.
  EXPECT_EQ(logMessages(log.lines()), (std::vector<std::string>{
                                 "Requested device:          {}", "No matching device found.",
                                 "Requested device:          {}", "No matching device found."}));
  KyrRelease(none);
  KyrRelease(devices);
}

}  // namespace
