#include "api/Bands.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/ChannelDecode.h"
#include "codecs/PackBits.h"
#include "codecs/Zip.h"
#include "composite/PixelConversion.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"

namespace radadi {
namespace {

constexpr int64_t kChunk = 64 * 1024;

bool seekTo(FILE* file, int64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Bytes read at offset into dst; what the file does not hold is 0.
int64_t readAt(FILE* file, int64_t offset, uint8_t* dst, int64_t n) {
  if (n <= 0) return 0;
  std::memset(dst, 0, static_cast<size_t>(n));
  if (!seekTo(file, offset)) return 0;
  return static_cast<int64_t>(std::fread(dst, 1, static_cast<size_t>(n), file));
}

// Where one plane's rows lie: a stream of rows (the merged image holds every
// plane in one), the first of them this plane's.
struct PlaneStream {
  int64_t codeOffset;   // the 2-byte compression code
  int64_t dataLength;   // bytes after the code (the merged image: to the end of the file)
  int64_t streamRows;   // rows of the whole stream (the PackBits row table)
  int64_t firstRow;     // the plane's first row in the stream
  int64_t rowBytes;
  int32_t width;        // samples a row, for prediction
  int32_t depth;
  int32_t countBytes;   // PackBits row counts: 2, or 4 in large documents
};

template <typename T>
std::unique_ptr<T[]> buffer(int64_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(std::max<int64_t>(n, 1))]);
}

// Rows [r0, r0 + n) of the plane into out (n x rowBytes bytes).
StatusCode decodeRows(FILE* file, const PlaneStream& s, int64_t r0, int64_t n, uint8_t* out) {
  const int64_t bandBytes = n * s.rowBytes;
  std::memset(out, 0, static_cast<size_t>(bandBytes));
  uint8_t code[2] = {0, 0};
  readAt(file, s.codeOffset, code, 2);
  const int32_t compression = (code[0] << 8) | code[1];
  const int64_t data = s.codeOffset + 2;
  const int64_t first = s.firstRow + r0;
  switch (compression) {
    case CompressionRaw:
      readAt(file, data + first * s.rowBytes, out, std::min(bandBytes, s.dataLength - first * s.rowBytes));
      return StatusOk;
    case CompressionPackBits: {
      // Sum the counts before the band (in chunks), keep the band's own.
      const int64_t tableBytes = s.streamRows * s.countBytes;
      int64_t before = 0;
      auto chunk = buffer<uint8_t>(kChunk);
      auto counts = buffer<int64_t>(n);
      if (chunk == nullptr || counts == nullptr) return StatusOutOfMemory;
      int64_t bandTotal = 0;
      for (int64_t row = 0; row < first + n && row < s.streamRows;) {
        const int64_t rows = std::min<int64_t>((first + n) - row, kChunk / s.countBytes);
        readAt(file, data + row * s.countBytes, chunk.get(), rows * s.countBytes);
        for (int64_t k = 0; k < rows; ++k, ++row) {
          int64_t c = 0;
          for (int32_t b = 0; b < s.countBytes; ++b) c = (c << 8) | chunk[static_cast<size_t>(k * s.countBytes + b)];
          if (row < first) {
            before += c;
          } else {
            counts[static_cast<size_t>(row - first)] = c;
            bandTotal += c;
          }
        }
      }
      auto packed = buffer<uint8_t>(bandTotal);
      if (packed == nullptr) return StatusOutOfMemory;
      const int64_t got = readAt(file, data + tableBytes + before, packed.get(), bandTotal);
      int64_t in = 0;
      for (int64_t k = 0; k < n && in < got; ++k) {
        const int64_t c = counts[static_cast<size_t>(k)];
        unpackBitsRow(packed.get() + in, got - in, c, out + k * s.rowBytes, s.rowBytes);
        in += c;
      }
      return StatusOk;
    }
    case CompressionZip:
    case CompressionZipPredicted: {
      // Inflate from the start, passing over what lies before the band.
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return StatusBadZip;
      auto input = buffer<uint8_t>(kChunk);
      auto skip = buffer<uint8_t>(std::max<int64_t>(s.rowBytes, 1));
      if (input == nullptr || skip == nullptr) {
        inflateEnd(&z);
        return StatusOutOfMemory;
      }
      int64_t toSkip = first * s.rowBytes;
      int64_t produced = 0;
      int64_t consumed = 0;
      StatusCode status = StatusOk;
      while (produced < bandBytes) {
        if (z.avail_in == 0) {
          const int64_t take = std::min(kChunk, s.dataLength - consumed);
          if (take <= 0) break;
          const int64_t got = readAt(file, data + consumed, input.get(), take);
          if (got <= 0) break;
          consumed += got;
          z.next_in = input.get();
          z.avail_in = static_cast<uInt>(got);
        }
        if (toSkip > 0) {
          z.next_out = skip.get();
          z.avail_out = static_cast<uInt>(std::min(toSkip, std::max<int64_t>(s.rowBytes, 1)));
        } else {
          z.next_out = out + produced;
          z.avail_out = static_cast<uInt>(std::min<int64_t>(bandBytes - produced, 1 << 30));
        }
        const uInt room = z.avail_out;
        const int r = inflate(&z, Z_NO_FLUSH);
        const int64_t wrote = room - z.avail_out;
        if (toSkip > 0) {
          toSkip -= wrote;
        } else {
          produced += wrote;
        }
        if (r == Z_STREAM_END) break;
        if (r != Z_OK && r != Z_BUF_ERROR) {
          status = StatusBadZip;
          break;
        }
        if (r == Z_BUF_ERROR && z.avail_in != 0) break;
      }
      inflateEnd(&z);
      if (status != StatusOk) return status;
      // Each row's prediction runs from its own first sample.
      if (compression == CompressionZipPredicted &&
          !undoPrediction(out, produced, s.width, static_cast<int16_t>(s.depth)))
        return StatusOutOfMemory;
      return StatusOk;
    }
    default:
      return StatusBadCompression;
  }
}

int64_t rowBytesOf(int64_t width, int32_t depth) { return depth == 1 ? (width + 7) / 8 : width * (depth / 8); }

}  // namespace

bool bandHasWideSamples(const LoadedDocument& doc) { return doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth); }

bool bandHasFloatSamples(const LoadedDocument& doc) {
  return doc.keepWidePixels && doc.depth == 32 && (doc.colorMode == RGB || doc.colorMode == Grayscale);
}

StatusCode readBandBgra(const LoadedDocument& doc, const LayerRecord* layer, FILE* file, int64_t firstRow,
                        int64_t rowCount, uint8_t* bgra, uint16_t* wide, float* floats) {
  if (!bandHasWideSamples(doc)) wide = nullptr;
  if (!bandHasFloatSamples(doc)) floats = nullptr;
  const int64_t width = layer != nullptr ? layer->width : doc.canvasWidth;
  const int64_t height = layer != nullptr ? layer->height : doc.canvasHeight;
  if (file == nullptr || firstRow < 0 || rowCount <= 0 || firstRow + rowCount > height || width <= 0)
    return StatusNoSlot;
  const int64_t rowBytes = rowBytesOf(width, doc.depth);
  const int32_t countBytes = doc.largeDocument ? 4 : 2;
  const int64_t bandBytes = rowCount * rowBytes;
  const int32_t planes = layer != nullptr ? std::max<int32_t>(layer->channelCount, 0) : doc.channelCount;
  auto band = buffer<uint8_t>(bandBytes * std::max(planes, 1));
  if (band == nullptr) return StatusOutOfMemory;
  std::memset(band.get(), 0, static_cast<size_t>(bandBytes * std::max(planes, 1)));

  if (layer == nullptr) {
    if (doc.mergedDataOffset < 0) return StatusTruncated;
    for (int32_t k = 0; k < planes; ++k) {
      const PlaneStream s{doc.mergedDataOffset, doc.stream.fileSize - doc.mergedDataOffset - 2,
                          int64_t{doc.channelCount} * height, k * height, rowBytes,
                          static_cast<int32_t>(width), doc.depth, countBytes};
      const StatusCode status = decodeRows(file, s, firstRow, rowCount, band.get() + k * bandBytes);
      if (status != StatusOk) return status;
    }
    if (floats != nullptr) {
      const int32_t colourPlanes = doc.colorMode == RGB ? 3 : 1;
      const uint8_t* colour[3] = {};
      for (int32_t k = 0; k < colourPlanes && k < planes; ++k) colour[k] = band.get() + k * bandBytes;
      const int32_t t = mergedTransparencyPlane(doc);
      convertFloatPlanes(colour, colourPlanes, t >= 0 && t < planes ? band.get() + t * bandBytes : nullptr,
                         width * rowCount, floats);
    }
    if (doc.depth == 32) {
      const int32_t colorPlanes = colorChannelsOfMode(doc.colorMode);
      const int32_t transparency = mergedTransparencyPlane(doc);
      for (int32_t k = 0; k < planes; ++k)
        floatSamplesToBytes(band.get() + k * bandBytes, width * rowCount, k < colorPlanes && k != transparency);
    }
    std::memset(bgra, 0, static_cast<size_t>(width * rowCount * 4));
    if (doc.colorMode == Bitmap) {
      if (doc.depth == 1) convertBitmapRows(band.get(), bandBytes, static_cast<int32_t>(width),
                                            static_cast<int32_t>(rowCount), bgra);
      return StatusOk;
    }
    if (hasPixelConversion(doc.colorMode, conversionDepth(doc.depth)))
      convertMergedPlanes(doc, band.get(), bandBytes, width * rowCount, bgra, wide);
    return StatusOk;
  }

  uint8_t* byId[5] = {};
  for (int32_t i = 0; i < planes; ++i) {
    const ChannelInfo& c = layer->channels[i];
    if (c.id < -1 || c.id > 3) continue;  // masks are no part of the picture
    uint8_t* out = band.get() + int64_t{i} * bandBytes;
    if (c.length > 2) {
      const PlaneStream s{c.offset, c.length - 2, height, 0, rowBytes, static_cast<int32_t>(width), doc.depth,
                          countBytes};
      const StatusCode status = decodeRows(file, s, firstRow, rowCount, out);
      if (status != StatusOk) return status;
    } else if (c.id == -1) {
      std::memset(out, 0xFF, static_cast<size_t>(bandBytes));  // no data: opaque
    }
    byId[c.id == -1 ? 4 : c.id] = out;
  }
  if (floats != nullptr) {
    const uint8_t* colour[3] = {byId[0], byId[1], byId[2]};
    convertFloatPlanes(colour, doc.colorMode == RGB ? 3 : 1, byId[4], width * rowCount, floats);
  }
  if (doc.depth == 32)
    for (int32_t id = 0; id < 5; ++id)
      if (byId[id] != nullptr) floatSamplesToBytes(byId[id], width * rowCount, id < 4);
  std::memset(bgra, 0, static_cast<size_t>(width * rowCount * 4));
  convertLayerPlanes(doc, static_cast<int32_t>(width), rowCount, byId, bgra, wide);
  return StatusOk;
}

}  // namespace radadi
