// Channel planes to BgraBuffer pixels (B, G, R, A per pixel, rows top-down,
// straight alpha). The per-pixel formulas are shared by the merged image, the
// layer channels and the patterns; each caller supplies its own planes.
#ifndef RADADI_COMPOSITE_PIXELCONVERSION_H
#define RADADI_COMPOSITE_PIXELCONVERSION_H

#include <cstdint>

#include "composite/Color.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

// One plane as the converters walk it: sample i is data[i * stride]. Depth 8
// planes have stride 1; depth 16 planes stride 2 over their big-endian
// samples, so only the high byte is seen. A stride of 0 repeats one byte,
// which stands in for a plane the file does not have.
struct SamplePlane {
  const uint8_t* data;
  int64_t stride;
};

// A plane of the constant value, for planes that are missing.
SamplePlane constantPlane(uint8_t value);
// The plane starting at data, for 8- or 16-bit samples.
inline SamplePlane samplePlane(const uint8_t* data, int32_t depth) {
  return {data, depth == 16 ? 2 : 1};
}

// (65535 - (255 - ink) * k - 256 * (255 - k)) >> 8; samples as stored, 255 = no ink.
inline uint8_t cmykChannel(uint32_t ink, uint32_t k) {
  return static_cast<uint8_t>((65535u - (255u - ink) * k - 256u * (255u - k)) >> 8);
}
// A multichannel sample as a colour byte.
inline uint8_t multichannelByte(uint32_t x) { return static_cast<uint8_t>((255u * x + 510u) >> 8); }
// Lab samples (lightness 0..255, a and b offset by 128) as a packed pixel.
inline RgbColor labPixel(uint32_t l, uint32_t a, uint32_t b, uint8_t alpha) {
  return labToRgb(alpha, static_cast<int32_t>((l * 100u) >> 8), static_cast<int32_t>(a) - 128,
                  static_cast<int32_t>(b) - 128);
}
// The pixel of palette index i, with the indexed colour count (1046) and the
// transparent index (1047) of the document.
RgbColor indexedPixel(const Document& doc, uint8_t index);

inline void storePixel(uint8_t* out, RgbColor c) {
  out[0] = static_cast<uint8_t>(c);
  out[1] = static_cast<uint8_t>(c >> 8);
  out[2] = static_cast<uint8_t>(c >> 16);
  out[3] = static_cast<uint8_t>(c >> 24);
}

// What a picture in a colour mode needs: its colour planes in order (as
// many as the mode reads: gray/duotone/indexed 1, RGB/Lab 3, CMYK 4,
// multichannel 3 or 4), and the transparency plane (constantPlane(255)
// when there is none).
struct PlaneInput {
  int32_t colorMode;
  int32_t depth;
  SamplePlane color[4];
  SamplePlane alpha;
  // Multichannel: 4 converts the first four planes as CMYK, otherwise three
  // planes become R, G, B.
  int32_t multichannelCount;
};

// Whether a colour mode and depth have a conversion (bitmap at depth 1 is
// handled by convertBitmapRows).
bool hasPixelConversion(int32_t colorMode, int32_t depth);
// Converts pixelCount samples of each plane into out (pixelCount x 4 bytes);
// doc supplies the palette for indexed pictures. False when the mode and
// depth have no conversion (out untouched).
bool convertPlanes(const Document& doc, const PlaneInput& input, int64_t pixelCount, uint8_t* out);
// 1-bit rows of (width + 7) / 8 bytes, most significant bit first: 1 black,
// 0 white, both opaque. Reads at most sourceLength bytes; pixels beyond stay.
void convertBitmapRows(const uint8_t* source, int64_t sourceLength, int32_t width, int32_t height,
                       uint8_t* out);

// 32-bit documents store IEEE 754 floats, big-endian, in linear light. Before
// conversion a float plane becomes a plane of bytes, in place at its start:
// colour samples through the sRGB transfer function of the value clamped to
// 0..1, other planes (transparency, masks, extra channels) linearly; both
// x 255 and rounded to nearest. NaN -- what a fill of 0xFF bytes for a missing
// sample reads as -- is 0 for colour and 255 otherwise. The converters then
// read the plane as depth 8 (conversionDepth).
void floatSamplesToBytes(uint8_t* plane, int64_t samples, bool colour);
// The sRGB transfer function (IEC 61966-2-1) of a linear value, clamped to 0..1.
double srgbFromLinear(double linear);
// Its inverse: the linear light of an encoded value in 0..1.
double linearFromSrgb(double encoded);
// The big-endian float at p.
float loadBEFloat(const uint8_t* p);
// 32-bit gray and RGB pictures can keep their floats as stored (R, G, B, A,
// linear light, straight alpha): from the colour planes (one for gray) and
// the transparency plane (null: 1.0), samples each.
void convertFloatPlanes(const uint8_t* const* colour, int32_t colourPlanes, const uint8_t* alpha,
                        int64_t samples, float* out);
inline int32_t conversionDepth(int32_t depth) { return depth == 32 ? 8 : depth; }

// 16-bit pictures (gray, duotone and RGB at depth 16) can also be kept with
// their whole samples, for hosts that want them without the 8-bit rounding:
// R, G, B, A as 16-bit host-order values, straight alpha.
bool hasWidePixels(int32_t colorMode, int32_t depth);
// input as convertPlanes takes it; out holds pixelCount x 4 values.
void convertPlanesWide(const PlaneInput& input, int64_t pixelCount, uint16_t* out);

// Layers at 8 and 16 bits can keep their samples as stored, for blending in
// the document's own space: CMYK and Lab ones always (their pictures are
// RGB), 16-bit RGB and gray ones when their pictures are converted through
// the document's profile. The colour channels and the transparency per
// pixel (modeSampleCount values: gray's one sample three times, as the
// pictures hold it), widened to 16 bits.
bool hasModeSamples(const Document& doc);
inline int32_t modeSampleCount(int32_t colorMode) { return colorMode == CMYK ? 5 : 4; }
// 8-bit RGB and gray layers converted through the profile keep the same as
// a second picture of the stored bytes.
bool hasStoredPicture(const Document& doc);

// Where converted rows go: the 8-bit pixels, and beside them (null: not
// wanted) the 16-bit samples, the floats and the samples (or 8-bit picture)
// as stored a picture may keep.
struct PictureRows {
  uint8_t* bgra = nullptr;
  uint16_t* wide = nullptr;
  float* floats = nullptr;
  uint16_t* mode = nullptr;
  uint8_t* stored = nullptr;
};
// A band of rows of a picture's planes, as the picture's reader finds them.
struct RowPlanes {
  uint8_t* colour[4] = {};  // the mode's colour planes in order; null: absent
  bool linear[4] = {};      // 32 bits: the plane is no colour (its floats are taken linearly)
  uint8_t* alpha = nullptr;  // the transparency; null: opaque
  uint8_t absent = 0;        // what an absent colour plane reads as
  // No picture (it is left as it is) unless every colour plane the mode
  // reads is present.
  bool allColourNeeded = false;
  int32_t multichannelCount = 0;  // multichannel: 4 converts four planes as CMYK, else three as RGB
  bool alphaIsInk = false;        // multichannel: the transparency plane is the fourth ink
  // Planes beside these (extra channels), furtherStride bytes apart: at 32
  // bits their floats become bytes too, linearly, for whoever reads them.
  uint8_t* further = nullptr;
  int64_t furtherStride = 0;
  int32_t furtherCount = 0;
};
// The one step from decoded rows of planes to a picture's pixels, whatever
// the picture: the floats of a 32-bit document first (they are taken from
// the planes as stored), then its samples as bytes (in place: planes are
// written only at 32 bits), then the conversion of the mode.
void convertRows(const Document& doc, const RowPlanes& planes, int64_t width, int64_t rows, const PictureRows& out);
// The merged image's rows: planeStride bytes apart, found by their position
// (channelCount of them: extra channels become bytes with the others).
void convertMergedRows(const Document& doc, uint8_t* planes, int64_t planeStride, int64_t width, int64_t rows,
                       const PictureRows& out);
// (convertLayerRows, beside the layer channels, finds a layer's by channel id.)

// The transparency plane of the merged image (-1: none).
int32_t mergedTransparencyPlane(const Document& doc);
// A picture whose bytes were written as the samples stand (8-bit gray or
// RGB decoded straight into it), through the document's profile in place;
// nothing when the document keeps its values. The picture as it stood is
// copied to `stored` first unless it is null.
void pictureToSrgb(const Document& doc, uint8_t* bgra, int64_t pixels, uint8_t* stored);
// The merged picture: planeData of the document (as decoded) into
// mergedPixels, and beside it the 16-bit samples and floats the document
// keeps, through convertMergedRows.
StatusCode convertMergedImage(Document& doc);

}  // namespace radadi

#endif
