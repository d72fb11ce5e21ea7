// A document's colours as sRGB, through the ICC profile it embeds (or, for
// Lab, the CIE definition), by the colour engine lcms2. The engine is asked
// once, when the document opens: it fills a table over the document's sample
// values, and every picture is then converted from that table, on any
// thread, without the engine. Its own pipeline takes about 8 s for an
// 8000 x 6000 CMYK picture on one core; the table takes well under a second,
// and lands within a level of it.
#ifndef RADADI_COLOR_SRGBTRANSFORM_H
#define RADADI_COLOR_SRGBTRANSFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace radadi {

// As the editor names them; relative colorimetric with black-point
// compensation is its default.
enum class RenderingIntent : int32_t {
  Perceptual = 0,
  RelativeColorimetric = 1,
  Saturation = 2,
  AbsoluteColorimetric = 3,
};

// The colour spaces a document's samples come in that have a transform.
enum class SampleSpace : int32_t { Gray = 1, Rgb = 3, Lab = 4, Cmyk = 5 };

// The engine's own transform, kept for RGB and Lab: between two
// matrix-and-curves profiles it is exact and fast, where a table of points
// bends at the gamut's edge (by up to 13 levels for a wide-gamut profile);
// Lab's darkest blues bend likewise. CMYK keeps the table: the engine's own
// optimisation is a table of the same points, four times slower to walk.
struct EngineTransform;
struct EngineTransformDeleter {
  void operator()(EngineTransform* engine) const;
};

struct SrgbTransform {
  SampleSpace space = SampleSpace::Rgb;
  int32_t inputs = 3;  // samples a pixel: gray 1, RGB and Lab 3, CMYK 4
  int32_t points = 0;  // table points along each input
  // R, G, B as 16-bit values at every point, the first input varying
  // slowest. Points are evenly spread over the samples as stored (CMYK: 0 is
  // full ink, as the format stores it).
  std::vector<uint16_t> table;
  // For 8-bit CMYK: the same points as B, G, R bytes (and a zero), walked
  // with 8-bit weights: a fourth of the table's bytes a pixel, the pixel's
  // bytes straight out, within a level of the 16-bit walk.
  std::vector<uint32_t> bytesTable;
  std::unique_ptr<EngineTransform, EngineTransformDeleter> engine;
  uint64_t engineBytes = 0;

  bool active() const { return !table.empty() || engine != nullptr; }
  uint64_t bytes() const {
    return table.size() * sizeof(uint16_t) + bytesTable.size() * sizeof(uint32_t) + engineBytes;
  }
};

// Builds the transform of samples in `space` (16 bits of a sample when
// `wide`, else 8) to sRGB through `icc` (null for Lab: the CIE space
// itself). False, with the engine's words in `why`, when the profile is
// refused, does not describe `space`, or the engine asks for more than
// `memoryLimit` bytes; the table is then empty.
bool makeSrgbTransform(SampleSpace space, bool wide, const uint8_t* icc, size_t iccSize, RenderingIntent intent,
                       uint64_t memoryLimit, SrgbTransform& out, std::string& why);

// Pixels through the transform. Planes are the document's, as stored:
// `stride` bytes from a sample to the next (1 for 8-bit planes, 2 for
// big-endian 16-bit ones; 0 repeats one sample). The results go to B, G, R
// of each 4-byte pixel of `bgra` (alpha is left), and to R, G, B of each
// four 16-bit values of `wide` when it is not null.
struct SrgbPlanes {
  const uint8_t* data[4];
  int64_t stride[4];
  bool wide;  // 16-bit samples
};
void transformToSrgb(const SrgbTransform& transform, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra,
                     uint16_t* wide);
// The same for floats in [0, 1] as the samples are stored (CMYK: 1 is no
// ink): the first `inputs` of every `perPixel` floats of `samples` become
// R, G, B of the four floats a pixel of `rgba` (its alpha is left). The two
// may be one row (RGB, four floats a pixel).
void transformFloatsToSrgb(const SrgbTransform& transform, const float* samples, int32_t perPixel, int64_t pixels,
                           float* rgba);

}  // namespace radadi

#endif
