/*
 * Decodes a run of rows of the composite or of one layer from its file and converts them to BGRA,
 * with 16-bit or float samples beside them on request. readBandBgra has makeDecoders build one row
 * decoder a plane, or goes on with those the caller kept, lets each fill its part of a scratch
 * block taken from the document, and hands the planes to the row converters. The kept decoders
 * belong to one layer pointer and are dropped when a read fails.
 */
#include "api/Bands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/ChannelRows.h"
#include "composite/PixelConversion.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"

namespace radadi {

// The decoders of the picture last read in bands, one a plane, each where
// its last band ended.
struct BandState {
  const LayerRecord* layer = nullptr;  // null: the composite
  std::vector<std::unique_ptr<ChannelRows>> planes;
};

// Defined where BandState is complete, so holders of a BandStatePtr need only its forward
// declaration.
void BandStateDeleter::operator()(BandState* state) const { delete state; }

namespace {

// One-bit rows are packed and rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes,
// while at depth 16 they take 20.
int64_t rowBytesOf(int64_t width, int32_t depth) { return depth == 1 ? (width + 7) / 8 : width * (depth / 8); }

// The 2-byte compression code at offset; 0 when the file does not hold it
// (the load reads a missing code as 0).
int32_t compressionAt(FILE* file, int64_t offset) {
  uint8_t code[2] = {0, 0};
  if (readFileAt(file, offset, code, 2) != 2) return 0;
  return (code[0] << 8) | code[1];
}

// The decoders of the picture, as the load decodes it: the composite's
// planes each over the one stream that holds them all, a layer's channels
// each over its own data.
StatusCode makeDecoders(Document& doc, const LayerRecord* layer, FILE* file, BandState& state) {
  state.planes.clear();
  state.layer = layer;
  const int32_t countBytes = doc.largeDocument ? 4 : 2;
  if (layer == nullptr) {
    const int64_t width = doc.canvasWidth;
    const int64_t rowBytes = rowBytesOf(width, doc.depth);
    ChannelInput input;
    input.file = file;
    ChannelShape shape;
    // A file too short for the code reads as raw data of nothing.
    if (doc.mergedDataOffset >= 0) {
      shape.compression = compressionAt(file, doc.mergedDataOffset);
      input.fileOffset = doc.mergedDataOffset + 2;
      input.length = std::max<int64_t>(doc.stream.fileSize - input.fileOffset, 0);
    }
    const int64_t planeSize = rowBytes * doc.canvasHeight;
    // Size and row table span all planes, since they follow each other in one stream: 3 channels
    // of 100 rows of 50 bytes give 15000 bytes and 300 table rows.
    shape.size = planeSize * std::max<int32_t>(doc.channelCount, 0);
    shape.inflateLimit = shape.size;
    shape.tableRows = int64_t{std::max<int32_t>(doc.channelCount, 0)} * doc.canvasHeight;
    shape.rowBytes = rowBytes;
    shape.rowWidth = doc.canvasWidth;
    shape.depth = doc.depth;
    shape.countBytes = countBytes;
    for (int32_t k = 0; k < doc.channelCount; ++k) {
      state.planes.emplace_back(new (std::nothrow) ChannelRows(input, shape, &doc));
      if (state.planes.back() == nullptr) return StatusOutOfMemory;
    }
    return StatusOk;
  }
  const int64_t width = layer->width;
  const int64_t rowBytes = rowBytesOf(width, doc.depth);
  const int64_t plane = rowBytes * layer->height;
  for (int32_t i = 0; i < layer->channelCount; ++i) {
    const ChannelInfo& c = layer->channels[i];
    ChannelInput input;
    input.file = file;
    ChannelShape shape;
    if (c.length > 2) {
      shape.compression = compressionAt(file, c.offset);
      input.fileOffset = c.offset + 2;
      input.length = c.length - 2;
    }
    shape.size = plane;
    // At depth 1 the limit is a byte a pixel, above the packed plane's size; at other depths it is
    // the plane itself.
    shape.inflateLimit = doc.depth == 1 ? width * layer->height : plane;
    shape.tableRows = layer->height;
    shape.rowBytes = rowBytes;
    shape.rowWidth = static_cast<int32_t>(width);
    shape.depth = doc.depth;
    shape.countBytes = countBytes;
    // Channel -1 gets 0xFF as its fill, the others 0.
    shape.missing = c.id == -1 ? 0xFF : 0;
    state.planes.emplace_back(new (std::nothrow) ChannelRows(input, shape, &doc));
    if (state.planes.back() == nullptr) return StatusOutOfMemory;
  }
  return StatusOk;
}

// Planes of a band, taken from the document's budget.
struct BandPlanes {
  Document& doc;
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
  ~BandPlanes() { docFree(doc, bytes, size); }
};

}  // namespace

bool bandHasWideSamples(const Document& doc) { return doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth); }

bool bandHasFloatSamples(const Document& doc) {
  return doc.keepWidePixels && doc.depth == 32 && (doc.colorMode == RGB || doc.colorMode == Grayscale);
}

StatusCode readBandBgra(Document& doc, const LayerRecord* layer, FILE* file, int64_t firstRow, int64_t rowCount,
                        uint8_t* bgra, uint16_t* wide, float* floats, BandStatePtr* keep) {
  if (!bandHasWideSamples(doc)) wide = nullptr;
  if (!bandHasFloatSamples(doc)) floats = nullptr;
  const int64_t width = layer != nullptr ? layer->width : doc.canvasWidth;
  const int64_t height = layer != nullptr ? layer->height : doc.canvasHeight;
  // A bad range is refused before the kept decoders are touched.
  if (file == nullptr || firstRow < 0 || rowCount <= 0 || firstRow + rowCount > height || width <= 0)
    return StatusNoSlot;
  const int64_t rowBytes = rowBytesOf(width, doc.depth);
  const int64_t bandBytes = rowCount * rowBytes;
  const int32_t planes = layer != nullptr ? std::max<int32_t>(layer->channelCount, 0) : doc.channelCount;

  BandStatePtr local;
  BandStatePtr& state = keep != nullptr ? *keep : local;
  // Kept decoders serve only the layer pointer they were made for; another picture replaces them.
  if (state == nullptr || state->layer != layer) {
    state.reset(new (std::nothrow) BandState);
    if (state == nullptr) return StatusOutOfMemory;
    const StatusCode made = makeDecoders(doc, layer, file, *state);
    if (made != StatusOk) {
      state.reset();
      return made;
    }
  }
  // Kept decoders may still hold the handle of an earlier call, which the caller may have closed
  // since.
  for (auto& p : state->planes) p->setFile(file);

  uint64_t bytes = 0;
  if (!checkedMul(static_cast<uint64_t>(bandBytes), static_cast<uint64_t>(std::max(planes, 1)), bytes))
    return StatusOutOfMemory;
  BandPlanes band{doc};
  band.bytes = docAllocArray<uint8_t>(doc, bytes);
  if (band.bytes == nullptr) return StatusOutOfMemory;
  band.size = bytes;

  const int64_t planeSize = rowBytes * height;
  uint8_t* byId[5] = {};
  for (int32_t i = 0; i < planes; ++i) {
    uint8_t* out = band.bytes + int64_t{i} * bandBytes;
    if (layer != nullptr) {
      const int16_t id = layer->channels[i].id;
      // Channel -1 goes to slot 4. Slots of absent channels stay null for convertLayerRows.
      if (id < -1 || id > 3) continue;  // masks are no part of the picture
      byId[id == -1 ? 4 : id] = out;
    }
    // A composite plane starts behind the planes before it: with 100 rows of 50 bytes, row 10 of
    // plane 2 is at 2 * 5000 + 500 = 10500. A layer's channel counts from its own start, 500.
    const int64_t from = (layer == nullptr ? i * planeSize : 0) + firstRow * rowBytes;
    const StatusCode status = state->planes[static_cast<size_t>(i)]->read(from, bandBytes, out);
    // After a failure some decoders have moved on and others have not, so the next band must start
    // with new ones.
    if (status != StatusOk) {
      state.reset();
      return status;
    }
  }
  std::memset(bgra, 0, static_cast<size_t>(width * rowCount * 4));
  const PictureRows rows{bgra, wide, floats};
  if (layer == nullptr) {
    convertMergedRows(doc, band.bytes, bandBytes, width, rowCount, rows);
  } else {
    convertLayerRows(doc, byId, width, rowCount, rows);
  }
  return StatusOk;
}

}  // namespace radadi
