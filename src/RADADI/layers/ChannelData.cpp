// Channel image data of one layer: each channel is decoded into its own
// plane of the shared scratch buffer, then the planes are converted by
// channel id into the layer's BGRA picture and the user mask is kept.
//
// Per channel, in the order of the record's channel list:
// offset | size      | field
//      0 | 2         | compression: 0 raw, 1 RLE, 2 ZIP, 3 ZIP with prediction
//      2 | length-2  | data (RLE: a 2-byte byte count per row, then the rows)
#include <algorithm>
#include <cstring>

#include "codecs/ChannelDecode.h"
#include "composite/Color.h"
#include "composite/PixelConversion.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr int64_t kPlaneFloor = 12288;
constexpr int64_t kPackedFloor = 4096;

struct Planes {
  const uint8_t* byId[5];  // ids 0, 1, 2, 3 and -1 (index 4): the last of each
};

void convertLayer(const Document& doc, const LayerRecord& layer, const Planes& planes,
                  uint8_t* pixels, uint16_t* widePixels) {
  convertLayerPlanes(doc, layer.width, layer.height, planes.byId, pixels, widePixels);
}

}  // namespace

void convertLayerPlanes(const Document& doc, int32_t width, int64_t rows, const uint8_t* const byId[5],
                        uint8_t* pixels, uint16_t* widePixels) {
  const uint8_t* const* id = byId;
  const uint8_t* alpha = byId[4];
  const int64_t count = int64_t{width} * rows;
  if (doc.colorMode == Bitmap) {
    if (doc.depth == 1 && id[0] != nullptr)
      convertBitmapRows(id[0], (int64_t{width} + 7) / 8 * rows, width, static_cast<int32_t>(rows), pixels);
    return;
  }
  const int32_t depth = conversionDepth(doc.depth);
  if (!hasPixelConversion(doc.colorMode, depth)) return;
  int32_t needed = 3;
  switch (doc.colorMode) {
    case Grayscale: case Duotone: case Indexed: needed = 1; break;
    case CMYK: needed = 4; break;
    default: break;
  }
  for (int32_t k = 0; k < needed; ++k)
    if (id[k] == nullptr) return;

  PlaneInput input{};
  input.colorMode = doc.colorMode;
  input.depth = depth;
  for (int32_t k = 0; k < needed; ++k) input.color[k] = samplePlane(id[k], depth);
  input.alpha = alpha != nullptr ? samplePlane(alpha, depth) : constantPlane(255);
  if (doc.colorMode == Multichannel) {
    // Channel -1 serves as the black ink here, and the picture is opaque.
    input.color[3] = input.alpha;
    input.multichannelCount = 4;
  }
  convertPlanes(doc, input, count, pixels);
  if (widePixels != nullptr) convertPlanesWide(input, count, widePixels);
}

namespace {

// What a channel's data did not reach reads as a missing sample: colour and
// masks 0, transparency opaque -- for floats, 1.0.
void fillMissing(const Document& doc, const PlaneTarget& plane, int64_t written, uint8_t missing) {
  fillRestOfPlane(plane, written, missing);
  if (doc.depth != 32 || missing == 0 || plane.data == nullptr) return;
  static constexpr uint8_t kOne[4] = {0x3F, 0x80, 0x00, 0x00};
  for (int64_t i = std::max<int64_t>(written, 0) / 4 * 4; i + 4 <= plane.size; i += 4)
    std::memcpy(plane.data + i, kOne, 4);
}

}  // namespace

StatusCode readLayerChannels(Document& doc, LayerRecord& layer) {
  const int64_t w = layer.width;
  const int64_t h = layer.height;
  const int64_t mw = layer.maskWidth;
  const int64_t mh = layer.maskHeight;
  // Each at most 4 x 300000 x 300000, so none of these products can overflow.
  int64_t P = 0, Z = 0, M = 0, ZM = 0;
  switch (doc.depth) {
    case 1: P = (w + 7) / 8 * h; Z = w * h; M = 0; ZM = mw * mh; break;
    case 16: P = 2 * w * h; Z = P; M = 2 * mw * mh; ZM = M; break;
    case 32: P = 4 * w * h; Z = P; M = 4 * mw * mh; ZM = M; break;
    default: P = w * h; Z = P; M = mw * mh; ZM = M; break;
  }
  const int64_t S = std::max(M, P);

  if (S <= 0 || doc.loadMode == LoadStructure) {
    // Nothing to decode (or no pixels wanted): where each channel stands is
    // still noted, for reads in bands.
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      layer.channels[i].offset = doc.position;
      StreamRegion channel(doc, layer.channels[i].length);
    }
    return StatusOk;
  }
  doc.planeSize = P;
  doc.layerPlaneSize = S;

  uint64_t planesNeeded = 0;
  if (!checkedMul(static_cast<uint64_t>(layer.channelCount), static_cast<uint64_t>(S), planesNeeded) ||
      planesNeeded > static_cast<uint64_t>(INT64_MAX))
    return StatusOutOfMemory;
  if (!growScratchBuffer(doc, doc.planeData, doc.planeDataCapacity, static_cast<int64_t>(planesNeeded),
                   kPlaneFloor)) {
    doc.planeDataCapacity = 0;
    return StatusOutOfMemory;
  }

  for (int32_t i = 0; i < layer.channelCount; ++i) {
    ChannelInfo& info = layer.channels[i];
    info.offset = doc.position;
    // Each channel is read inside its declared length.
    StreamRegion channel(doc, info.length);
    // Lengths are 8 bytes in large documents: no arithmetic may wrap.
    const int64_t n = info.length > 2 ? info.length - 2 : 0;
    const uint16_t compression = readU16(doc);
    // A mask channel has the mask's sizes, every other channel the layer's.
    const bool isMask = info.id == -2;
    PlaneTarget plane;
    plane.data = doc.planeData + int64_t{i} * S;
    plane.size = isMask ? M : P;
    plane.inflateLimit = isMask ? ZM : Z;
    plane.rows = isMask ? mh : h;
    plane.rowWidth = static_cast<int32_t>(isMask ? mw : w);
    plane.depth = doc.depth;
    plane.rowCountBytes = doc.largeDocument ? 4 : 2;
    // The planes hold the previous layer's channels: whatever this channel's
    // data does not reach is set to what a missing sample reads as, colour
    // and mask 0, transparency opaque (as for a layer without channel -1).
    const uint8_t missing = info.id == -1 ? 0xFF : 0;
    if (n <= 0) {
      fillMissing(doc, plane, 0, missing);
      continue;
    }
    // The data must be in the file before any scratch memory is spent on it.
    if (n > bytesLeft(doc)) return StatusTruncated;
    const uint8_t* packed = readInPlace(doc, n);
    if (packed == nullptr) {
      if (!growScratchBuffer(doc, doc.packedData, doc.packedDataCapacity, n, kPackedFloor)) {
        doc.packedDataCapacity = 0;
        return StatusOutOfMemory;
      }
      if (readBytes64(doc, n, doc.packedData) < n) return StatusTruncated;
      packed = doc.packedData;
    }

    int64_t written = 0;
    const StatusCode status = decodeChannel(compression, packed, n, plane, &written);
    // Pages of a mapped file once decoded are not held on to.
    if (packed != doc.packedData) releaseMappedPages(doc, doc.position - n, doc.position);
    if (status != StatusOk) return status;
    fillMissing(doc, plane, written, missing);
  }

  if (doc.depth == 32 && doc.keepWidePixels && w * h > 0 && (doc.colorMode == RGB || doc.colorMode == Grayscale)) {
    const uint8_t* colour[3] = {};
    const uint8_t* alpha = nullptr;
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      if (id >= 0 && id <= 2) colour[id] = doc.planeData + int64_t{i} * S;
      if (id == -1) alpha = doc.planeData + int64_t{i} * S;
    }
    layer.floatPixels = docAllocArray<float>(doc, static_cast<uint64_t>(w * h) * 4);
    if (layer.floatPixels == nullptr) return StatusOutOfMemory;
    convertFloatPlanes(colour, doc.colorMode == RGB ? 3 : 1, alpha, w * h, layer.floatPixels);
  }
  if (doc.depth == 32) {
    // Colour channels through the sRGB curve; transparency and masks linearly.
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      floatSamplesToBytes(doc.planeData + int64_t{i} * S, id == -2 ? mw * mh : w * h, id >= 0);
    }
  }

  if (w * h > 0) {
    layer.pixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(w * h), 4));
    if (layer.pixels == nullptr) return StatusOutOfMemory;
    Planes planes{};
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      const uint8_t* plane = doc.planeData + int64_t{i} * S;
      if (id >= 0 && id <= 3) planes.byId[id] = plane;
      if (id == -1) planes.byId[4] = plane;
    }
    if (doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
      layer.widePixels = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(w * h) * 4);
      if (layer.widePixels == nullptr) return StatusOutOfMemory;
    }
    convertLayer(doc, layer, planes, layer.pixels, layer.widePixels);
  }

  if (mw * mh > 0 && (doc.depth == 8 || doc.depth == 16 || doc.depth == 32)) {
    int32_t maskChannel = -1;
    for (int32_t i = 0; i < layer.channelCount && maskChannel < 0; ++i)
      if (layer.channels[i].id == -2) maskChannel = i;
    if (maskChannel < 0) return StatusOk;
    layer.maskPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(mw * mh), 1));
    if (layer.maskPixels == nullptr) return StatusOutOfMemory;
    const uint8_t* plane = doc.planeData + int64_t{maskChannel} * S;
    if (conversionDepth(doc.depth) == 8) {
      std::memcpy(layer.maskPixels, plane, static_cast<size_t>(mw * mh));
    } else {
      for (int64_t i = 0; i < mw * mh; ++i) layer.maskPixels[i] = plane[2 * i];
    }
  }
  return StatusOk;
}

}  // namespace radadi
