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

}  // namespace radadi

#endif
