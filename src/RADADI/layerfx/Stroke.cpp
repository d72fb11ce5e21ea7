// The stroke: a band along the edge of the layer's shape, outside it,
// inside it or across it, painted with a colour, a gradient or a pattern.
#include <algorithm>
#include <cmath>

#include "adjustments/Patterns.h"
#include "layerfx/EffectFamilies.h"
#include "layers/LayerRecord.h"
#include "render/PatternLookup.h"

namespace radadi {
namespace {

enum : int32_t { StrokeOutside = 0, StrokeInside = 1, StrokeCentre = 2 };
enum : int32_t { PaintColor = 0, PaintGradient = 1, PaintPattern = 2 };

int32_t enabledStrokes(const LayerRecord& layer) {
  const LayerEffects* fx = drawnEffectsOf(layer);
  int32_t n = 0;
  if (fx != nullptr)
    forEachEntry(*fx, EffectStroke, [&](const LayerEffects& e) { n += e.present[EffectStroke] != 0 && e.stroke.enabled != 0; });
  return n;
}

// The part beside the layer's shape. The editor blends a stroke there with
// what lies beneath the layer, and of several strokes the one on top covers
// those beneath it in normal mode, whatever its blend mode (the corpus's
// multiply stroke over a normal one shows its own colour, multiplied with
// the layer's backdrop only). Drawn beneath the layer then; a lone stroke in
// normal mode is drawn beside the layer's colour, which is the same.
void besideLayer(const EffectSource& source, const StrokeEffect& e, EffectPart& part) {
  part.shape = EffectShape::PlaneOutside;
  if (e.blendMode == Normal && enabledStrokes(source.layer) <= 1) return;
  part.shape = EffectShape::PlaneUnderLayer;
  part.below = true;
  part.overBackdrop = true;
}

}  // namespace

StatusCode prepareStroke(const EffectSource& source, std::vector<EffectPart>& parts) {
  const StrokeEffect& e = source.effects.stroke;
  const int32_t size = clampSize(e.size);
  if (size <= 0) return StatusOk;
  EffectPart part = partOf(e.blendMode, e.opacity);
  colorOf(e.color, part.color);
  if (e.paintType == PaintGradient) {
    if (const StatusCode st = countBytes(source, (static_cast<uint64_t>(kGradientTableSize) + 1) * 16); st != StatusOk)
      return st;
    // Aligned with the layer, the gradient spans the box the stroke covers:
    // the corpus's gradient stroke outside a square reaches its first and
    // last stops at the stroke's outer edge.
    EffectSource box = source;
    if (e.position == StrokeOutside) box.shapeRect = grownRect(source.shapeRect, size);
    else if (e.position == StrokeCentre) box.shapeRect = grownRect(source.shapeRect, (size + 1) / 2);
    if (!prepareEffectGradient(box, e.gradient, e.gradientStyle, e.angle, e.gradientScale, e.reverse != 0,
                               e.align != 0, e.offsetX, e.offsetY, part.gradient))
      return StatusOk;
    part.fill = EffectFill::Gradient;
  } else if (e.paintType == PaintPattern) {
    part.pattern = patternOf(source.doc, e.pattern.id);
    if (part.pattern == nullptr) return StatusOk;
    part.fill = EffectFill::Pattern;
    part.patternScale = e.patternScale == 0 ? 100 : std::clamp(e.patternScale, 1, kMaxPatternScale);
    linkPattern(source, e.linked != 0, part);
  }
  const PlaneRect rect = intersectRect(grownRect(source.shapeRect, size + 2), source.bounds);
  if (const StatusCode st = addPlane(source, part, rect); st != StatusOk) return st;
  fillShape(source, part.plane);
  uint64_t bytes = 0;
  planeBytes(rect, bytes);
  if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
  Plane distance;
  const double width = size * kEffectScale;
  const int32_t reach = static_cast<int32_t>(std::ceil(width)) + 1;
  if (e.position == StrokeInside) {
    distancePlane(part.plane, distance, true, reach);
    for (size_t i = 0; i < part.plane.values.size(); ++i) part.plane.values[i] = insideBand(distance.values[i], width);
    part.shape = EffectShape::PlaneInside;
  } else if (e.position == StrokeCentre) {
    // Half the width inside the edge, half outside: two parts, one for
    // each side of the layer's edge.
    EffectPart outer = part;
    if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
    distancePlane(part.plane, distance, true, reach);
    for (size_t i = 0; i < part.plane.values.size(); ++i) part.plane.values[i] = insideBand(distance.values[i], width / 2);
    part.shape = EffectShape::PlaneInside;
    distancePlane(outer.plane, distance, false, reach);
    for (size_t i = 0; i < outer.plane.values.size(); ++i) outer.plane.values[i] = outsideBand(distance.values[i], width / 2);
    besideLayer(source, e, outer);
    parts.push_back(std::move(outer));
  } else {
    distancePlane(part.plane, distance, false, reach);
    for (size_t i = 0; i < part.plane.values.size(); ++i) part.plane.values[i] = outsideBand(distance.values[i], width);
    besideLayer(source, e, part);
  }
  parts.push_back(std::move(part));
  return StatusOk;
}

EffectFidelity strokeFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why) {
  const StrokeEffect& e = fx.stroke;
  if (e.paintType == PaintPattern && patternOf(doc, e.pattern.id) == nullptr) {
    why = "its pattern not in the document";
    return EffectFidelity::NotDrawn;
  }
  if (e.paintType == PaintPattern && e.patternScale != 0 && e.patternScale < 100) {
    why = "a pattern scaled down";
    return EffectFidelity::Approximate;
  }
  if (e.paintType == PaintGradient && (e.gradient.colorStops == nullptr || e.gradient.colorStopCount <= 0)) {
    why = "its gradient without colour stops";
    return EffectFidelity::NotDrawn;
  }
  if (e.paintType == PaintGradient) {
    // As the gradient overlay's: the corpus's gradient stroke (smooth,
    // three stops) is stored with an interpolation the record does not say.
    why = "its gradient's interpolation";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

}  // namespace radadi
