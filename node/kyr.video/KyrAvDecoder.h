#pragma once
// KyrAvDecoder: a movie decoded through the asset reader (platform/media). Opens
// asynchronously and reports its readiness; every operation runs on its own serial queue.

#include "node/kyr.video/KyrVideoDecoder.h"
#include "type/KyrText.h"

class KyrAvDecoder : public KyrVideoDecoder {
 public:
  /// A decoder that has started loading the movie at the URL, or NULL.
  static KyrAvDecoder *Create(KyrText url);
};
