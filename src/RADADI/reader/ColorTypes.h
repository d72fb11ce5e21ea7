// The colour types every reader shares: the packed colour and the document's
// colour mode. The conversions between colour spaces live in composite/.
#ifndef RADADI_READER_COLORTYPES_H
#define RADADI_READER_COLORTYPES_H

#include <cstdint>

namespace radadi {

// 0xAARRGGBB; in memory on a little-endian host the bytes B, G, R, A, the same
// as one BgraBuffer pixel. 0x00FFFFFF marks a colour space without conversion.
using RgbColor = uint32_t;

inline constexpr RgbColor kUnconvertedColor = 0x00FFFFFFu;

// Colour mode of a document, with the values of the file format (the public
// ColorMode of PSDFile has the same values).
enum ColorMode : int32_t {
  Bitmap = 0,
  Grayscale = 1,
  Indexed = 2,
  RGB = 3,
  CMYK = 4,
  Multichannel = 7,
  Duotone = 8,
  Lab = 9,
};

}  // namespace radadi

#endif
