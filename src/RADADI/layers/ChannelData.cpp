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

namespace {

// The sizes of one layer's planes.
struct LayerSizes {
  int64_t w, h, mw, mh;
  int64_t P;   // bytes of a colour or transparency plane
  int64_t Z;   // most bytes their ZIP data may produce
  int64_t M;   // bytes of the mask plane
  int64_t ZM;  // most bytes its ZIP data may produce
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
  z.S = std::max(z.M, z.P);
  return z;
}

// Channel i of the layer, n bytes of packed data stored with compression,
// into its plane of planes. Touches nothing but the plane.
StatusCode decodeLayerChannel(const Document& doc, const LayerRecord& layer, const LayerSizes& z, int32_t i,
                              uint16_t compression, const uint8_t* packed, int64_t n, uint8_t* planes) {
  const ChannelInfo& info = layer.channels[i];
  // A mask channel has the mask's sizes, every other channel the layer's.
  const bool isMask = info.id == -2;
  PlaneTarget plane;
  plane.data = planes + int64_t{i} * z.S;
  plane.size = isMask ? z.M : z.P;
  plane.inflateLimit = isMask ? z.ZM : z.Z;
  plane.rows = isMask ? z.mh : z.h;
  plane.rowWidth = static_cast<int32_t>(isMask ? z.mw : z.w);
  plane.depth = doc.depth;
  plane.rowCountBytes = doc.largeDocument ? 4 : 2;
  // The planes hold the previous layer's channels: whatever this channel's
  // data does not reach is set to what a missing sample reads as, colour
  // and mask 0, transparency opaque (as for a layer without channel -1).
  const uint8_t missing = info.id == -1 ? 0xFF : 0;
  if (n <= 0) {
    fillMissing(doc, plane, 0, missing);
    return StatusOk;
  }
  int64_t written = 0;
  const StatusCode status = decodeChannel(compression, packed, n, plane, &written);
  if (status != StatusOk) return status;
  fillMissing(doc, plane, written, missing);
  return StatusOk;
}

bool wantsFloatPixels(const Document& doc, const LayerSizes& z) {
  return doc.depth == 32 && doc.keepWidePixels && z.w * z.h > 0 && (doc.colorMode == RGB || doc.colorMode == Grayscale);
}

int32_t maskChannelOf(const LayerRecord& layer) {
  for (int32_t i = 0; i < layer.channelCount; ++i)
    if (layer.channels[i].id == -2) return i;
  return -1;
}

bool wantsMaskPixels(const Document& doc, const LayerRecord& layer, const LayerSizes& z) {
  return z.mw * z.mh > 0 && (doc.depth == 8 || doc.depth == 16 || doc.depth == 32) && maskChannelOf(layer) >= 0;
}

// The pictures the decoded planes become, allocated before any is written.
StatusCode allocateLayerPictures(Document& doc, LayerRecord& layer, const LayerSizes& z) {
  if (wantsFloatPixels(doc, z)) {
    layer.floatPixels = docAllocArray<float>(doc, static_cast<uint64_t>(z.w * z.h) * 4);
    if (layer.floatPixels == nullptr) return StatusOutOfMemory;
  }
  if (z.w * z.h > 0) {
    layer.pixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.w * z.h), 4));
    if (layer.pixels == nullptr) return StatusOutOfMemory;
    prefaultPages(layer.pixels, static_cast<uint64_t>(z.w * z.h) * 4);
    if (doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
      layer.widePixels = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(z.w * z.h) * 4);
      if (layer.widePixels == nullptr) return StatusOutOfMemory;
    }
  }
  if (wantsMaskPixels(doc, layer, z)) {
    layer.maskPixels = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(z.mw * z.mh), 1));
    if (layer.maskPixels == nullptr) return StatusOutOfMemory;
  }
  return StatusOk;
}

// The decoded planes into the layer's pictures (allocated already). Reads
// the document and writes the planes and the layer's own pictures only, so
// that layers may be converted side by side.
void convertLayerPictures(const Document& doc, LayerRecord& layer, const LayerSizes& z, uint8_t* planes) {
  const int64_t S = z.S;
  if (layer.floatPixels != nullptr) {
    const uint8_t* colour[3] = {};
    const uint8_t* alpha = nullptr;
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      if (id >= 0 && id <= 2) colour[id] = planes + int64_t{i} * S;
      if (id == -1) alpha = planes + int64_t{i} * S;
    }
    convertFloatPlanes(colour, doc.colorMode == RGB ? 3 : 1, alpha, z.w * z.h, layer.floatPixels);
  }
  if (doc.depth == 32) {
    // Colour channels through the sRGB curve; transparency and masks linearly.
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      floatSamplesToBytes(planes + int64_t{i} * S, id == -2 ? z.mw * z.mh : z.w * z.h, id >= 0);
    }
  }
  if (layer.pixels != nullptr) {
    Planes byId{};
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      const int16_t id = layer.channels[i].id;
      const uint8_t* plane = planes + int64_t{i} * S;
      if (id >= 0 && id <= 3) byId.byId[id] = plane;
      if (id == -1) byId.byId[4] = plane;
    }
    convertLayer(doc, layer, byId, layer.pixels, layer.widePixels);
  }
  if (layer.maskPixels != nullptr) {
    const uint8_t* plane = planes + int64_t{maskChannelOf(layer)} * S;
    const int64_t count = z.mw * z.mh;
    if (conversionDepth(doc.depth) == 8) {
      std::memcpy(layer.maskPixels, plane, static_cast<size_t>(count));
    } else {
      for (int64_t i = 0; i < count; ++i) layer.maskPixels[i] = plane[2 * i];
    }
  }
}

}  // namespace

StatusCode readLayerChannels(Document& doc, LayerRecord& layer) {
  const LayerSizes z = layerSizes(doc, layer);
  const int64_t S = z.S;

  if (S <= 0 || doc.loadMode == LoadStructure) {
    // Nothing to decode (or no pixels wanted): where each channel stands is
    // still noted, for reads in bands.
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      layer.channels[i].offset = doc.position;
      StreamRegion channel(doc, layer.channels[i].length);
    }
    return StatusOk;
  }
  doc.planeSize = z.P;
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
    if (n <= 0) {
      decodeLayerChannel(doc, layer, z, i, compression, nullptr, 0, doc.planeData);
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
    const StatusCode status = decodeLayerChannel(doc, layer, z, i, compression, packed, n, doc.planeData);
    // Pages of a mapped file once decoded are not held on to.
    if (packed != doc.packedData) releaseMappedPages(doc, doc.position - n, doc.position);
    if (status != StatusOk) return status;
  }

  const StatusCode allocated = allocateLayerPictures(doc, layer, z);
  if (allocated != StatusOk) return allocated;
  convertLayerPictures(doc, layer, z, doc.planeData);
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
  docFree(doc, layer.maskPixels, static_cast<uint64_t>(z.mw * z.mh));
  layer.floatPixels = nullptr;
  layer.pixels = nullptr;
  layer.widePixels = nullptr;
  layer.maskPixels = nullptr;
}

// The layers' channels on several threads: first, on this thread, every
// channel is found in the input and every picture allocated, in file order;
// then the layers are decoded and converted side by side, each thread with
// planes of its own. Whatever keeps that from starting -- a channel beyond
// the end of the input, a refusal of memory -- puts everything back and
// leaves the layers to the one-thread reader, so that every failure is that
// reader's own. Failures of the decode itself are the first in file order,
// as one thread meets them. False when it was not taken.
bool readChannelsSideBySide(Document& doc, int32_t threads, StatusCode* result) {
  if (doc.memory == nullptr || doc.loadMode == LoadStructure || threads < 2 || doc.layerCount < 2) return false;
  const int32_t count = doc.layerCount;
  int64_t channelTotal = 0;
  for (int32_t l = 0; l < count; ++l) channelTotal += doc.layers[l].channelCount;

  const int64_t start = doc.position;
  const int64_t startOffset = doc.memoryOffset;
  const uint64_t allocatedBefore = doc.bytesAllocated;
  const Limit limitBefore = doc.limitHit;
  const int64_t planeSizeBefore = doc.planeSize;
  const int64_t layerPlaneSizeBefore = doc.layerPlaneSize;
  const bool shortReadBefore = doc.shortRead;
  const int64_t declaredEndBefore = doc.declaredEnd;
  PendingChannel* pending = static_cast<PendingChannel*>(
      std::calloc(static_cast<size_t>(std::max<int64_t>(channelTotal, 1)), sizeof(PendingChannel)));
  StatusCode* statuses = static_cast<StatusCode*>(std::calloc(static_cast<size_t>(count), sizeof(StatusCode)));
  uint8_t* scratch = nullptr;
  uint64_t scratchBytes = 0;
  int64_t largest = 0;
  int32_t decoded = 0;  // layers with pictures allocated
  bool ready = pending != nullptr && statuses != nullptr;

  int64_t next = 0;
  for (int32_t l = 0; l < count && ready; ++l) {
    LayerRecord& layer = doc.layers[l];
    const LayerSizes z = layerSizes(doc, layer);
    if (z.S > 0) {
      doc.planeSize = z.P;
      doc.layerPlaneSize = z.S;
      uint64_t planes = 0;
      if (!checkedMul(static_cast<uint64_t>(layer.channelCount), static_cast<uint64_t>(z.S), planes) ||
          planes > static_cast<uint64_t>(INT64_MAX)) {
        ready = false;
        break;
      }
      largest = std::max(largest, static_cast<int64_t>(planes));
    }
    for (int32_t i = 0; i < layer.channelCount && ready; ++i) {
      ChannelInfo& info = layer.channels[i];
      info.offset = doc.position;
      StreamRegion channel(doc, info.length);
      if (z.S <= 0) continue;
      const int64_t n = info.length > 2 ? info.length - 2 : 0;
      PendingChannel& c = pending[next + i];
      c.compression = readU16(doc);
      if (n <= 0) continue;
      c.packed = readInPlace(doc, n);
      c.length = n;
      if (c.packed == nullptr) ready = false;  // cut short: the one-thread reader says how
    }
    next += layer.channelCount;
    if (ready && z.S > 0) {
      decoded = l + 1;
      if (allocateLayerPictures(doc, layer, z) != StatusOk) ready = false;
    }
  }
  // Channels are the work: a document's few large layers still fill the
  // threads.
  const int32_t workers = static_cast<int32_t>(std::min<int64_t>(threads, std::max<int64_t>(channelTotal, 1)));
  if (ready && largest > 0) {
    uint64_t bytes = 0;
    ready = checkedMul(static_cast<uint64_t>(workers), static_cast<uint64_t>(largest), bytes);
    if (ready) {
      scratch = docAllocArray<uint8_t>(doc, bytes);
      scratchBytes = bytes;
      ready = scratch != nullptr;
    }
  }
  if (!ready) {
    for (int32_t l = 0; l < decoded; ++l) freeLayerPictures(doc, doc.layers[l], layerSizes(doc, doc.layers[l]));
    docFree(doc, scratch, scratchBytes);
    std::free(pending);
    std::free(statuses);
    doc.bytesAllocated = allocatedBefore;
    doc.limitHit = limitBefore;
    doc.planeSize = planeSizeBefore;
    doc.layerPlaneSize = layerPlaneSizeBefore;
    // Back to where the channels start, with nothing buffered.
    doc.position = start;
    doc.memoryOffset = startOffset;
    doc.buffered = doc.memory;
    doc.bufferFill = 0;
    doc.bufferCursor = 0;
    doc.shortRead = shortReadBefore;
    doc.declaredEnd = declaredEndBefore;
    return false;
  }

  int64_t* firstChannel = static_cast<int64_t*>(std::calloc(static_cast<size_t>(count), sizeof(int64_t)));
  if (firstChannel == nullptr) {
    // Not worth a second way back: the layers are decoded here, one by one.
    threads = 1;
  } else {
    for (int32_t l = 1; l < count; ++l) firstChannel[l] = firstChannel[l - 1] + doc.layers[l - 1].channelCount;
  }
  // Channels are handed out in file order, each layer's planes taken from
  // the workers' buffers when its first channel is. A new layer's first
  // channel is handed out only once every channel before it is, so each
  // other layer holding a buffer has a thread busy on it: of the workers'
  // buffers one is always free. The thread that finishes a layer's last
  // channel converts it and gives its buffer back.
  std::mutex handing;
  std::vector<uint8_t*> freeBuffers;
  std::vector<uint8_t*> layerPlanes;
  std::vector<StatusCode> channelStatus;
  std::unique_ptr<std::atomic<int32_t>[]> channelsLeft;
  if (firstChannel != nullptr) {
    try {
      for (int32_t t = 0; t < workers; ++t) freeBuffers.push_back(scratch + static_cast<int64_t>(t) * largest);
      layerPlanes.assign(static_cast<size_t>(count), nullptr);
      channelStatus.assign(static_cast<size_t>(channelTotal), StatusOk);
      channelsLeft.reset(new std::atomic<int32_t>[static_cast<size_t>(count)]);
    } catch (...) {
      threads = 1;
      std::free(firstChannel);
      firstChannel = nullptr;
    }
  }
  if (firstChannel != nullptr)
    for (int32_t l = 0; l < count; ++l) channelsLeft[l] = doc.layers[l].channelCount;
  int32_t nextLayer = 0, nextChannel = 0;  // under `handing`
  auto work = [&] {
    for (;;) {
      int32_t l = 0, i = 0;
      uint8_t* planes = nullptr;
      {
        std::lock_guard<std::mutex> hold(handing);
        while (nextLayer < count &&
               (nextChannel >= doc.layers[nextLayer].channelCount || layerSizes(doc, doc.layers[nextLayer]).S <= 0)) {
          ++nextLayer;
          nextChannel = 0;
        }
        if (nextLayer >= count) return;
        l = nextLayer;
        i = nextChannel++;
        if (i == 0) {
          layerPlanes[static_cast<size_t>(l)] = freeBuffers.back();
          freeBuffers.pop_back();
        }
        planes = layerPlanes[static_cast<size_t>(l)];
      }
      LayerRecord& layer = doc.layers[l];
      const LayerSizes z = layerSizes(doc, layer);
      const int64_t base = firstChannel[l];
      const PendingChannel& c = pending[base + i];
      channelStatus[static_cast<size_t>(base + i)] =
          decodeLayerChannel(doc, layer, z, i, c.compression, c.packed, c.length, planes);
      if (c.packed != nullptr) releaseMappedPages(doc, c.packed - doc.memory, c.packed - doc.memory + c.length);
      if (channelsLeft[l].fetch_sub(1) != 1) continue;
      // The layer's last channel: its failure is its first channel's that failed.
      StatusCode status = StatusOk;
      for (int32_t k = 0; k < layer.channelCount && status == StatusOk; ++k)
        status = channelStatus[static_cast<size_t>(base + k)];
      statuses[l] = status;
      if (status == StatusOk) convertLayerPictures(doc, layer, z, planes);
      std::lock_guard<std::mutex> hold(handing);
      freeBuffers.push_back(planes);
    }
  };
  if (firstChannel == nullptr) {
    // Without the table every layer is found the slow way, on this thread.
    int64_t base = 0;
    for (int32_t l = 0; l < count; ++l) {
      LayerRecord& layer = doc.layers[l];
      const LayerSizes z = layerSizes(doc, layer);
      if (z.S > 0) {
        StatusCode status = StatusOk;
        for (int32_t i = 0; i < layer.channelCount && status == StatusOk; ++i) {
          const PendingChannel& c = pending[base + i];
          status = decodeLayerChannel(doc, layer, z, i, c.compression, c.packed, c.length, scratch);
        }
        statuses[l] = status;
        if (status == StatusOk) convertLayerPictures(doc, layer, z, scratch);
      }
      base += layer.channelCount;
    }
  } else {
    std::vector<std::thread> pool;
    try {
      pool.reserve(static_cast<size_t>(workers - 1));
      for (int32_t t = 1; t < workers; ++t) pool.emplace_back(work);
    } catch (...) {
      // No more threads to be had: those running and this one share the work.
    }
    work();
    for (std::thread& t : pool) t.join();
  }

  *result = StatusOk;
  for (int32_t l = 0; l < count; ++l) {
    if (statuses[l] != StatusOk) {
      *result = statuses[l];
      break;
    }
  }
  docFree(doc, scratch, scratchBytes);
  std::free(firstChannel);
  std::free(pending);
  std::free(statuses);
  return true;
}

}  // namespace

StatusCode readAllLayerChannels(Document& doc) {
  StatusCode result = StatusOk;
  if (readChannelsSideBySide(doc, doc.threads, &result)) return result;
  for (int32_t i = 0; i < doc.layerCount; ++i) {
    const StatusCode status = readLayerChannels(doc, doc.layers[i]);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

}  // namespace radadi
