/*
 * Converts rows of 8-bit B, G, R, A pixels with straight alpha into the layouts a host or a DIB
 * needs. Callers size the destination with bytesPerPixel and then run convertBgraRow, which passes
 * the premultiplied BGRA case on to premultiplyBgraRow. Both premultiplying paths divide through
 * the same helper, so they round alike. Source and destination are walked without padding, so
 * several packed rows can be passed as one.
 */
#include "api/PixelFormats.h"

#include <cstring>

namespace radadi {
namespace {

// x / 255 for x = c * a <= 65025, exactly, by multiply and shift.
inline uint8_t times(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a * 0x8081u) >> 23); }

}  // namespace

size_t bytesPerPixel(int32_t format) {
  switch (static_cast<PixelFormat>(format)) {
    case PixelFormat::Rgba8:
    case PixelFormat::Rgba8Premultiplied:
    case PixelFormat::Bgra8Premultiplied:
      return 4;
    case PixelFormat::Rgba16:
      return 8;
    case PixelFormat::Gray8:
      return 1;
    case PixelFormat::Rgba32F:
      return 16;
  }
  return 0;
}

void premultiplyBgraRow(const uint8_t* src, int64_t width, uint8_t* dst) {
  for (int64_t i = 0; i < width; ++i, src += 4, dst += 4) {
    const uint32_t a = src[3];
    // Opaque and clear pixels, the common cases, need no arithmetic.
    if (a == 255) {
      std::memcpy(dst, src, 4);
    } else if (a == 0) {
      std::memset(dst, 0, 4);
    } else {
      // The quotient is rounded down: colour 200 at alpha 128 is 25600 / 255 = 100.39, stored as
      // 100.
      dst[0] = times(src[0], a);
      dst[1] = times(src[1], a);
      dst[2] = times(src[2], a);
      dst[3] = static_cast<uint8_t>(a);
    }
  }
}

void convertBgraRow(PixelFormat format, const uint8_t* src, int64_t width, uint8_t* dst) {
  switch (format) {
    case PixelFormat::Rgba8:
      for (int64_t i = 0; i < width; ++i, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      }
      return;
    case PixelFormat::Rgba8Premultiplied:
      for (int64_t i = 0; i < width; ++i, src += 4, dst += 4) {
        const uint32_t a = src[3];
        // Opaque pixels skip the multiplication; alpha 0 needs no case of its own because the
        // product is already 0.
        dst[0] = a == 255 ? src[2] : times(src[2], a);
        dst[1] = a == 255 ? src[1] : times(src[1], a);
        dst[2] = a == 255 ? src[0] : times(src[0], a);
        dst[3] = static_cast<uint8_t>(a);
      }
      return;
    case PixelFormat::Bgra8Premultiplied:
      premultiplyBgraRow(src, width, dst);
      return;
    case PixelFormat::Rgba16: {
      // 8-bit samples widened exactly: 255 becomes 65535.
      for (int64_t i = 0; i < width; ++i, src += 4, dst += 8) {
        // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080. Samples are in
        // host byte order.
        const uint16_t v[4] = {static_cast<uint16_t>(src[2] * 257u), static_cast<uint16_t>(src[1] * 257u),
                               static_cast<uint16_t>(src[0] * 257u), static_cast<uint16_t>(src[3] * 257u)};
        // Copying through memcpy lets dst have any alignment.
        std::memcpy(dst, v, sizeof v);
      }
      return;
    }
    case PixelFormat::Rgba32F: {
      // The 8-bit values as fractions of 255 (sRGB-encoded, as stored).
      for (int64_t i = 0; i < width; ++i, src += 4, dst += 16) {
        const float v[4] = {src[2] / 255.0f, src[1] / 255.0f, src[0] / 255.0f, src[3] / 255.0f};
        std::memcpy(dst, v, sizeof v);
      }
      return;
    }
    // Nothing is written for Gray8, so dst keeps its old contents.
    case PixelFormat::Gray8:
      return;
  }
}

}  // namespace radadi
