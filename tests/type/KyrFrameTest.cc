// Video and audio frames without the GPU: JSON forms, summaries with their three decimals,
// the two different equalities and orders, and the counting of the channel list. Frames with
// images are tested in KyrVideoFrameImageTest.

#include "type/KyrAudioFrame.h"
#include "type/KyrVideoFrame.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

namespace {

// Takes over a heap string: copies it, then frees it. A null result becomes a visible text, so it
// fails a comparison instead of crashing the test.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Consumes the reference to js. The text belongs to the JSON object, so it has to be copied before
// the put.
std::string jsonText(json_object *js) {
  std::string r = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
  json_object_put(js);
  return r;
}

// The tree is released before the frame is returned, so a frame must not depend on it afterwards.
// The text "null" parses to a null pointer, which means the makers are also tested with nullptr.
template <typename Frame>
Frame fromJson(Frame (*make)(json_object *), const char *text) {
  json_object *js = json_tokener_parse(text);
  Frame frame = make(js);
  json_object_put(js);
  return frame;
}

/// A channel list of `count` buffers of 512 samples at 48000 Hz, with a first sample each.
KyrList_KyrAudioSamples makeChannels(int count) {
  // The list comes back with a reference count of 0, so callers retain it before the matching
  // release that frees it.
  KyrList_KyrAudioSamples channels = KyrListCreate_KyrAudioSamples();
  for (int i = 0; i < count; ++i) {
    KyrAudioSamples samples = KyrAudioSamples_alloc(KyrAudioSamples_bufferSize);
    samples.samplesPerSecond = KyrAudioSamples_sampleRate;
    samples.samples[0] = 0.25 * (i + 1);
    KyrListAppendValue_KyrAudioSamples(channels, samples);
  }
  return channels;
}

TEST(KyrVideoFrame, WithoutAnImage) {
  // An empty object, null, a JSON value of the wrong kind and an explicit null image all have to
  // end in the same zero frame.
  for (const char *json : {"{}", "null", "[]", "{\"image\": null}"}) {
    KyrVideoFrame frame = fromJson(KyrVideoFrame_makeFromJson, json);
    EXPECT_EQ(frame.image, nullptr) << json;
    EXPECT_EQ(frame.timestamp, 0) << json;
    EXPECT_EQ(frame.duration, 0) << json;
  }
  KyrVideoFrame frame = fromJson(KyrVideoFrame_makeFromJson, "{\"timestamp\": 1.5, \"duration\": 0.125}");
  EXPECT_EQ(frame.timestamp, 1.5);
  EXPECT_EQ(frame.duration, 0.125);
  EXPECT_EQ(take(KyrVideoFrame_getString(frame)), "{\"image\":null,\"timestamp\":1.5,\"duration\":0.125}");
  EXPECT_EQ(jsonText(KyrVideoFrame_getInterprocessJson(frame)),
            "{\"image\":null,\"timestamp\":1.5,\"duration\":0.125}");
  EXPECT_EQ(take(KyrVideoFrame_getInterprocessString(frame)),
            "{\"image\":null,\"timestamp\":1.5,\"duration\":0.125}");
  EXPECT_EQ(take(KyrVideoFrame_getSummary(frame)),
            "No image<br />Timestamp: <tt>1.500</tt> seconds<br />Frame duration: <tt>0.125</tt> seconds");
  // Three decimals are rounded: 2.0004 shows as 2.000 and 1/24, about 0.04167, as 0.042.
  EXPECT_EQ(take(KyrVideoFrame_getSummary(KyrVideoFrame{nullptr, 2.0004, 1.0 / 24})),
            "No image<br />Timestamp: <tt>2.000</tt> seconds<br />Frame duration: <tt>0.042</tt> seconds");

  // Retaining and releasing a frame without an image changes nothing.
  KyrVideoFrame_retain(frame);
  KyrVideoFrame_release(frame);
}

TEST(KyrVideoFrame, EqualWithinTheRealToleranceOrderedByTimeThenDuration) {
  KyrVideoFrame a = {nullptr, 2, 0.04};
  EXPECT_TRUE(KyrVideoFrame_areEqual(a, KyrVideoFrame{nullptr, 2 + 5e-6, 0.04 - 5e-6}));
  EXPECT_FALSE(KyrVideoFrame_areEqual(a, KyrVideoFrame{nullptr, 2.001, 0.04}));
  EXPECT_FALSE(KyrVideoFrame_areEqual(a, KyrVideoFrame{nullptr, 2, 0.05}));

  struct Case {
    KyrVideoFrame a, b;
    bool less;
  };
  // The timestamp decides first, so 1 with duration 9 comes before 2 with duration 0. The duration
  // counts only when the times tie, and identical frames are not less than each other.
  const std::vector<Case> cases = {
      {{nullptr, 1, 9}, {nullptr, 2, 0}, true},
      {{nullptr, 2, 0}, {nullptr, 1, 9}, false},
      {{nullptr, 2, 0.04}, {nullptr, 2, 0.05}, true},
      {{nullptr, 2, 0.05}, {nullptr, 2, 0.04}, false},
      {{nullptr, 2, 0.04}, {nullptr, 2, 0.04}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyrVideoFrame_isLessThan(c.a, c.b), c.less) << c.a.timestamp << "/" << c.a.duration;
}

TEST(KyrAudioFrame, JsonAndSummary) {
  for (const char *json : {"{}", "null", "{\"channels\": null}"}) {
    KyrAudioFrame frame = fromJson(KyrAudioFrame_makeFromJson, json);
    EXPECT_EQ(frame.channels, nullptr) << json;
    EXPECT_EQ(frame.timestamp, 0) << json;
  }
  KyrAudioFrame silent = {nullptr, 1.5};
  EXPECT_EQ(take(KyrAudioFrame_getString(silent)), "{\"channels\":null,\"timestamp\":1.5}");
  EXPECT_EQ(take(KyrAudioFrame_getSummary(silent)), "Empty list<br />Timestamp: <tt>1.500</tt> seconds");

  // 512 samples at 48000 Hz last about 0.0106667 seconds. The summary rounds this to 0.011, while
  // the JSON form keeps the value exactly, as the read back below checks.
  KyrAudioFrame frame = {makeChannels(2), 0.0106667};
  KyrAudioFrame_retain(frame);
  EXPECT_EQ(take(KyrAudioFrame_getSummary(frame)),
            "List containing 2 items: <ul>\n<li>512 samples @ 48 kHz</li>\n<li>512 samples @ 48 kHz</li></ul>"
            "<br />Timestamp: <tt>0.011</tt> seconds");

  // Written and read back: the same channels, samples and time.
  std::string written = take(KyrAudioFrame_getString(frame));
  KyrAudioFrame back = fromJson(KyrAudioFrame_makeFromJson, written.c_str());
  KyrAudioFrame_retain(back);
  // Has to hold before the second channel is fetched below.
  ASSERT_EQ(KyrListGetCount_KyrAudioSamples(back.channels), 2u);
  // List positions count from 1, so 2 is the last channel, whose first sample was set to 0.25 * 2
  // = 0.5.
  KyrAudioSamples second = KyrListGetValue_KyrAudioSamples(back.channels, 2);
  EXPECT_EQ(second.sampleCount, 512u);
  EXPECT_EQ(second.samplesPerSecond, 48000);
  EXPECT_EQ(second.samples[0], 0.5);
  EXPECT_EQ(back.timestamp, 0.0106667);
  // Comparing the whole text covers both channels and all they write, not just the one sample
  // checked above.
  EXPECT_EQ(take(KyrAudioFrame_getString(back)), written);
  KyrAudioFrame_release(back);
  KyrAudioFrame_release(frame);
}

// Equality looks only at the time and needs a difference under 0.001: 0.0009 passes, 0.001 does
// not. The order has no such tolerance, so frames at 0 and 0.0001 are equal and yet one is less
// than the other.
TEST(KyrAudioFrame, EqualWithinAMillisecondWhateverTheSamples) {
  KyrAudioFrame a = {nullptr, 0};
  KyrList_KyrAudioSamples channels = makeChannels(1);
  KyrList_KyrAudioSamples_retain(channels);
  EXPECT_TRUE(KyrAudioFrame_areEqual(a, KyrAudioFrame{channels, 0.0009}));
  EXPECT_TRUE(KyrAudioFrame_areEqual(KyrAudioFrame{channels, 0.0009}, a));
  EXPECT_FALSE(KyrAudioFrame_areEqual(a, KyrAudioFrame{nullptr, 0.001}));
  EXPECT_FALSE(KyrAudioFrame_areEqual(a, KyrAudioFrame{nullptr, -0.0011}));
  EXPECT_TRUE(KyrAudioFrame_isLessThan(a, KyrAudioFrame{nullptr, 0.0001}));
  EXPECT_FALSE(KyrAudioFrame_isLessThan(KyrAudioFrame{nullptr, 0.0001}, a));
  // With equal times a channel list does not make a frame greater.
  EXPECT_FALSE(KyrAudioFrame_isLessThan(a, KyrAudioFrame{channels, 0}));
  KyrList_KyrAudioSamples_release(channels);
}

TEST(KyrAudioFrame, RetainAndReleaseActOnTheChannelList) {
  KyrAudioFrame frame = {makeChannels(1), 3};
  // Only the address is kept. After the release it serves to ask for the count, not to read
  // samples.
  double *samples = KyrListGetValue_KyrAudioSamples(frame.channels, 1).samples;
  // A count of 0 means allocated but not yet held; -1, expected further down, is what freed memory
  // reports.
  EXPECT_EQ(KyrHeap_getReferenceCount(frame.channels), 0);
  KyrAudioFrame_retain(frame);
  KyrAudioFrame_retain(frame);
  EXPECT_EQ(KyrHeap_getReferenceCount(frame.channels), 2);
  // Two retains of the frame raise only the list's count. The samples keep the single reference
  // that the list took.
  EXPECT_EQ(KyrHeap_getReferenceCount(samples), 1) << "the list holds the samples";
  KyrAudioFrame_release(frame);
  KyrAudioFrame_release(frame);
  EXPECT_EQ(KyrHeap_getReferenceCount(frame.channels), -1);
  EXPECT_EQ(KyrHeap_getReferenceCount(samples), -1) << "freed with the list";

  KyrAudioFrame none = {nullptr, 0};
  KyrAudioFrame_retain(none);
  KyrAudioFrame_release(none);
}

}  // namespace
