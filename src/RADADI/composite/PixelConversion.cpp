// Channel planes to BgraBuffer pixels.
#include "composite/PixelConversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reader/Document.h"

namespace radadi {
namespace {

// Bytes 0..255, each its own value: the backing of constant planes.
struct ConstantBytes {
  // Static storage keeps the pointers handed out by constantPlane valid for the whole run, so a
  // SamplePlane needs no owner.
  uint8_t value[256];
  constexpr ConstantBytes() : value() {
    for (int i = 0; i < 256; ++i) value[i] = static_cast<uint8_t>(i);
  }
};
constexpr ConstantBytes kConstantBytes;

// Declared early because convertRows calls it before its body, which stands further down beside
// wideSample.
void keepModeSamples(const PlaneInput& input, int64_t pixelCount, uint16_t* out);

// A running pointer over one plane.
struct Cursor {
  const uint8_t* p;
  int64_t stride;
  explicit Cursor(const SamplePlane& plane) : p(plane.data), stride(plane.stride) {}
  uint32_t next() {
    // Reads one byte and then steps by the stride, so a big-endian 16-bit plane yields its high
    // byte and a stride of 0 repeats the same byte.
    const uint32_t v = *p;
    p += stride;
    return v;
  }
};

// Three 8-bit colour planes and a transparency plane (or one constant byte
// for it) interleaved into B, G, R, A: the common case, sixteen pixels a step
// where SSE2 is there, the same bytes one by one elsewhere and for the tail.
void interleaveRgb8(const uint8_t* r, const uint8_t* g, const uint8_t* b, const uint8_t* a, bool constantAlpha,
                    int64_t count, uint8_t* out) {
  int64_t i = 0;
#if defined(__SSE2__)
  // a[0] is read even when alpha is a full plane, so that plane needs at least one byte;
  // convertPlanes returns early when there are no pixels.
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(a[0]));
  for (; i + 16 <= count; i += 16) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i va = constantAlpha ? opaque : _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    // Pairing bytes gives B0 G0 B1 G1 and R0 A0 R1 A1; interleaving those pairs as 16-bit units
    // below then gives B0 G0 R0 A0. The low and high halves together make four stores of four
    // pixels, in order.
    const __m128i bgLo = _mm_unpacklo_epi8(vb, vg);
    const __m128i bgHi = _mm_unpackhi_epi8(vb, vg);
    const __m128i raLo = _mm_unpacklo_epi8(vr, va);
    const __m128i raHi = _mm_unpackhi_epi8(vr, va);
    __m128i* o = reinterpret_cast<__m128i*>(out + 4 * i);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
  }
#endif
  // Continues from where the vector loop stopped: with 35 pixels that loop covers 32 and this one
  // the last 3. Without SSE2 it starts at 0.
  for (; i < count; ++i) {
    out[4 * i] = b[i];
    out[4 * i + 1] = g[i];
    out[4 * i + 2] = r[i];
    out[4 * i + 3] = constantAlpha ? a[0] : a[i];
  }
}

}  // namespace

SamplePlane constantPlane(uint8_t value) { return {&kConstantBytes.value[value], 0}; }

RgbColor indexedPixel(const Document& doc, uint8_t index) {
  // The checks run from the document's own limits to the palette's: an index past the declared
  // count or equal to the transparent one is turned away even if the palette has an entry for it.
  if (doc.hasIndexedColorCount && index >= doc.indexedColorCount) return kUnconvertedColor;
  if (doc.hasTransparentIndex && index == doc.transparentIndex) return kUnconvertedColor;
  if (doc.palette != nullptr && index < doc.paletteCount) return doc.palette[index];
  return kUnconvertedColor;
}

// Depth 32 is refused here: convertRows first turns the floats into bytes and then asks with depth
// 8.
bool hasPixelConversion(int32_t colorMode, int32_t depth) {
  switch (colorMode) {
    case Grayscale: case Duotone: case RGB: case CMYK: case Lab:
      return depth == 8 || depth == 16;
    case Indexed: case Multichannel:
      return depth == 8;
    default:
      return false;
  }
}

bool convertPlanes(const Document& doc, const PlaneInput& input, int64_t pixelCount, uint8_t* out) {
  if (!hasPixelConversion(input.colorMode, input.depth)) return false;
  // An empty request still counts as success, because the return value tells whether the mode and
  // depth have a conversion.
  if (out == nullptr || pixelCount <= 0) return true;
  // Cursors are made for all four colours whatever the mode; building one does not read the plane,
  // so colours the mode skips may hold null.
  Cursor a(input.alpha);
  Cursor c0(input.color[0]);
  Cursor c1(input.color[1]);
  Cursor c2(input.color[2]);
  Cursor c3(input.color[3]);
  uint8_t* const end = out + pixelCount * 4;
  switch (input.colorMode) {
    case Grayscale:
    case Duotone:
      for (; out != end; out += 4) {
        const uint8_t v = static_cast<uint8_t>(c0.next());
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = static_cast<uint8_t>(a.next());
      }
      break;
    case Indexed:
      for (; out != end; out += 4) storePixel(out, indexedPixel(doc, static_cast<uint8_t>(c0.next())));
      break;
    case RGB:
      // Strides of 1 mean 8-bit planes lying whole in memory; alpha may also be a constant with
      // stride 0. 16-bit planes and constant colours take the loop below.
      if (c0.stride == 1 && c1.stride == 1 && c2.stride == 1 && a.stride <= 1) {
        interleaveRgb8(c0.p, c1.p, c2.p, a.p, a.stride == 0, pixelCount, out);
        break;
      }
      for (; out != end; out += 4) {
        out[2] = static_cast<uint8_t>(c0.next());
        out[1] = static_cast<uint8_t>(c1.next());
        out[0] = static_cast<uint8_t>(c2.next());
        out[3] = static_cast<uint8_t>(a.next());
      }
      break;
    case CMYK:
      for (; out != end; out += 4) {
        const uint32_t c = c0.next(), m = c1.next(), y = c2.next(), k = c3.next();
        // k scales the result: with k 255 an ink of 255 gives 255, and with k 0 the channel is 0
        // whatever the ink.
        out[2] = cmykChannel(c, k);
        out[1] = cmykChannel(m, k);
        out[0] = cmykChannel(y, k);
        out[3] = static_cast<uint8_t>(a.next());
      }
      break;
    case Multichannel:
      // The alpha cursor is not read in either branch; multichannel pixels come out opaque, and a
      // fourth ink has to arrive as color[3].
      if (input.multichannelCount == 4) {
        for (; out != end; out += 4) {
          const uint32_t c = c0.next(), m = c1.next(), y = c2.next(), k = c3.next();
          out[2] = cmykChannel(c, k);
          out[1] = cmykChannel(m, k);
          out[0] = cmykChannel(y, k);
          out[3] = 255;
        }
      } else {
        for (; out != end; out += 4) {
          out[2] = multichannelByte(c0.next());
          out[1] = multichannelByte(c1.next());
          out[0] = multichannelByte(c2.next());
          out[3] = 255;
        }
      }
      break;
    case Lab:
      for (; out != end; out += 4) {
        const uint32_t l = c0.next(), aa = c1.next(), bb = c2.next();
        storePixel(out, labPixel(l, aa, bb, static_cast<uint8_t>(a.next())));
      }
      break;
    default:
      return false;
  }
  return true;
}

void convertBitmapRows(const uint8_t* source, int64_t sourceLength, int32_t width, int32_t height,
                       uint8_t* out) {
  if (source == nullptr || out == nullptr || width <= 0 || height <= 0) return;
  // Widened before the addition so that a width near the 32-bit limit does not overflow. A width
  // of 10 takes 2 bytes.
  const int64_t rowBytes = (int64_t{width} + 7) / 8;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t rowStart = y * rowBytes;
    if (rowStart >= sourceLength) break;
    const uint8_t* row = source + rowStart;
    uint8_t* o = out + y * int64_t{width} * 4;
    const int64_t available = (sourceLength - rowStart) * 8;
    // A source that ends inside a row still fills the pixels it has: one byte left for a width of
    // 10 sets 8 pixels and leaves 2 untouched.
    const int64_t pixels = available < width ? available : width;
    for (int64_t x = 0; x < pixels; ++x, o += 4) {
      // Pixel 9 is in byte 1 under mask 0x40.
      const uint8_t v = (row[x >> 3] & (0x80u >> (x & 7))) ? 0 : 255;
      o[0] = v;
      o[1] = v;
      o[2] = v;
      o[3] = 255;
    }
  }
}

// The transparency of the merged picture is stored after its colour planes.
// A negative layer count says the first extra channel holds it even though
// the channel counts leave no room for one.
int32_t mergedTransparencyPlane(const Document& doc) {
  const int32_t colorPlanes = colorChannelsOfMode(doc.colorMode);
  // A mode without a known number of colour planes gives no position to look for transparency at.
  if (colorPlanes == 0) return -1;
  int32_t plane = -1;
  if (doc.negativeLayerCount && doc.baseChannelCount == colorPlanes) {
    plane = colorPlanes;
  } else if (doc.baseChannelCount == colorPlanes + 1) {
    plane = colorPlanes;
  }
  // The plane must really be among the stored channels. With three colour planes, three base
  // channels and a negative layer count it would be plane 3, which needs a channelCount of at
  // least 4.
  return plane >= 0 && plane < doc.channelCount ? plane : -1;
}

void convertRows(const Document& doc, const RowPlanes& planes, int64_t width, int64_t rows, const PictureRows& out) {
  const int64_t samples = width * rows;
  // Must come before the depth 32 block, which overwrites the same planes with bytes.
  if (out.floats != nullptr) {
    const uint8_t* colour[3] = {planes.colour[0], planes.colour[1], planes.colour[2]};
    convertFloatPlanes(colour, doc.colorMode == RGB ? 3 : 1, planes.alpha, samples, out.floats);
  }
  if (doc.depth == 32) {
    // Each plane once (a merged plane may serve as a colour and as the
    // transparency): colour through the sRGB curve, the rest linearly.
    for (int32_t k = 0; k < 4; ++k) {
      uint8_t* plane = planes.colour[k];
      bool seen = false;
      // A plane listed twice must be converted once, as a second pass would read the finished
      // bytes as floats.
      for (int32_t j = 0; j < k; ++j) seen = seen || planes.colour[j] == plane;
      if (plane != nullptr && !seen) floatSamplesToBytes(plane, samples, !planes.linear[k]);
    }
    bool seen = false;
    for (int32_t k = 0; k < 4; ++k) seen = seen || planes.colour[k] == planes.alpha;
    if (!seen) floatSamplesToBytes(planes.alpha, samples, false);
    for (int32_t k = 0; k < planes.furtherCount; ++k) {
      uint8_t* plane = planes.further + planes.furtherStride * k;
      // With four colour planes the merged transparency is plane 4, which is also the first
      // further plane and has been converted above.
      if (plane != planes.alpha) floatSamplesToBytes(plane, samples, false);
    }
  }
  // At 32 bits the planes are bytes by now, whether or not pixels are wanted.
  if (out.bgra == nullptr) return;
  if (doc.colorMode == Bitmap) {
    if (doc.depth == 1 && planes.colour[0] != nullptr)
      convertBitmapRows(planes.colour[0], (width + 7) / 8 * rows, static_cast<int32_t>(width),
                        static_cast<int32_t>(rows), out.bgra);
    return;
  }
  const int32_t depth = conversionDepth(doc.depth);
  if (!hasPixelConversion(doc.colorMode, depth)) return;
  if (planes.allColourNeeded) {
    // The default of 3 covers RGB, Lab and multichannel. A missing plane ends the call with the
    // pixels as they were, rather than filled with the absent value.
    int32_t needed = 3;
    switch (doc.colorMode) {
      case Grayscale: case Duotone: case Indexed: needed = 1; break;
      case CMYK: needed = 4; break;
      default: break;
    }
    for (int32_t k = 0; k < needed; ++k)
      if (planes.colour[k] == nullptr) return;
  }
  PlaneInput input{};
  input.colorMode = doc.colorMode;
  input.depth = depth;
  for (int32_t k = 0; k < 4; ++k)
    input.color[k] = planes.colour[k] != nullptr ? samplePlane(planes.colour[k], depth) : constantPlane(planes.absent);
  input.alpha = planes.alpha != nullptr ? samplePlane(planes.alpha, depth) : constantPlane(255);
  input.multichannelCount = planes.multichannelCount;
  // Without a transparency plane input.alpha is the constant 255, which as the fourth ink means no
  // ink.
  if (doc.colorMode == Multichannel && planes.alphaIsInk) {
    input.color[3] = input.alpha;
    input.multichannelCount = 4;
  }
  // RGB and gray samples as stored are the fixed formulas' bytes.
  if (out.stored != nullptr && depth == 8) convertPlanes(doc, input, samples, out.stored);
  if (doc.srgb.active()) {
    // The colours come from the profile's transform below: only alpha is
    // taken here (the fixed formulas' colours would be overwritten).
    const SamplePlane& a = input.alpha;
    for (int64_t i = 0; i < samples; ++i) out.bgra[4 * i + 3] = a.data[i * a.stride];
  } else {
    convertPlanes(doc, input, samples, out.bgra);
  }
  // Has to precede the profile transform, which is given the same buffer; afterwards it would put
  // the stored colours back over the converted ones.
  if (out.wide != nullptr) convertPlanesWide(input, samples, out.wide);
  if (doc.srgb.active()) {
    // The colours again, through the document's profile: alpha (and any
    // pixel of a mode the table is not for) stays as converted above.
    SrgbPlanes source{};
    source.wide = depth == 16;
    for (int32_t k = 0; k < doc.srgb.inputs; ++k) {
      source.data[k] = input.color[k].data;
      source.stride[k] = input.color[k].stride;
    }
    transformToSrgb(doc.srgb, source, samples, out.bgra, out.wide);
  }
  // Reads the planes, not the pixels, so the kept samples are those from before any profile
  // conversion.
  if (out.mode != nullptr && (depth == 8 || depth == 16)) keepModeSamples(input, samples, out.mode);
}

void pictureToSrgb(const Document& doc, uint8_t* bgra, int64_t pixels, uint8_t* stored) {
  // When there is nothing to convert, stored is not filled either.
  if (!doc.srgb.active() || bgra == nullptr || (doc.colorMode != RGB && doc.colorMode != Grayscale)) return;
  if (stored != nullptr) std::memcpy(stored, bgra, static_cast<size_t>(pixels) * 4);
  // R, G and B of the picture itself (gray: R holds the sample); each piece
  // is read whole before it is written.
  SrgbPlanes source{};
  source.wide = false;
  for (int32_t k = 0; k < 3; ++k) {
    // RGB takes offsets 2, 1, 0 for R, G, B in the B, G, R, A pixel; gray points all three inputs
    // at offset 2.
    source.data[k] = bgra + (doc.colorMode == RGB ? 2 - k : 2);
    source.stride[k] = 4;
  }
  transformToSrgb(doc.srgb, source, pixels, bgra, nullptr);
}

void convertMergedRows(const Document& doc, uint8_t* planes, int64_t planeStride, int64_t width, int64_t rows,
                       const PictureRows& out) {
  // Planes by position: the mode's colours first, then the transparency
  // where the document has one; missing ink planes stand for no ink, other
  // missing planes for 0.
  RowPlanes found;
  const int32_t colorPlanes = colorChannelsOfMode(doc.colorMode);
  const int32_t t = mergedTransparencyPlane(doc);
  // Positions the document has no channel for stay null, and convertRows substitutes the absent
  // value since allColourNeeded is left false.
  for (int32_t k = 0; k < 4 && planes != nullptr && k < doc.channelCount; ++k) {
    found.colour[k] = planes + planeStride * k;
    // With three colour planes and a transparency, plane 3 is listed both as colour[3] and as
    // alpha; marking it linear keeps alpha off the sRGB curve.
    found.linear[k] = !(k < colorPlanes && k != t);
  }
  if (planes != nullptr && t >= 0) found.alpha = planes + planeStride * t;
  if (planes != nullptr && doc.channelCount > 4) {
    found.further = planes + planeStride * 4;
    found.furtherStride = planeStride;
    found.furtherCount = doc.channelCount - 4;
  }
  // 255 is no ink in stored CMYK samples; 0 would print a missing plane at full strength.
  found.absent = doc.colorMode == CMYK ? 255 : 0;
  found.multichannelCount = doc.baseChannelCount;
  convertRows(doc, found, width, rows, out);
}

double linearFromSrgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

float loadBEFloat(const uint8_t* b) {
  // Assembled by shifts, so the host's byte order does not matter: 3F 80 00 00 gives 1.0. The
  // bytes are widened to unsigned first because shifting a promoted int by 24 could reach the sign
  // bit.
  return std::bit_cast<float>(static_cast<uint32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                                                    (uint32_t{b[2]} << 8) | b[3]));
}

double srgbFromLinear(double v) {
  // Tested first because clamp would let a value that is not a number through.
  if (!(v == v)) return 0.0;
  v = std::clamp(v, 0.0, 1.0);
  return std::clamp(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055, 0.0, 1.0);
}

void convertFloatPlanes(const uint8_t* const* colour, int32_t colourPlanes, const uint8_t* alpha,
                        int64_t samples, float* out) {
  for (int64_t i = 0; i < samples; ++i, out += 4) {
    for (int32_t c = 0; c < 3; ++c) {
      // Gray repeats its one plane in R, G and B. The values are not clamped, so light above 1
      // survives here.
      const uint8_t* plane = colour[colourPlanes == 1 ? 0 : c];
      out[c] = plane != nullptr ? loadBEFloat(plane + 4 * i) : 0.0f;
    }
    out[3] = alpha != nullptr ? loadBEFloat(alpha + 4 * i) : 1.0f;
  }
}

void floatSamplesToBytes(uint8_t* plane, int64_t samples, bool colour) {
  if (plane == nullptr) return;
  // Must run upwards: sample i is read from byte 4i and written to byte i, so going down would
  // overwrite floats still to be read.
  for (int64_t i = 0; i < samples; ++i) {
    const double v = loadBEFloat(plane + 4 * i);
    uint8_t out = 0;
    if (!(v == v)) {
      out = colour ? 0 : 255;
    } else {
      const double encoded = colour ? srgbFromLinear(v) : std::clamp(v, 0.0, 1.0);
      // A linear 0.5 becomes 188 as colour and 128 as transparency.
      out = static_cast<uint8_t>(std::lround(encoded * 255.0));
    }
    plane[i] = out;  // i <= 4i: the bytes ahead are not yet read
  }
}

bool hasWidePixels(int32_t colorMode, int32_t depth) {
  return depth == 16 && (colorMode == Grayscale || colorMode == Duotone || colorMode == RGB);
}

namespace {

// The whole 16-bit sample i of a plane; a constant plane's byte, widened.
inline uint16_t wideSample(const SamplePlane& p, int64_t i) {
  // 257 copies the byte into both halves, so 255 becomes 65535 and 128 becomes 0x8080. Only one
  // byte is read, as a constant has no second one.
  if (p.stride == 0) return static_cast<uint16_t>(p.data[0] * 257u);
  const uint8_t* s = p.data + i * p.stride;
  return static_cast<uint16_t>((s[0] << 8) | s[1]);
}

}  // namespace

namespace {

// RGB and gray pictures through the profile keep their samples for the
// renderer, which blends them as the editor does and converts after.
bool keepsSamplesBesideSrgb(const Document& doc) {
  return doc.keepModeSamples && (doc.colorMode == RGB || doc.colorMode == Grayscale) && doc.srgb.active();
}

}  // namespace

bool hasModeSamples(const Document& doc) {
  if (!doc.keepModeSamples || (doc.depth != 8 && doc.depth != 16)) return false;
  // CMYK and Lab qualify at both depths with or without a profile; RGB and gray need 16 bits and
  // an active one. At 8 bits those two go to hasStoredPicture instead, so a document does not get
  // both forms.
  return doc.colorMode == CMYK || doc.colorMode == Lab || (doc.depth == 16 && keepsSamplesBesideSrgb(doc));
}

bool hasStoredPicture(const Document& doc) { return doc.depth == 8 && keepsSamplesBesideSrgb(doc); }

namespace {

// The planes as stored, interleaved: colour channels, then the transparency.
void keepModeSamples(const PlaneInput& input, int64_t pixelCount, uint16_t* out) {
  const int32_t colours = modeSampleCount(input.colorMode) - 1;
  // 8-bit planes are widened here and not through wideSample, which would take two neighbouring
  // samples as one.
  const bool wide = input.depth == 16;
  const bool gray = input.colorMode == Grayscale;
  for (int64_t i = 0; i < pixelCount; ++i) {
    for (int32_t c = 0; c < colours; ++c) {
      const SamplePlane& p = input.color[gray ? 0 : c];
      *out++ = wide ? wideSample(p, i) : static_cast<uint16_t>(p.data[i * p.stride] * 257u);
    }
    *out++ = wide ? wideSample(input.alpha, i) : static_cast<uint16_t>(input.alpha.data[i * input.alpha.stride] * 257u);
  }
}

}  // namespace

void convertPlanesWide(const PlaneInput& input, int64_t pixelCount, uint16_t* out) {
  // Any mode but RGB is treated as gray, and the depth is not checked: the planes must hold 16-bit
  // samples or be constants, as hasWidePixels describes.
  const bool gray = input.colorMode != RGB;
  for (int64_t i = 0; i < pixelCount; ++i, out += 4) {
    const uint16_t r = wideSample(input.color[0], i);
    out[0] = r;
    out[1] = gray ? r : wideSample(input.color[1], i);
    out[2] = gray ? r : wideSample(input.color[2], i);
    out[3] = wideSample(input.alpha, i);
  }
}

StatusCode convertMergedImage(Document& doc) {
  // Having no planes or no pixel buffer is not an error; there is just nothing to convert.
  if (doc.planeData == nullptr || doc.mergedPixels == nullptr) return StatusOk;
  PictureRows out;
  out.bgra = doc.mergedPixels;
  out.wide = doc.mergedWidePixels;
  out.floats = doc.mergedFloatPixels;
  // At 32 bits this rewrites planeData in place, so it can run once per decode; the planes hold
  // bytes afterwards.
  convertMergedRows(doc, doc.planeData.get(), doc.planeSize, doc.canvasWidth, doc.canvasHeight, out);
  return StatusOk;
}

}  // namespace radadi
