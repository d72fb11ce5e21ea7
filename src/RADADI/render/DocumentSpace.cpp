#include "render/DocumentSpace.h"

#include <algorithm>
#include <cmath>

#include "color/SrgbTransform.h"
#include "composite/PixelConversion.h"
#include "descriptors/TypedValues.h"
#include "effects/LayerEffects.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"

namespace radadi {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// A chrominance (-128..127) as its stored fraction: 128 (8 bits) or
// 32768 (16 bits) is 0, which the conversion's high byte reads as 128.
float chromaOf(const Document& doc, double c) {
  const double v = doc.depth == 16 ? (c + 128.0) * 256.0 / 65535.0 : (c + 128.0) / 255.0;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// NaN (a hostile descriptor's, or a blend's of one) as 0.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

double labCurve(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Every entry of an "lmfx" list counts.
bool effectsPaintPattern(const LayerEffects& fx) {
  if (fx.effectsVisible == 0) return false;
  bool pattern = false;
  forEachEntry(fx, EffectPatternOverlay, [&](const LayerEffects& e) {
    pattern = pattern || (e.present[EffectPatternOverlay] != 0 && e.patternOverlay.enabled != 0);
  });
  forEachEntry(fx, EffectStroke, [&](const LayerEffects& e) {
    pattern = pattern || (e.present[EffectStroke] != 0 && e.stroke.enabled != 0 && e.stroke.paintType == 2);
  });
  return pattern;
}

// An effect of the layer's that may paint a pattern: the pattern's picture
// is RGB. Without patterns a document has none to paint (each layer looks
// no further than that: no search of the patterns per layer). A group's
// "lfxs" needs no look: a group draws only its shadows and glows.
bool paintsPattern(const LoadedDocument& doc, const LayerRecord& r) {
  if (doc.patternCount <= 0 || doc.patterns == nullptr) return false;
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
    const auto* fx = r.attachments[a].as<LayerEffects>();
    if (fx != nullptr && effectsPaintPattern(*fx)) return true;
  }
  return false;
}

}  // namespace

bool blendsInDocumentSpace(const LoadedDocument& doc) {
  if ((doc.colorMode != CMYK && doc.colorMode != Lab) || !hasModeSamples(doc)) return false;
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr; ++i) {
    const LayerRecord& r = doc.layers[i];
    const bool pixels = r.pixels != nullptr && r.width > 0 && r.height > 0;
    if (pixels && r.modeSamples == nullptr) return false;
    if (!pixels && r.type == LayerType::PatternFill) return false;
    // Adjustments are drawn on RGB rows, and so are effects painting a
    // pattern.
    if (static_cast<int32_t>(r.type) >= static_cast<int32_t>(LayerType::Levels) && r.type != LayerType::PatternFill)
      return false;
    if (paintsPattern(doc, r)) return false;
    for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a)
      if (r.attachments[a].kind == AttachmentKind::Artboard) return false;
  }
  return true;
}

bool blendsStoredRgb(const LoadedDocument& doc) {
  const bool narrow = hasStoredPicture(doc);
  if ((doc.colorMode != RGB && doc.colorMode != Grayscale) || !(narrow || hasModeSamples(doc))) return false;
  // The composite layer of a layerless document shows the converted
  // composite and keeps no samples.
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr; ++i) {
    const LayerRecord& r = doc.layers[i];
    const bool kept = narrow ? r.storedPixels != nullptr : r.modeSamples != nullptr;
    if (r.pixels != nullptr && r.width > 0 && r.height > 0 && !kept) return false;
  }
  return true;
}

void storedRowToSrgb(const Document& doc, float* rgba, int32_t width) {
  if (doc.depth != 8) {
    transformFloatsToSrgb(doc.srgb, rgba, 4, width, rgba);
    return;
  }
  // Rounded to bytes first, as the stored composite is, then through the
  // pictures' own 8-bit conversion (half the work of the 16-bit one).
  constexpr int32_t kPiece = 512;
  uint8_t samples[kPiece * 3], bgra[kPiece * 4];
  SrgbPlanes planes{};
  for (int32_t k = 0; k < 3; ++k) {
    planes.data[k] = samples + k;
    planes.stride[k] = 3;
  }
  for (int32_t first = 0; first < width; first += kPiece) {
    const int32_t n = std::min(kPiece, width - first);
    float* row = rgba + static_cast<size_t>(first) * 4;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < 3; ++k) samples[3 * i + k] = static_cast<uint8_t>(unit(row[4 * i + k]) * 255.0f + 0.5f);
    transformToSrgb(doc.srgb, planes, n, bgra, nullptr);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < 3; ++k) row[4 * i + k] = bgra[4 * i + 2 - k] * kInv255;
  }
}

int32_t rowStride(const LoadedDocument& doc, bool documentSpace) {
  return documentSpace ? modeSampleCount(doc.colorMode) : 4;
}

void documentColor(const Document& doc, const StoredColor& stored, RgbColor rgb, float out[4]) {
  const float r = ((rgb >> 16) & 0xFF) * kInv255, g = ((rgb >> 8) & 0xFF) * kInv255, b = (rgb & 0xFF) * kInv255;
  out[3] = 0.0f;
  if (doc.colorMode == CMYK) {
    if (stored.space == fourCC("CMYC")) {
      for (int c = 0; c < 4; ++c) out[c] = unit(static_cast<float>(1.0 - finite(stored.components[c]) / 100.0));
      return;
    }
    // Each colour channel is its ink's sample times black's.
    const float k = std::max({r, g, b});
    out[0] = k > 0.0f ? r / k : 1.0f;
    out[1] = k > 0.0f ? g / k : 1.0f;
    out[2] = k > 0.0f ? b / k : 1.0f;
    out[3] = k;
    return;
  }
  double lab[3] = {finite(stored.components[0]), finite(stored.components[1]), finite(stored.components[2])};
  if (stored.space != fourCC("LbCl")) {
    const double lr = linearFromSrgb(r), lg = linearFromSrgb(g), lb = linearFromSrgb(b);
    const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
    const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
    const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
    const double fx = labCurve(x), fy = labCurve(y), fz = labCurve(z);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
  }
  out[0] = static_cast<float>(std::clamp(lab[0] / 100.0, 0.0, 1.0));
  out[1] = chromaOf(doc, lab[1]);
  out[2] = chromaOf(doc, lab[2]);
}

void documentPaper(const Document& doc, float out[4]) {
  if (doc.colorMode == CMYK) {
    std::fill(out, out + 4, 1.0f);
    return;
  }
  out[0] = 1.0f;
  out[1] = out[2] = chromaOf(doc, 0.0);
  out[3] = 0.0f;
}

void documentRowToRgba(const Document& doc, const float* row, int32_t width, uint8_t* bytes, float* rgba) {
  const int32_t stride = modeSampleCount(doc.colorMode);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(stride);
  // The conversion reads a 16-bit sample's high byte: the sample is rounded
  // to 16 bits first, as the stored composite was.
  if (doc.depth == 16) {
    for (size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<uint8_t>(std::lround(unit(row[i]) * 65535.0f) >> 8);
  } else {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(std::lround(unit(row[i]) * 255.0f));
  }
  PlaneInput input{};
  input.colorMode = doc.colorMode;
  input.depth = 8;
  for (int32_t c = 0; c < 4; ++c) input.color[c] = {bytes + std::min(c, stride - 2), stride};
  input.alpha = {bytes + stride - 1, stride};
  // The bytes become B, G, R, A in place of the floats' room, then floats.
  auto* bgra = reinterpret_cast<uint8_t*>(rgba) + static_cast<size_t>(width) * 12;
  convertPlanes(doc, input, width, bgra);
  float* const out = rgba;
  for (int32_t x = 0; x < width; ++x, rgba += 4, bgra += 4) {
    const uint8_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
    rgba[0] = r * kInv255;
    rgba[1] = g * kInv255;
    rgba[2] = b * kInv255;
    rgba[3] = a * kInv255;
  }
  // Through the document's profile, as its pictures go, from the floats
  // themselves.
  if (doc.srgb.active()) transformFloatsToSrgb(doc.srgb, row, stride, width, out);
}

}  // namespace radadi
