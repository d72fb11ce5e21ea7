#include "layerfx/EffectInks.h"

#include <algorithm>

#include "effects/LayerEffects.h"
#include "layerfx/EffectDrawing.h"
#include "layerfx/EffectFamilies.h"
#include "loader/LoadedDocument.h"
#include "render/DocumentSpace.h"

namespace radadi {
namespace {

// An effect's colour: its RGB and the colour object it was read from.
struct EffectColor {
  RgbColor rgb;
  const StoredColor* stored;
};

// The colours an effect kind paints with (a bevel's highlight, then its
// shadow); none for the kinds that paint gradients or patterns only.
int32_t colorsOf(const LayerEffects& fx, int32_t kind, EffectColor (&out)[2]) {
  switch (kind) {
    case EffectDropShadow: out[0] = {fx.dropShadow.color, &fx.dropShadow.stored}; return 1;
    case EffectInnerShadow: out[0] = {fx.innerShadow.color, &fx.innerShadow.stored}; return 1;
    case EffectOuterGlow: out[0] = {fx.outerGlow.color, &fx.outerGlow.stored}; return 1;
    case EffectInnerGlow: out[0] = {fx.innerGlow.color, &fx.innerGlow.stored}; return 1;
    case EffectSatin: out[0] = {fx.satin.color, &fx.satin.stored}; return 1;
    case EffectColorOverlay: out[0] = {fx.colorOverlay.color, &fx.colorOverlay.stored}; return 1;
    case EffectStroke: out[0] = {fx.stroke.color, &fx.stroke.stored}; return 1;
    case EffectBevel:
      out[0] = {fx.bevel.highlightColor, &fx.bevel.highlightStored};
      out[1] = {fx.bevel.shadowColor, &fx.bevel.shadowStored};
      return 2;
    default: return 0;
  }
}

// The part's colour in the document's space. The families give a part the
// RGB of one of its effect's colours: that colour's stored object is the
// one to convert (a bevel's two parts tell their colours apart so).
void inkColor(const LoadedDocument& doc, const LayerEffects& fx, EffectPart& part) {
  EffectColor colors[2]{};
  const int32_t n = colorsOf(fx, part.kind, colors);
  auto byte = [](float v) { return static_cast<RgbColor>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const RgbColor rgb = 0xFF000000u | (byte(part.color[0]) << 16) | (byte(part.color[1]) << 8) | byte(part.color[2]);
  const StoredColor none{};
  const StoredColor* stored = &none;
  for (int32_t i = 0; i < n; ++i)
    if ((colors[i].rgb & 0xFFFFFFu) == (rgb & 0xFFFFFFu)) {
      stored = colors[i].stored;
      break;
    }
  documentColor(doc, *stored, rgb, part.color);
}

}  // namespace

int32_t inkChannels(const LoadedDocument& doc) { return rowStride(doc, true) - 1; }

void inkStops(const LoadedDocument& doc, const Gradient& gradient, std::vector<float>& out) {
  out.clear();
  if (gradient.colorStops == nullptr || gradient.colorStopCount <= 0) return;
  out.resize(4 * static_cast<size_t>(gradient.colorStopCount));
  for (size_t i = 0; 4 * i < out.size(); ++i)
    documentColor(doc, gradient.colorStops[i].stored, gradient.colorStops[i].color, &out[4 * i]);
}

StatusCode inkParts(const EffectSource& source, LayerEffectsPaint& paint) {
  paint.stride = rowStride(source.doc, true);
  for (EffectPart& part : paint.parts) {
    if (part.fill == EffectFill::Color) inkColor(source.doc, source.effects, part);
    // The families count a gradient's table at four floats an entry.
    const bool gradient = part.fill == EffectFill::Gradient || part.fill == EffectFill::GradientOfLevel;
    if (gradient && paint.stride > 4)
      if (const StatusCode st = countBytes(source, (static_cast<uint64_t>(kGradientTableSize) + 1) * sizeof(float));
          st != StatusOk)
        return st;
  }
  return StatusOk;
}

}  // namespace radadi
