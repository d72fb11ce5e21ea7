// The merged image data section, running to the end of the file:
//   0  2     compression (signed): 0 raw, 1 RLE, 2 ZIP, 3 ZIP with prediction
//   2  rest  channelCount planes of planeSize bytes once decoded
// RLE: channelCount x canvasHeight 16-bit row byte counts, then the packed
// rows in the same order.
#include "composite/ImageData.h"

#include <algorithm>
#include <cstring>

#include "codecs/ChannelDecode.h"
#include "composite/PixelConversion.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// The merged image runs to the end of the file; what its data declares (the
// planes, or the PackBits rows) may reach beyond it.
void noteDeclaredSpan(Document& doc, int64_t start, int64_t length) {
  noteDeclaredEnd(doc, length > INT64_MAX - start ? INT64_MAX : start + length);
}

void freePlanes(Document& doc, uint64_t bytes) {
  docFree(doc, doc.planeData, bytes);
  doc.planeData = nullptr;
}

StatusCode fillExtraPlanes(Document& doc, uint64_t pixels) {
  const int32_t first = std::max<int32_t>(doc.baseChannelCount, 0);
  for (int32_t i = first; i < doc.channelCount; ++i) {
    const int32_t e = i - doc.baseChannelCount;
    if (doc.extraChannels == nullptr || e >= doc.extraChannelCount) break;
    ExtraChannel& channel = doc.extraChannels[e];
    docFree(doc, channel.plane, pixels);
    channel.plane = docAllocArray<uint8_t>(doc, pixels);
    if (channel.plane == nullptr) return StatusOutOfMemory;
    const uint8_t* source = doc.planeData + doc.planeSize * i;
    if (conversionDepth(doc.depth) == 8) {
      std::memcpy(channel.plane, source, pixels);
    } else if (doc.depth == 16) {
      for (uint64_t k = 0; k < pixels; ++k) channel.plane[k] = source[2 * k];
    } else {
      // 1-bit: a set bit is a full sample.
      const int64_t rowBytes = (int64_t{doc.canvasWidth} + 7) / 8;
      uint8_t* o = channel.plane;
      for (int64_t y = 0; y < doc.canvasHeight; ++y) {
        const uint8_t* row = source + y * rowBytes;
        for (int64_t x = 0; x < doc.canvasWidth; ++x) {
          *o++ = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
        }
      }
    }
  }
  return StatusOk;
}

}  // namespace

StatusCode readImageData(Document& doc) {
  if (doc.loadMode == LoadThumbnailOnly || doc.loadMode == LoadExifOnly) return StatusOk;
  if (bytesLeft(doc) >= 2) doc.mergedDataOffset = doc.position;
  if (doc.loadMode == LoadStructure) return StatusOk;
  if (doc.loadMode == LoadLayers && doc.layerCount > 0) return StatusOk;

  const uint64_t width = static_cast<uint64_t>(std::max(doc.canvasWidth, 0));
  const uint64_t height = static_cast<uint64_t>(std::max(doc.canvasHeight, 0));
  uint64_t planeSize = 0;
  uint64_t total = 0;
  uint64_t pixels = 0;
  uint64_t pixelBytes = 0;
  const uint64_t rowBytes = doc.depth == 1 ? (width + 7) / 8 : width * static_cast<uint64_t>(doc.depth / 8);
  if (!checkedMul(rowBytes, height, planeSize) || !checkedMul(planeSize, doc.channelCount, total) ||
      !checkedMul(width, height, pixels) || !checkedMul(pixels, 4, pixelBytes) ||
      total > static_cast<uint64_t>(INT64_MAX)) {
    return exceedLimit(doc, Limit::SizeOverflow);
  }
  doc.planeSize = static_cast<int64_t>(planeSize);

  const int16_t compression = bytesLeft(doc) >= 2 ? readI16(doc) : 0;

  // A scratch buffer of the layer or pattern readers is no longer needed.
  if (doc.planeData != nullptr) {
    docFree(doc, doc.planeData, static_cast<uint64_t>(std::max<int64_t>(doc.planeDataCapacity, 0)));
    doc.planeData = nullptr;
  }
  doc.planeDataCapacity = 0;
  // The planes and the picture are held at once: when both cannot fit the
  // budget, neither is tried (a doomed allocation of gigabytes still costs
  // its mapping).
  uint64_t both = 0;
  if (!checkedAdd(total, pixelBytes, both) || !checkedAdd(both, doc.bytesAllocated, both) ||
      both > doc.limits.memoryBudget)
    return exceedLimit(doc, Limit::MemoryBudget);
  doc.planeData = docAllocArray<uint8_t>(doc, total);
  if (doc.planeData == nullptr) return StatusOutOfMemory;

  if (!isChannelCompression(compression)) return StatusBadCompression;

  // All planes decode as one: the row-count table covers every row of every
  // plane, and one zlib stream holds them all.
  PlaneTarget planes;
  planes.data = doc.planeData;
  planes.size = static_cast<int64_t>(total);
  planes.inflateLimit = planes.size;
  planes.rows = int64_t{doc.channelCount} * doc.canvasHeight;
  planes.rowWidth = doc.canvasWidth;
  planes.depth = doc.depth;
  planes.rowCountBytes = doc.largeDocument ? 4 : 2;
  // Raw data is read straight into the planes (the decode then copies
  // nothing); compressed data is read whole, as much as the file holds. The
  // planes were allocated zero-filled and are decoded once, so what the data
  // does not reach needs no fill (it is 0, but for the few bytes PackBits
  // may leave after its output).
  const uint8_t* source = doc.planeData;
  uint8_t* packed = nullptr;
  int64_t packedLength = 0;
  int64_t length = 0;
  const int64_t dataStart = doc.position;
  if (compression == CompressionRaw) {
    noteDeclaredSpan(doc, dataStart, planes.size);
    length = readBytes64(doc, std::min<int64_t>(planes.size, bytesLeft(doc)), doc.planeData);
  } else {
    packedLength = bytesLeft(doc);
    packed = docAllocArray<uint8_t>(doc, static_cast<uint64_t>(packedLength));
    if (packed == nullptr) {
      freePlanes(doc, total);
      return StatusOutOfMemory;
    }
    length = readBytes64(doc, packedLength, packed);
    source = packed;
    if (compression == CompressionPackBits) {
      // The row table says how many bytes the rows take.
      const int64_t countBytes = planes.rowCountBytes;
      int64_t declared = planes.rows > INT64_MAX / countBytes ? INT64_MAX : planes.rows * countBytes;
      for (int64_t row = 0; row < planes.rows && (row + 1) * countBytes <= length; ++row) {
        int64_t count = 0;
        for (int64_t k = 0; k < countBytes; ++k) count = (count << 8) | packed[row * countBytes + k];
        declared = declared > INT64_MAX - count ? INT64_MAX : declared + count;
      }
      noteDeclaredSpan(doc, dataStart, declared);
    }
  }
  const StatusCode status = decodeChannel(compression, source, length, planes, nullptr);
  docFree(doc, packed, static_cast<uint64_t>(packedLength));
  if (status != StatusOk) return status;

  docFree(doc, doc.mergedPixels, pixelBytes);
  doc.mergedPixels = docAllocArray<uint8_t>(doc, pixelBytes);
  if (doc.mergedPixels == nullptr) {
    freePlanes(doc, total);
    return StatusOutOfMemory;
  }
  if (doc.depth == 32 && doc.keepWidePixels && (doc.colorMode == RGB || doc.colorMode == Grayscale)) {
    freeAndNull(doc.mergedFloatPixels);
    doc.mergedFloatPixels = docAllocArray<float>(doc, pixels * 4);
    if (doc.mergedFloatPixels == nullptr) {
      freePlanes(doc, total);
      return StatusOutOfMemory;
    }
    const int32_t colourPlanes = doc.colorMode == RGB ? 3 : 1;
    const uint8_t* colour[3] = {};
    for (int32_t k = 0; k < colourPlanes && k < doc.channelCount; ++k) colour[k] = doc.planeData + doc.planeSize * k;
    const int32_t t = mergedTransparencyPlane(doc);
    convertFloatPlanes(colour, colourPlanes, t >= 0 ? doc.planeData + doc.planeSize * t : nullptr,
                       static_cast<int64_t>(pixels), doc.mergedFloatPixels);
  }
  if (doc.depth == 32) {
    // Colour planes through the sRGB curve; transparency and extra channels
    // linearly.
    const int32_t colorPlanes = colorChannelsOfMode(doc.colorMode);
    const int32_t transparency = mergedTransparencyPlane(doc);
    for (int32_t k = 0; k < doc.channelCount; ++k)
      floatSamplesToBytes(doc.planeData + doc.planeSize * k, static_cast<int64_t>(pixels),
                          k < colorPlanes && k != transparency);
  }
  if (doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
    freeAndNull(doc.mergedWidePixels);
    doc.mergedWidePixels = docAllocArray<uint16_t>(doc, pixels * 4);
    if (doc.mergedWidePixels == nullptr) {
      freePlanes(doc, total);
      return StatusOutOfMemory;
    }
  }
  convertMergedImage(doc);

  if (fillExtraPlanes(doc, pixels) != StatusOk) {
    freePlanes(doc, total);
    return StatusOutOfMemory;
  }
  freePlanes(doc, total);
  return StatusOk;
}

}  // namespace radadi
