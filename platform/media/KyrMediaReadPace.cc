// Whether a movie's file is read slower than the movie plays.

#include "platform/media/KyrMediaReadPace.h"

#include <algorithm>
#include <cmath>

void KyrMediaReadPace::add(double waited, double at) {
  if (std::isnan(at) || slow_)
    return;
  if (!counting_ || at < first_) {
    counting_ = true;
    first_ = last_ = at;
    waited_ = 0;
  }
  waited_ += std::max(waited, 0.0);
  last_ = std::max(last_, at);
  double spanned = last_ - first_;
  if (spanned >= judgedAfter && waited_ > spanned)
    slow_ = true;
}
