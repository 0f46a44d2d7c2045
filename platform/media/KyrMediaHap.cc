// Hap frame sections: a 4-byte header (24-bit little-endian length and a type byte; a length
// of 0 means a 32-bit length follows), then the section's bytes.

#include "platform/media/KyrMediaHap.h"

#include <snappy.h>

#include <cstring>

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

bool decodeTexture(const Section &section, int width, int height, std::vector<KyrHapPlane> *planes,
                   std::string *error) {
  uint8_t format = section.type & 0x0F;
  uint8_t compressor = section.type & 0xF0;
  if (!knownFormat(format)) {
    *error = "unknown Hap texture format";
    return false;
  }
  KyrHapPlane plane{KyrHapTextureFormat(format), {}};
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
  planes->push_back(std::move(plane));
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

bool KyrHap_decodeFrame(const uint8_t *data, size_t size, int width, int height,
                        std::vector<KyrHapPlane> *planes, std::string *error) {
  planes->clear();
  Section frame;
  if (!data || !readSection(data, size, &frame)) {
    *error = "damaged Hap frame";
    return false;
  }
  if (frame.type != sectionMultipleImages)
    return decodeTexture(frame, width, height, planes, error);
  for (size_t at = 0; at < frame.size;) {
    Section image;
    if (!readSection(frame.data + at, frame.size - at, &image)) {
      *error = "damaged Hap frame";
      return false;
    }
    if (!decodeTexture(image, width, height, planes, error))
      return false;
    at += image.total;
  }
  if (planes->empty() || planes->size() > 2) {
    *error = "a Hap frame of " + std::to_string(planes->size()) + " planes";
    return false;
  }
  return true;
}
