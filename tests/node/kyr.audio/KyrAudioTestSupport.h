#pragma once
// Building channel lists and reading them back, for the audio tests.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrAudioSamples.h"
#include "type/list/KyrList_KyrAudioSamples.h"

#include <initializer_list>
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
