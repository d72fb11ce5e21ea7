// Placeholder until the colour conversions land.
#include "composite/Color.h"

#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

RgbColor readColorSpec(Document& doc) {
  uint8_t b[10];
  readBytes(doc, 10, b);
  return kUnconvertedColor;
}
int32_t colorToRgb(int32_t, uint16_t, uint16_t, uint16_t, uint16_t, RgbColor* out) {
  *out = kUnconvertedColor;
  return StatusUnconvertedSpace;
}
RgbColor cmykToRgb(double, double, double, double) { return kUnconvertedColor; }
RgbColor hslToRgb(int32_t, double, double) { return kUnconvertedColor; }
uint8_t hueToChannel(int32_t, double, double) { return 0; }
RgbColor labToRgb(int32_t, int32_t, int32_t, int32_t) { return kUnconvertedColor; }
RgbColor xyzToRgb(uint8_t, double, double, double) { return kUnconvertedColor; }

}  // namespace radadi
