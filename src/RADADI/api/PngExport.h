#ifndef RADADI_API_PNGEXPORT_H
#define RADADI_API_PNGEXPORT_H

#include <cstddef>
#include <cstdint>

namespace radadi {

// What a PNG says of its pixels beside them: the resolution ("pHYs") and the
// colour profile ("iCCP"). Empty by default: no chunk beyond the picture's.
struct PngMetadata {
  const uint8_t* icc = nullptr;  // an ICC profile, not copied
  size_t iccSize = 0;
  uint32_t pixelsPerMeterX = 0;  // 0: no resolution
  uint32_t pixelsPerMeterY = 0;
  // The pixels are sRGB (converted through the document's profile): an
  // "sRGB" chunk says so, in place of the profile.
  bool srgb = false;
};

// Writes BgraBuffer pixels as an 8-bit RGBA PNG file; true only when the
// whole file was written and closed. On failure a partly written regular file
// is removed.
bool writePngFile(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                  const PngMetadata& metadata = {});
// The same PNG into memory: *png is a malloc'd block of *size bytes (free it
// with std::free); false, with *png null, when it cannot be made.
bool encodePng(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png, size_t* size,
               const PngMetadata& metadata = {});

// How a PNG of caller pixels is compressed; -1 and 0 leave libpng's choice.
struct PngSettings {
  int level = -1;     // zlib level 0..9
  int strategy = -1;  // zlib strategy
  int filters = 0;    // PNG_FILTER_* bits
  PngMetadata metadata;
  // Above 1: the rows deflated in pieces on this many threads (the same
  // pixels, other bytes); 1 keeps libpng's one stream.
  int threads = 1;
};
// RGBA pixels (8-bit, or 16-bit in host order when sixteenBit), rows
// `stride` bytes apart, as an RGBA PNG of that depth into memory (as
// encodePng).
bool encodeRgbaPng(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, bool sixteenBit,
                   const PngSettings& settings, uint8_t** png, size_t* size);
// Waits until the rows above endRow of a picture being drawn are there; 0,
// or a status that stops the PNG.
using PngRowsReady = int (*)(void* user, int32_t endRow);
// As encodeRgbaPng, of a picture still being drawn top-down: each part of it
// is compressed once ready (when given) says its rows are there; false when
// ready stops the PNG.
bool encodeRgbaPngAsDrawn(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, bool sixteenBit,
                          const PngSettings& settings, PngRowsReady ready, void* user, uint8_t** png, size_t* size);

// Fills rows firstRow .. firstRow + rowCount - 1, `stride` bytes apart; 0, or
// a status that stops the PNG.
using PngRowSource = int (*)(void* user, int32_t firstRow, int32_t rowCount, uint8_t* rows, size_t stride);
// Takes the next bytes of the PNG; 0, or nonzero when they could not be kept.
using PngByteSink = int (*)(void* user, const uint8_t* data, size_t size);
struct PngStreamResult {
  bool ok = false;
  int sourceStatus = 0;     // the source's status when it stopped the PNG
  bool sinkFailed = false;
};
// The PNG encodeRgbaPng makes, byte for byte, with the picture asked for a
// band at a time and the bytes handed on as libpng makes them: a picture
// need not be whole in memory, in either form.
PngStreamResult streamRgbaPng(int32_t width, int32_t height, bool sixteenBit, const PngSettings& settings,
                              PngRowSource source, PngByteSink sink, void* user);

}  // namespace radadi

#endif
