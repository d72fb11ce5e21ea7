// The inner shadow, the inner glow and the satin: planes over the layer's
// own rectangle, drawn into its shape.
//
//   inner shadow  the outside of the shape (1 - alpha), choked by its share
//                 of the size, blurred by the rest, moved away from the light
//   inner glow    edge: the outside of the shape choked and blurred, over
//                 the range; centre: the shape itself, blurred, from the
//                 range's end of its falloff; precise: the distance inwards
//   satin         | b(p - o) - b(p + o) | of the blurred alpha b and the
//                 offset o of the distance along the angle; inverted, 1 - that
//
// The contours then map each level. Held to the corpus's isolated layers
// (psd-tools' layer_effects, ag-psd's effects), each within a few levels.
#include "layerfx/InnerEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layerfx/EffectFamilies.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"

namespace radadi {
namespace {

// The size and choke (percent) as the spread and blur of a soft edge. The
// editor chokes by whole pixels (a choke of 11 % of 4 pixels chokes
// nothing and blurs by all 4: ag-psd's inner shadow).
void splitSize(int32_t size, int32_t choke, double& spread, double& blur) {
  const double s = clampSize(size) * kEffectScale;
  spread = std::round(s * std::clamp(choke, 0, 100) / 100.0);
  blur = s - spread;
}

// The part's plane over the layer's rectangle, read from `from` at each
// pixel moved by (dx, dy), `beyond` where `from` does not reach.
StatusCode planeOverLayer(const EffectSource& source, EffectPart& part, const Plane& from, int32_t dx, int32_t dy,
                          float beyond) {
  const PlaneRect own = intersectRect(layerRect(source.layer), source.bounds);
  if (const StatusCode st = addPlane(source, part, own); st != StatusOk) return st;
  for (int32_t y = own.top; y < own.bottom; ++y) {
    float* out = part.plane.rowAt(y);
    const int64_t fy = int64_t{y} - dy;
    const float* in = fy >= from.rect.top && fy < from.rect.bottom ? from.rowAt(static_cast<int32_t>(fy)) : nullptr;
    for (int32_t x = own.left; x < own.right; ++x) {
      const int64_t fx = int64_t{x} - dx;
      out[x - own.left] =
          in != nullptr && fx >= from.rect.left && fx < from.rect.right ? in[fx - from.rect.left] : beyond;
    }
  }
  return StatusOk;
}

PlaneRect movedRect(const PlaneRect& r, int32_t dx, int32_t dy) {
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp(int64_t{r.left} - dx), clamp(int64_t{r.top} - dy), clamp(int64_t{r.right} - dx),
          clamp(int64_t{r.bottom} - dy)};
}

// The outside of the shape (1 - alpha, 1 past the layer), choked and
// blurred, over the rectangle `read` and, around it, the blur's reach: the
// blur sees nothing beyond its plane, so every pixel of `read` gets all it
// would from an unbounded outside.
StatusCode outsidePlane(const EffectSource& source, Plane& plane, const PlaneRect& read, double spread, double blur) {
  const int32_t reach = blurReach(blur) + 1;
  const PlaneRect rect = grownRect(read, reach);
  if (const StatusCode st = addWorkPlane(source, plane, rect); st != StatusOk) return st;
  fillLayerAlpha(source.layer, plane);
  for (float& v : plane.values) v = 1.0f - v;
  if (const StatusCode st = spreadCounted(source, plane, spread); st != StatusOk) return st;
  return blurCounted(source, plane, blur);
}

// A part drawn into the layer's shape in the effect's mode, opacity and colour.
EffectPart interiorPart(BlendMode mode, uint8_t opacity, RgbColor color) {
  EffectPart part = partOf(mode, opacity);
  colorOf(color, part.color);
  part.shape = EffectShape::PlaneInside;
  return part;
}

}  // namespace

StatusCode prepareInnerShadow(const EffectSource& source, std::vector<EffectPart>& parts) {
  const InnerShadowEffect& e = source.effects.innerShadow;
  EffectPart part = interiorPart(e.blendMode, e.opacity, e.color);
  int32_t dx = 0, dy = 0;
  shadowOffset(effectAngle(source.doc, e.angle, e.useGlobalAngle != 0), e.distance, dx, dy);
  double spread = 0, blur = 0;
  splitSize(e.size, e.choke, spread, blur);
  const PlaneRect own = intersectRect(layerRect(source.layer), source.bounds);
  if (own.empty()) return StatusOk;
  Plane outside;
  if (const StatusCode st = outsidePlane(source, outside, movedRect(own, dx, dy), spread, blur); st != StatusOk)
    return st;
  if (const StatusCode st = planeOverLayer(source, part, outside, dx, dy, 1.0f); st != StatusOk) return st;
  applyContour(part.plane, e.contour);
  parts.push_back(std::move(part));
  return StatusOk;
}

StatusCode prepareInnerGlow(const EffectSource& source, std::vector<EffectPart>& parts) {
  const InnerGlowEffect& e = source.effects.innerGlow;
  EffectPart part = interiorPart(e.blendMode, e.opacity, e.color);
  const PlaneRect own = intersectRect(layerRect(source.layer), source.bounds);
  if (own.empty()) return StatusOk;
  const bool edge = e.source != 0;
  const double range = std::clamp(e.range, 1, 100) / 100.0;
  if (e.technique == 1) {
    // Precise: the distance inwards from the edge, falling off over the size.
    Plane alpha, distance;
    if (const StatusCode st = addWorkPlane(source, alpha, own); st != StatusOk) return st;
    fillLayerAlpha(source.layer, alpha);
    if (const StatusCode st = distanceCounted(source, alpha, distance, true); st != StatusOk) return st;
    const double size = clampSize(e.size) * kEffectScale;
    const double spread = size * std::clamp(e.choke, 0, 100) / 100.0;
    const double fall = std::max(size - spread, 1.0);
    for (float& d : distance.values) {
      const double v = std::clamp(1.0 - (d - 0.5 - spread) / fall, 0.0, 1.0);
      d = static_cast<float>(edge ? v : 1.0 - v);
    }
    if (const StatusCode st = planeOverLayer(source, part, distance, 0, 0, edge ? 1.0f : 0.0f); st != StatusOk)
      return st;
  } else {
    double spread = 0, blur = 0;
    splitSize(e.size, e.choke, spread, blur);
    Plane soft;
    if (edge) {
      if (const StatusCode st = outsidePlane(source, soft, own, spread, blur); st != StatusOk) return st;
    } else {
      // The centre's glow is the shape shrunk by the choke, blurred: 0 off
      // the layer, so a plane over its rectangle and the blur's reach holds it.
      if (const StatusCode st = addWorkPlane(source, soft, grownRect(own, blurReach(blur) + 1)); st != StatusOk)
        return st;
      fillLayerAlpha(source.layer, soft);
      if (const StatusCode st = spreadCounted(source, soft, -spread); st != StatusOk) return st;
      if (const StatusCode st = blurCounted(source, soft, blur); st != StatusOk) return st;
    }
    if (const StatusCode st = planeOverLayer(source, part, soft, 0, 0, edge ? 1.0f : 0.0f); st != StatusOk)
      return st;
  }
  // The range is the share of the falloff the contour spans: from the edge
  // inwards for an edge glow, from the centre outwards for a centre glow.
  for (float& v : part.plane.values)
    v = static_cast<float>(edge ? std::clamp(v / range, 0.0, 1.0) : std::clamp((v - (1.0 - range)) / range, 0.0, 1.0));
  applyContour(part.plane, e.contour);
  if (e.fillKind == 1 && e.gradient.colorStops != nullptr && e.gradient.colorStopCount > 0) {
    if (const StatusCode st = countBytes(source, (static_cast<uint64_t>(kGradientTableSize) + 1) * 16); st != StatusOk)
      return st;
    part.fill = EffectFill::GradientOfLevel;
    if (!prepareEffectGradient(source, e.gradient, 0, 0, 100, false, true, 0, 0, part.gradient)) return StatusOk;
  }
  parts.push_back(std::move(part));
  return StatusOk;
}

StatusCode prepareSatin(const EffectSource& source, std::vector<EffectPart>& parts) {
  const SatinEffect& e = source.effects.satin;
  EffectPart part = interiorPart(e.blendMode, e.opacity, e.color);
  const PlaneRect own = intersectRect(layerRect(source.layer), source.bounds);
  if (own.empty()) return StatusOk;
  int32_t ox = 0, oy = 0;
  shadowOffset(e.angle, e.distance, ox, oy);
  const double blur = clampSize(e.size) * kEffectScale;
  // The blurred alpha is 0 past the layer's rectangle grown by the blur's
  // reach, and no copy is read further than the offset from the layer's
  // pixels drawn: a plane within both holds all that is read.
  Plane soft;
  const int32_t reach = blurReach(blur) + 1;
  const int32_t moved = static_cast<int32_t>(std::min<int64_t>(std::max(std::abs(int64_t{ox}), std::abs(int64_t{oy})) + reach,
                                                               INT32_MAX));
  const PlaneRect rect = intersectRect(grownRect(layerRect(source.layer), reach), grownRect(own, moved));
  if (const StatusCode st = addWorkPlane(source, soft, rect); st != StatusOk) return st;
  fillLayerAlpha(source.layer, soft);
  if (const StatusCode st = blurCounted(source, soft, blur); st != StatusOk) return st;
  if (const StatusCode st = addPlane(source, part, own); st != StatusOk) return st;
  // Past the blurred plane the blurred alpha is 0: a copy moved off it reads 0.
  auto sample = [&](const float* row, int64_t x) {
    return row != nullptr && x >= soft.rect.left && x < soft.rect.right ? row[x - soft.rect.left] : 0.0f;
  };
  auto rowOf = [&](int64_t y) {
    return y >= soft.rect.top && y < soft.rect.bottom ? soft.rowAt(static_cast<int32_t>(y)) : nullptr;
  };
  for (int32_t y = own.top; y < own.bottom; ++y) {
    float* out = part.plane.rowAt(y);
    const float* first = rowOf(int64_t{y} - oy);
    const float* second = rowOf(int64_t{y} + oy);
    for (int32_t x = own.left; x < own.right; ++x) {
      const float v = contourAt(e.contour, std::fabs(sample(first, int64_t{x} - ox) - sample(second, int64_t{x} + ox)));
      out[x - own.left] = e.invert != 0 ? 1.0f - v : v;
    }
  }
  parts.push_back(std::move(part));
  return StatusOk;
}

EffectFidelity innerShadowFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  if (fx.innerShadow.noise > 0) {
    why = "its noise";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

EffectFidelity innerGlowFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  const InnerGlowEffect& e = fx.innerGlow;
  // The corpus isolates only the softer edge glow of a solid colour.
  if (e.source == 0) why = "its centre source";
  else if (e.technique == 1) why = "its precise technique";
  else if (e.fillKind == 1) why = "its gradient";
  else if (e.noise > 0) why = "its noise";
  else return EffectFidelity::Exact;
  return EffectFidelity::Approximate;
}

EffectFidelity satinFidelity(const LoadedDocument&, const LayerEffects& fx, const char*& why) {
  // The corpus's one satin drawn alone has a linear contour. ag-psd's
  // inverted satin with a Gaussian contour lies over a noise gradient,
  // whose colours are the editor's own: fitted row by row, inverting after
  // the contour comes closer (3.5 levels root mean square) than before it
  // (5.2), the order drawn here, but not within a level or two.
  if (fx.satin.invert != 0 && !isIdentityContour(fx.satin.contour)) {
    why = "its contour";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

}  // namespace radadi
