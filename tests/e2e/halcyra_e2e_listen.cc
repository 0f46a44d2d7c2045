// halcyra_e2e_listen SECONDS: listens on the private JACK server to what halcyra's audio
// output plays and exits 0 as soon as one period carries sound, printing its RMS level; 1
// when nothing sounds (or no output of halcyra appears) within SECONDS.
//
// halcyra_e2e_listen SECONDS level [BEFORE...]: listens to each output port of halcyra on its
// own, in the order of their names, and waits until every one plays at a steady level (the
// median RMS of its last 32 sounding periods, their quartiles within 5 % of it) and, when the
// levels before a change are given (one per port), until at least one of them is more than a
// fifth away from its level before. Prints the levels, one per port; 1 when that does not
// come within SECONDS, with the last levels heard.

#include "tests/node/kyr.audio/KyrJackListener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::vector<std::string> halcyraOutputs(const KyrJackListener &listener, double seconds) {
  std::vector<std::string> outputs;
  KyrJackListener::waitFor([&] { return !(outputs = listener.outputPorts("^RtApiJack[^:]*:outport")).empty(); },
                           seconds);
  std::sort(outputs.begin(), outputs.end());
  return outputs;
}

int listenForSound(double seconds) {
  KyrJackListener listener;
  if (!listener.ready()) {
    fprintf(stderr, "halcyra_e2e_listen: no JACK server to listen on\n");
    return 2;
  }
  std::vector<std::string> outputs = halcyraOutputs(listener, seconds);
  if (outputs.empty()) {
    fprintf(stderr, "halcyra_e2e_listen: halcyra opened no audio output within %g s\n", seconds);
    return 1;
  }
  // A stream's ports show before its client is active, and take no connection until it is.
  for (const std::string &output : outputs) {
    if (!KyrJackListener::waitFor([&] { return listener.connectFrom(output); }, seconds)) {
      fprintf(stderr, "halcyra_e2e_listen: cannot listen to %s within %g s\n", output.c_str(), seconds);
      return 1;
    }
  }
  listener.start();
  double loudest = 0;
  size_t looked = 0;
  bool sounded = KyrJackListener::waitFor(
      [&] {
        for (; looked < listener.recordedPeriods(); ++looked)
          loudest = std::max(loudest, rms(listener.period(looked)));
        return loudest > 0.01;
      },
      seconds);
  printf("%.4f\n", loudest);
  if (!sounded)
    fprintf(stderr, "halcyra_e2e_listen: no sound within %g s (loudest RMS %.4f over %zu periods from %s)\n",
            seconds, loudest, looked, outputs.front().c_str());
  return sounded ? 0 : 1;
}

// The level of the last sounding periods one listener recorded, and whether it held steady.
// Silent periods (the sound may drop out for a moment on a busy machine) don't count, and the
// median and quartiles pass over the fades at either end of a drop-out.
struct Level {
  double rms = 0;
  bool steady = false;
};

Level lastLevel(const KyrJackListener &listener, size_t &looked, std::vector<double> &sounding) {
  for (size_t recorded = listener.recordedPeriods(); looked < recorded; ++looked) {
    double level = rms(listener.period(looked));
    if (level > 0.00005)
      sounding.push_back(level);
  }
  constexpr size_t periods = 32;
  if (sounding.size() < periods)
    return {};
  std::vector<double> last(sounding.end() - periods, sounding.end());
  std::sort(last.begin(), last.end());
  Level level;
  level.rms = last[periods / 2];
  level.steady = last[periods * 3 / 4] - last[periods / 4] <= 0.05 * level.rms;
  return level;
}

int listenForLevels(double seconds, const std::vector<double> &before) {
  auto first = std::make_unique<KyrJackListener>();
  if (!first->ready()) {
    fprintf(stderr, "halcyra_e2e_listen: no JACK server to listen on\n");
    return 2;
  }
  std::vector<std::string> outputs = halcyraOutputs(*first, seconds);
  if (outputs.empty()) {
    fprintf(stderr, "halcyra_e2e_listen: halcyra opened no audio output within %g s\n", seconds);
    return 1;
  }
  if (!before.empty() && before.size() != outputs.size()) {
    fprintf(stderr, "halcyra_e2e_listen: %zu levels before, but halcyra has %zu outputs\n", before.size(),
            outputs.size());
    return 1;
  }
  std::vector<std::unique_ptr<KyrJackListener>> listeners;
  listeners.push_back(std::move(first));
  while (listeners.size() < outputs.size())
    listeners.push_back(std::make_unique<KyrJackListener>());
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!listeners[i]->ready() ||
        !KyrJackListener::waitFor([&] { return listeners[i]->connectFrom(outputs[i]); }, seconds)) {
      fprintf(stderr, "halcyra_e2e_listen: cannot listen to %s\n", outputs[i].c_str());
      return 1;
    }
    listeners[i]->start();
  }
  std::vector<Level> levels(outputs.size());
  std::vector<size_t> looked(outputs.size(), 0);
  std::vector<std::vector<double>> sounding(outputs.size());
  bool settled = KyrJackListener::waitFor(
      [&] {
        bool steady = true, moved = before.empty();
        for (size_t i = 0; i < listeners.size(); ++i) {
          levels[i] = lastLevel(*listeners[i], looked[i], sounding[i]);
          steady = steady && levels[i].steady;
          moved = moved || std::fabs(levels[i].rms - before[i]) > 0.2 * before[i];
        }
        return steady && moved;
      },
      seconds);
  std::string heard;
  for (size_t i = 0; i < levels.size(); ++i) {
    char level[64];
    snprintf(level, sizeof level, "%s%.6f%s", i ? " " : "", levels[i].rms, levels[i].steady ? "" : "?");
    heard += level;
  }
  if (!settled) {
    fprintf(stderr, "halcyra_e2e_listen: no steady level%s within %g s; the last heard: %s (? unsteady)\n",
            before.empty() ? "" : " away from the one before", seconds, heard.c_str());
    return 1;
  }
  printf("%s\n", heard.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 30;
  if (argc > 2 && strcmp(argv[2], "level") == 0) {
    std::vector<double> before;
    for (int i = 3; i < argc; ++i)
      before.push_back(atof(argv[i]));
    return listenForLevels(seconds, before);
  }
  return listenForSound(seconds);
}
