#pragma once
// Hap frames: the stored sample of a Hap video track parsed into its GPU-compressed planes
// (S3TC/DXT or RGTC blocks), decompressing Snappy and chunked sections on the way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Texture formats of Hap planes (the low four bits of a section's type).
enum KyrHapTextureFormat : uint8_t {
  KyrHap_RgbDxt1 = 0x0B,
  KyrHap_RgbaDxt5 = 0x0E,
  KyrHap_YCoCgDxt5 = 0x0F,
  KyrHap_AlphaRgtc1 = 0x01,
};

struct KyrHapPlane {
  KyrHapTextureFormat format;
  std::vector<uint8_t> data;  ///< the compressed blocks, row of blocks after row of blocks
};

/// Bytes of a plane of that format and size: 4×4-pixel blocks (partial ones at the right and
/// bottom edges included) of 8 bytes (DXT1, RGTC1) or 16 bytes (DXT5). 0 for an unknown format.
size_t KyrHap_textureSize(KyrHapTextureFormat format, int width, int height);

/// The planes of one frame: one, or two (colour and alpha) for a frame of several images.
/// False, with the reason in `error`, for a frame that is damaged, of an unknown format, or
/// whose planes don't hold the size's blocks.
bool KyrHap_decodeFrame(const uint8_t *data, size_t size, int width, int height,
                        std::vector<KyrHapPlane> *planes, std::string *error);
