// A Document's making and its input, the file header and the colour mode data.
#include "reader/Document.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "reader/CheckedMath.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

}  // namespace


// ---------------------------------------------------------------------------
// File header (26 bytes, big-endian):
//   0  4  signature "8BPS"          -200 otherwise
//   4  2  version, 1 (2: large document) -201 otherwise
//   6  6  reserved
//  12  2  channels                  -> channelCount, baseChannelCount
//  14  4  height                    -> canvasHeight
//  18  4  width                     -> canvasWidth
//  22  2  depth: 1, 8, 16 (32)       -18 otherwise
//  24  2  colour mode               -19 unless 0-4, 7, 8, 9
// ---------------------------------------------------------------------------
StatusCode readFileHeader(Document& doc) {
  uint8_t h[26];
  const int32_t got = readBytes(doc.stream, 26, h);
  // Four bytes that are not the signature say "not a PSD file" however short.
  if (got >= 4 && std::memcmp(h, "8BPS", 4) != 0) return StatusBadSignature;
  if (got < 26) return StatusTruncated;
  const uint16_t version = loadBE16(h + 4);
  if (version != 1 && !(version == 2 && doc.readsLargeAndFloat)) return StatusBadVersion;
  doc.largeDocument = version == 2 ? 1 : 0;
  doc.stream.largeLengths = doc.largeDocument != 0;
  if (doc.largeDocument) doc.limits.maxDimension = doc.limits.maxLargeDimension;
  doc.channelCount = loadBE16(h + 12);
  doc.baseChannelCount = static_cast<int16_t>(doc.channelCount);
  doc.canvasHeight = static_cast<int32_t>(loadBE32(h + 14));
  doc.canvasWidth = static_cast<int32_t>(loadBE32(h + 18));
  doc.depth = loadBE16(h + 22);
  if (doc.depth != 1 && doc.depth != 8 && doc.depth != 16 && !(doc.depth == 32 && doc.readsLargeAndFloat))
    return StatusBadDepth;
  doc.colorMode = loadBE16(h + 24);
  switch (doc.colorMode) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9:
      break;
    default:
      return StatusBadColorMode;
  }
  // Limits of the format, checked here so that no later size can exceed them.
  if (doc.canvasWidth < 0 || doc.canvasHeight < 0 || doc.canvasWidth > doc.limits.maxDimension ||
      doc.canvasHeight > doc.limits.maxDimension)
    return exceedLimit(doc, Limit::Dimension);
  if (doc.channelCount < 1 || doc.channelCount > doc.limits.maxChannels)
    return exceedLimit(doc, Limit::Channels);
  return StatusOk;
}

// ---------------------------------------------------------------------------
// Colour mode data:
//   0  4  length L (signed)
//   4  L  indexed: 256 red, 256 green, 256 blue; duotone: its ink and curve settings
// A palette of L / 3 entries is built from any non-empty section.
// ---------------------------------------------------------------------------
StatusCode readColorModeData(Document& doc) {
  const int32_t length = readI32(doc.stream);
  doc.paletteCount = length;
  if (length <= 0) return StatusOk;
  // A section that claims more than the file holds cannot be followed by the
  // rest of a document; refusing it also keeps the palette from being sized
  // by a length the file only claims.
  if (length > bytesLeft(doc.stream)) return StatusTruncated;
  StreamRegion section(doc.stream, length);
  // Only what the file holds can become palette entries.
  const int64_t present = section.remaining();
  const int32_t count = length / 3;
  doc.paletteCount = count;
  if (count == 0) return StatusOk;
  docAllocInto(doc, doc.palette, static_cast<uint64_t>(count));
  const uint64_t scratchBytes = static_cast<uint64_t>(std::min<int64_t>(present, int64_t{3} * count));
  auto* scratch = static_cast<uint8_t*>(std::calloc(scratchBytes + 1, 1));
  if (doc.palette == nullptr || scratch == nullptr) {
    doc.palette.reset();
    std::free(scratch);
    doc.paletteCount = 0;
    return StatusOutOfMemory;
  }
  const int64_t got = readBytes64(doc.stream, static_cast<int64_t>(scratchBytes), scratch);
  // Entries whose bytes lie beyond a truncated file read as 0.
  auto at = [&](int64_t i) -> uint32_t { return i < got ? scratch[i] : 0u; };
  for (int32_t i = 0; i < count; ++i) {
    doc.palette[i] = 0xFF000000u | (at(i) << 16) | (at(int64_t{count} + i) << 8) |
                     at(int64_t{2} * count + i);
  }
  std::free(scratch);
  return StatusOk;
}

int32_t colorChannelsOfMode(int32_t colorMode) {
  switch (colorMode) {
    case RGB: case Lab: return 3;
    case CMYK: return 4;
    case Grayscale: case Duotone: return 1;
    default: return 0;
  }
}

const char* colorModeName(int32_t colorMode) {
  switch (colorMode) {
    case Bitmap: return "Bitmap";
    case Grayscale: return "Grayscale";
    case Indexed: return "Indexed";
    case RGB: return "RGB";
    case CMYK: return "CMYK";
    case Multichannel: return "Multichannel";
    case Duotone: return "Duotone";
    case Lab: return "Lab";
    default: return "Unknown";
  }
}

// ---------------------------------------------------------------------------

}  // namespace radadi
