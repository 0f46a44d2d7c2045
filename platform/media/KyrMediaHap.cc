// Hap frame sections: a 4-byte header (24-bit little-endian length and a type byte; a length
// of 0 means a 32-bit length follows), then the section's bytes.

#include "platform/media/KyrMediaHap.h"

#include <snappy.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

enum : uint8_t {
  compressorNone = 0xA0,
  compressorSnappy = 0xB0,
  compressorComplex = 0xC0,
  sectionDecodeInstructions = 0x01,
  sectionChunkCompressors = 0x02,
  sectionChunkSizes = 0x03,
  sectionChunkOffsets = 0x04,
  sectionMultipleImages = 0x0D,
  chunkNone = 0x0A,
  chunkSnappy = 0x0B,
};

struct Section {
  uint8_t type;
  const uint8_t *data;
  size_t size;
  size_t total;  ///< header and data
};

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readSection(const uint8_t *p, size_t available, Section *section) {
  if (available < 4)
    return false;
  size_t length = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16;
  size_t header = 4;
  if (length == 0) {
    if (available < 8)
      return false;
    length = le32(p + 4);
    header = 8;
  }
  if (length > available - header)
    return false;
  *section = {p[3], p + header, length, header + length};
  return true;
}

bool knownFormat(uint8_t format) {
  return format == KyrHap_RgbDxt1 || format == KyrHap_RgbaDxt5 || format == KyrHap_YCoCgDxt5 ||
         format == KyrHap_AlphaRgtc1;
}

bool decompressChunk(uint8_t compressor, const uint8_t *data, size_t size,
                     std::vector<uint8_t> *out, std::string *error) {
  if (compressor == chunkNone) {
    out->insert(out->end(), data, data + size);
    return true;
  }
  if (compressor != chunkSnappy) {
    *error = "unknown chunk compressor";
    return false;
  }
  size_t length = 0;
  if (!snappy::GetUncompressedLength(reinterpret_cast<const char *>(data), size, &length) ||
      length > (size_t(1) << 30)) {
    *error = "damaged Snappy data";
    return false;
  }
  size_t offset = out->size();
  out->resize(offset + length);
  if (!snappy::RawUncompress(reinterpret_cast<const char *>(data), size,
                             reinterpret_cast<char *>(out->data() + offset))) {
    *error = "damaged Snappy data";
    return false;
  }
  return true;
}

// A complex section: decode instructions (a table of compressors, one of sizes and maybe one
// of offsets per chunk), then the chunks.
bool decodeComplex(const uint8_t *p, size_t size, std::vector<uint8_t> *out, std::string *error) {
  Section instructions;
  if (!readSection(p, size, &instructions) || instructions.type != sectionDecodeInstructions) {
    *error = "no decode instructions";
    return false;
  }
  const uint8_t *compressors = nullptr;
  size_t chunkCount = 0;
  const uint8_t *sizes = nullptr, *offsets = nullptr;
  size_t sizeCount = 0, offsetCount = 0;
  for (size_t at = 0; at < instructions.size;) {
    Section table;
    if (!readSection(instructions.data + at, instructions.size - at, &table)) {
      *error = "damaged decode instructions";
      return false;
    }
    if (table.type == sectionChunkCompressors) {
      compressors = table.data;
      chunkCount = table.size;
    } else if (table.type == sectionChunkSizes) {
      sizes = table.data;
      sizeCount = table.size / 4;
    } else if (table.type == sectionChunkOffsets) {
      offsets = table.data;
      offsetCount = table.size / 4;
    }
    at += table.total;
  }
  if (!compressors || !sizes || sizeCount != chunkCount || (offsets && offsetCount != chunkCount)) {
    *error = "incomplete decode instructions";
    return false;
  }
  const uint8_t *chunks = p + instructions.total;
  size_t chunksSize = size - instructions.total;
  size_t running = 0;
  for (size_t i = 0; i < chunkCount; ++i) {
    size_t chunkSize = le32(sizes + 4 * i);
    size_t offset = offsets ? le32(offsets + 4 * i) : running;
    if (offset > chunksSize || chunkSize > chunksSize - offset) {
      *error = "a chunk lies outside the frame";
      return false;
    }
    if (!decompressChunk(compressors[i], chunks + offset, chunkSize, out, error))
      return false;
    running = offset + chunkSize;
  }
  return true;
}

// The next plane of the frame, into the planes' next entry (its buffer kept from the frame
// before, when there was one).
bool decodeTexture(const Section &section, int width, int height, std::vector<KyrHapPlane> *planes,
                   size_t *count, std::string *error) {
  uint8_t format = section.type & 0x0F;
  uint8_t compressor = section.type & 0xF0;
  if (!knownFormat(format)) {
    *error = "unknown Hap texture format";
    return false;
  }
  if (*count == planes->size())
    planes->emplace_back();
  KyrHapPlane &plane = (*planes)[*count];
  plane.format = KyrHapTextureFormat(format);
  plane.data.clear();
  if (compressor == compressorNone) {
    plane.data.assign(section.data, section.data + section.size);
  } else if (compressor == compressorSnappy) {
    if (!decompressChunk(chunkSnappy, section.data, section.size, &plane.data, error))
      return false;
  } else if (compressor == compressorComplex) {
    if (!decodeComplex(section.data, section.size, &plane.data, error))
      return false;
  } else {
    *error = "unknown Hap compressor";
    return false;
  }
  size_t expected = KyrHap_textureSize(plane.format, width, height);
  if (plane.data.size() < expected) {
    *error = "a Hap plane is smaller than its picture";
    return false;
  }
  plane.data.resize(expected);
  ++*count;
  return true;
}

}  // namespace

size_t KyrHap_textureSize(KyrHapTextureFormat format, int width, int height) {
  if (width <= 0 || height <= 0)
    return 0;
  size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
  switch (format) {
    case KyrHap_RgbDxt1:
    case KyrHap_AlphaRgtc1:
      return blocks * 8;
    case KyrHap_RgbaDxt5:
    case KyrHap_YCoCgDxt5:
      return blocks * 16;
  }
  return 0;
}

namespace {

// The planes of a frame into the first `count` entries of `planes`.
bool decodePlanes(const uint8_t *data, size_t size, int width, int height,
                  std::vector<KyrHapPlane> *planes, size_t *count, std::string *error) {
  Section frame;
  if (!data || !readSection(data, size, &frame)) {
    *error = "damaged Hap frame";
    return false;
  }
  if (frame.type != sectionMultipleImages)
    return decodeTexture(frame, width, height, planes, count, error);
  for (size_t at = 0; at < frame.size;) {
    Section image;
    if (!readSection(frame.data + at, frame.size - at, &image)) {
      *error = "damaged Hap frame";
      return false;
    }
    if (!decodeTexture(image, width, height, planes, count, error))
      return false;
    at += image.total;
  }
  if (*count == 0 || *count > 2) {
    *error = "a Hap frame of " + std::to_string(*count) + " planes";
    return false;
  }
  return true;
}

}  // namespace

bool KyrHap_decodeFrame(const uint8_t *data, size_t size, int width, int height,
                        std::vector<KyrHapPlane> *planes, std::string *error) {
  size_t count = 0;
  bool decoded = decodePlanes(data, size, width, height, planes, &count, error);
  planes->resize(decoded ? count : 0);
  return decoded;
}

// ---------------------------------------------------------------------------------------
// Colour planes to pixels, with the S3TC decoding rules as the software renderer samples them:
// 5- and 6-bit channels widened by repeating their high bits; the in-between colours of a block
// a third and two thirds of the way (or the half, rounded up, and black, in a DXT1 block whose
// first colour isn't the larger), and DXT5 alphas in sevenths (or fifths, with 0 and 255), each
// step a weight of 255 parts rounded down and the product taken in 256ths, rounded down.

namespace {

struct Bgra {
  uint8_t b, g, r, a;
};

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

Bgra widen565(uint16_t c) {
  uint8_t r = uint8_t(c >> 11), g = uint8_t(c >> 5 & 0x3f), b = uint8_t(c & 0x1f);
  return {uint8_t(b << 3 | b >> 2), uint8_t(g << 2 | g >> 4), uint8_t(r << 3 | r >> 2), 255};
}

// `parts` of `of` of the way from x to y.
uint8_t step(int x, int y, int parts, int of) {
  return uint8_t(x + (((y - x) * (255 * parts / of)) >> 8));  // the shift rounds down
}

Bgra step(Bgra x, Bgra y, int parts, int of) {
  return {step(x.b, y.b, parts, of), step(x.g, y.g, parts, of), step(x.r, y.r, parts, of), 255};
}

Bgra half(Bgra x, Bgra y) {
  return {uint8_t((x.b + y.b + 1) >> 1), uint8_t((x.g + y.g + 1) >> 1),
          uint8_t((x.r + y.r + 1) >> 1), 255};
}

// The four colours of a colour block; `fourAlways` for DXT5, whose blocks have no
// three-colour form.
void blockColours(const uint8_t *block, bool fourAlways, Bgra colours[4]) {
  uint16_t c0 = le16(block), c1 = le16(block + 2);
  colours[0] = widen565(c0);
  colours[1] = widen565(c1);
  if (fourAlways || c0 > c1) {
    colours[2] = step(colours[0], colours[1], 1, 3);
    colours[3] = step(colours[0], colours[1], 2, 3);
  } else {
    colours[2] = half(colours[0], colours[1]);
    colours[3] = {0, 0, 0, 255};
  }
}

void blockAlphas(const uint8_t *block, uint8_t alphas[8]) {
  int a0 = block[0], a1 = block[1];
  alphas[0] = uint8_t(a0);
  alphas[1] = uint8_t(a1);
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i)
      alphas[i + 1] = step(a0, a1, i, 7);
  } else {
    for (int i = 1; i < 5; ++i)
      alphas[i + 1] = step(a0, a1, i, 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
}

// Block rows [first, end) of the plane into the bottom-up pixels.
void decompressBlockRows(const KyrHapPlane &plane, int width, int height, uint8_t *bgra,
                         int first, int end) {
  bool dxt5 = plane.format == KyrHap_RgbaDxt5;
  size_t blockBytes = dxt5 ? 16 : 8;
  int blocksWide = (width + 3) / 4;
  size_t rowBytes = size_t(width) * 4;
  for (int by = first; by < end; ++by) {
    const uint8_t *block = plane.data.data() + size_t(by) * size_t(blocksWide) * blockBytes;
    for (int bx = 0; bx < blocksWide; ++bx, block += blockBytes) {
      Bgra colours[4];
      uint8_t alphas[8];
      const uint8_t *colourBlock = dxt5 ? block + 8 : block;
      blockColours(colourBlock, dxt5, colours);
      uint32_t colourBits = uint32_t(le16(colourBlock + 4)) | uint32_t(le16(colourBlock + 6)) << 16;
      uint64_t alphaBits = 0;
      if (dxt5) {
        blockAlphas(block, alphas);
        for (int i = 0; i < 6; ++i)
          alphaBits |= uint64_t(block[2 + i]) << (8 * i);
      }
      for (int j = 0; j < 4 && by * 4 + j < height; ++j) {
        uint8_t *row = bgra + size_t(height - 1 - (by * 4 + j)) * rowBytes;
        for (int i = 0; i < 4 && bx * 4 + i < width; ++i) {
          int texel = j * 4 + i;
          Bgra pixel = colours[colourBits >> (2 * texel) & 3];
          if (dxt5) {
            pixel.a = alphas[alphaBits >> (3 * texel) & 7];
            if (pixel.a == 0)
              pixel = {0, 0, 0, 0};  // as the GL's upright copy leaves a pixel it can't change
          }
          memcpy(row + size_t(bx * 4 + i) * 4, &pixel, 4);
        }
      }
    }
  }
}

}  // namespace

bool KyrHap_canDecompress(KyrHapTextureFormat format) {
  return format == KyrHap_RgbDxt1 || format == KyrHap_RgbaDxt5;
}

bool KyrHap_decompressPlane(const KyrHapPlane &plane, int width, int height, uint8_t *bgra,
                            unsigned threads) {
  if (!KyrHap_canDecompress(plane.format) || !bgra)
    return false;
  size_t expected = KyrHap_textureSize(plane.format, width, height);
  if (!expected || plane.data.size() < expected)
    return false;
  int blockRows = (height + 3) / 4;
  int bands = int(std::clamp<unsigned>(threads, 1, unsigned(blockRows)));
  std::vector<std::thread> helpers;
  for (int band = 1; band < bands; ++band) {
    int first = blockRows * band / bands, end = blockRows * (band + 1) / bands;
    try {
      helpers.emplace_back(decompressBlockRows, std::cref(plane), width, height, bgra, first, end);
    } catch (const std::system_error &) {  // no thread to be had: the band is done here
      decompressBlockRows(plane, width, height, bgra, first, end);
    }
  }
  decompressBlockRows(plane, width, height, bgra, 0, blockRows / bands);
  for (std::thread &helper : helpers)
    helper.join();
  return true;
}
