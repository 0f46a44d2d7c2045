#pragma once
// Building channel lists and reading them back, for the audio tests.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrAudioSamples.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

typedef std::vector<double> Channel;

/// A new buffer holding the values, at 48000 Hz (not retained).
inline KyrAudioSamples makeSamples(const Channel &values, double rate = 48000) {
  KyrAudioSamples samples = KyrAudioSamples_alloc(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    samples.samples[i] = values[i];
  samples.samplesPerSecond = rate;
  return samples;
}

/// A new list of one buffer per channel (not retained).
inline KyrList_KyrAudioSamples makeChannels(const std::vector<Channel> &channels) {
  KyrList_KyrAudioSamples list = KyrListCreate_KyrAudioSamples();
  for (const Channel &channel : channels)
    KyrListAppendValue_KyrAudioSamples(list, makeSamples(channel));
  return list;
}

/// The values of the list's buffer at 1-based position `channel`.
inline Channel channelValues(KyrList_KyrAudioSamples list, uint64_t channel) {
  KyrAudioSamples samples = KyrListGetValue_KyrAudioSamples(list, channel);
  return samples.samples ? Channel(samples.samples, samples.samples + samples.sampleCount)
                         : Channel();
}

/// The message of a log line: what follows "<time> <program>[<pid>] <module> <source>:<line>
/// <function>: ".
inline std::string logMessage(const std::string &line) {
  size_t at = 0;
  for (int field = 0; field < 4 && at != std::string::npos; ++field)
    at = line.find(' ', at + (field ? 1 : 0));
  if (at == std::string::npos)
    return line;
  at = line.find(": ", at + 1);
  return at == std::string::npos ? line : line.substr(at + 2);
}

/// The messages of log lines.
inline std::vector<std::string> logMessages(const std::vector<std::string> &lines) {
  std::vector<std::string> result;
  for (const std::string &line : lines)
    result.push_back(logMessage(line));
  return result;
}

/// What a recorded tone sounds like. Its span runs from its first to its last sample above
/// 0.001 in magnitude; the measures in it leave out `fadeFrames` at each end (its fades).
struct ToneAnalysis {
  size_t begin = 0, end = 0;   ///< the sounding span [begin, end)
  double frequency = 0;        ///< Hz, from its rising zero crossings
  double largestStep = 0;      ///< between two neighbouring samples
  size_t longestQuietRun = 0;  ///< samples in a row at or below 0.001 in magnitude
};

inline ToneAnalysis analyzeTone(const std::vector<double> &samples, double rate,
                                size_t fadeFrames) {
  const double quiet = 0.001;
  ToneAnalysis tone;
  auto loud = [&](double s) { return std::fabs(s) > quiet; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end())
    return tone;
  tone.begin = size_t(first - samples.begin());
  tone.end = samples.size() - size_t(std::find_if(samples.rbegin(), samples.rend(), loud) -
                                     samples.rbegin());
  if (tone.end - tone.begin <= 2 * fadeFrames + 1)
    return tone;
  double firstCrossing = -1, lastCrossing = -1;
  size_t crossings = 0, run = 0;
  for (size_t i = tone.begin + fadeFrames + 1; i < tone.end - fadeFrames; ++i) {
    double before = samples[i - 1], now = samples[i];
    tone.largestStep = std::max(tone.largestStep, std::fabs(now - before));
    run = loud(now) ? 0 : run + 1;
    tone.longestQuietRun = std::max(tone.longestQuietRun, run);
    if (before < 0 && now >= 0) {
      double at = double(i - 1) + before / (before - now);
      if (firstCrossing < 0)
        firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  if (crossings > 1)
    tone.frequency = double(crossings - 1) * rate / (lastCrossing - firstCrossing);
  return tone;
}

/// A 1 kHz tone of amplitude 0.5 cut into the decoders' lists (512 frames at 48000 Hz, one
/// channel), handed out as a movie player does: each list when the device's clock nears it,
/// kept `lead` seconds ahead of what the device plays.
struct ToneLists {
  static constexpr double frequency = 1000, amplitude = 0.5, lead = 0.1;
  int total = 0;  ///< lists in the tone
  int sent = 0;
  uint64_t frame = 0;

  /// Whether the next list is due when the device has played `seconds` of the tone.
  bool isDue(double seconds) const {
    return sent < total && double(sent) * 512 / 48000 < seconds + lead;
  }
  /// The next list (new, not retained).
  KyrList_KyrAudioSamples next() {
    ++sent;
    Channel values(512);
    for (double &value : values)
      value = amplitude * std::sin(2 * std::numbers::pi * frequency * double(frame++) / 48000);
    return makeChannels({values});
  }
  /// Frames the tone lasts at `rate`.
  double frames(double rate) const { return total * 512 * rate / 48000; }
  /// The largest step between two neighbouring samples of the tone at `rate`.
  static double largestStep(double rate) {
    return 2 * std::numbers::pi * frequency * amplitude / rate;
  }
};
