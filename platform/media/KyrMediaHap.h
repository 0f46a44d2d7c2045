#pragma once
// Hap frames: the stored sample of a Hap video track parsed into its GPU-compressed planes
// (S3TC/DXT or RGTC blocks), decompressing Snappy and chunked sections on the way; and colour
// planes decompressed into pixels where the GL renders on the CPU, which samples compressed
// blocks far more slowly than plain ones.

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
/// False, with the reason in `error` and no planes, for a frame that is damaged, of an unknown
/// format, or whose planes don't hold the size's blocks. The planes' buffers are used again:
/// a caller that keeps `planes` from frame to frame spares the fresh memory of each (at 4096 x
/// 4096, touching 8 MB of new pages took longer than decompressing into them).
bool KyrHap_decodeFrame(const uint8_t *data, size_t size, int width, int height,
                        std::vector<KyrHapPlane> *planes, std::string *error);

/// Whether KyrHap_decompressPlane takes planes of the format: DXT1 and DXT5 colour, not YCoCg
/// (whose colours the GL converts) nor alpha planes.
bool KyrHap_canDecompress(KyrHapTextureFormat format);

/// The pixels of a DXT1 or DXT5 colour plane of that size as BGRA, bottom row first, rows of
/// width×4 bytes, into `bgra` (width×height×4 bytes): the pixels of the plane turned upright
/// by the GL on the software renderer (opaque for DXT1; all zero where DXT5 alpha is). Work is split by rows of blocks over up to `threads` threads
/// (the caller's among them). False, with nothing written, for a format it doesn't take or a
/// plane smaller than the size's blocks.
bool KyrHap_decompressPlane(const KyrHapPlane &plane, int width, int height, uint8_t *bgra,
                            unsigned threads);
