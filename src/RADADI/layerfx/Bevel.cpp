// Bevel and emboss: a height field made from the layer's alpha, lit from the
// effect's angle and altitude; where a pixel's slope faces the light more
// than flat ground does it takes the highlight, where less the shadow, each
// with its own colour, blend mode and opacity.
//
//   height   smooth: the alpha blurred by the bevel's extent; chisel hard:
//            the signed distance to the edge over the extent; chisel soft:
//            that, slightly blurred; then softened, and shaped by the
//            contour when it is used
//   extent   the size (outer and inner bevel), half of it rounded up (emboss,
//            pillow)
//   normal   (-k dh/dx, -k dh/dy, 1) with k = depth x extent, negated for
//            the direction down (and outside a pillow emboss)
//   light    l = (cos alt cos a, -cos alt sin a, sin alt), y down
//   shade    s = n.l / |n|, through the gloss contour; highlight
//            (s - sin alt) / (1 - sin alt), shadow (sin alt - s) / sin alt
//
// Inner bevel draws inside the shape, outer bevel beside it, emboss and
// pillow emboss both. The corpus's smooth inner bevels (sizes 5 and 41) and
// emboss (41) match this to 2 levels inside the shape and beside it; the
// other styles and techniques follow the same rules, unheld.
#include "layerfx/Bevel.h"

#include <algorithm>
#include <cmath>

#include "layerfx/EffectFamilies.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"

namespace radadi {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum BevelStyle : int32_t { OuterBevel = 0, InnerBevel = 1, Emboss = 2, PillowEmboss = 3, StrokeEmboss = 4 };
enum BevelTechnique : int32_t { Smooth = 0, ChiselHard = 1, ChiselSoft = 2 };

bool isLegacy(const LayerRecord& layer, const LayerEffects& fx) {
  for (int32_t a = 0; a < layer.attachmentCount && layer.attachments != nullptr; ++a)
    if (layer.attachments[a].as<LayerEffects>() == &fx) return layer.attachments[a].kind == AttachmentKind::LegacyEffects;
  return false;
}

// The legacy block counts its styles from 1 and keeps no technique (its
// bevels are smooth).
int32_t styleOf(const LayerRecord& layer, const LayerEffects& fx) {
  return isLegacy(layer, fx) ? fx.bevel.style - 1 : fx.bevel.style;
}
int32_t techniqueOf(const LayerRecord& layer, const LayerEffects& fx) {
  return isLegacy(layer, fx) ? Smooth : fx.bevel.technique;
}

double extentOf(const BevelEffect& e, int32_t style) {
  const double size = clampSize(e.size) * kEffectScale;
  // Half the size, rounded up (psd-tools' emboss of size 41 is one of 21).
  return style == Emboss || style == PillowEmboss ? std::ceil(size / 2.0) : size;
}

// How far past the shape the height field changes: the blur's reach or the
// extent, and the softening.
int32_t heightReach(const BevelEffect& e, int32_t style, int32_t technique) {
  const double extent = extentOf(e, style);
  const int32_t shape = technique == Smooth ? blurReach(extent)
                                            : static_cast<int32_t>(std::ceil(extent)) + blurReach(2.0);
  return shape + blurReach(clampSize(e.soften)) + 2;
}

// The height field over `rect`, 0 to 1.
StatusCode heightField(const EffectSource& source, int32_t style, int32_t technique, Plane& height) {
  const BevelEffect& e = source.effects.bevel;
  const double extent = extentOf(e, style);
  fillLayerAlpha(source.layer, height);
  if (technique == Smooth) {
    if (const StatusCode st = blurCounted(source, height, extent); st != StatusOk) return st;
  } else {
    Plane in, out;
    if (const StatusCode st = distanceCounted(source, height, in, true); st != StatusOk) return st;
    if (const StatusCode st = distanceCounted(source, height, out, false); st != StatusOk) return st;
    const double span = std::max(extent, 1.0);
    for (size_t i = 0; i < height.values.size(); ++i) {
      // The signed distance to the edge, positive inside.
      const double d = in.values[i] > 0.0f ? in.values[i] : -out.values[i];
      double h = 0.0;
      if (style == InnerBevel) h = d / span;
      else if (style == OuterBevel) h = 1.0 + d / span;
      else h = 0.5 + d / (2.0 * span);
      height.values[i] = static_cast<float>(std::clamp(h, 0.0, 1.0));
    }
    if (technique == ChiselSoft)
      if (const StatusCode st = blurCounted(source, height, 2.0); st != StatusOk) return st;
  }
  if (e.soften > 0)
    if (const StatusCode st = blurCounted(source, height, clampSize(e.soften)); st != StatusOk)
      return st;
  if (e.useContour != 0) applyContour(height, e.contour);
  return StatusOk;
}

struct Light {
  double x, y, z;
  double k;  // relief: depth times extent, signed by the direction
};

// Highlight and shadow of the height field over the part planes' rectangle.
void shade(const Plane& height, const Light& light, const BevelEffect& e, bool reversed, Plane& highlight,
           Plane& shadow) {
  const PlaneRect r = highlight.rect;
  const bool gloss = !isIdentityContour(e.glossContour);
  const double k = reversed ? -light.k : light.k;
  const PlaneRect& hr = height.rect;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // The height's rows above, at and below y, held at its border.
    const float* above = height.rowAt(std::max(y - 1, hr.top));
    const float* here = height.rowAt(y);
    const float* below = height.rowAt(std::min(y + 1, hr.bottom - 1));
    float* hi = highlight.rowAt(y);
    float* sh = shadow.rowAt(y);
    for (int32_t x = r.left; x < r.right; ++x) {
      const int32_t i = x - hr.left;
      const int32_t left = std::max(i - 1, 0), right = std::min(i + 1, hr.right - hr.left - 1);
      const double gx = 0.5 * (here[right] - here[left]), gy = 0.5 * (double{below[i]} - above[i]);
      if (gx == 0.0 && gy == 0.0 && !gloss) {
        hi[x - r.left] = sh[x - r.left] = 0.0f;  // flat ground: lit as the ground is
        continue;
      }
      const double nx = -k * gx, ny = -k * gy;
      double s = (nx * light.x + ny * light.y + light.z) / std::sqrt(nx * nx + ny * ny + 1.0);
      s = std::clamp(s, 0.0, 1.0);
      if (gloss) s = contourAt(e.glossContour, static_cast<float>(s));
      const double up = light.z < 1.0 ? (s - light.z) / (1.0 - light.z) : 0.0;
      const double down = light.z > 0.0 ? (light.z - s) / light.z : 0.0;
      hi[x - r.left] = static_cast<float>(std::clamp(up, 0.0, 1.0));
      sh[x - r.left] = static_cast<float>(std::clamp(down, 0.0, 1.0));
    }
  }
}

EffectPart highlightOf(const BevelEffect& e) {
  EffectPart part = partOf(e.highlightBlendMode, e.highlightOpacity);
  colorOf(e.highlightColor, part.color);
  return part;
}

EffectPart shadowOf(const BevelEffect& e) {
  EffectPart part = partOf(e.shadowBlendMode, e.shadowOpacity);
  colorOf(e.shadowColor, part.color);
  return part;
}

}  // namespace

int32_t bevelReach(const LayerEffects& fx) {
  // Without the layer the style is taken as stored: the wider reading.
  const int32_t style = std::clamp(fx.bevel.style, 0, 4);
  return std::max(heightReach(fx.bevel, style, fx.bevel.technique), heightReach(fx.bevel, InnerBevel, Smooth));
}

StatusCode prepareBevel(const EffectSource& source, std::vector<EffectPart>& parts) {
  const BevelEffect& e = source.effects.bevel;
  const int32_t style = styleOf(source.layer, source.effects);
  const int32_t technique = std::clamp(techniqueOf(source.layer, source.effects), 0, 2);
  if (style < OuterBevel || style > PillowEmboss || clampSize(e.size) <= 0) return StatusOk;
  const PlaneRect own = intersectRect(layerRect(source.layer), source.bounds);
  if (own.empty()) return StatusOk;
  const bool inside = style != OuterBevel, outside = style != InnerBevel;
  const int32_t reach = heightReach(e, style, technique);
  Plane height;
  // Far off the canvas the relief is not seen: the field stops the reach
  // past the effects' bounds.
  const PlaneRect field = intersectRect(grownRect(layerRect(source.layer), reach), grownRect(source.bounds, reach));
  if (const StatusCode st = addWorkPlane(source, height, field); st != StatusOk) return st;
  if (const StatusCode st = heightField(source, style, technique, height); st != StatusOk) return st;
  const double angle = effectAngle(source.doc, e.angle, e.useGlobalAngle != 0) * kPi / 180.0;
  const double altitude = std::clamp(effectAltitude(source.doc, e.altitude, e.useGlobalAngle != 0), 0, 90) * kPi / 180.0;
  Light light{std::cos(altitude) * std::cos(angle), -std::cos(altitude) * std::sin(angle), std::sin(altitude),
              std::clamp(e.depth, 1, 1000) / 100.0 * extentOf(e, style)};
  if (e.direction == 1) light.k = -light.k;
  for (int side = 0; side < 2; ++side) {
    if (side == 0 ? !inside : !outside) continue;
    const PlaneRect rect = side == 0 ? own : intersectRect(height.rect, source.bounds);
    EffectPart hi = highlightOf(e), sh = shadowOf(e);
    hi.shape = sh.shape = side == 0 ? EffectShape::PlaneInside : EffectShape::PlaneOutside;
    if (const StatusCode st = addPlane(source, hi, rect); st != StatusOk) return st;
    if (const StatusCode st = addPlane(source, sh, rect); st != StatusOk) return st;
    shade(height, light, e, side == 1 && style == PillowEmboss, hi.plane, sh.plane);
    parts.push_back(std::move(sh));
    parts.push_back(std::move(hi));
  }
  return StatusOk;
}

EffectFidelity bevelFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why) {
  // The record does not say which block it came from; its layer does.
  const LayerRecord* owner = nullptr;
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr && owner == nullptr; ++i)
    for (int32_t a = 0; a < doc.layers[i].attachmentCount && doc.layers[i].attachments != nullptr; ++a)
      if (doc.layers[i].attachments[a].as<LayerEffects>() == &fx) owner = &doc.layers[i];
  const int32_t style = owner != nullptr ? styleOf(*owner, fx) : fx.bevel.style;
  if (style == StrokeEmboss) {
    // Its relief follows the stroke's band, which is not made here.
    why = "stroke emboss";
    return EffectFidelity::NotDrawn;
  }
  const BevelEffect& e = fx.bevel;
  const int32_t technique = owner != nullptr ? techniqueOf(*owner, fx) : e.technique;
  if (e.useTexture != 0) {
    why = "its texture left out";
    return EffectFidelity::Approximate;
  }
  // The corpus holds the smooth inner bevel and emboss to the editor's
  // pixels, but at their anti-aliased edge, where the editor shows the layer
  // thinner than its alpha; the other styles and techniques follow the same
  // rules, not held to a file.
  if ((style != InnerBevel && style != Emboss) || technique != Smooth || e.soften != 0 || e.useContour != 0 ||
      !isIdentityContour(e.glossContour)) {
    why = "its relief";
    return EffectFidelity::Approximate;
  }
  return EffectFidelity::Exact;
}

}  // namespace radadi
