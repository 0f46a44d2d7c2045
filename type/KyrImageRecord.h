#pragma once
// The plain record behind a KyrImage. The GL texture pool fills one to describe a
// client-owned texture to its free callback, which is why this record lives in a header of its
// own: the pool needs the fields and nothing else of the image type.

#include <cstdint>
#include <mutex>

struct KyrImageCpuCache;

struct _KyrImage {
  uint32_t glTextureName = 0;
  uint32_t glInternalFormat = 0;
  uint64_t glTextureTarget = 0;  ///< GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE
  uint64_t pixelsWide = 0;
  uint64_t pixelsHigh = 0;
  float scaleFactor = 1;            ///< pixels per point
  void *freeCallbackContext = nullptr;  ///< given with a client-owned texture
  std::once_flag cpuCacheInitialized;
  KyrImageCpuCache *cpuCache = nullptr;  ///< pixels read back (or uploaded), per format
};

typedef struct _KyrImage *KyrImage;
