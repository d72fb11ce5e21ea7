#ifndef RADADI_API_PNGEXPORT_H
#define RADADI_API_PNGEXPORT_H

#include <cstddef>
#include <cstdint>

namespace radadi {

// Writes BgraBuffer pixels as an 8-bit RGBA PNG file; true only when the
// whole file was written and closed. On failure a partly written regular file
// is removed.
bool writePngFile(const uint8_t* pixels, int32_t width, int32_t height, const char* path);
// The same PNG into memory: *png is a malloc'd block of *size bytes (free it
// with std::free); false, with *png null, when it cannot be made.
bool encodePng(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png, size_t* size);

// How a PNG of caller pixels is compressed; -1 and 0 leave libpng's choice.
struct PngSettings {
  int level = -1;     // zlib level 0..9
  int strategy = -1;  // zlib strategy
  int filters = 0;    // PNG_FILTER_* bits
};
// RGBA pixels (8-bit, or 16-bit in host order when sixteenBit), rows
// `stride` bytes apart, as an RGBA PNG of that depth into memory (as
// encodePng).
bool encodeRgbaPng(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, bool sixteenBit,
                   const PngSettings& settings, uint8_t** png, size_t* size);

}  // namespace radadi

#endif
