// Channel image data of one layer: each channel is decoded into its own
// plane of the shared scratch buffer, then the planes are converted by
// channel id into the layer's BGRA picture and the user mask is kept.
//
// Per channel, in the order of the record's channel list:
// offset | size      | field
//      0 | 2         | compression: 0 raw, 1 RLE, 2 ZIP, 3 ZIP with prediction
//      2 | length-2  | data (RLE: a 2-byte byte count per row, then the rows)
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/ChannelDecode.h"
#include "codecs/ChannelRows.h"
#include "codecs/Zip.h"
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

}  // namespace

void convertLayerRows(const Document& doc, uint8_t* const byId[5], int64_t width, int64_t rows,
                      const PictureRows& out) {
  RowPlanes found;
  for (int32_t k = 0; k < 4; ++k) found.colour[k] = byId[k];
  found.alpha = byId[4];
  found.allColourNeeded = true;
  // Channel -1 serves as the black ink of a multichannel layer, and the
  // picture is opaque.
  found.alphaIsInk = true;
  convertRows(doc, found, width, rows, out);
}

namespace {

// The sizes of one layer's planes.
struct LayerSizes {
  int64_t w, h, mw, mh;
  int64_t P;   // bytes of a colour or transparency plane
  int64_t Z;   // most bytes their ZIP data may produce
  int64_t M;   // bytes of the mask plane
  int64_t ZM;  // most bytes its ZIP data may produce
  int64_t vmw, vmh;  // the vector mask's rendering (channel -2 beside a -3)
  int64_t VM;
  int64_t ZVM;
  int16_t maskId;    // the channel of the pixel mask (pixelMaskChannelId)
  int64_t S;   // bytes each channel's plane takes in the scratch buffer
};

LayerSizes layerSizes(const Document& doc, const LayerRecord& layer) {
  LayerSizes z{};
  z.w = layer.width;
  z.h = layer.height;
  z.mw = layer.maskWidth;
  z.mh = layer.maskHeight;
  // Each at most 4 x 300000 x 300000, so none of these products can overflow.
  switch (doc.depth) {
    case 1: z.P = (z.w + 7) / 8 * z.h; z.Z = z.w * z.h; z.M = 0; z.ZM = z.mw * z.mh; break;
    case 16: z.P = 2 * z.w * z.h; z.Z = z.P; z.M = 2 * z.mw * z.mh; z.ZM = z.M; break;
    case 32: z.P = 4 * z.w * z.h; z.Z = z.P; z.M = 4 * z.mw * z.mh; z.ZM = z.M; break;
    default: z.P = z.w * z.h; z.Z = z.P; z.M = z.mw * z.mh; z.ZM = z.M; break;
  }
  z.maskId = pixelMaskChannelId(layer);
  if (layer.vectorMaskPresent != 0) {
    z.vmw = layer.vectorMaskWidth;
    z.vmh = layer.vectorMaskHeight;
    z.ZVM = z.vmw * z.vmh * (doc.depth == 1 ? 1 : std::max(doc.depth / 8, 1));
    z.VM = doc.depth == 1 ? 0 : z.ZVM;
  }
  z.S = std::max({z.M, z.P, z.VM});
  return z;
}

// What channel i of the layer decodes into: a mask channel has the mask's
// sizes, every other channel the layer's.
ChannelShape channelShape(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int32_t i,
                          int32_t compression) {
  const int16_t id = layer.channels[i].id;
  const bool isMask = id == z.maskId;
  // Beside a pixel mask in -3, -2 holds the vector mask's rendering, in a
  // rectangle of its own.
  const bool isVectorMask = id == -2 && z.maskId == -3;
  ChannelShape shape;
  shape.compression = compression;
  shape.size = isMask ? z.M : isVectorMask ? z.VM : z.P;
  shape.inflateLimit = isMask ? z.ZM : isVectorMask ? z.ZVM : z.Z;
  shape.tableRows = isMask ? z.mh : isVectorMask ? z.vmh : z.h;
  shape.rowWidth = static_cast<int32_t>(isMask ? z.mw : isVectorMask ? z.vmw : z.w);
  shape.rowBytes = doc.depth == 1 ? (shape.rowWidth + 7) / 8 : int64_t{shape.rowWidth} * (doc.depth / 8);
  shape.depth = doc.depth;
  shape.countBytes = doc.largeDocument ? 4 : 2;
  shape.missing = static_cast<uint8_t>(id == -1 ? 0xFF : 0);
  return shape;
}

// Channel i of the layer, n bytes of packed data stored with compression,
// into its plane of planes. Touches nothing but the plane.
StatusCode decodeChannelPlane(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int32_t i,
                              uint16_t compression, const uint8_t* packed, int64_t n, uint8_t* planeData) {
  // The planes hold the previous layer's channels: whatever this channel's
  // data does not reach is set to what a missing sample reads as, colour
  // and mask 0, transparency opaque (as for a layer without channel -1).
  ChannelInput input;
  input.bytes = packed;
  input.length = packed != nullptr ? std::max<int64_t>(n, 0) : 0;
  ChannelRows rows(input, channelShape(doc, layer, z, i, n > 0 ? int32_t{compression} : int32_t{CompressionRaw}));
  return rows.read(0, channelShape(doc, layer, z, i, compression).size, planeData);
}

StatusCode decodeLayerChannel(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int32_t i,
                              uint16_t compression, const uint8_t* packed, int64_t n, uint8_t* planes) {
  return decodeChannelPlane(doc, layer, z, i, compression, packed, n, planes + int64_t{i} * z.S);
}

bool wantsFloatPixels(const Document& doc, const LayerSizes& z) {
  return doc.depth == 32 && doc.keepWidePixels && z.w * z.h > 0 && (doc.colorMode == RGB || doc.colorMode == Grayscale);
}

int32_t maskChannelOf(const LayerRecord& layer) {
  const int16_t maskId = pixelMaskChannelId(layer);
  for (int32_t i = 0; i < layer.channelCount; ++i)
    if (layer.channels[i].id == maskId) return i;
  return -1;
}

bool wantsMaskPixels(const Document& doc, const LayerRecord& layer, const LayerSizes& z) {
  return z.mw * z.mh > 0 && (doc.depth == 8 || doc.depth == 16 || doc.depth == 32) && maskChannelOf(layer) >= 0;
}

// Channel -2 beside a pixel mask in -3: the vector mask's rendering.
int32_t vectorMaskChannelOf(const LayerRecord& layer, const LayerSizes& z) {
  if (z.maskId != -3) return -1;
  for (int32_t i = 0; i < layer.channelCount; ++i)
    if (layer.channels[i].id == -2) return i;
  return -1;
}

bool wantsVectorMaskPixels(const Document& doc, const LayerRecord& layer, const LayerSizes& z) {
  return z.vmw * z.vmh > 0 && (doc.depth == 8 || doc.depth == 16 || doc.depth == 32) &&
         vectorMaskChannelOf(layer, z) >= 0;
}

// The pictures the decoded planes become, allocated before any is written.
// Their pages are had in one call unless the caller leaves that to the
// thread that writes them.
StatusCode allocateLayerPictures(Document& doc, LayerRecord& layer, const LayerSizes& z, bool prefault = true) {
  if (wantsFloatPixels(doc, z)) {
    layer.floatPixels = docAllocArray<float>(doc, static_cast<uint64_t>(z.w * z.h) * 4);
    if (layer.floatPixels == nullptr) return StatusOutOfMemory;
  }
  if (z.w * z.h > 0) {
    layer.pixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.w * z.h), 4));
    if (layer.pixels == nullptr) return StatusOutOfMemory;
    if (prefault) prefaultPages(layer.pixels, static_cast<uint64_t>(z.w * z.h) * 4);
    if (doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
      layer.widePixels = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(z.w * z.h) * 4);
      if (layer.widePixels == nullptr) return StatusOutOfMemory;
    }
    if (hasModeSamples(doc)) {
      layer.modeSamples =
          docAllocArray<uint16_t>(doc, static_cast<uint64_t>(z.w * z.h) * modeSampleCount(doc.colorMode));
      if (layer.modeSamples == nullptr) return StatusOutOfMemory;
    }
    if (hasStoredPicture(doc)) {
      layer.storedPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.w * z.h), 4));
      if (layer.storedPixels == nullptr) return StatusOutOfMemory;
    }
  }
  if (wantsMaskPixels(doc, layer, z)) {
    layer.maskPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.mw * z.mh), 1));
    if (layer.maskPixels == nullptr) return StatusOutOfMemory;
  }
  if (wantsVectorMaskPixels(doc, layer, z)) {
    layer.vectorMaskPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.vmw * z.vmh), 1));
    if (layer.vectorMaskPixels == nullptr) return StatusOutOfMemory;
  }
  return StatusOk;
}

// The decoded planes into the layer's pictures (allocated already). Reads
// the document and writes the planes and the layer's own pictures only, so
// that layers may be converted side by side.
void convertLayerPictures(const Document& doc, LayerRecord& layer, const LayerSizes& z, uint8_t* planes) {
  const int64_t S = z.S;
  uint8_t* byId[5] = {};
  for (int32_t i = 0; i < layer.channelCount; ++i) {
    const int16_t id = layer.channels[i].id;
    uint8_t* plane = planes + int64_t{i} * S;
    if (id >= 0 && id <= 3) byId[id] = plane;
    if (id == -1) byId[4] = plane;
  }
  PictureRows out;
  out.bgra = layer.pixels;
  out.wide = layer.widePixels;
  out.floats = layer.floatPixels;
  out.mode = layer.modeSamples;
  out.stored = layer.storedPixels;
  convertLayerRows(doc, byId, z.w, z.h, out);
  const struct {
    uint8_t* out;
    int32_t channel;
    int64_t count;
  } masks[] = {{layer.maskPixels, maskChannelOf(layer), z.mw * z.mh},
               {layer.vectorMaskPixels, vectorMaskChannelOf(layer, z), z.vmw * z.vmh}};
  for (const auto& m : masks) {
    if (m.out == nullptr || m.channel < 0) continue;
    uint8_t* plane = planes + int64_t{m.channel} * S;
    // A mask is no colour: its floats are taken linearly.
    if (doc.depth == 32) floatSamplesToBytes(plane, m.count, false);
    if (conversionDepth(doc.depth) == 8) {
      std::memcpy(m.out, plane, static_cast<size_t>(m.count));
    } else {
      for (int64_t i = 0; i < m.count; ++i) m.out[i] = plane[2 * i];
    }
  }
}

}  // namespace

StatusCode readLayerChannels(Document& doc, LayerRecord& layer) {
  const LayerSizes z = layerSizes(doc, layer);
  const int64_t S = z.S;

  if (S <= 0 || !decodesLayerPixels(doc.loadMode)) {
    // Nothing to decode (or no pixels wanted): where each channel stands is
    // still noted, for reads in bands.
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      layer.channels[i].offset = doc.stream.position;
      StreamRegion channel(doc.stream, layer.channels[i].length);
    }
    return StatusOk;
  }
  doc.planeSize = z.P;
  doc.layerPlaneSize = S;

  uint64_t planesNeeded = 0;
  if (!checkedMul(static_cast<uint64_t>(layer.channelCount), static_cast<uint64_t>(S), planesNeeded) ||
      planesNeeded > static_cast<uint64_t>(INT64_MAX))
    return StatusOutOfMemory;
  if (!growScratchBuffer(doc, doc.planeData, static_cast<int64_t>(planesNeeded), kPlaneFloor))
    return StatusOutOfMemory;

  for (int32_t i = 0; i < layer.channelCount; ++i) {
    ChannelInfo& info = layer.channels[i];
    info.offset = doc.stream.position;
    // Each channel is read inside its declared length.
    StreamRegion channel(doc.stream, info.length);
    // Lengths are 8 bytes in large documents: no arithmetic may wrap.
    const int64_t n = info.length > 2 ? info.length - 2 : 0;
    const uint16_t compression = readU16(doc.stream);
    if (n <= 0) {
      decodeLayerChannel(doc, layer, z, i, compression, nullptr, 0, doc.planeData.get());
      continue;
    }
    // The data must be in the file before any scratch memory is spent on it.
    if (n > bytesLeft(doc.stream)) return StatusTruncated;
    const uint8_t* packed = readInPlace(doc.stream, n);
    if (packed == nullptr) {
      if (!growScratchBuffer(doc, doc.packedData, n, kPackedFloor)) {
        return StatusOutOfMemory;
      }
      if (readBytes64(doc.stream, n, doc.packedData.get()) < n) return StatusTruncated;
      packed = doc.packedData.get();
    }
    const StatusCode status = decodeLayerChannel(doc, layer, z, i, compression, packed, n, doc.planeData.get());
    // Pages of a mapped file once decoded are not held on to.
    if (packed != doc.packedData.get()) releaseMappedPages(doc.stream, doc.stream.position - n, doc.stream.position);
    if (status != StatusOk) return status;
  }

  const StatusCode allocated = allocateLayerPictures(doc, layer, z);
  if (allocated != StatusOk) return allocated;
  convertLayerPictures(doc, layer, z, doc.planeData.get());
  return StatusOk;
}

namespace {

// One channel as the side-by-side decode finds it in a memory input.
struct PendingChannel {
  uint16_t compression;
  const uint8_t* packed;
  int64_t length;
};

void freeLayerPictures(Document& doc, LayerRecord& layer, const LayerSizes& z) {
  docFree(doc, layer.floatPixels, static_cast<uint64_t>(z.w * z.h) * 16);
  docFree(doc, layer.pixels, static_cast<uint64_t>(z.w * z.h) * 4);
  docFree(doc, layer.widePixels, static_cast<uint64_t>(z.w * z.h) * 8);
  docFree(doc, layer.modeSamples, static_cast<uint64_t>(z.w * z.h) * 2 * modeSampleCount(doc.colorMode));
  docFree(doc, layer.storedPixels, static_cast<uint64_t>(z.w * z.h) * 4);
  docFree(doc, layer.maskPixels, static_cast<uint64_t>(z.mw * z.mh));
  docFree(doc, layer.vectorMaskPixels, static_cast<uint64_t>(z.vmw * z.vmh));
  layer.floatPixels = nullptr;
  layer.pixels = nullptr;
  layer.widePixels = nullptr;
  layer.modeSamples = nullptr;
  layer.storedPixels = nullptr;
  layer.maskPixels = nullptr;
  layer.vectorMaskPixels = nullptr;
}

// An 8-bit RGB or grey layer's channels go straight into their byte lanes
// of its picture (the mask into the mask picture), a piece at a time through
// a buffer of the thread's: layers decoded side by side then hold no planes
// beside their pictures. Only layers whose conversion is a plain interleave
// take it, and each channel gives what its plane and the conversion would
// give, byte for byte.
constexpr int64_t kLanePieceBytes = 256 * 1024;
// PackBits may write up to 15 bytes past a row (its fixed-size copies).
constexpr int64_t kLaneSlack = 16;
// Input read behind a decode is given back 256 KiB at a time: many
// channels in flight would otherwise each hold their whole stream.
constexpr int64_t kLaneReleaseBytes = 256 << 10;

// Gives back the mapped pages of a channel's data as its decode moves on.
struct InputRelease {
  const Document& doc;
  const uint8_t* packed;
  int64_t released = 0;
  void upTo(int64_t consumed) {
    if (consumed - released < kLaneReleaseBytes || doc.stream.memory == nullptr) return;
    releaseMappedPages(doc.stream, packed - doc.stream.memory + released, packed - doc.stream.memory + consumed);
    released = consumed;
  }
};

// Where one channel's samples go: every fourth byte from a lane of the
// picture (grey fills three), or every byte of the mask picture.
struct LaneTarget {
  uint8_t* out = nullptr;
  int64_t samples = 0;
  int32_t lanes[3] = {};
  int32_t laneCount = 0;  // 0: the mask picture, one byte a sample
};

void putSamples(const LaneTarget& t, const uint8_t* s, int64_t at, int64_t count) {
  count = std::min(count, t.samples - at);
  if (count <= 0) return;
  if (t.laneCount == 0) {
    std::memcpy(t.out + at, s, static_cast<size_t>(count));
    return;
  }
  uint8_t* o = t.out + at * 4;
  if (t.laneCount == 3) {
    for (int64_t k = 0; k < count; ++k, o += 4) o[0] = o[1] = o[2] = s[k];
    return;
  }
  o += t.lanes[0];
  for (int64_t k = 0; k < count; ++k) o[4 * k] = s[k];
}

void fillSamples(const LaneTarget& t, int64_t from, uint8_t value) {
  from = std::max<int64_t>(from, 0);
  if (from >= t.samples) return;
  if (t.laneCount == 0) {
    std::memset(t.out + from, value, static_cast<size_t>(t.samples - from));
    return;
  }
  for (int64_t k = from; k < t.samples; ++k)
    for (int32_t j = 0; j < t.laneCount; ++j) t.out[4 * k + t.lanes[j]] = value;
}

bool isGreyMode(const Document& doc) { return doc.colorMode == Grayscale || doc.colorMode == Duotone; }

// Lanes 0..3 of a BGRA pixel by channel id; the mask and ids the conversion
// does not use have none.
int32_t laneOfId(const Document& doc, int16_t id) {
  if (id == -1) return 3;
  if (isGreyMode(doc)) return id == 0 ? 0 : -1;
  return id >= 0 && id <= 2 ? 2 - id : -1;
}

// True when every channel of the layer has a place of its own in its
// pictures, and the pictures are nothing but those places: what the planes
// and the conversion would make is then each channel copied into its lanes.
bool hasLaneChannels(const Document& doc, const LayerRecord& layer) {
  if (layer.pixels == nullptr || layer.floatPixels != nullptr) return false;
  if (!isGreyMode(doc) && doc.colorMode != RGB) return false;
  bool seen[5] = {};  // lanes 0..3, the mask
  for (int32_t i = 0; i < layer.channelCount; ++i) {
    const int16_t id = layer.channels[i].id;
    const int32_t slot = id == pixelMaskChannelId(layer) ? 4 : laneOfId(doc, id);
    if (slot < 0 || seen[slot]) return false;  // the planes say which of two the picture takes
    seen[slot] = true;
  }
  if (isGreyMode(doc) ? !seen[0] : !(seen[0] && seen[1] && seen[2])) return false;
  return !seen[4] || layer.maskPixels != nullptr;
}

// Lanes take 8-bit samples; 16-bit layers of such channels go in bands.
bool decodesIntoLanes(const Document& doc, const LayerRecord& layer) {
  return doc.depth == 8 && layer.widePixels == nullptr && hasLaneChannels(doc, layer);
}

LaneTarget laneTarget(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int16_t id) {
  LaneTarget t;
  if (id == z.maskId) {
    t.out = layer.maskPixels;
    t.samples = z.mw * z.mh;
    return t;
  }
  t.out = layer.pixels;
  t.samples = z.w * z.h;
  if (id == 0 && isGreyMode(doc)) {
    t.lanes[0] = 0, t.lanes[1] = 1, t.lanes[2] = 2;
    t.laneCount = 3;
  } else {
    t.lanes[0] = laneOfId(doc, id);
    t.laneCount = 1;
  }
  return t;
}

// A thread's piece buffer, grown to the widest row it meets.
struct PieceBuffer {
  uint8_t* bytes = nullptr;
  int64_t capacity = 0;
  ~PieceBuffer() { std::free(bytes); }
  bool reserve(int64_t n) {
    if (n <= capacity) return true;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(bytes, static_cast<size_t>(n)));
    if (grown == nullptr) return false;
    bytes = grown;
    capacity = n;
    return true;
  }
};

// PackBits rows of exactly a row each (what writers make) decoded row by
// row into the piece; false, with nothing decided, when a row is not so, and
// the channel is then decoded as a whole plane by the run-on rules.
bool unpackRowsIntoLanes(const LaneTarget& t, const ChannelRows& rows, int64_t n, int64_t rowCount,
                         int64_t rowBytes, int32_t countBytes, PieceBuffer& piece, InputRelease& release) {
  if (rowCount <= 0 || rowBytes <= 0 || rowCount > n / countBytes || rowCount * rowBytes != t.samples) return false;
  const int64_t room = std::max(kLanePieceBytes, rowBytes) + kLaneSlack;
  if (!piece.reserve(room)) return false;
  int64_t cursor = rows.rowsStart();
  int64_t fill = 0;
  int64_t at = 0;
  for (int64_t row = 0; row < rowCount; ++row) {
    if (fill + rowBytes + kLaneSlack > room) {
      putSamples(t, piece.bytes, at, fill);
      at += fill;
      fill = 0;
      release.upTo(cursor);
    }
    if (!rows.evenRows(row, 1, &cursor, piece.bytes + fill, room - fill)) return false;
    fill += rowBytes;
  }
  putSamples(t, piece.bytes, at, fill);
  return true;
}

StatusCode decodeChannelIntoLanes(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int32_t i,
                                  uint16_t compression, const uint8_t* packed, int64_t n, PieceBuffer& piece) {
  const int16_t id = layer.channels[i].id;
  const LaneTarget t = laneTarget(doc, layer, z, id);
  const uint8_t missing = id == -1 ? 0xFF : 0;
  const int64_t rowBytes = id == z.maskId ? z.mw : z.w;
  InputRelease release{doc, packed};
  if (n <= 0) {
    fillSamples(t, 0, missing);
    return StatusOk;
  }
  switch (compression) {
    case CompressionRaw: {
      const int64_t m = std::min(n, t.samples);
      putSamples(t, packed, 0, m);
      fillSamples(t, m, missing);
      return StatusOk;
    }
    case CompressionPackBits: {
      ChannelInput input;
      input.bytes = packed;
      input.length = n;
      const ChannelRows rows(input, channelShape(doc, layer, z, i, compression));
      if (unpackRowsIntoLanes(t, rows, n, id == z.maskId ? z.mh : z.h, rowBytes, doc.largeDocument ? 4 : 2, piece,
                              release))
        return StatusOk;
      // Uneven rows run on into each other: the whole plane decides.
      uint8_t* plane = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(t.samples, 1))));
      if (plane == nullptr) return StatusOutOfMemory;
      const StatusCode status = decodeChannelPlane(doc, layer, z, i, compression, packed, n, plane);
      if (status == StatusOk) putSamples(t, plane, 0, t.samples);
      std::free(plane);
      return status;
    }
    case CompressionZip:
    case CompressionZipPredicted: {
      // Whole rows a piece, so that each piece's prediction is undone alone.
      const int64_t pieceBytes = std::max<int64_t>(kLanePieceBytes / rowBytes, 1) * rowBytes;
      if (!piece.reserve(pieceBytes)) return StatusOutOfMemory;
      ChannelInput input;
      input.bytes = packed;
      input.length = n;
      ChannelShape shape = channelShape(doc, layer, z, i, compression);
      // Lanes take 8-bit samples, one a byte of the picture.
      shape.size = t.samples;
      shape.inflateLimit = t.samples;
      ChannelRows rows(input, shape);
      return rows.inPieces(piece.bytes, pieceBytes, [&](const uint8_t* bytes, int64_t count, int64_t offset,
                                                       int64_t consumed) {
        putSamples(t, bytes, offset, count);
        release.upTo(consumed);
      });
    }
    default:
      return StatusBadCompression;
  }
}

// A layer whose channels are all raw or PackBits is decoded a band of rows
// at a time, every channel's rows of the band together, and the band
// converted while it is in the cache: each picture byte is written once,
// and a large layer is many pieces of work, not four. Where each channel's
// packed rows of each band start is found beforehand from its row table.
constexpr int64_t kBandWorkBytes = 512 * 1024;

struct BandPlan {
  int64_t rows = 0;   // rows of a band
  int32_t bands = 0;  // bands of the layer
  // Per channel and band: where the band's packed rows start in the
  // channel's data (raw: the samples themselves), -1 for a channel the
  // picture does not use.
  std::vector<int64_t> starts;
};

// The plan for an 8-bit layer decoded into its lanes, or false when a
// channel is neither raw nor PackBits, or its data cannot hold its rows.
bool planBands(const Document& doc, const LayerRecord& layer, const LayerSizes& z, const PendingChannel* channels,
               BandPlan& plan) {
  const int32_t countBytes = doc.largeDocument ? 4 : 2;
  const int32_t n = layer.channelCount;
  const int64_t rowBytes = z.w * (doc.depth / 8);
  plan.rows = std::clamp<int64_t>(kBandWorkBytes / std::max<int64_t>(rowBytes * n, 1), 1, z.h);
  plan.bands = static_cast<int32_t>((z.h + plan.rows - 1) / plan.rows);
  plan.starts.assign(static_cast<size_t>(n) * static_cast<size_t>(plan.bands), -1);
  for (int32_t i = 0; i < n; ++i) {
    const PendingChannel& c = channels[i];
    if (layer.channels[i].id < -1) continue;  // masks: decoded on their own
    if (c.packed == nullptr || c.length <= 0) return false;
    int64_t* starts = plan.starts.data() + static_cast<size_t>(i) * static_cast<size_t>(plan.bands);
    if (c.compression == CompressionRaw) {
      if (c.length < rowBytes * z.h) return false;
      for (int32_t b = 0; b < plan.bands; ++b) starts[b] = b * plan.rows * rowBytes;
      continue;
    }
    if (c.compression != CompressionPackBits || z.h > c.length / countBytes) return false;
    ChannelInput input;
    input.bytes = c.packed;
    input.length = c.length;
    const ChannelRows rows(input, channelShape(doc, layer, z, i, c.compression));
    int64_t at = rows.rowsStart();
    for (int64_t y = 0; y < z.h; ++y) {
      if (y % plan.rows == 0) starts[y / plan.rows] = at;
      at += rows.rowCount(y);
      if (at > c.length) return false;
    }
  }
  return true;
}

}  // namespace

// The layers' channels decoded on threads, while the thread that found them
// reads on (the rest of the layer section, the composite) and joins them in
// finishLayerChannels. The work is handed out in file order: a layer's
// channels, or its bands and mask when it is decoded in bands. A layer's
// planes (unless it decodes into its lanes) are taken from the workers'
// buffers when its first channel is. A new layer's first channel is handed
// out only once every channel before it is, so each other layer holding a
// buffer has a thread busy on it: of the workers' buffers one is always
// free. The thread that finishes a layer's last piece of work converts it
// (or decodes it again where a band met uneven rows) and gives its buffer
// back.
struct LayerChannelJob {
  Document& doc;
  LayerList& list;
  int32_t count = 0;
  PendingChannel* pending = nullptr;
  StatusCode* statuses = nullptr;
  uint8_t* intoLanes = nullptr;  // per layer: 1 when its channels go straight into its pictures
  int64_t* firstChannel = nullptr;
  uint8_t* scratch = nullptr;
  Limit limitAtStart = Limit::None;
  std::mutex handing;
  std::vector<uint8_t*> freeBuffers;
  std::vector<uint8_t*> layerPlanes;
  std::vector<StatusCode> channelStatus;
  std::unique_ptr<std::atomic<int32_t>[]> channelsLeft;  // pieces of work left, per layer
  // Layers decoded in bands: their plans, and whether a band met rows that
  // are not exactly a row each (the layer is then decoded channel by
  // channel once its bands are done).
  std::vector<BandPlan> plans;
  std::unique_ptr<std::atomic<int32_t>[]> uneven;
  int32_t nextLayer = 0, nextChannel = 0;  // under `handing`
  std::vector<std::thread> pool;

  bool inBands(int32_t l) const { return plans[static_cast<size_t>(l)].bands > 0; }
  int32_t piecesOf(int32_t l) const {
    // Bands, and the mask on its own.
    if (inBands(l)) return plans[static_cast<size_t>(l)].bands + (maskChannelOf(list.layers[l]) >= 0 ? 1 : 0);
    return list.layers[l].channelCount;
  }

  LayerChannelJob(Document& d, LayerList& l) : doc(d), list(l) {}
  ~LayerChannelJob() {
    std::free(pending);
    std::free(statuses);
    std::free(intoLanes);
    std::free(firstChannel);
    std::free(scratch);
  }

  // Channel i of layer l, into its planes or its lanes.
  StatusCode decodeOne(int32_t l, int32_t i, const PendingChannel& c, uint8_t* planes, PieceBuffer& piece) {
    LayerRecord& layer = list.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    if (i == 0) prefaultPages(layer.pixels, static_cast<uint64_t>(z.w * z.h) * 4);
    if (intoLanes[l] == 0) return decodeLayerChannel(doc, layer, z, i, c.compression, c.packed, c.length, planes);
    if (i == 0) {
      bool alpha = false;
      for (int32_t k = 0; k < layer.channelCount; ++k) alpha = alpha || layer.channels[k].id == -1;
      // No transparency channel: the picture is opaque, as the conversion
      // makes it.
      if (!alpha) fillSamples(laneTarget(doc, layer, z, -1), 0, 0xFF);
    }
    return decodeChannelIntoLanes(doc, layer, z, i, c.compression, c.packed, c.length, piece);
  }

  // Band b of layer l: every used channel's rows into the piece, then the
  // band converted into the picture. False when a row is uneven or the
  // piece cannot be had.
  bool decodeBand(int32_t l, int32_t b, PieceBuffer& piece) {
    LayerRecord& layer = list.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    const BandPlan& plan = plans[static_cast<size_t>(l)];
    const int64_t y0 = b * plan.rows;
    const int64_t n = std::min(plan.rows, z.h - y0);
    const int64_t rowBytes = z.w * (doc.depth / 8);
    const int64_t stride = plan.rows * rowBytes + kLaneSlack;
    if (!piece.reserve(stride * layer.channelCount)) return false;
    if (b == 0) {
      prefaultPages(layer.pixels, static_cast<uint64_t>(z.w * z.h) * 4);
      prefaultPages(layer.widePixels, static_cast<uint64_t>(z.w * z.h) * 8);
    }
    // Rows of 8 and 16 bits are only read, raw ones where they lie.
    uint8_t* byId[5] = {};
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int64_t start = plan.starts[static_cast<size_t>(i) * static_cast<size_t>(plan.bands) + static_cast<size_t>(b)];
      if (start < 0) continue;
      const int16_t id = layer.channels[i].id;
      const PendingChannel& c = pending[firstChannel[l] + i];
      uint8_t* plane = const_cast<uint8_t*>(c.packed) + start;
      if (c.compression == CompressionPackBits) {
        uint8_t* out = piece.bytes + int64_t{i} * stride;
        ChannelInput input;
        input.bytes = c.packed;
        input.length = c.length;
        const ChannelRows rows(input, channelShape(doc, layer, z, i, c.compression));
        int64_t at = start;
        if (!rows.evenRows(y0, n, &at, out, stride)) return false;
        plane = out;
      }
      byId[id == -1 ? 4 : id] = plane;
    }
    PictureRows out;
    out.bgra = layer.pixels + y0 * z.w * 4;
    out.wide = layer.widePixels != nullptr ? layer.widePixels + y0 * z.w * 4 : nullptr;
    out.mode = layer.modeSamples != nullptr ? layer.modeSamples + y0 * z.w * modeSampleCount(doc.colorMode) : nullptr;
    out.stored = layer.storedPixels != nullptr ? layer.storedPixels + y0 * z.w * 4 : nullptr;
    convertLayerRows(doc, byId, z.w, n, out);
    // The band's input is not read again (bands of other threads lie
    // between the pages at its ends, which go with the layer).
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const size_t at = static_cast<size_t>(i) * static_cast<size_t>(plan.bands) + static_cast<size_t>(b);
      const int64_t start = plan.starts[at];
      if (start < 0) continue;
      const PendingChannel& c = pending[firstChannel[l] + i];
      const int64_t end = b + 1 < plan.bands ? plan.starts[at + 1] : c.length;
      releaseMappedPages(doc.stream, c.packed - doc.stream.memory + start, c.packed - doc.stream.memory + end);
    }
    return true;
  }

  // A layer whose bands met uneven rows, again channel by channel, by the
  // rules that decide such rows.
  StatusCode redoChannels(int32_t l, PieceBuffer& piece) {
    if (doc.depth != 8) return redoInPlanes(l);
    StatusCode status = StatusOk;
    for (int32_t i = 0; i < list.layers[l].channelCount; ++i) {
      const StatusCode one = decodeOne(l, i, pending[firstChannel[l] + i], nullptr, piece);
      if (status == StatusOk) status = one;
    }
    if (status == StatusOk) lanesDecoded(list.layers[l]);
    return status;
  }

  // Lanes hold the samples as stored: the renderer's copy of them is taken,
  // then the colours go through the profile.
  void lanesDecoded(LayerRecord& layer) {
    pictureToSrgb(doc, layer.pixels, int64_t{layer.width} * layer.height, layer.storedPixels);
  }

  // A 16-bit layer again through planes of its own, as the one-thread
  // reader decodes it.
  StatusCode redoInPlanes(int32_t l) {
    LayerRecord& layer = list.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    uint8_t* planes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(z.S * layer.channelCount)));
    if (planes == nullptr) return StatusOutOfMemory;
    StatusCode status = StatusOk;
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const PendingChannel& c = pending[firstChannel[l] + i];
      const StatusCode one = decodeLayerChannel(doc, layer, z, i, c.compression, c.packed, c.length, planes);
      if (status == StatusOk) status = one;
    }
    if (status == StatusOk) convertLayerPictures(doc, layer, z, planes);
    std::free(planes);
    return status;
  }

  // The user mask of a layer in bands: into its picture directly at 8 bits,
  // the high bytes of its plane at 16.
  StatusCode decodeMask(int32_t l, int32_t mask, PieceBuffer& piece) {
    const PendingChannel& c = pending[firstChannel[l] + mask];
    if (doc.depth == 8) return decodeOne(l, mask, c, nullptr, piece);
    LayerRecord& layer = list.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    uint8_t* plane = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(z.M, 1))));
    if (plane == nullptr) return StatusOutOfMemory;
    const StatusCode status = decodeChannelPlane(doc, layer, z, mask, c.compression, c.packed, c.length, plane);
    if (status == StatusOk)
      for (int64_t i = 0; i < z.mw * z.mh; ++i) layer.maskPixels[i] = plane[2 * i];
    std::free(plane);
    return status;
  }

  void work() {
    InflaterScope inflaters;
    PieceBuffer piece;
    for (;;) {
      int32_t l = 0, i = 0;
      uint8_t* planes = nullptr;
      {
        std::lock_guard<std::mutex> hold(handing);
        while (nextLayer < count &&
               (nextChannel >= piecesOf(nextLayer) || layerSizes(doc, list.layers[nextLayer]).S <= 0)) {
          ++nextLayer;
          nextChannel = 0;
        }
        if (nextLayer >= count) return;
        l = nextLayer;
        i = nextChannel++;
        if (i == 0 && intoLanes[l] == 0) {
          layerPlanes[static_cast<size_t>(l)] = freeBuffers.back();
          freeBuffers.pop_back();
        }
        planes = layerPlanes[static_cast<size_t>(l)];
      }
      LayerRecord& layer = list.layers[l];
      const int64_t base = firstChannel[l];
      if (inBands(l)) {
        const BandPlan& plan = plans[static_cast<size_t>(l)];
        if (i < plan.bands) {
          if (!decodeBand(l, i, piece)) uneven[l] = 1;
        } else {
          const int32_t mask = maskChannelOf(layer);
          channelStatus[static_cast<size_t>(base + mask)] = decodeMask(l, mask, piece);
        }
        if (channelsLeft[l].fetch_sub(1) != 1) continue;
        for (int32_t k = 0; k < layer.channelCount; ++k) {
          const PendingChannel& c = pending[base + k];
          if (c.packed != nullptr) releaseMappedPages(doc.stream, c.packed - doc.stream.memory, c.packed - doc.stream.memory + c.length);
        }
        statuses[l] = uneven[l] != 0 ? redoChannels(l, piece) : channelStatus[static_cast<size_t>(base + std::max(maskChannelOf(layer), 0))];
        continue;
      }
      const PendingChannel& c = pending[base + i];
      channelStatus[static_cast<size_t>(base + i)] = decodeOne(l, i, c, planes, piece);
      if (c.packed != nullptr) releaseMappedPages(doc.stream, c.packed - doc.stream.memory, c.packed - doc.stream.memory + c.length);
      if (channelsLeft[l].fetch_sub(1) != 1) continue;
      // The layer's last channel: its failure is its first channel's that failed.
      StatusCode status = StatusOk;
      for (int32_t k = 0; k < layer.channelCount && status == StatusOk; ++k)
        status = channelStatus[static_cast<size_t>(base + k)];
      statuses[l] = status;
      if (intoLanes[l] != 0) {
        if (status == StatusOk) lanesDecoded(layer);
        continue;
      }
      if (status == StatusOk) convertLayerPictures(doc, layer, layerSizes(doc, layer), planes);
      std::lock_guard<std::mutex> hold(handing);
      freeBuffers.push_back(planes);
    }
  }

  // What is left is decoded on this thread too; then the first failure in
  // file order, as one thread meets it.
  StatusCode finish() {
    work();
    for (std::thread& t : pool) t.join();
    pool.clear();
    for (int32_t l = 0; l < count; ++l)
      if (statuses[l] != StatusOk) return statuses[l];
    return StatusOk;
  }
};

namespace {

// First, on this thread, every channel is found in the input and every
// picture allocated, in file order; then the decode is handed to the
// threads. Whatever keeps that from starting -- a channel beyond the end of
// the input, a refusal of memory -- puts everything back and leaves the
// layers to the plain reader, so that every failure is that reader's own.
// On one thread the same work is done by this thread when the layers are
// finished: bands straight into the pictures, no planes. False when it was
// not taken.
bool startChannelsSideBySide(Document& doc, LayerList& list, int32_t threads) {
  if (doc.stream.memory == nullptr || !decodesLayerPixels(doc.loadMode) || threads < 1 || list.layerCount < 1) return false;
  const int32_t count = list.layerCount;
  int64_t channelTotal = 0;
  for (int32_t l = 0; l < count; ++l) channelTotal += list.layers[l].channelCount;

  const int64_t start = doc.stream.position;
  const uint64_t allocatedBefore = doc.bytesAllocated;
  const Limit limitBefore = doc.limitHit;
  const int64_t planeSizeBefore = doc.planeSize;
  const int64_t layerPlaneSizeBefore = doc.layerPlaneSize;
  const bool shortReadBefore = doc.stream.shortRead;
  const int64_t declaredEndBefore = doc.stream.declaredEnd;
  LayerChannelJob* job = new (std::nothrow) LayerChannelJob(doc, list);
  bool ready = job != nullptr;
  if (ready) {
    job->count = count;
    job->pending = static_cast<PendingChannel*>(
        std::calloc(static_cast<size_t>(std::max<int64_t>(channelTotal, 1)), sizeof(PendingChannel)));
    job->statuses = static_cast<StatusCode*>(std::calloc(static_cast<size_t>(count), sizeof(StatusCode)));
    job->intoLanes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
    job->firstChannel = static_cast<int64_t*>(std::calloc(static_cast<size_t>(count), sizeof(int64_t)));
    ready = job->pending != nullptr && job->statuses != nullptr && job->intoLanes != nullptr &&
            job->firstChannel != nullptr;
    try {
      if (ready) job->plans.resize(static_cast<size_t>(count));
    } catch (...) {
      ready = false;
    }
  }
  int64_t largest = 0;
  int32_t decoded = 0;  // layers with pictures allocated

  int64_t next = 0;
  for (int32_t l = 0; l < count && ready; ++l) {
    LayerRecord& layer = list.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    uint64_t planes = 0;
    if (z.S > 0) {
      doc.planeSize = z.P;
      doc.layerPlaneSize = z.S;
      if (!checkedMul(static_cast<uint64_t>(layer.channelCount), static_cast<uint64_t>(z.S), planes) ||
          planes > static_cast<uint64_t>(INT64_MAX)) {
        ready = false;
        break;
      }
    }
    job->firstChannel[l] = next;
    for (int32_t i = 0; i < layer.channelCount && ready; ++i) {
      ChannelInfo& info = layer.channels[i];
      info.offset = doc.stream.position;
      StreamRegion channel(doc.stream, info.length);
      if (z.S <= 0) continue;
      const int64_t n = info.length > 2 ? info.length - 2 : 0;
      PendingChannel& c = job->pending[next + i];
      c.compression = readU16(doc.stream);
      if (n <= 0) continue;
      c.packed = readInPlace(doc.stream, n);
      c.length = n;
      if (c.packed == nullptr) ready = false;  // cut short: the one-thread reader says how
    }
    next += layer.channelCount;
    if (ready && z.S > 0) {
      decoded = l + 1;
      // Each picture's pages are had by a thread that decodes into it, not
      // here: one thread would clear them all before any decode began.
      if (allocateLayerPictures(doc, layer, z, false) != StatusOk) ready = false;
      // 8-bit layers of lane channels go into their pictures, in bands where
      // their channels allow; 16-bit ones only in bands. 32-bit samples are
      // no bytes of a picture: those layers go through planes.
      bool lanes = false;
      if (ready && (doc.depth == 8 || doc.depth == 16) && hasLaneChannels(doc, layer)) {
        BandPlan& plan = job->plans[static_cast<size_t>(l)];
        bool planned = false;
        try {
          planned = planBands(doc, layer, z, job->pending + job->firstChannel[l], plan);
        } catch (...) {
        }
        if (!planned) plan = BandPlan();
        lanes = decodesIntoLanes(doc, layer) || (doc.depth == 16 && planned);
        // Bands, and the uneven rows and masks they give back, decode into
        // the pictures, never into planes.
        if (!lanes) plan = BandPlan();
      }
      job->intoLanes[l] = lanes ? 1 : 0;
      if (!lanes) largest = std::max(largest, static_cast<int64_t>(planes));
    }
  }
  // Channels are the work: a document's few large layers still fill the
  // threads.
  const int32_t workers = static_cast<int32_t>(std::min<int64_t>(threads, std::max<int64_t>(channelTotal, 1)));
  uint64_t scratchBytes = 0;
  if (ready && largest > 0) {
    ready = checkedMul(static_cast<uint64_t>(workers), static_cast<uint64_t>(largest), scratchBytes);
    if (ready) {
      job->scratch = docAllocArray<uint8_t>(doc, scratchBytes);
      ready = job->scratch != nullptr;
    }
  }
  if (ready) {
    try {
      if (job->scratch != nullptr)
        for (int32_t t = 0; t < workers; ++t) job->freeBuffers.push_back(job->scratch + static_cast<int64_t>(t) * largest);
      job->layerPlanes.assign(static_cast<size_t>(count), nullptr);
      job->channelStatus.assign(static_cast<size_t>(channelTotal), StatusOk);
      job->channelsLeft.reset(new std::atomic<int32_t>[static_cast<size_t>(count)]);
      job->uneven.reset(new std::atomic<int32_t>[static_cast<size_t>(count)]);

      job->pool.reserve(static_cast<size_t>(workers - 1));
    } catch (...) {
      ready = false;
    }
  }
  if (!ready) {
    for (int32_t l = 0; l < decoded; ++l) freeLayerPictures(doc, list.layers[l], layerSizes(doc, list.layers[l]));
    delete job;
    doc.bytesAllocated = allocatedBefore;
    doc.limitHit = limitBefore;
    doc.planeSize = planeSizeBefore;
    doc.layerPlaneSize = layerPlaneSizeBefore;
    seekInMemory(doc.stream, start);  // back to where the channels start
    doc.stream.shortRead = shortReadBefore;
    doc.stream.declaredEnd = declaredEndBefore;
    return false;
  }
  for (int32_t l = 0; l < count; ++l) {
    job->channelsLeft[l] = job->piecesOf(l);
    job->uneven[l] = 0;
  }
  // Reading each channel's compression code mapped the file around it; the
  // decodes map their input again as they reach it.
  releaseMappedPages(doc.stream, start, doc.stream.position);
  // The one-thread reader has given its planes back by the time it reads
  // on: neither may the budget of what follows count these.
  doc.bytesAllocated -= scratchBytes;
  job->limitAtStart = doc.limitHit;
  try {
    for (int32_t t = 1; t < workers; ++t) job->pool.emplace_back([job] { job->work(); });
  } catch (...) {
    // No more threads to be had: those running and the finishing one share the work.
  }
  list.layerJob = job;
  return true;
}

}  // namespace

StatusCode finishLayerChannels(Document& doc, LayerList& list) {
  if (LayerChannelJob* job = list.layerJob) {
    const StatusCode status = job->finish();
    if (status != StatusOk) {
      list.layerJobFailure = status;
      list.layerJobLimit = job->limitAtStart;
    }
    list.layerJob = nullptr;
    delete job;
  }
  // A layer that failed ends the load where one thread would have ended it:
  // what was read after it is no part of the report.
  if (list.layerJobFailure == StatusOk) return StatusOk;
  doc.limitHit = list.layerJobLimit;
  return list.layerJobFailure;
}

StatusCode readAllLayerChannels(Document& doc, LayerList& list) {
  if (startChannelsSideBySide(doc, list, doc.threads)) return StatusOk;
  for (int32_t i = 0; i < list.layerCount; ++i) {
    const StatusCode status = readLayerChannels(doc, list.layers[i]);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

}  // namespace radadi
