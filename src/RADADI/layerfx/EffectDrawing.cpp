#include "layerfx/EffectDrawing.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "effects/LayerEffects.h"
#include "layerfx/Bevel.h"
#include "layerfx/EffectFamilies.h"
#include "layerfx/EffectInks.h"
#include "layerfx/InnerEffects.h"
#include "layerfx/ShapePath.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "layers/ShownEffects.h"
#include "loader/LoadedDocument.h"
#include "reader/CheckedMath.h"
#include "render/DocumentSpace.h"
#include "render/LayerTree.h"
#include "render/VectorMaskRaster.h"

namespace radadi {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// The families in the editor's drawing order, bottom first. A family
// without a function is not drawn: its words stay in the render's gaps.
struct Family {
  EffectKind kind;
  bool below;
  EffectFamilyFn prepare;
  const char* words;
  // How close it comes; null: exact whenever it is prepared.
  EffectFidelityFn fidelity;
};

const Family kFamilies[] = {
    {EffectDropShadow, true, prepareDropShadow, "drop shadow", dropShadowFidelity},
    {EffectOuterGlow, true, prepareOuterGlow, "outer glow", outerGlowFidelity},
    {EffectPatternOverlay, false, preparePatternOverlay, "pattern overlay", patternOverlayFidelity},
    {EffectGradientOverlay, false, prepareGradientOverlay, "gradient overlay", gradientOverlayFidelity},
    {EffectColorOverlay, false, prepareColorOverlay, "color overlay", nullptr},
    {EffectSatin, false, prepareSatin, "satin", satinFidelity},
    {EffectInnerGlow, false, prepareInnerGlow, "inner glow", innerGlowFidelity},
    {EffectInnerShadow, false, prepareInnerShadow, "inner shadow", innerShadowFidelity},
    {EffectStroke, false, prepareStroke, "stroke", strokeFidelity},
    {EffectBevel, false, prepareBevel, "bevel and emboss", bevelFidelity},
};

bool enabled(const LayerEffects& fx, EffectKind kind) {
  if (fx.present[kind] == 0) return false;
  switch (kind) {
    case EffectDropShadow: return fx.dropShadow.enabled != 0;
    case EffectInnerShadow: return fx.innerShadow.enabled != 0;
    case EffectOuterGlow: return fx.outerGlow.enabled != 0;
    case EffectInnerGlow: return fx.innerGlow.enabled != 0;
    case EffectSatin: return fx.satin.enabled != 0;
    case EffectColorOverlay: return fx.colorOverlay.enabled != 0;
    case EffectGradientOverlay: return fx.gradientOverlay.enabled != 0;
    case EffectPatternOverlay: return fx.patternOverlay.enabled != 0;
    case EffectStroke: return fx.stroke.enabled != 0;
    case EffectBevel: return fx.bevel.enabled != 0;
  }
  return false;
}

// The blend mode of an effect (its highlight's, for a bevel).
BlendMode blendModeOf(const LayerEffects& fx, EffectKind kind) {
  switch (kind) {
    case EffectDropShadow: return fx.dropShadow.blendMode;
    case EffectOuterGlow: return fx.outerGlow.blendMode;
    case EffectInnerShadow: return fx.innerShadow.blendMode;
    case EffectInnerGlow: return fx.innerGlow.blendMode;
    case EffectSatin: return fx.satin.blendMode;
    case EffectColorOverlay: return fx.colorOverlay.blendMode;
    case EffectGradientOverlay: return fx.gradientOverlay.blendMode;
    case EffectPatternOverlay: return fx.patternOverlay.blendMode;
    case EffectStroke: return fx.stroke.blendMode;
    case EffectBevel: return fx.bevel.highlightBlendMode;
    default: return Normal;
  }
}

// Effects are drawn for layers with pixels of their own (a group's beneath
// it by prepareGroupEffects); a pixel-less fill's are not.
bool drawsEffects(const LayerRecord& layer) { return !layerRect(layer).empty() && layer.type != LayerType::Group; }

// The families that take the shape from fillShape, so from a group's or a
// path's plane as well as from the layer's pixels.
bool readsShapePlane(EffectKind kind) {
  return kind != EffectSatin && kind != EffectInnerGlow && kind != EffectInnerShadow && kind != EffectBevel;
}

StatusCode runFamilies(const EffectSource& source, bool belowOnly, std::vector<EffectPart>& parts) {
  // Without pixels of its own a layer has no inside for the others to read.
  const bool pixelless = layerRect(source.layer).empty();
  for (const Family& f : kFamilies) {
    if (f.prepare == nullptr || (belowOnly && !f.below)) continue;
    if (pixelless && !readsShapePlane(f.kind)) continue;
    StatusCode st = StatusOk;
    forEachEntry(source.effects, f.kind, [&](const LayerEffects& entry) {
      if (st != StatusOk || !enabled(entry, f.kind)) return;
      const EffectSource one{source.doc, source.layer, entry, source.bounds, source.allowance,
                             source.used, source.shape, source.shapeRect, source.inks};
      const size_t first = parts.size();
      st = f.prepare(one, parts);
      for (size_t i = first; i < parts.size(); ++i) {
        parts[i].kind = f.kind;
        parts[i].below = parts[i].below || f.below;  // a family may put a part beneath the layer
      }
    });
    if (st != StatusOk) return st;
  }
  return StatusOk;
}

}  // namespace

Blend blendOfEffect(BlendMode mode) { return blendOfKey(blendModeKey(mode)); }

EffectPart partOf(BlendMode mode, uint8_t opacity) {
  EffectPart part;
  part.blend = blendOfEffect(mode);
  part.opacity = opacity * kInv255;
  return part;
}

void colorOf(RgbColor color, float (&out)[4]) {
  out[0] = ((color >> 16) & 0xFF) * kInv255;
  out[1] = ((color >> 8) & 0xFF) * kInv255;
  out[2] = (color & 0xFF) * kInv255;
}

namespace {

// The bounds of the shape's pixels at least half opaque, the box the editor
// fits an aligned overlay's gradient to (the corpus's overlays on
// antialiased shapes start and end there, a pixel or two inside the layer's
// rectangle; its gradient stroke does not); the shape's rectangle when no
// pixel is.
PlaneRect halfOpaqueBounds(const EffectSource& source) {
  const PlaneRect& rect = source.shapeRect;
  if (rect.empty()) return rect;
  PlaneRect found{rect.right, rect.bottom, rect.left, rect.top};
  std::vector<float> row(static_cast<size_t>(rect.width()));
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    if (source.shape != nullptr) {
      for (int32_t x = rect.left; x < rect.right; ++x) row[static_cast<size_t>(x - rect.left)] = source.shape->at(x, y);
    } else {
      layerAlphaRow(source.layer, y, rect.left, rect.right, row.data());
    }
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (row[static_cast<size_t>(x - rect.left)] < 0.5f) continue;
      found.left = std::min(found.left, x);
      found.right = std::max(found.right, x + 1);
      found.top = std::min(found.top, y);
      found.bottom = std::max(found.bottom, y + 1);
    }
  }
  return found.empty() ? rect : found;
}

}  // namespace

bool prepareEffectGradient(const EffectSource& source, const Gradient& gradient, int32_t style, int32_t angle,
                           int32_t scale, bool reverse, bool align, int32_t offsetX, int32_t offsetY,
                           GradientPaint& paint, bool toShape) {
  GradientFillRecord fill{};
  fill.angle = angle;
  fill.style = style;
  fill.scale = scale;
  fill.reverse = reverse ? 1 : 0;
  fill.align = align ? 1 : 0;
  fill.gradient = gradient;  // read only: the effect keeps its buffers
  fill.offsetX = offsetX;
  fill.offsetY = offsetY;
  // Aligned with the layer, an overlay's gradient spans the shape's
  // half-opaque pixels, a stroke's the layer's rectangle; else the canvas.
  const PlaneRect box = !align ? canvasRect(source.doc) : toShape ? halfOpaqueBounds(source) : source.shapeRect;
  std::vector<float> inks;
  if (source.inks) inkStops(source.doc, gradient, inks);
  return prepareGradient(fill, {static_cast<double>(box.left), static_cast<double>(box.top),
                                static_cast<double>(box.right), static_cast<double>(box.bottom)},
                         paint, inks.empty() ? nullptr : inks.data(), source.inks ? inkChannels(source.doc) : 3);
}

void fillShape(const EffectSource& source, Plane& plane) {
  if (source.shape == nullptr) return fillLayerAlpha(source.layer, plane);
  for (int32_t y = plane.rect.top; y < plane.rect.bottom; ++y) {
    float* out = plane.rowAt(y);
    for (int32_t x = plane.rect.left; x < plane.rect.right; ++x) out[x - plane.rect.left] = source.shape->at(x, y);
  }
}

void linkPattern(const EffectSource& source, bool linked, EffectPart& part) {
  // Linked with the layer, the tiles start at the layer's effects reference
  // point ("fxrp"), which moves with it; else at the canvas origin.
  if (!linked) return;
  part.patternX = source.layer.referencePointX;
  part.patternY = source.layer.referencePointY;
}

StatusCode countBytes(const EffectSource& source, uint64_t bytes) {
  if (bytes > source.allowance || source.used > source.allowance - bytes) return StatusLimitExceeded;
  source.used += bytes;
  return StatusOk;
}

StatusCode addPlane(const EffectSource& source, EffectPart& part, const PlaneRect& rect) {
  uint64_t bytes = 0;
  if (!planeBytes(rect, bytes)) return StatusLimitExceeded;
  if (const StatusCode st = countBytes(source, bytes); st != StatusOk) return st;
  resetPlane(part.plane, rect);
  return StatusOk;
}

StatusCode addWorkPlane(const EffectSource& source, Plane& plane, const PlaneRect& rect) {
  uint64_t bytes = 0;
  if (!planeBytes(rect, bytes)) return StatusLimitExceeded;
  if (const StatusCode st = countBytes(source, bytes); st != StatusOk) return st;
  resetPlane(plane, rect);
  return StatusOk;
}

StatusCode blurCounted(const EffectSource& source, Plane& plane, double size) {
  if (const StatusCode st = countBytes(source, blurWorkBytes(plane.rect, size)); st != StatusOk) return st;
  blurPlane(plane, size);
  return StatusOk;
}

StatusCode spreadCounted(const EffectSource& source, Plane& plane, double radius) {
  if (radius == 0.0) return StatusOk;
  uint64_t bytes = 0;
  if (!planeBytes(plane.rect, bytes)) return StatusLimitExceeded;
  if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
  spreadPlane(plane, radius);
  return StatusOk;
}

StatusCode distanceCounted(const EffectSource& source, const Plane& alpha, Plane& distance, bool inside) {
  uint64_t bytes = 0;
  if (!planeBytes(alpha.rect, bytes)) return StatusLimitExceeded;
  if (const StatusCode st = countBytes(source, kDistanceWorkPlanes * bytes); st != StatusOk) return st;
  distancePlane(alpha, distance, inside);
  return StatusOk;
}

const LayerEffects* drawnEffectsOf(const LayerRecord& layer) {
  const LayerEffects* chosen = shownEffectsOf(layer);
  // A group's "lfxs" holds what its legacy record cannot; an object-based
  // record, where there is one, stays the truth.
  bool objectBased = false;
  for (int32_t a = 0; a < layer.attachmentCount && layer.attachments != nullptr; ++a)
    objectBased = objectBased || (layer.attachments[a].as<LayerEffects>() != nullptr &&
                                  layer.attachments[a].kind != AttachmentKind::LegacyEffects);
  if (!objectBased && layer.groupEffects != nullptr) chosen = layer.groupEffects;
  return chosen != nullptr && chosen->effectsVisible != 0 ? chosen : nullptr;
}

PlaneRect canvasRect(const LoadedDocument& doc) { return {0, 0, std::max(doc.canvasWidth, 0), std::max(doc.canvasHeight, 0)}; }

int32_t effectsReach(const LayerEffects& fx) {
  int32_t reach = 0;
  auto grow = [&](int64_t r) { reach = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(reach, r), 0, INT32_MAX)); };
  forEachEntry(fx, EffectDropShadow, [&](const LayerEffects& e) {
    if (enabled(e, EffectDropShadow))
      grow(int64_t{clampSize(e.dropShadow.size)} + clampDistance(e.dropShadow.distance) + 2);
  });
  if (enabled(fx, EffectOuterGlow)) grow(int64_t{clampSize(fx.outerGlow.size)} + 2);
  forEachEntry(fx, EffectStroke, [&](const LayerEffects& e) {
    if (enabled(e, EffectStroke)) grow(int64_t{clampSize(e.stroke.size)} + 2);
  });
  if (enabled(fx, EffectBevel)) grow(bevelReach(fx));
  return reach;
}

namespace {

// The parts of effects around the paint's shape (its plane, else the
// layer's alpha) within `own`; out stays null when they draw none.
StatusCode effectsOverShape(const LoadedDocument& doc, const LayerEffects& fx, const PlaneRect& own, bool belowOnly,
                            bool inks, uint64_t allowance, uint64_t& used, std::shared_ptr<LayerEffectsPaint> paint,
                            std::shared_ptr<const LayerEffectsPaint>& out) {
  const int32_t reach = effectsReach(fx);
  const PlaneRect canvas = canvasRect(doc);
  // Planes reach past the canvas by the effects' reach, no further: what
  // lies beyond shows only through a blur or an offset that long.
  const PlaneRect bounds = intersectRect(grownRect(own, reach), grownRect(canvas, reach));
  const Plane* shape = paint->shape.values.empty() ? nullptr : &paint->shape;
  const EffectSource source{doc, *paint->layer, fx, bounds, allowance, used, shape, own, inks};
  if (const StatusCode st = runFamilies(source, belowOnly, paint->parts); st != StatusOk) return st;
  if (inks)
    if (const StatusCode st = inkParts(source, *paint); st != StatusOk) return st;
  if (paint->parts.empty()) return StatusOk;
  paint->fill = paint->layer->fillOpacity * kInv255;
  for (const EffectPart& part : paint->parts)
    paint->outsideAbove = paint->outsideAbove || (!part.below && part.shape == EffectShape::PlaneOutside);
  paint->reach = intersectRect(grownRect(own, reach), canvas);
  out = std::move(paint);
  return StatusOk;
}

}  // namespace

StatusCode prepareLayerEffects(const LoadedDocument& doc, const LayerRecord& layer, uint64_t allowance, uint64_t& used,
                               std::shared_ptr<const LayerEffectsPaint>& out, bool inks, const CoveragePlane* path) {
  out.reset();
  const LayerEffects* fx = drawnEffectsOf(layer);
  if (fx == nullptr) return StatusOk;
  try {
    auto paint = std::make_shared<LayerEffectsPaint>();
    paint->layer = &layer;
    paint->interiorAsGroup = layer.blendInteriorElements != 0;
    // Where the layer's pixels are not its outline, its effects follow its
    // path.
    if (const StatusCode st = shapeOfPath(doc, layer, path, allowance, used, paint->shape); st != StatusOk) return st;
    const bool byPath = !paint->shape.values.empty();
    if (!byPath && !drawsEffects(layer)) return StatusOk;
    paint->fromPath = byPath && fillFollowsPath(layer);
    const PlaneRect own = byPath ? paint->shape.rect : layerRect(layer);
    return effectsOverShape(doc, *fx, own, false, inks, allowance, used, std::move(paint), out);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
}

namespace {

// The layers with pixels among a group's members, nested groups' included.
void membersWithPixels(const LoadedDocument& doc, const LayerTree& tree, int32_t record, std::vector<int32_t>& out,
                       int32_t depth) {
  if (record < 0 || static_cast<size_t>(record) >= tree.members.size() || depth > tree.depth) return;
  for (int32_t m : tree.members[static_cast<size_t>(record)]) {
    const LayerRecord& r = doc.layers[m];
    if (r.visible == 0) continue;
    if (r.type == LayerType::Group) membersWithPixels(doc, tree, m, out, depth + 1);
    else if (!layerRect(r).empty()) out.push_back(m);
  }
}

}  // namespace

StatusCode prepareGroupEffects(const LoadedDocument& doc, const LayerTree& tree, int32_t record, uint64_t allowance,
                               uint64_t& used, std::shared_ptr<const LayerEffectsPaint>& out, bool inks) {
  out.reset();
  if (record < 0 || record >= doc.layerCount) return StatusOk;
  const LayerRecord& group = doc.layers[record];
  const LayerEffects* fx = drawnEffectsOf(group);
  if (fx == nullptr || group.type != LayerType::Group) return StatusOk;
  try {
    std::vector<int32_t> members;
    membersWithPixels(doc, tree, record, members, 0);
    PlaneRect own;
    for (int32_t m : members) {
      const PlaneRect r = layerRect(doc.layers[m]);
      own = own.empty() ? r : PlaneRect{std::min(own.left, r.left), std::min(own.top, r.top),
                                        std::max(own.right, r.right), std::max(own.bottom, r.bottom)};
    }
    const int32_t reach = effectsReach(*fx);
    const PlaneRect canvas = canvasRect(doc);
    // The members' alpha as one shape, each at its opacity and fill, over
    // the canvas near the group (a shadow reaches in from off it no further
    // than its reach).
    const PlaneRect shapeRect = intersectRect(own, grownRect(canvas, reach));
    if (shapeRect.empty()) return StatusOk;
    auto paint = std::make_shared<LayerEffectsPaint>();
    paint->layer = &group;
    uint64_t bytes = 0;
    if (!planeBytes(shapeRect, bytes) || bytes > allowance || used > allowance - bytes) return StatusLimitExceeded;
    used += bytes;
    resetPlane(paint->shape, shapeRect);
    std::vector<float> row(static_cast<size_t>(shapeRect.width()));
    for (int32_t m : members) {
      const LayerRecord& r = doc.layers[m];
      const float weight = r.opacity * kInv255 * (r.fillOpacity * kInv255);
      for (int32_t y = shapeRect.top; y < shapeRect.bottom; ++y) {
        layerAlphaRow(r, y, shapeRect.left, shapeRect.right, row.data());
        float* o = paint->shape.rowAt(y);
        for (size_t x = 0; x < row.size(); ++x) o[x] += row[x] * weight * (1.0f - o[x]);
      }
    }
    return effectsOverShape(doc, *fx, shapeRect, true, inks, allowance, used, std::move(paint), out);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
}

uint64_t layerEffectsBytes(const LoadedDocument& doc, const LayerRecord& layer) {
  const LayerEffects* fx = drawnEffectsOf(layer);
  if (fx == nullptr || !drawsEffects(layer)) return 0;
  const int32_t reach = effectsReach(*fx);
  uint64_t plane = 0;
  if (!planeBytes(intersectRect(grownRect(layerRect(layer), reach), grownRect(canvasRect(doc), reach)), plane))
    return UINT64_MAX;
  // A family's plane and its distance or blur work beside it, for the
  // families with planes.
  uint64_t families = 0;
  for (const Family& f : kFamilies)
    if (f.prepare != nullptr && f.kind != EffectColorOverlay && f.kind != EffectGradientOverlay &&
        f.kind != EffectPatternOverlay)
      forEachEntry(*fx, f.kind, [&](const LayerEffects& e) { families += enabled(e, f.kind) ? 1 : 0; });
  uint64_t total = 0;
  if (!checkedMul3(plane, families, kDistanceWorkPlanes + 1, total)) return UINT64_MAX;
  // A vector shape's path as the effects' shape.
  if (pixelsDifferFromShape(layer) && !checkedAdd(total, plane, total)) return UINT64_MAX;
  return total;
}

bool effectsRowSpan(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t& x0, int32_t& x1) {
  if (y < fx.reach.top || y >= fx.reach.bottom) return false;
  x0 = std::max(fx.reach.left, 0);
  x1 = std::min(fx.reach.right, width);
  return x0 < x1;
}

namespace {

// The colours of part p over canvas columns [x0, x1) of row y into rgba
// (indexed by x), their alpha times the part's level there.
// Stride: floats a pixel of the rows (EffectInks.h), a constant so that
// the loops over the channels unroll.
template <int32_t Stride>
void paintPart(const EffectPart& p, int32_t y, int32_t x0, int32_t x1, float* rgba, float* level) {
  constexpr int32_t stride = Stride;
  constexpr size_t st = Stride;
  switch (p.fill) {
    case EffectFill::Color:
      // The colour's alpha of 1 times the level, in the same pass.
      for (int32_t x = x0; x < x1; ++x) {
        float* o = rgba + st * static_cast<size_t>(x);
        for (int32_t c = 0; c + 1 < stride; ++c) o[c] = p.color[c];
        o[stride - 1] = level[x] * p.opacity;
      }
      return;
    case EffectFill::Gradient: drawGradientRow(p.gradient, y, x1, rgba); break;
    case EffectFill::Pattern: {
      const Pattern& t = *p.pattern;
      auto wrap = [](int64_t i, int32_t size) { return static_cast<size_t>(((i % size) + size) % size); };
      if (p.patternScale == 100) {
        const uint8_t* tileRow = t.pixels + wrap(int64_t{y} - p.patternY, t.height) * static_cast<size_t>(t.width) * 4;
        for (int32_t x = x0; x < x1; ++x) {
          const uint8_t* b = tileRow + wrap(int64_t{x} - p.patternX, t.width) * 4;
          float* o = rgba + 4 * static_cast<size_t>(x);
          o[0] = b[2] * kInv255, o[1] = b[1] * kInv255, o[2] = b[0] * kInv255, o[3] = b[3] * kInv255;
        }
        break;
      }
      // Scaled, the tiling is resampled between the four nearest tile
      // pixels, a tile pixel's corner on the pixel it maps to: the
      // corpus's patterns at 200 % show their lines so, one pixel whole
      // and its two neighbours half.
      const double inv = 100.0 / p.patternScale;
      const double v = (int64_t{y} - p.patternY) * inv;
      const double vy = std::floor(v);
      const float fy = static_cast<float>(v - vy);
      const size_t row0 = wrap(static_cast<int64_t>(vy), t.height), row1 = wrap(static_cast<int64_t>(vy) + 1, t.height);
      const uint8_t* r0 = t.pixels + row0 * static_cast<size_t>(t.width) * 4;
      const uint8_t* r1 = t.pixels + row1 * static_cast<size_t>(t.width) * 4;
      for (int32_t x = x0; x < x1; ++x) {
        const double u = (int64_t{x} - p.patternX) * inv;
        const double ux = std::floor(u);
        const float fx = static_cast<float>(u - ux);
        const size_t c0 = 4 * wrap(static_cast<int64_t>(ux), t.width), c1 = 4 * wrap(static_cast<int64_t>(ux) + 1, t.width);
        float* o = rgba + 4 * static_cast<size_t>(x);
        static constexpr int kFrom[4] = {2, 1, 0, 3};  // BGRA to RGBA
        for (int c = 0; c < 4; ++c) {
          const int k = kFrom[c];
          const float top = r0[c0 + k] + fx * (r0[c1 + k] - r0[c0 + k]);
          const float bottom = r1[c0 + k] + fx * (r1[c1 + k] - r1[c0 + k]);
          o[c] = (top + fy * (bottom - top)) * kInv255;
        }
      }
      break;
    }
    case EffectFill::GradientOfLevel: {
      // The glow's level picks the place in the gradient; the gradient's
      // transparency is the glow's.
      const float* table = p.gradient.table.data();
      for (int32_t x = x0; x < x1; ++x) {
        float t = std::clamp(level[x], 0.0f, 1.0f);
        if (p.gradient.reverse) t = 1.0f - t;
        const float f = t * kGradientTableSize;
        const int32_t i = std::min(static_cast<int32_t>(f), kGradientTableSize - 1);
        const float w = f - static_cast<float>(i);
        const float* a = table + st * static_cast<size_t>(i);
        float* o = rgba + st * static_cast<size_t>(x);
        for (size_t c = 0; c < st; ++c) o[c] = a[c] + w * (a[c + st] - a[c]);
        level[x] = level[x] > 0.0f ? 1.0f : 0.0f;
      }
      break;
    }
  }
  for (int32_t x = x0; x < x1; ++x) rgba[st * static_cast<size_t>(x) + st - 1] *= level[x] * p.opacity;
}

// The part's plane over canvas columns [from, to) of the row, moved by its
// offset, into level (indexed by x): 0 beside the plane.
void planeLevels(const EffectPart& p, const float* planeRow, int32_t from, int32_t to, float* level) {
  const int64_t left = int64_t{p.plane.rect.left} + p.dx, right = int64_t{p.plane.rect.right} + p.dx;
  const int32_t a = static_cast<int32_t>(std::clamp<int64_t>(left, from, to));
  const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(right, a, to));
  std::fill(level + from, level + a, 0.0f);
  if (a < b) std::copy(planeRow + (int64_t{a} - left), planeRow + (int64_t{b} - left), level + a);
  std::fill(level + b, level + to, 0.0f);
}

// The columns of [x0, x1) a part can cover: its plane's, moved by its
// offset, or for a part over the layer's whole shape the layer's own.
bool partSpan(const EffectPart& p, const LayerEffectsPaint& fx, int32_t x0, int32_t x1, int32_t& from, int32_t& to) {
  PlaneRect r = p.plane.rect;
  if (p.shape == EffectShape::LayerAlpha) {
    r = fx.shape.values.empty() ? layerRect(*fx.layer) : fx.shape.rect;
  } else {
    r.left = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.left} + p.dx, INT32_MIN, INT32_MAX));
    r.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.right} + p.dx, INT32_MIN, INT32_MAX));
  }
  from = std::max(x0, r.left);
  to = std::min(x1, r.right);
  return from < to;
}

// The share of the layer's alpha its styled pixels cover: its fill
// opacity, or all of it where parts inside it cover its colour (as at
// their full opacity).
float styledFill(const LayerEffectsPaint& fx) {
  const float fill = fx.layer->fillOpacity * kInv255;
  if (fx.interiorAsGroup) return fill;
  for (const EffectPart& p : fx.parts)
    if (!p.below && p.shape != EffectShape::PlaneOutside) return 1.0f;
  return fill;
}

// A part beneath that the shape hides (a shadow the layer knocks out, a
// glow) shows in the share of the pixel the shape leaves: c (1 - alpha) of
// it stays, the rest of the pixel holds the layer at its fill over what lay
// beneath the part. The layer is laid over the part with the alpha
// A = alpha x fill x fade, which keeps 1 - A of it: so the part is drawn at
// c (1 - alpha) / (1 - A). At full fill that is c, the layer's own alpha
// covering the part as it covers any backdrop: the editor's anti-aliased
// edges over their knocked-out shadows show so (ag-psd's group shadows,
// psd-tools' drop shadow layer); cutting by 1 - alpha as well leaves the
// edge two levels of shadow too light in ten. An outside stroke widens
// the layer beyond its shape: there the part is cut by the shape alone.
float outsideLevel(const LayerEffectsPaint& fx, float c, float alpha, float fade) {
  const float open = c * (1.0f - alpha);
  if (fx.outsideAbove) return open;
  const float kept = 1.0f - alpha * fx.fill * fade;
  return kept > 1e-6f ? std::min(c, open / kept) : 0.0f;
}

template <int32_t Stride>
void drawBelow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float* surface,
               const float* fade, float* scratch, CompositeFn composite) {
  constexpr size_t st = Stride;
  float* alpha = scratch;
  float* rgba = scratch + width;
  float* level = scratch + (st + 1) * static_cast<size_t>(width);
  if (fx.shape.values.empty()) {
    layerAlphaRow(*fx.layer, y, x0, x1, alpha + x0);
  } else {
    for (int32_t x = x0; x < x1; ++x) alpha[x] = fx.shape.at(x, y);
  }
  float* backdrop = scratch + (st + 2) * static_cast<size_t>(width);
  float* blended = scratch + (2 * st + 2) * static_cast<size_t>(width);
  int32_t backdropKind = -1;  // the kind whose parts `backdrop` is beneath
  for (const EffectPart& p : fx.parts) {
    if (!p.below) continue;
    const float* planeRow = p.plane.rowAt(y - p.dy);
    int32_t from = 0, to = 0;
    if (planeRow == nullptr || !partSpan(p, fx, x0, x1, from, to)) continue;
    planeLevels(p, planeRow, from, to, level);
    if (p.shape == EffectShape::PlaneUnderLayer) {
      const float fill = styledFill(fx);
      for (int32_t x = from; x < to; ++x) {
        const float rest = 1.0f - alpha[x] * fill;
        level[x] = rest > 0.0f ? level[x] * (1.0f - alpha[x]) / rest : 0.0f;
      }
    } else if (p.shape == EffectShape::PlaneOutside) {
      for (int32_t x = from; x < to; ++x) level[x] = outsideLevel(fx, level[x], alpha[x], fade[x]);
    }
    paintPart<Stride>(p, y, from, to, rgba, level);
    for (int32_t x = from; x < to; ++x) rgba[st * static_cast<size_t>(x) + st - 1] *= fade[x];
    float* out = surface + st * static_cast<size_t>(from);
    float* src = rgba + st * static_cast<size_t>(from);
    if (!p.overBackdrop) {
      backdropKind = -1;
      composite(p.blend, out, src, to - from);
      continue;
    }
    if (backdropKind != p.kind) {
      std::copy(surface + st * static_cast<size_t>(x0), surface + st * static_cast<size_t>(x1),
                backdrop + st * static_cast<size_t>(x0));
      backdropKind = p.kind;
    }
    if (p.blend != Blend::Normal) {
      // The part's colour blended with the backdrop in full, then laid
      // over the parts beneath at its coverage.
      std::copy(backdrop + st * static_cast<size_t>(from), backdrop + st * static_cast<size_t>(to),
                blended + st * static_cast<size_t>(from));
      for (int32_t x = from; x < to; ++x) {
        level[x] = rgba[st * static_cast<size_t>(x) + st - 1];  // the part's weight, kept
        rgba[st * static_cast<size_t>(x) + st - 1] = 1.0f;
      }
      composite(p.blend, blended + st * static_cast<size_t>(from), src, to - from);
      for (int32_t x = from; x < to; ++x) blended[st * static_cast<size_t>(x) + st - 1] = level[x];
      src = blended + st * static_cast<size_t>(from);
    }
    composite(Blend::Normal, out, src, to - from);
  }
}

// The styled layer as two areas of each pixel: the layer's shape (its
// alpha) and the rest. Inside the shape the layer's colour at its fill
// opacity is the backdrop of the interior parts, each drawn over it at
// its level; the rest holds what an outside stroke puts there. The two
// add up: they cover parts of the pixel that do not overlap, so an outside
// stroke meets the layer's anti-aliased edge without a seam, and a colour
// overlay of 100 % covers the layer's colour however thin its alpha.
// Blending the interior as a group, the fill opacity fades the interior
// parts with the layer's colour instead of the colour alone.
template <int32_t Stride>
void styleRow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float fill, float* s,
              float* scratch, CompositeFn composite) {
  constexpr size_t st = Stride, ai = st - 1;
  float* alpha = scratch;
  float* rgba = scratch + width;
  float* level = scratch + (st + 1) * static_cast<size_t>(width);
  float* inside = scratch + (st + 2) * static_cast<size_t>(width);
  float* outside = scratch + (2 * st + 2) * static_cast<size_t>(width);
  const bool group = fx.interiorAsGroup;
  // A shape's effects take its path for its shape; its colour covers its
  // own share of that.
  const bool byPath = !fx.shape.values.empty();
  for (int32_t x = x0; x < x1; ++x) {
    float* in = inside + st * static_cast<size_t>(x);
    const float* c = s + st * static_cast<size_t>(x);
    alpha[x] = c[ai];
    for (size_t k = 0; k < ai; ++k) in[k] = c[k];
    in[ai] = group ? 1.0f : fill;
    if (byPath) {
      alpha[x] = std::max(fx.shape.at(x, y), c[ai]);
      in[ai] *= alpha[x] > 0.0f ? c[ai] / alpha[x] : 0.0f;
    }
    float* out = outside + st * static_cast<size_t>(x);
    std::fill(out, out + st, 0.0f);
  }
  bool anyOutside = false;
  for (const EffectPart& p : fx.parts) {
    if (p.below) continue;
    const float* planeRow = nullptr;
    if (p.shape != EffectShape::LayerAlpha) {
      planeRow = p.plane.rowAt(y - p.dy);
      if (planeRow == nullptr) continue;
    }
    int32_t from = 0, to = 0;
    if (!partSpan(p, fx, x0, x1, from, to)) continue;
    if (planeRow != nullptr) planeLevels(p, planeRow, from, to, level);
    else std::fill(level + from, level + to, 1.0f);
    paintPart<Stride>(p, y, from, to, rgba, level);
    const bool toOutside = p.shape == EffectShape::PlaneOutside;
    anyOutside = anyOutside || toOutside;
    float* area = toOutside ? outside : inside;
    composite(p.blend, area + st * static_cast<size_t>(from), rgba + st * static_cast<size_t>(from), to - from);
  }
  int32_t x = x0;
#if defined(__SSE2__) || defined(_M_X64)
  if constexpr (Stride == 4) {
    // A pixel a vector (four floats), without branches: each lane the loop below.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), fillOf = _mm_set1_ps(group ? fill : 1.0f);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    for (; x < x1; ++x) {
      const __m128 in = _mm_loadu_ps(inside + 4 * static_cast<size_t>(x));
      const __m128 out = _mm_loadu_ps(outside + 4 * static_cast<size_t>(x));
      const __m128 a = _mm_set1_ps(alpha[x]);
      const __m128 wIn = _mm_mul_ps(_mm_mul_ps(a, _mm_shuffle_ps(in, in, _MM_SHUFFLE(3, 3, 3, 3))), fillOf);
      const __m128 wOut =
          anyOutside ? _mm_mul_ps(_mm_sub_ps(one, a), _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3))) : zero;
      const __m128 total = _mm_add_ps(wIn, wOut);
      const __m128 colour = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(wIn, in), _mm_mul_ps(wOut, out)), _mm_div_ps(one, total));
      const __m128 merged = _mm_or_ps(_mm_and_ps(alphaLane, _mm_min_ps(one, total)), _mm_andnot_ps(alphaLane, colour));
      _mm_storeu_ps(s + 4 * static_cast<size_t>(x), _mm_andnot_ps(_mm_cmple_ps(total, zero), merged));
    }
  }
#endif
  for (; x < x1; ++x) {
    const float* in = inside + st * static_cast<size_t>(x);
    const float* out = outside + st * static_cast<size_t>(x);
    float* o = s + st * static_cast<size_t>(x);
    const float a = alpha[x];
    const float wIn = a * in[ai] * (group ? fill : 1.0f);
    const float wOut = anyOutside ? (1.0f - a) * out[ai] : 0.0f;
    const float total = wIn + wOut;
    if (total <= 0.0f) {
      std::fill(o, o + st, 0.0f);
      continue;
    }
    const float inv = 1.0f / total;
    for (size_t c = 0; c < ai; ++c) o[c] = (wIn * in[c] + wOut * out[c]) * inv;
    o[ai] = std::min(total, 1.0f);
  }
}

// Several enabled effects of the kind, one of them drawn over another in a
// mode other than normal, and not all strokes beside the layer.
bool severalBlended(const LayerEffects& fx, EffectKind kind) {
  int32_t count = 0;
  bool blended = false, besideOnly = kind == EffectStroke;
  forEachEntry(fx, kind, [&](const LayerEffects& e) {
    if (!enabled(e, kind)) return;
    const BlendMode mode = kind == EffectDropShadow ? e.dropShadow.blendMode : blendModeOf(e, kind);
    blended = blended || (count > 0 && mode != Normal);
    besideOnly = besideOnly && e.stroke.position == 0;
    ++count;
  });
  return count > 1 && blended && !besideOnly;
}

}  // namespace

void drawEffectsBelow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float* surface,
                      const float* fade, float* scratch, CompositeFn composite) {
  (fx.stride == 5 ? drawBelow<5> : drawBelow<4>)(fx, y, width, x0, x1, surface, fade, scratch, composite);
}

void styleLayerRow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float fill,
                   float* s, float* scratch, CompositeFn composite) {
  (fx.stride == 5 ? styleRow<5> : styleRow<4>)(fx, y, width, x0, x1, fill, s, scratch, composite);
}

void addEffectGaps(const LoadedDocument& doc, const LayerRecord& layer, std::vector<std::string>& gaps) {
  const LayerEffects* fx = drawnEffectsOf(layer);
  if (fx == nullptr) return;
  const bool group = layer.type == LayerType::Group;
  const VectorMaskRecord* vm = activeVectorMask(layer);
  const bool path = fillFollowsPath(layer) && vm != nullptr && vm->inverted == 0;
  const bool drawn = drawsEffects(layer) || group || path;
  // Blending its interior effects as a group, a layer of fill opacity 0
  // shows none of them: drawn or not, the picture is the editor's.
  const bool interiorHidden = layer.blendInteriorElements != 0 && layer.fillOpacity == 0;
  for (const Family& f : kFamilies) forEachEntry(*fx, f.kind, [&](const LayerEffects& entry) {
    if (!enabled(entry, f.kind)) return;
    if (interiorHidden && (f.kind == EffectInnerGlow || f.kind == EffectSatin || f.kind == EffectColorOverlay ||
                           f.kind == EffectGradientOverlay || f.kind == EffectPatternOverlay))
      return;
    std::string words = f.words;
    if (drawn && f.prepare != nullptr && (!group || f.below) && (!path || readsShapePlane(f.kind))) {
      const char* why = "";
      EffectFidelity fidelity = f.fidelity != nullptr ? f.fidelity(doc, entry, why) : EffectFidelity::Exact;
      // Several of one kind are drawn one over the other, each in its
      // mode; the corpus shows only strokes beside the layer, which the
      // editor stacks otherwise (Stroke.cpp).
      if (fidelity == EffectFidelity::Exact && severalBlended(*fx, f.kind)) {
        fidelity = EffectFidelity::Approximate;
        why = "several of a kind in other blend modes";
      }
      // A group's shape is its members' alpha at their opacities: the
      // group's own alpha only where they hold all of it.
      if (group && fidelity == EffectFidelity::Exact && !groupShapeIsExact(doc, layer)) {
        fidelity = EffectFidelity::Approximate;
        why = "a group's, from its members' alpha";
      }
      // Above the layer, an effect is drawn inside the styled layer, which
      // then takes the layer's blend mode; the editor, not blending the
      // interior as a group, blends such effects with what lies beneath
      // instead. The two agree for a normal layer whose effects see its
      // own colour (full fill, or normal effects).
      if (fidelity == EffectFidelity::Exact && !f.below && layer.blendInteriorElements == 0) {
        const Blend layerBlend = blendOfKey(layer.blendKey);
        if (layerBlend != Blend::Normal && layerBlend != Blend::PassThrough) {
          fidelity = EffectFidelity::Approximate;
          why = "on a layer of another blend mode";
        } else if (layer.fillOpacity < 255 && blendModeOf(entry, f.kind) != Normal) {
          fidelity = EffectFidelity::Approximate;
          why = "its blend mode over a layer of partial fill";
        }
      }
      // Around a fill's path no corpus file isolates them yet: the one
      // there (a stroke) comes within a few levels along its edges.
      if (fidelity == EffectFidelity::Exact && path) {
        fidelity = EffectFidelity::Approximate;
        why = "around a fill's path";
      }
      // The modes that mix hue, saturation and luminosity have no
      // published form over inks or L, a, b.
      if (fidelity == EffectFidelity::Exact && !isSeparable(blendOfEffect(blendModeOf(entry, f.kind))) &&
          blendsInDocumentSpace(doc)) {
        fidelity = EffectFidelity::Approximate;
        why = "its blend mode on the document's channels as stored";
      }
      if (fidelity == EffectFidelity::Exact) return;
      if (fidelity == EffectFidelity::Approximate) words += std::string(" approximated (") + why + ")";
      else if (why != nullptr && *why != 0) words += std::string(" (") + why + ")";
    }
    if (std::find(gaps.begin(), gaps.end(), words) == gaps.end()) gaps.push_back(std::move(words));
  });
}

}  // namespace radadi
