// The drop shadow and the outer glow: the layer's shape grown, blurred and
// shaped by a contour, beneath the layer.
#include <algorithm>

#include "layerfx/EffectFamilies.h"
#include "loader/LoadedDocument.h"

namespace radadi {
namespace {

// The plane of a shadow or glow: over the layer grown by the reach, where
// it can show on the canvas once moved by (dx, dy).
PlaneRect shapeRect(const EffectSource& source, int32_t reach, int32_t dx, int32_t dy) {
  const PlaneRect canvas{0, 0, std::max(source.doc.canvasWidth, 0), std::max(source.doc.canvasHeight, 0)};
  const PlaneRect seen = grownRect({canvas.left, canvas.top, canvas.right, canvas.bottom}, reach);
  const PlaneRect moved{static_cast<int32_t>(std::clamp<int64_t>(int64_t{seen.left} - dx, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(int64_t{seen.top} - dy, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(int64_t{seen.right} - dx, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(int64_t{seen.bottom} - dy, INT32_MIN, INT32_MAX))};
  return intersectRect(grownRect(source.shapeRect, reach), moved);
}

// The layer's alpha grown by spread percent of the size, the rest of the
// size blurred: the soft shape a shadow or a softer glow starts from.
StatusCode softShape(const EffectSource& source, EffectPart& part, const PlaneRect& rect, int32_t sizePixels,
                     int32_t spreadPercent) {
  if (const StatusCode st = addPlane(source, part, rect); st != StatusOk) return st;
  fillShape(source, part.plane);
  const double size = sizePixels * kEffectScale;
  const double spread = size * std::clamp(spreadPercent, 0, 100) / 100.0;
  if (spread > 0.0) {
    uint64_t bytes = 0;
    planeBytes(rect, bytes);
    if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
    spreadPlane(part.plane, spread);
  }
  if (const StatusCode st = countBytes(source, blurWorkBytes(rect, size - spread)); st != StatusOk) return st;
  blurPlane(part.plane, size - spread);
  return StatusOk;
}

}  // namespace

StatusCode prepareDropShadow(const EffectSource& source, std::vector<EffectPart>& parts) {
  const DropShadowEffect& e = source.effects.dropShadow;
  EffectPart part = partOf(e.blendMode, e.opacity);
  colorOf(e.color, part.color);
  shadowOffset(effectAngle(source.doc, e.angle, e.useGlobalAngle != 0), e.distance, part.dx, part.dy);
  const int32_t size = clampSize(e.size);
  if (const StatusCode st = softShape(source, part, shapeRect(source, size + 2, part.dx, part.dy), size, e.choke);
      st != StatusOk)
    return st;
  applyContour(part.plane, e.contour);
  part.shape = e.layerConceals != 0 ? EffectShape::PlaneOutside : EffectShape::Plane;
  parts.push_back(std::move(part));
  return StatusOk;
}

StatusCode prepareOuterGlow(const EffectSource& source, std::vector<EffectPart>& parts) {
  const OuterGlowEffect& e = source.effects.outerGlow;
  EffectPart part = partOf(e.blendMode, e.opacity);
  colorOf(e.color, part.color);
  const int32_t size = clampSize(e.size);
  const PlaneRect rect = shapeRect(source, size + 2, 0, 0);
  if (e.technique == 1) {
    // Precise: the distance from the shape, falling off over the size.
    if (const StatusCode st = addPlane(source, part, rect); st != StatusOk) return st;
    fillShape(source, part.plane);
    Plane distance;
    uint64_t bytes = 0;
    planeBytes(rect, bytes);
    if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
    distancePlane(part.plane, distance, false, size + 1);
    const double spread = size * std::clamp(e.choke, 0, 100) / 100.0;
    const double fall = std::max(size - spread, 1.0);
    for (size_t i = 0; i < part.plane.values.size(); ++i) {
      const double d = distance.values[i];
      const double v = d <= 0.0 ? 1.0 : std::clamp(1.0 - (d - spread) / fall, 0.0, 1.0);
      part.plane.values[i] = std::max(part.plane.values[i], static_cast<float>(v));
    }
  } else if (const StatusCode st = softShape(source, part, rect, size, e.choke); st != StatusOk) {
    return st;
  }
  // The range is the share of the glow's falloff the contour spans, from
  // its outer end.
  const double range = std::clamp(e.range, 1, 100) / 100.0;
  for (float& v : part.plane.values) v = static_cast<float>(std::clamp(v / range, 0.0, 1.0));
  applyContour(part.plane, e.contour);
  part.shape = EffectShape::PlaneOutside;
  if (e.fillKind == 1 && e.gradient.colorStops != nullptr && e.gradient.colorStopCount > 0) {
    if (const StatusCode st = countBytes(source, (static_cast<uint64_t>(kGradientTableSize) + 1) * 16); st != StatusOk)
      return st;
    part.fill = EffectFill::GradientOfLevel;
    if (!prepareEffectGradient(source, e.gradient, 0, 0, 100, false, true, 0, 0, part.gradient)) return StatusOk;
  }
  parts.push_back(std::move(part));
  return StatusOk;
}

EffectFidelity dropShadowFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  if (fx.dropShadow.noise > 0) {
    why = "its noise";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

EffectFidelity outerGlowFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  const OuterGlowEffect& e = fx.outerGlow;
  (void)e;
  // Its falloff and range are not yet held to the corpus.
  why = "its falloff";
  return EffectFidelity::Approximate;
}

}  // namespace radadi
