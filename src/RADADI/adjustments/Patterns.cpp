// Pattern records: header, virtual memory array list, planes, picture.
//
// Record (offsets from the record start):
// offset  | size | field
//       0 |    4 | length L of the rest; the next record starts at 4 + L rounded up to 4
//       4 |    4 | version, 1
//       8 |    4 | image mode
//      12 |    2 | height
//      14 |    2 | width
//      16 |    4 | name length n
//      20 |   2n | name (UTF-16, big-endian)
//  20 + 2n|    1 | identifier length k, then k bytes
//    then |  768 | palette, indexed mode only: 256 x red, green, blue
//    then |    4 | array list version
//         |    4 | array list length (dropped)
//         |   16 | rectangle top, left, bottom, right (4 each, low 16 bits kept)
//         |    4 | number of arrays
//         |  ... | arrays
//
// Array:
// size    | field
//       4 | written flag: written when its low 8 bits are 1
//       4 | length D of the rest
//       4 | pixel depth
//      16 | rectangle (skipped)
//       2 | pixel depth (skipped)
//       1 | compression: 0 raw, 1 PackBits rows, 2 ZIP, 3 ZIP with prediction
//  D - 23 | data
#include "adjustments/Patterns.h"

#include <algorithm>
#include <cstring>

#include "codecs/ChannelDecode.h"
#include "codecs/ChannelRows.h"
#include "composite/PixelConversion.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Limits.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {

namespace {

constexpr int64_t kArrayHeaderBytes = 23;  // depth, rectangle, depth, compression
// Below this many bytes of the record no further array header fits.
constexpr int64_t kMinArrayBytes = 13;

// Frees the buffers of a pattern that did not make it into the list.
struct PendingPattern {
  Pattern pattern{};
  bool kept = false;
  ~PendingPattern() {
    if (kept) return;
    freeAndNull(pattern.name);
    freeAndNull(pattern.pixels);
  }
};

StatusCode makeRoom(Document& doc, PatternSet& set) {
  if (set.patternCount < set.patternCapacity) return StatusOk;
  const int64_t twice = int64_t{set.patternCapacity} * 2;
  const int64_t capacity = twice <= 4 ? 4 : twice;
  if (capacity > INT32_MAX) return StatusOutOfMemory;
  auto* grown = docAllocArray<Pattern>(doc, static_cast<uint64_t>(capacity));
  if (grown == nullptr) return StatusOutOfMemory;
  if (set.patterns != nullptr && set.patternCount > 0)
    std::memcpy(grown, set.patterns, sizeof(Pattern) * static_cast<size_t>(set.patternCount));
  docFree(doc, set.patterns, sizeof(Pattern) * static_cast<uint64_t>(set.patternCapacity));
  set.patterns = grown;
  set.patternCapacity = static_cast<int32_t>(capacity);
  return StatusOk;
}

// The pattern's picture from its planes, by mode and the document's depth.
// Transparency is the plane after the colour planes when one more array than
// the mode's colours was written. False when the pair has no conversion.
bool convertPattern(const Document& doc, const Pattern& p, const uint8_t* planes,
                    int64_t planeSize, int32_t firstDepth, const RgbColor* palette) {
  const int64_t pixelCount = int64_t{p.width} * p.height;
  const int32_t depth = doc.depth;
  auto plane = [&](int32_t k) {
    return k < p.channelsRead ? samplePlane(planes + k * planeSize, depth) : constantPlane(0);
  };
  switch (p.mode) {
    case Bitmap:
      if (depth != 1 || firstDepth != 1) return false;
      convertBitmapRows(planes, planeSize, p.width, p.height, p.pixels);
      return true;
    case Indexed: {
      if (depth != 8) return false;
      for (int64_t i = 0; i < pixelCount; ++i) storePixel(p.pixels + i * 4, palette[planes[i]]);
      return true;
    }
    default:
      break;
  }
  PlaneInput input{};
  input.colorMode = static_cast<int32_t>(p.mode);
  input.depth = depth;
  input.alpha = constantPlane(255);
  int32_t colors = 0;
  switch (p.mode) {
    case Grayscale: case Duotone: colors = 1; break;
    case RGB: case Lab: colors = 3; break;
    case CMYK: colors = 4; break;
    case Multichannel:
      colors = p.channelsRead == 4 ? 4 : 3;
      input.multichannelCount = p.channelsRead;
      break;
    default: return false;
  }
  if (!hasPixelConversion(input.colorMode, depth)) return false;
  for (int32_t k = 0; k < colors; ++k) input.color[k] = plane(k);
  if (p.mode != Multichannel && p.channelsRead == colors + 1) input.alpha = plane(colors);
  return convertPlanes(doc, input, pixelCount, p.pixels);
}

}  // namespace

int32_t patternPlanesOfMode(uint32_t mode) {
  switch (mode) {
    case Bitmap: case Indexed: return 1;
    case Grayscale: case Duotone: return 2;
    case RGB: case Multichannel: case Lab: return 4;
    case CMYK: return 5;
    default: return 0;
  }
}

StatusCode readPattern(Document& doc, PatternSet& set) {
  const uint32_t length = readU32(doc.stream);
  const int64_t extent = (int64_t{length} + 3) & ~int64_t{3};
  StreamRegion record(doc.stream, extent);

  if (!readU32Is(doc.stream, 1))
    return StatusBadPatternVersion;
  if (makeRoom(doc, set) != StatusOk) return StatusOutOfMemory;

  PendingPattern pending;
  Pattern& p = pending.pattern;
  p.mode = readU32(doc.stream);
  const int32_t planesOfMode = patternPlanesOfMode(p.mode);
  if (planesOfMode == 0) return StatusBadColorMode;
  p.height = readI16(doc.stream);
  p.width = readI16(doc.stream);
  if (p.height < 0 || p.width < 0 || p.height > doc.limits.maxDimension ||
      p.width > doc.limits.maxDimension)
    return exceedLimit(doc, Limit::Dimension);

  const int32_t nameLength = readI32(doc.stream);
  if (nameLength < 0) return StatusOutOfMemory;
  if (int64_t{nameLength} * 2 > record.remaining()) return StatusTruncated;
  p.name = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(nameLength), 2));
  if (p.name == nullptr) return StatusOutOfMemory;
  p.nameLength = nameLength;
  readBytes(doc.stream, nameLength * 2, p.name);
  const uint8_t idLength = readU8(doc.stream);
  readBytes(doc.stream, idLength, reinterpret_cast<uint8_t*>(p.id));

  RgbColor palette[256] = {};
  if (p.mode == Indexed) {
    uint8_t rgb[768] = {};
    readBytes(doc.stream, 768, rgb);
    for (int i = 0; i < 256; ++i)
      palette[i] = 0xFF000000u | (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) |
                   rgb[3 * i + 2];
  }

  p.arrayListVersion = readU32(doc.stream);
  readU32(doc.stream);
  p.top = static_cast<int16_t>(readU32(doc.stream));
  p.left = static_cast<int16_t>(readU32(doc.stream));
  p.bottom = static_cast<int16_t>(readU32(doc.stream));
  p.right = static_cast<int16_t>(readU32(doc.stream));
  const int32_t arrayCount = readI32(doc.stream);

  int32_t firstDepth = 0;
  const int64_t columns = doc.depth == 1 ? (int64_t{p.width} + 7) / 8 : p.width;
  const int64_t planeSize = columns * p.height * (doc.depth == 16 ? 2 : 1);
  // The count is the file's word: the loop also ends with the record's data.
  for (int32_t i = 0; i < arrayCount && bytesLeft(doc.stream) > 0; ++i) {
    const bool written = (readU32(doc.stream) & 0xFF) == 1;
    const int64_t dataLength = int64_t{readU32(doc.stream)} - kArrayHeaderBytes;
    if (dataLength >= 0) {
      const uint32_t arrayDepth = readU32(doc.stream);
      if (written && p.channelsRead == 0) firstDepth = static_cast<int32_t>(arrayDepth);
      skipBytes(doc.stream, 18);
      const uint8_t compression = readU8(doc.stream);
      if (!written || p.channelsRead >= planesOfMode || planeSize == 0) {
        // Unwritten arrays, arrays beyond the planes the mode reserves, and
        // every array of an empty pattern hold nothing the picture uses.
        skipBytes64(doc.stream, dataLength);
      } else {
        if (p.channelsRead == 0) {
          doc.planeSize = planeSize;
          const int64_t needed = planeSize * planesOfMode;
          if (!growScratchBuffer(doc, doc.planeData, needed, 0))
            return StatusOutOfMemory;
        }
        if (dataLength > record.remaining()) return StatusTruncated;
        if (!growScratchBuffer(doc, doc.packedData, dataLength, 0))
          return StatusOutOfMemory;
        if (readBytes(doc.stream, static_cast<int32_t>(dataLength), doc.packedData.get()) != dataLength)
          return StatusTruncated;
        // Rows the data does not reach read as 0, not as an earlier picture's
        // bytes; planes the record does not write are never read.
        ChannelInput input;
        input.bytes = doc.packedData.get();
        input.length = dataLength;
        ChannelShape shape;
        shape.compression = compression;
        shape.size = planeSize;
        shape.inflateLimit = planeSize;
        shape.tableRows = p.height;
        shape.rowBytes = p.height > 0 ? planeSize / p.height : 0;
        shape.rowWidth = p.width;
        shape.depth = doc.depth;
        ChannelRows rows(input, shape);
        const StatusCode status = rows.read(0, planeSize, doc.planeData.get() + p.channelsRead * planeSize);
        if (status != StatusOk) return status;
        ++p.channelsRead;
      }
    }
    if (record.remaining() < kMinArrayBytes) break;
  }

  p.pixels = static_cast<uint8_t*>(
      docAlloc(doc, static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height), 4));
  if (p.pixels == nullptr) return StatusOutOfMemory;
  if (p.channelsRead > 0)
    p.pixelsDefined = convertPattern(doc, p, doc.planeData.get(), planeSize, firstDepth, palette) ? 1 : 0;

  set.patterns[set.patternCount] = p;
  ++set.patternCount;
  pending.kept = true;
  return StatusOk;
}

void releasePatterns(PatternSet& set) {
  if (set.patterns != nullptr) {
    for (int32_t i = 0; i < set.patternCount; ++i) {
      freeAndNull(set.patterns[i].name);
      freeAndNull(set.patterns[i].pixels);
    }
    freeAndNull(set.patterns);
  }
  set.patternCount = 0;
  set.patternCapacity = 0;
}

}  // namespace radadi
