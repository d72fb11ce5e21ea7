// Packed colours and the colour-space conversions behind them.
#ifndef RADADI_COMPOSITE_COLOR_H
#define RADADI_COMPOSITE_COLOR_H

#include <cstdint>

#include "reader/ColorTypes.h"

namespace radadi {

struct Document;

// Reads a 10-byte colour structure (space id, four 16-bit components).
RgbColor readColorSpec(Document& doc);
// Converts components already scaled for the space (see Color.cpp); status 0,
// or StatusUnconvertedSpace with *out = kUnconvertedColor.
int32_t colorToRgb(int32_t space, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, RgbColor* out);
RgbColor cmykToRgb(double c, double m, double y, double k);
RgbColor hslToRgb(int32_t hue, double saturation, double lightness);
uint8_t hueToChannel(int32_t hue, double m1, double m2);
// Hue in degrees (any finite value), saturation and brightness 0 to 1.
RgbColor hsbToRgb(double hue, double saturation, double brightness);
RgbColor labToRgb(int32_t alpha, int32_t lightness, int32_t a, int32_t b);
RgbColor xyzToRgb(uint8_t alpha, double x, double y, double z);

}  // namespace radadi

#endif
