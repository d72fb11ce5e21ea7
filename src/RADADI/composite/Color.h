// Packed colours and the colour-space conversions behind them.
#ifndef RADADI_COMPOSITE_COLOR_H
#define RADADI_COMPOSITE_COLOR_H

#include <cstdint>

namespace radadi {

// 0xAARRGGBB; in memory on a little-endian host the bytes B, G, R, A, the same
// as one BgraBuffer pixel. 0x00FFFFFF marks a colour space without conversion.
using RgbColor = uint32_t;

inline constexpr RgbColor kUnconvertedColor = 0x00FFFFFFu;

}  // namespace radadi

#endif
