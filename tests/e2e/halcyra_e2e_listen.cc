// halcyra_e2e_listen SECONDS: listens on the private JACK server to what halcyra's audio
// output plays and exits 0 as soon as one period carries sound, printing its RMS level; 1
// when nothing sounds (or no output of halcyra appears) within SECONDS.

#include "tests/node/kyr.audio/KyrJackListener.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 30;
  KyrJackListener listener;
  if (!listener.ready()) {
    fprintf(stderr, "halcyra_e2e_listen: no JACK server to listen on\n");
    return 2;
  }
  std::vector<std::string> outputs;
  if (!KyrJackListener::waitFor([&] { return !(outputs = listener.outputPorts("^RtApiJack[^:]*:outport")).empty(); },
                                seconds)) {
    fprintf(stderr, "halcyra_e2e_listen: halcyra opened no audio output within %g s\n", seconds);
    return 1;
  }
  for (const std::string &output : outputs)
    listener.connectFrom(output);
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
    fprintf(stderr, "halcyra_e2e_listen: no sound within %g s (loudest RMS %.4f)\n", seconds, loudest);
  return sounded ? 0 : 1;
}
