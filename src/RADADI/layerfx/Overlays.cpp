// The colour, gradient and pattern overlays: a paint over the layer's shape.
#include <algorithm>
#include <cstring>

#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "layerfx/EffectFamilies.h"
#include "render/PatternLookup.h"

namespace radadi {
namespace {

constexpr uint64_t kGradientBytes = (static_cast<uint64_t>(kGradientTableSize) + 1) * 4 * sizeof(float);

// A scale of 0 is the writers' "as stored".
int32_t patternScaleOf(int32_t scale) { return scale == 0 ? 100 : std::clamp(scale, 1, kMaxPatternScale); }

}  // namespace

// A flat colour needs no plane, so nothing is counted against the memory budget here and the part
// is always added.
StatusCode prepareColorOverlay(const EffectSource& source, std::vector<EffectPart>& parts) {
  const ColorOverlayEffect& e = source.effects.colorOverlay;
  EffectPart part = partOf(e.blendMode, e.opacity);
  colorOf(e.color, part.color);
  parts.push_back(std::move(part));
  return StatusOk;
}

StatusCode prepareGradientOverlay(const EffectSource& source, std::vector<EffectPart>& parts) {
  const GradientOverlayEffect& e = source.effects.gradientOverlay;
  EffectPart part = partOf(e.blendMode, e.opacity);
  part.fill = EffectFill::Gradient;
  // The table, and a row of the shape while the gradient's box is found.
  const uint64_t rowBytes = static_cast<uint64_t>(std::max<int64_t>(source.shapeRect.width(), 0)) * sizeof(float);
  // Counted before the gradient is built, so a refusal by the budget ends the call before that
  // memory is taken. A shape 300 pixels wide adds 1200 bytes to the table's.
  if (const StatusCode st = countBytes(source, kGradientBytes + rowBytes); st != StatusOk) return st;
  // A gradient that cannot be prepared drops only this overlay: StatusOk is returned and no part
  // is added.
  if (!prepareEffectGradient(source, e.gradient, e.style, e.angle, e.scale, e.reverse != 0, e.align != 0, e.offsetX,
                             e.offsetY, part.gradient, true))
    return StatusOk;
  parts.push_back(std::move(part));
  return StatusOk;
}

StatusCode preparePatternOverlay(const EffectSource& source, std::vector<EffectPart>& parts) {
  const PatternOverlayEffect& e = source.effects.patternOverlay;
  const Pattern* pattern = patternOf(source.doc, e.pattern.id);
  // A pattern the document does not hold is no error; the overlay is left out, and
  // patternOverlayFidelity reports it as NotDrawn.
  if (pattern == nullptr) return StatusOk;
  EffectPart part = partOf(e.blendMode, e.opacity);
  part.fill = EffectFill::Pattern;
  // The part keeps a bare pointer, so the pattern must outlive it.
  part.pattern = pattern;
  part.patternScale = patternScaleOf(e.scale);
  linkPattern(source, e.align != 0, part);
  parts.push_back(std::move(part));
  return StatusOk;
}

EffectFidelity gradientOverlayFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  const GradientOverlayEffect& e = fx.gradientOverlay;
  if (e.gradient.colorStopCount <= 0 || e.gradient.colorStops == nullptr) {
    why = "without colour stops (a noise gradient)";
    return EffectFidelity::NotDrawn;
  }
  // A null from gradientShortfall means nothing falls short, so why is overwritten even when the
  // result is Exact, with null.
  why = gradientShortfall(e.gradient, e.style);
  return why == nullptr ? EffectFidelity::Exact : EffectFidelity::Approximate;
}

EffectFidelity patternOverlayFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why) {
  const PatternOverlayEffect& e = fx.patternOverlay;
  if (patternOf(doc, e.pattern.id) == nullptr) {
    why = "its pattern not in the document";
    return EffectFidelity::NotDrawn;
  }
  // Enlarged, the corpus's patterns at 200 % are matched exactly; made
  // smaller, the editor may average where this takes four pixels.
  if (patternScaleOf(e.scale) < 100) {
    // The test uses the same scale the drawing does: a stored 0 counts as 100 and stays Exact,
    // while 50, or a negative value raised to 1, ends up here.
    why = "scaled down";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

}  // namespace radadi
