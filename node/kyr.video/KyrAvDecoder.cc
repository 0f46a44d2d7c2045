// The asset-reader decoder.

#include "node/kyr.video/KyrAvDecoder.h"

KyrAvDecoder *KyrAvDecoder::Create(KyrText) { return nullptr; }
