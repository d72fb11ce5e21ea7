// Colour structures and the colour-space conversions behind them.
#include "composite/Color.h"

#include <cmath>

#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// Nothing is masked here: a component above 255 would spill into its neighbour's bits, so callers
// limit theirs first, through byteOf, srgbChannel, a shift or a mask.
inline RgbColor packRgb(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
  return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// Truncation toward zero, then limited to a byte; NaN counts as 0.
inline uint32_t byteOf(double v) {
  // The negated test also catches NaN, for which every comparison is false; converting NaN or an
  // out-of-range double to an integer is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint32_t>(v);
}

// Undoes the Lab companding: a cube above the threshold, a straight line below it. The two meet
// near f = 0.2069, where both give about 0.008856.
inline double inverseCompanded(double f) {
  const double cube = f * f * f;
  return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

inline uint32_t srgbChannel(double v) {
  const double companded =
      v > 0.0031308 ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
  // Scaled by 256 and truncated, unlike byteOf's callers, which scale by 255: 0.5 gives 128 here
  // and 127 there. Full intensity reaches 256, hence the limit below.
  const double scaled = companded * 256.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

// Colour structure, 10 bytes:
//   0  2  colour space (signed): 0 RGB, 1 HSB, 2 CMYK, 3-6 custom inks, 7 Lab
//   2  8  four 16-bit components
// The published components are full 16-bit values; each space brings them into
// the range its conversion works in. RGB keeps the high byte of each.
RgbColor readColorSpec(Document& doc) {
  // All ten bytes are read before the space is looked at, so an unconverted space still leaves the
  // stream past the structure.
  const int16_t space = readI16(doc.stream);
  uint16_t w[4];
  for (uint16_t& component : w) component = readU16(doc.stream);
  switch (space) {
    case 0:
      return packRgb(0xFF, w[0] >> 8, w[1] >> 8, w[2] >> 8);
    case 1:
      // Hue is divided by 65536 so that 65535 stays just short of a full turn; the other two reach
      // exactly 1.0.
      return hsbToRgb(w[0] * 360.0 / 65536.0, w[1] / 65535.0, w[2] / 65535.0);
    case 2:
      // 0 is full ink, 65535 none.
      return cmykToRgb(1.0 - w[0] / 65535.0, 1.0 - w[1] / 65535.0, 1.0 - w[2] / 65535.0,
                       1.0 - w[3] / 65535.0);
    // Integer division drops the hundredths toward zero: 5050 becomes 50, and 65386, which is -150
    // once signed, becomes -1.
    case 7:
      // Lightness 0..10000, chrominance signed hundredths.
      return labToRgb(255, w[0] / 100, static_cast<int16_t>(w[1]) / 100,
                      static_cast<int16_t>(w[2]) / 100);
    default:
      return kUnconvertedColor;
  }
}

// Scales differ from readColorSpec: RGB sits in the low bytes, ink is a percentage with 100 as
// full, and space 1 is HSL, not HSB. `out` may be null, and gets kUnconvertedColor on failure.
int32_t colorToRgb(int32_t space, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3,
                   RgbColor* out) {
  RgbColor color = kUnconvertedColor;
  StatusCode status = StatusOk;
  switch (space) {
    case 0:
      color = packRgb(0xFF, w0 & 0xFFu, w1 & 0xFFu, w2 & 0xFFu);
      break;
    case 1:
      color = hslToRgb(w0, w1 / 100.0, w2 / 100.0);
      break;
    case 2:
      color = cmykToRgb(w0 / 100.0, w1 / 100.0, w2 / 100.0, w3 / 100.0);
      break;
    case 7:
      color = labToRgb(255, w0, w1, w2);
      break;
    default:
      status = StatusUnconvertedSpace;
      break;
  }
  if (out != nullptr) *out = color;
  return status;
}

RgbColor cmykToRgb(double c, double m, double y, double k) {
  // Black covers its share first and the ink darkens what is left: ink 0.5 with k 0.5 leaves 0.25,
  // byte 63.
  auto channel = [k](double ink) { return byteOf((1.0 - (k + (1.0 - k) * ink)) * 255.0); };
  return packRgb(0xFF, channel(c), channel(m), channel(y));
}

RgbColor hslToRgb(int32_t hue, double saturation, double lightness) {
  if (saturation == 0.0) {
    const uint32_t v = byteOf(lightness * 255.0);
    return packRgb(0xFF, v, v, v);
  }
  // m2 is the highest channel level and m1 the lowest, with lightness midway: saturation 0.5 at
  // lightness 0.5 gives 0.75 and 0.25.
  const double m2 = lightness <= 0.5 ? lightness * (1.0 + saturation)
                                     : lightness + saturation - lightness * saturation;
  const double m1 = 2.0 * lightness - m2;
  // 64-bit hue offsets: a hue near the 32-bit ends must not wrap.
  auto shifted = [hue](int64_t by) { return static_cast<int32_t>((int64_t{hue} + by) % 360); };
  return packRgb(0xFF, hueToChannel(shifted(120), m1, m2), hueToChannel(hue, m1, m2),
                 hueToChannel(shifted(-120), m1, m2));
}

uint8_t hueToChannel(int32_t hue, double m1, double m2) {
  int32_t h = hue % 360;
  // The remainder keeps the sign of the hue, so -120 must be brought round to 240.
  if (h < 0) h += 360;
  double v;
  if (h < 60) {
    v = m1 + (m2 - m1) * h / 60.0;
  } else if (h < 180) {
    v = m2;
  } else if (h < 240) {
    v = m1 + (m2 - m1) * (240 - h) / 60.0;
  } else {
    v = m1;
  }
  return static_cast<uint8_t>(byteOf(v * 255.0));
}

RgbColor hsbToRgb(double hue, double saturation, double brightness) {
  // An infinite or NaN hue would make fmod return NaN, which must not reach the integer conversion
  // below.
  double h = std::isfinite(hue) ? std::fmod(hue, 360.0) : 0.0;
  if (h < 0.0) h += 360.0;
  const double v = brightness;
  if (!(saturation > 0.0)) {
    const uint32_t g = byteOf(v * 255.0);
    return packRgb(0xFF, g, g, g);
  }
  const double sector = h / 60.0;
  int i = static_cast<int>(std::floor(sector));
  // A tiny negative hue plus 360 can round to 360 itself, sector 6. Held at 5, f is 1 and q equals
  // p, the same red as hue 0.
  if (i > 5) i = 5;
  if (i < 0) i = 0;
  const double f = sector - i;
  const double p = v * (1.0 - saturation);
  // q falls and t rises across a sector. Hue 90 at full saturation and brightness is sector 1 with
  // f 0.5, so red is 127, green 255, blue 0.
  const double q = v * (1.0 - saturation * f);
  const double t = v * (1.0 - saturation * (1.0 - f));
  double r = v, g = t, b = p;
  switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  return packRgb(0xFF, byteOf(r * 255.0), byteOf(g * 255.0), byteOf(b * 255.0));
}

RgbColor labToRgb(int32_t alpha, int32_t lightness, int32_t a, int32_t b) {
  // Lightness 100 with a and b zero makes all three terms 1, which yields the D65 white point the
  // factors below stand for.
  const double fy = (lightness + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  return xyzToRgb(static_cast<uint8_t>(alpha), inverseCompanded(fx) * 95.047,
                  inverseCompanded(fy) * 100.0, inverseCompanded(fz) * 108.883);
}

RgbColor xyzToRgb(uint8_t alpha, double x, double y, double z) {
  x /= 100.0;
  y /= 100.0;
  z /= 100.0;
  // Linear sRGB from XYZ; colours outside the gamut come out negative or above 1 and are limited
  // in srgbChannel.
  const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  return packRgb(alpha, srgbChannel(r), srgbChannel(g), srgbChannel(b));
}

}  // namespace radadi
