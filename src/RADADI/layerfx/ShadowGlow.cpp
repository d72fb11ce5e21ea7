// The drop shadow and the outer glow: the layer's shape grown, blurred and
// shaped by a contour, beneath the layer.
#include <algorithm>

#include "layerfx/EffectFamilies.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "render/LayerTree.h"
#include "render/RenderGaps.h"
#include "render/VectorMaskRaster.h"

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
  // The editor grows nothing by a spread under one pixel and blurs by the
  // whole size then: 2 % of 5 pixels (ag-psd's drop shadow) is matched to
  // 0.13 levels so, where growing by the tenth of a pixel shifts its fringe
  // by 4 levels. Beyond, the spread is taken as it is: 64 % of 65 pixels
  // (ag-psd's group shadows) grown by 41.6 pixels matches 99.9 % of the
  // canvas within 2, by 42 pixels 99.1 %, by 41 95 %.
  double spread = size * std::clamp(spreadPercent, 0, 100) / 100.0;
  if (spread < 1.0) spread = 0.0;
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
  // The softer glow is the blurred shape over the range: psd-tools'
  // layer_effects (41 pixels) and ag-psd's effects (5 pixels) show a level
  // of twice the blurred alpha at a range of 50 %, within half a level on
  // average, their linear contours and solid colours. Other ranges and
  // contours are drawn by the same rule, not yet held to a file.
  if (e.technique != 0) why = "its precise technique";
  else if (e.noise > 0) why = "its noise";
  else if (e.fillKind == 1) why = "its gradient";
  else if (e.range != 50 || !isIdentityContour(e.contour)) why = "its range or contour";
  else return EffectFidelity::Exact;
  return EffectFidelity::Approximate;
}

bool groupShapeIsExact(const LoadedDocument& doc, const LayerRecord& group) {
  const int64_t record = &group - doc.layers;
  if (doc.layers == nullptr || record < 0 || record >= doc.layerCount) return false;
  const LayerTree tree = buildLayerTree(doc);
  // Alpha composites alike in every mode; what the members' pixels and
  // opacities do not show is a mask, a clipping set (its alpha is its
  // base's), blending ranges, a member's own effects or knockout, a fill
  // without pixels, and a nested group's own opacity, fill or mask.
  std::vector<int32_t> pending{static_cast<int32_t>(record)};
  while (!pending.empty()) {
    const int32_t g = pending.back();
    pending.pop_back();
    for (int32_t m : tree.members[static_cast<size_t>(g)]) {
      const LayerRecord& r = doc.layers[m];
      if (r.visible == 0 || r.type == LayerType::SectionDivider) continue;
      const bool masked = (r.maskDisabled == 0 && r.maskPixels != nullptr) ||
                          (activeVectorMask(r) != nullptr && !pixelsHoldShape(r));
      if (masked || r.clipping != 0 || hasBlendIf(r) || r.knockout != 0 || drawnEffectsOf(r) != nullptr) return false;
      if (r.type == LayerType::Group) {
        if (r.opacity != 255 || r.fillOpacity != 255) return false;
        pending.push_back(m);
      } else if (layerRect(r).empty() && (r.type == LayerType::SolidColorFill || r.type == LayerType::GradientFill ||
                                          r.type == LayerType::PatternFill)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace radadi
