// Whether a movie's file is read slower than the movie plays.

#include "platform/media/KyrMediaReadPace.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

// Weighs the seconds spent waiting in reads against the movie time the packets span; addPacket
// works out both figures for one packet and add judges the running totals.
void KyrMediaReadPace::add(double waited, double at) {
  if (std::isnan(at) || slow_)
    return;
  if (!counting_ || at < first_) {
    counting_ = true;
    first_ = last_ = at;
    waited_ = 0;
  }
  waited_ += std::max(waited, 0.0);
  // Packets come in decoding order, so a time may step back without shrinking the span.
  last_ = std::max(last_, at);
  double spanned = last_ - first_;
  // Times from 10 to 12 span 2 s, so 2.5 s of waits sets slow_.
  if (spanned >= judgedAfter && waited_ > spanned)
    slow_ = true;
}

void KyrMediaReadPace::addPacket(std::chrono::steady_clock::time_point readSince, const AVPacket *packet,
                                 const AVStream *stream) {
  int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  add(std::chrono::duration<double>(std::chrono::steady_clock::now() - readSince).count(),
      pts == AV_NOPTS_VALUE ? NAN : double(pts) * av_q2d(stream->time_base));
}
