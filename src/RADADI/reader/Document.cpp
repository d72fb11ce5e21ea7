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

// The version-1 format addresses its sections with 32-bit lengths; a larger
// input cannot be a valid document and would only invite wrapped offsets.
constexpr int64_t kMaxInputSize = INT32_MAX;

// An empty span may come without a pointer; the stream tells a memory input
// from a file by a pointer that is not null.
constexpr uint8_t kEmptyInput[1] = {0};

}  // namespace

Document* createDocument() {
  auto* doc = static_cast<Document*>(std::calloc(1, sizeof(Document)));
  if (doc == nullptr) return nullptr;
  doc->regionEnd = kNoRegionEnd;
  doc->mergedDataOffset = -1;
  doc->limits = Limits{};
  return doc;
}

StatusCode openInput(Document& doc, const Source& source) {
  if (source.kind == Source::Kind::Memory) {
    // An empty span needs no bytes; it reads as an empty file.
    if (source.data == nullptr && source.size != 0) return StatusCannotOpen;
    if (source.size > static_cast<uint64_t>(kMaxInputSize)) return StatusTruncated;
    doc.memory = source.data != nullptr ? source.data : kEmptyInput;
    doc.memoryOffset = 0;
    doc.fileSize = static_cast<int64_t>(source.size);
    return StatusOk;
  }
#if defined(_WIN32)
  if (source.widePath != nullptr) {
    doc.file = _wfopen(source.widePath, L"rb");
    if (doc.file == nullptr) return StatusCannotOpen;
    doc.fileSize = measureFileSize(doc.file);
    if (doc.fileSize > kMaxInputSize) return StatusTruncated;
    return StatusOk;
  }
#endif
  if (source.path == nullptr) return StatusCannotOpen;
  doc.file = std::fopen(source.path, "rb");
  if (doc.file == nullptr) return StatusCannotOpen;
  doc.path = source.path;
  doc.fileSize = measureFileSize(doc.file);
  if (doc.fileSize > kMaxInputSize) return StatusTruncated;
  mapInput(doc);
  return StatusOk;
}

// A regular file is mapped and then read as memory: payloads are decoded in
// place instead of being copied out of the page cache first. The mapping
// covers the size measured at open, and nothing reads past it. Where there
// is no mapping (Windows, a pipe, an empty file) the buffered reads serve.
void mapInput(Document& doc) {
#if !defined(_WIN32)
  if (doc.file == nullptr || doc.fileSize <= 0) return;
  void* p = mmap(nullptr, static_cast<size_t>(doc.fileSize), PROT_READ, MAP_PRIVATE, fileno(doc.file), 0);
  if (p == MAP_FAILED) return;
#if defined(MADV_NOHUGEPAGE)
  // Decoded input is given back a megabyte at a time behind each decode; a
  // file cached in huge pages would map (and hold) two at each touch, and
  // split them, slowly and under a lock every thread shares, to give part
  // of one back.
  madvise(p, static_cast<size_t>(doc.fileSize), MADV_NOHUGEPAGE);
#endif
  doc.mapping = static_cast<const uint8_t*>(p);
  doc.memory = doc.mapping;
  doc.memoryOffset = 0;
#else
  (void)doc;
#endif
}

void releaseMappedPages(const Document& doc, int64_t from, int64_t to) {
#if !defined(_WIN32)
  // Only whole pages inside the range: the bytes around it may still be read.
  constexpr int64_t kPage = 4096;
  if (doc.mapping == nullptr) return;
  from = std::clamp<int64_t>(from, 0, doc.fileSize);
  to = std::clamp<int64_t>(to, 0, doc.fileSize);
  const int64_t first = (from + kPage - 1) / kPage * kPage;
  const int64_t last = to / kPage * kPage;
  if (last - first >= 16 * kPage)
    madvise(const_cast<uint8_t*>(doc.mapping) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
#else
  (void)doc;
  (void)from;
  (void)to;
#endif
}

int64_t measureFileSize(FILE* file) {
  if (file == nullptr) return 0;
  const long here = std::ftell(file);
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (here > 0) std::fseek(file, here, SEEK_CUR);
  return size < 0 ? 0 : static_cast<int64_t>(size);
}

void closeInput(Document& doc) {
  freeAndNull(doc.readBuffer);
  doc.buffered = nullptr;
  doc.bufferFill = 0;
  doc.bufferCursor = 0;
#if !defined(_WIN32)
  if (doc.mapping != nullptr) munmap(const_cast<uint8_t*>(doc.mapping), static_cast<size_t>(doc.fileSize));
#endif
  doc.mapping = nullptr;
  if (doc.file != nullptr) {
    std::fclose(doc.file);
    doc.file = nullptr;
  }
  doc.path = nullptr;
  doc.memory = nullptr;
  doc.memoryOffset = 0;
}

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
  if (readBytes(doc, 26, h) < 26) return StatusTruncated;
  if (std::memcmp(h, "8BPS", 4) != 0) return StatusBadSignature;
  const uint16_t version = loadBE16(h + 4);
  if (version != 1 && !(version == 2 && doc.readsLargeAndFloat)) return StatusBadVersion;
  doc.largeDocument = version == 2 ? 1 : 0;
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
  const int32_t length = readI32(doc);
  doc.paletteCount = length;
  if (length <= 0) return StatusOk;
  // A section that claims more than the file holds cannot be followed by the
  // rest of a document; refusing it also keeps the palette from being sized
  // by a length the file only claims.
  if (length > bytesLeft(doc)) return StatusTruncated;
  StreamRegion section(doc, length);
  // Only what the file holds can become palette entries.
  const int64_t present = section.remaining();
  const int32_t count = length / 3;
  doc.paletteCount = count;
  if (count == 0) return StatusOk;
  doc.palette = docAllocArray<RgbColor>(doc, static_cast<uint64_t>(count));
  const uint64_t scratchBytes = static_cast<uint64_t>(std::min<int64_t>(present, int64_t{3} * count));
  auto* scratch = static_cast<uint8_t*>(std::calloc(scratchBytes + 1, 1));
  if (doc.palette == nullptr || scratch == nullptr) {
    freeAndNull(doc.palette);
    std::free(scratch);
    doc.paletteCount = 0;
    return StatusOutOfMemory;
  }
  const int64_t got = readBytes64(doc, static_cast<int64_t>(scratchBytes), scratch);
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
