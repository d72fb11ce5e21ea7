// Rows of BgraBuffer pixels (B, G, R, A, straight alpha) in the forms a host
// asks for.
#ifndef RADADI_API_PIXELFORMATS_H
#define RADADI_API_PIXELFORMATS_H

#include <cstddef>
#include <cstdint>

namespace radadi {

enum class PixelFormat : int32_t {
  Rgba8 = 0,
  Rgba8Premultiplied = 1,
  Bgra8Premultiplied = 2,
  Rgba16 = 3,
  Gray8 = 4,
  Rgba32F = 5,
};

// Bytes one pixel takes; 0 for a value outside the enumeration.
size_t bytesPerPixel(int32_t format);

// One row of `width` BgraBuffer pixels into dst in a colour format (not
// Gray8); dst holds width x bytesPerPixel bytes.
void convertBgraRow(PixelFormat format, const uint8_t* src, int64_t width, uint8_t* dst);

// The DIB form: c x a / 255, exact, for each colour of premultiplied BGRA.
void premultiplyBgraRow(const uint8_t* src, int64_t width, uint8_t* dst);

}  // namespace radadi

#endif
