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

#include "composite/Color.h"
#include "layers/LayerRecord.h"
#include "layers/PackBits.h"
#include "layers/Zip.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "tessarine/PSDFile.h"

namespace radadi {
namespace {

constexpr int64_t kPlaneFloor = 12288;
constexpr int64_t kPackedFloor = 4096;

// Grows a scratch buffer to hold needed bytes: doubling with a floor, so a
// document's layers settle after a few growths. The contents do not carry
// over a growth.
bool growScratch(Document& doc, uint8_t*& buffer, int64_t& capacity, int64_t needed,
                 int64_t floor) {
  if (needed <= capacity) return true;
  docFree(doc, buffer, static_cast<uint64_t>(capacity));
  buffer = nullptr;
  const int64_t wanted = std::max({capacity > INT64_MAX / 2 ? needed : 2 * capacity, needed, floor});
  capacity = 0;
  buffer = static_cast<uint8_t*>(docAlloc(doc, 1, static_cast<uint64_t>(wanted)));
  if (buffer == nullptr && wanted > needed) {
    // The doubled size may not fit the budget where the size itself does.
    buffer = static_cast<uint8_t*>(docAlloc(doc, 1, static_cast<uint64_t>(needed)));
    if (buffer != nullptr) capacity = needed;
    return buffer != nullptr;
  }
  if (buffer == nullptr) return false;
  capacity = wanted;
  return true;
}

// PackBits: the row-count table, then the rows; output runs on from row to
// row and is cut at the plane's end.
void unpackRows(const uint8_t* data, int64_t length, int64_t rows, uint8_t* plane,
                int64_t planeBytes) {
  // rows is a layer or mask height, at most kMaxDimension.
  int64_t in = std::min(rows * 2, length);
  int64_t out = 0;
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t countAt = 2 * row;
    if (countAt + 2 > length) break;
    const int64_t count = loadBE16(data + countAt);
    if (count == 0) continue;
    if (in >= length || out >= planeBytes) break;
    const PackBitsResult r = unpackBitsRow(data + in, length - in, count, plane + out, planeBytes - out);
    in += r.consumed;
    out += r.written;
  }
}

struct Planes {
  const uint8_t* byId[5];  // ids 0, 1, 2, 3 and -1 (index 4): the last of each
};

// (65535 - (255 - c) * k - (255 - k) * 256) >> 8: ink values as stored,
// 255 meaning no ink.
inline uint32_t inkToRgb(uint32_t c, uint32_t k) {
  return (65535u - (255u - c) * k - (255u - k) * 256u) >> 8;
}

inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

inline void store(uint8_t* out, uint32_t pixel) {
  out[0] = static_cast<uint8_t>(pixel);
  out[1] = static_cast<uint8_t>(pixel >> 8);
  out[2] = static_cast<uint8_t>(pixel >> 16);
  out[3] = static_cast<uint8_t>(pixel >> 24);
}

RgbColor indexedPixel(const Document& doc, uint32_t index) {
  if (doc.hasIndexedColorCount && static_cast<int32_t>(index) >= doc.indexedColorCount)
    return 0x00FFFFFF;
  if (doc.hasTransparentIndex && static_cast<int32_t>(index) == doc.transparentIndex)
    return 0x00FFFFFF;
  if (doc.palette == nullptr || static_cast<int32_t>(index) >= doc.paletteCount) return 0x00FFFFFF;
  return doc.palette[index];
}

// Converts by channel id; a layer without a channel its mode needs keeps
// zero pixels.
void convertLayer(const Document& doc, const LayerRecord& layer, const Planes& planes,
                  uint8_t* pixels) {
  const int64_t count = int64_t{layer.width} * layer.height;
  const int32_t step = doc.depth == 16 ? 2 : 1;
  const uint8_t* p0 = planes.byId[0];
  const uint8_t* p1 = planes.byId[1];
  const uint8_t* p2 = planes.byId[2];
  const uint8_t* p3 = planes.byId[3];
  const uint8_t* alpha = planes.byId[4];
  auto a = [&](int64_t i) -> uint32_t { return alpha != nullptr ? alpha[i * step] : 255u; };

  switch (doc.colorMode) {
    case Bitmap: {
      if (doc.depth != 1 || p0 == nullptr) return;
      const int64_t rowBytes = (int64_t{layer.width} + 7) / 8;
      for (int32_t y = 0; y < layer.height; ++y) {
        const uint8_t* row = p0 + y * rowBytes;
        uint8_t* out = pixels + int64_t{y} * layer.width * 4;
        for (int32_t x = 0; x < layer.width; ++x) {
          const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
          store(out + 4 * x, set ? 0xFF000000u : 0xFFFFFFFFu);
        }
      }
      return;
    }
    case Grayscale:
    case Duotone:
      if ((doc.depth != 8 && doc.depth != 16) || p0 == nullptr) return;
      for (int64_t i = 0; i < count; ++i) {
        const uint32_t v = p0[i * step];
        store(pixels + 4 * i, pack(a(i), v, v, v));
      }
      return;
    case Indexed:
      if (doc.depth != 8 || p0 == nullptr) return;
      for (int64_t i = 0; i < count; ++i) store(pixels + 4 * i, indexedPixel(doc, p0[i]));
      return;
    case RGB:
      if ((doc.depth != 8 && doc.depth != 16) || !p0 || !p1 || !p2) return;
      for (int64_t i = 0; i < count; ++i)
        store(pixels + 4 * i, pack(a(i), p0[i * step], p1[i * step], p2[i * step]));
      return;
    case CMYK:
      if ((doc.depth != 8 && doc.depth != 16) || !p0 || !p1 || !p2 || !p3) return;
      for (int64_t i = 0; i < count; ++i) {
        const uint32_t k = p3[i * step];
        store(pixels + 4 * i, pack(a(i), inkToRgb(p0[i * step], k), inkToRgb(p1[i * step], k),
                                   inkToRgb(p2[i * step], k)));
      }
      return;
    case Multichannel:
      // Channel -1 serves as the black ink here, and the picture is opaque.
      if (doc.depth != 8 || !p0 || !p1 || !p2) return;
      for (int64_t i = 0; i < count; ++i) {
        const uint32_t k = alpha != nullptr ? alpha[i] : 255u;
        store(pixels + 4 * i, pack(255, inkToRgb(p0[i], k), inkToRgb(p1[i], k), inkToRgb(p2[i], k)));
      }
      return;
    case Lab:
      if ((doc.depth != 8 && doc.depth != 16) || !p0 || !p1 || !p2) return;
      for (int64_t i = 0; i < count; ++i) {
        const int32_t lightness = (int32_t{p0[i * step]} * 100) >> 8;
        store(pixels + 4 * i, labToRgb(static_cast<int32_t>(a(i)), lightness,
                                       int32_t{p1[i * step]} - 128, int32_t{p2[i * step]} - 128));
      }
      return;
    default:
      return;
  }
}

}  // namespace

StatusCode readLayerChannels(Document& doc, LayerRecord& layer) {
  const int64_t w = layer.width;
  const int64_t h = layer.height;
  const int64_t mw = layer.maskWidth;
  const int64_t mh = layer.maskHeight;
  // Each at most 2 x 30000 x 30000, so none of these products can overflow.
  int64_t P = 0, Z = 0, M = 0, ZM = 0;
  switch (doc.depth) {
    case 1: P = (w + 7) / 8 * h; Z = w * h; M = 0; ZM = mw * mh; break;
    case 16: P = 2 * w * h; Z = P; M = 2 * mw * mh; ZM = M; break;
    default: P = w * h; Z = P; M = mw * mh; ZM = M; break;
  }
  const int64_t S = std::max(M, P);

  if (S <= 0) {
    for (int32_t i = 0; i < layer.channelCount; ++i) {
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
  if (!growScratch(doc, doc.planeData, doc.planeDataCapacity, static_cast<int64_t>(planesNeeded),
                   kPlaneFloor)) {
    doc.planeDataCapacity = 0;
    return StatusOutOfMemory;
  }

  for (int32_t i = 0; i < layer.channelCount; ++i) {
    const ChannelInfo& info = layer.channels[i];
    // Each channel is read inside its declared length.
    StreamRegion channel(doc, info.length);
    const int64_t n = int64_t{info.length} - 2;
    const uint16_t compression = readU16(doc);
    if (n <= 0) continue;
    // The data must be in the file before any scratch memory is spent on it.
    if (n > bytesLeft(doc)) return StatusTruncated;
    if (!growScratch(doc, doc.packedData, doc.packedDataCapacity, n, kPackedFloor)) {
      doc.packedDataCapacity = 0;
      return StatusOutOfMemory;
    }
    if (readBytes(doc, static_cast<int32_t>(n), doc.packedData) < n) return StatusTruncated;

    const bool isMask = info.id == -2;
    uint8_t* plane = doc.planeData + int64_t{i} * S;
    const int64_t planeBytes = isMask ? M : P;
    const int64_t inflateLimit = std::min(isMask ? ZM : Z, planeBytes);
    const int64_t rows = isMask ? mh : h;
    const int32_t rowWidth = static_cast<int32_t>(isMask ? mw : w);
    StatusCode status = StatusOk;
    switch (compression) {
      case 0:
        std::memcpy(plane, doc.packedData, static_cast<size_t>(std::min(n, planeBytes)));
        break;
      case 1:
        unpackRows(doc.packedData, n, rows, plane, planeBytes);
        break;
      case 2:
        if (inflateLimit > 0) status = inflateChannel(doc.packedData, n, plane, inflateLimit);
        break;
      case 3:
        if (inflateLimit > 0)
          status = inflatePredictedChannel(doc.packedData, n, plane, inflateLimit, rowWidth,
                                           static_cast<int16_t>(doc.depth));
        break;
      default:
        return StatusBadCompression;
    }
    if (status != StatusOk) return status;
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
    convertLayer(doc, layer, planes, layer.pixels);
  }

  if (mw * mh > 0 && (doc.depth == 8 || doc.depth == 16)) {
    int32_t maskChannel = -1;
    for (int32_t i = 0; i < layer.channelCount && maskChannel < 0; ++i)
      if (layer.channels[i].id == -2) maskChannel = i;
    if (maskChannel < 0) return StatusOk;
    layer.maskPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(mw * mh), 1));
    if (layer.maskPixels == nullptr) return StatusOutOfMemory;
    const uint8_t* plane = doc.planeData + int64_t{maskChannel} * S;
    if (doc.depth == 8) {
      std::memcpy(layer.maskPixels, plane, static_cast<size_t>(mw * mh));
    } else {
      for (int64_t i = 0; i < mw * mh; ++i) layer.maskPixels[i] = plane[2 * i];
    }
  }
  return StatusOk;
}

}  // namespace radadi
