// The shape a layer's effects follow where its pixels are not its outline.
// The editor draws them around a vector shape's path, not around its
// pixels: the two differ where the fill is transparent (a gradient to
// transparency, a pattern with holes), and a solid colour fill without
// pixels of its own has only its path (and masks) for a shape.
#ifndef RADADI_LAYERFX_SHAPEPATH_H
#define RADADI_LAYERFX_SHAPEPATH_H

#include <cstdint>

#include "layerfx/EffectPlanes.h"
#include "render/VectorMaskRaster.h"
#include "reader/Status.h"

namespace radadi {

struct LayerRecord;
struct LoadedDocument;

// The layer's effects shape where it is its path's: for a shape, the path's
// coverage and the layer's alpha wherever that is higher (its pixels stay
// inside their shape); for a fill without pixels (fillFollowsPath), `masked`
// (its vector mask's coverage with its masks applied, as the renderer
// draws them) near the canvas. `out` stays empty for a layer whose effects
// follow its pixels, and for a fill whose inside reaches past its plane
// (an inverted path, which would style the whole canvas). Its bytes and
// the rasteriser's grow `used`; StatusLimitExceeded past `allowance`.
StatusCode shapeOfPath(const LoadedDocument& doc, const LayerRecord& layer, const CoveragePlane* masked,
                       uint64_t allowance, uint64_t& used, Plane& out);

// A solid colour fill without pixels of its own, shaped by its vector
// mask: its effects follow its path. Those reading the layer's pixels
// (satin, inner shadow and glow, bevel) are not drawn for it.
bool fillFollowsPath(const LayerRecord& layer);

// Whether shapeOfPath gives a shape with pixels a shape of its path.
bool effectsFollowPath(const LoadedDocument& doc, const LayerRecord& layer);

// The gap words of a vector shape whose stored pixels are not its path's
// shape and which has effects: what they draw approximately, or null.
const char* pathEffectsApproximation(const LoadedDocument& doc, const LayerRecord& layer);

}  // namespace radadi

#endif
