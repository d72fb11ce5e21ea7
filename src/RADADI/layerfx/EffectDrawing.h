// A layer's effects prepared once before the row loop and drawn per row, in
// the editor's order: beneath the layer's pixels the drop shadow and the
// outer glow; above them, inside the layer's shape, the pattern, gradient
// and colour overlays, satin, inner glow and inner shadow, then the stroke
// and the bevel. Each part has its blend mode and opacity; the renderer's
// fade (the layer's opacity, mask and clipping coverage) scales all of them,
// fill opacity none of them (it scales the layer's own pixels only).
//
// The effects come from the object-based record, or the legacy one where a
// layer has only that. Each kind has one entry in the family table of
// EffectDrawing.cpp: a function that turns its settings into parts.
#ifndef RADADI_LAYERFX_EFFECTDRAWING_H
#define RADADI_LAYERFX_EFFECTDRAWING_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layerfx/EffectPlanes.h"
#include "reader/Status.h"
#include "render/BlendModes.h"
#include "render/Gradients.h"

namespace radadi {

struct CoveragePlane;
struct LayerEffects;
struct LayerRecord;
struct LayerTree;
struct LoadedDocument;
struct Pattern;

// Where a part's coverage comes from, before its opacity. Parts above the
// layer draw into its shape (LayerAlpha: all of it; PlaneInside: as much as
// the plane says) or beside it (PlaneOutside: the plane where the layer
// leaves the pixel uncovered); parts below draw their plane, all of it or
// (PlaneOutside) knocked out by the layer.
enum class EffectShape : int32_t {
  LayerAlpha,
  Plane,
  PlaneInside,
  PlaneOutside,
  // Below only: the plane beside the layer drawn beneath it, weighted so
  // that with the styled layer over it, it covers what PlaneOutside above
  // the layer would (c (1 - a) / (1 - a fill)).
  PlaneUnderLayer,
};

// What colours a part.
enum class EffectFill : int32_t {
  Color,
  Gradient,          // the gradient at each pixel, its alpha included
  Pattern,           // the pattern tiled from patternX, patternY, its alpha included
  GradientOfLevel,   // the gradient at the place the coverage gives (a glow of a gradient)
};

struct EffectPart {
  int32_t kind = 0;  // EffectKind
  bool below = false;
  Blend blend = Blend::Normal;
  float opacity = 1.0f;
  EffectShape shape = EffectShape::LayerAlpha;
  Plane plane;
  int32_t dx = 0, dy = 0;
  EffectFill fill = EffectFill::Color;
  float color[4] = {0, 0, 0, 0};  // R, G, B, or the document's own (EffectInks.h)
  GradientPaint gradient;
  const Pattern* pattern = nullptr;
  int32_t patternX = 0, patternY = 0;  // where a tile's corner lies
  int32_t patternScale = 100;          // percent, 1 to kMaxPatternScale
  // Below only: blended with what lay beneath the layer before the first
  // part of its kind, and covering the parts of its kind beneath it in
  // normal mode (the editor's several strokes of one layer).
  bool overBackdrop = false;
};

// Pattern scales a hostile file may give are held to what the editor offers.
inline constexpr int32_t kMaxPatternScale = 1000;

// What a family's function works from.
struct EffectSource {
  const LoadedDocument& doc;
  const LayerRecord& layer;
  const LayerEffects& effects;
  PlaneRect bounds;   // where the parts' planes lie: the layer grown by the effects' reach, near the canvas
  uint64_t allowance;  // bytes the planes may still take
  uint64_t& used;      // bytes the planes take so far
  // The shape the effects follow: a group's members as one or a layer's
  // path (null for a layer whose own alpha it is), and its rectangle.
  const Plane* shape;
  PlaneRect shapeRect;
  // The parts are drawn on rows of the document's own channels (inks).
  bool inks;
};

// The effects' shape over the plane's rectangle: the layer's alpha, or the
// group's.
void fillShape(const EffectSource& source, Plane& plane);

// Adds a plane over `rect` to the part (zeros); StatusLimitExceeded when the
// allowance does not hold it.
StatusCode addPlane(const EffectSource& source, EffectPart& part, const PlaneRect& rect);
// Counts working memory (a plane held while another is made) against the allowance.
StatusCode countBytes(const EffectSource& source, uint64_t bytes);
// A working plane over `rect` (zeros), counted as addPlane counts a part's.
StatusCode addWorkPlane(const EffectSource& source, Plane& plane, const PlaneRect& rect);
// blurPlane, spreadPlane and distancePlane with their working memory counted.
StatusCode blurCounted(const EffectSource& source, Plane& plane, double size);
StatusCode spreadCounted(const EffectSource& source, Plane& plane, double radius);
StatusCode distanceCounted(const EffectSource& source, const Plane& alpha, Plane& distance, bool inside);

// A family's function: appends the parts of its effect (none when it draws
// nothing), or fails with StatusLimitExceeded.
using EffectFamilyFn = StatusCode (*)(const EffectSource& source, std::vector<EffectPart>& parts);

struct LayerEffectsPaint {
  const LayerRecord* layer = nullptr;
  Plane shape;  // a group's members' alpha, a layer's path; empty for a layer's own alpha
  PlaneRect reach;  // where any part draws
  bool interiorAsGroup = false;  // "blend interior effects as group"
  std::vector<EffectPart> parts;  // in drawing order
  // Floats a pixel of the rows it draws on: R, G, B and alpha, or the
  // document's own channels and alpha (EffectInks.h).
  int32_t stride = 4;
  // The shape is a fill's path (fillFollowsPath): the renderer styles the
  // fill's colour inside it and masks the styled layer without the path.
  bool fromPath = false;
  // What the parts beneath that the shape hides see of the layer laid over
  // them: its fill opacity, and whether an outside part (a stroke) widens it.
  float fill = 1.0f;
  bool outsideAbove = false;
};

// The effects record the layer draws from: the object-based one, else the
// legacy one; null without either or with its effects switched off.
const LayerEffects* drawnEffectsOf(const LayerRecord& layer);

// The canvas's rectangle.
PlaneRect canvasRect(const LoadedDocument& doc);

// How far beyond the layer's rectangle its effects reach, in pixels.
int32_t effectsReach(const LayerEffects& effects);

// Prepares the layer's effects; out stays null when it draws none. `used`
// grows by the planes' bytes, StatusLimitExceeded past `allowance`.
// With inks the parts are drawn on rows of the document's own channels.
// path: for a fill whose effects follow its path (fillFollowsPath), the
// coverage of its vector mask with its masks applied (null otherwise).
StatusCode prepareLayerEffects(const LoadedDocument& doc, const LayerRecord& layer, uint64_t allowance, uint64_t& used,
                               std::shared_ptr<const LayerEffectsPaint>& out, bool inks = false,
                               const CoveragePlane* path = nullptr);

// A group's effects beneath it (the drop shadow, the outer glow), from the
// alpha of its members' pixels as one shape; out stays null when it draws
// none. Its effects above its members are not drawn.
StatusCode prepareGroupEffects(const LoadedDocument& doc, const LayerTree& tree, int32_t record, uint64_t allowance,
                               uint64_t& used, std::shared_ptr<const LayerEffectsPaint>& out, bool inks = false);

// The bytes prepareLayerEffects would take for the layer's planes.
uint64_t layerEffectsBytes(const LoadedDocument& doc, const LayerRecord& layer);

// The canvas columns [x0, x1) of row y the effects may touch; false for none.
bool effectsRowSpan(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t& x0, int32_t& x1);

// Per-thread scratch, in floats, for a canvas `width` pixels wide (rows of
// up to 5 floats a pixel).
inline size_t effectsScratchFloats(int32_t width) { return static_cast<size_t>(width) * 17; }

// The renderer's compositing of n straight RGBA source pixels (or pixels of
// the paint's stride) onto the surface in a blend mode.
using CompositeFn = void (*)(Blend blend, float* surface, const float* source, int32_t n);

// Draws the parts beneath the layer into row y of the surface over columns
// [x0, x1); fade[x] (the layer's opacity, mask and clipping) scales them.
void drawEffectsBelow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float* surface,
                      const float* fade, float* scratch, CompositeFn composite);

// Turns row y of the layer's own pixels (s: straight RGBA, or the paint's
// stride of floats, indexed by canvas column, zero where the layer has none,
// over [x0, x1)) into the layer as its effects above it style it, its fill
// opacity applied; the renderer then draws that with the layer's blend
// mode, opacity and mask.
void styleLayerRow(const LayerEffectsPaint& fx, int32_t y, int32_t width, int32_t x0, int32_t x1, float fill,
                   float* s, float* scratch, CompositeFn composite);

// The words naming what the layer's effects are drawn without or only
// approximately ("stroke", "drop shadow approximated (...)"), added to gaps.
void addEffectGaps(const LoadedDocument& doc, const LayerRecord& layer, std::vector<std::string>& gaps);

}  // namespace radadi

#endif
