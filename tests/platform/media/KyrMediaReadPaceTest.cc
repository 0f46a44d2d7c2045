// The read pace: a file whose reads wait longer than the movie they give is slow, once enough
// of the movie was read; a fast file or a short stretch is not judged slow.

#include "platform/media/KyrMediaReadPace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Packet {
  double waited, at;
};

TEST(KyrMediaReadPace, SlowOnlyWhenTheReadsWaitLongerThanTheMovieTheyGive) {
  struct Case {
    const char *name;
    std::vector<Packet> packets;
    bool slow;
  };
  // 30 packets a second over 3 s, each read waiting `w`.
  auto steady = [](double w, double seconds = 3) {
    std::vector<Packet> packets;
    for (int i = 0; i <= int(seconds * 30); ++i)
      packets.push_back({w, i / 30.0});
    return packets;
  };
  std::vector<Packet> unknownTimes = steady(0.1);
  for (Packet &p : unknownTimes)
    p.at = NAN;
  const Case cases[] = {
      {"a local file", steady(0.0005), false},
      {"a share at twice the movie's rate", steady(1 / 60.0), false},
      {"a share at half the movie's rate", steady(1 / 15.0), true},
      {"slow, but over less than the judged stretch", steady(0.1, 1.5), false},
      {"packets without times", unknownTimes, false},
  };
  for (const Case &c : cases) {
    KyrMediaReadPace pace;
    for (const Packet &p : c.packets)
      pace.add(p.waited, p.at);
    EXPECT_EQ(pace.isSlow(), c.slow) << c.name;
  }
}

}  // namespace
