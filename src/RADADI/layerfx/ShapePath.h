// The shape a vector shape layer's effects follow. The editor draws them
// around the shape's path, not around its pixels: the two differ where the
// fill is transparent (a gradient to transparency, a pattern with holes).
#ifndef RADADI_LAYERFX_SHAPEPATH_H
#define RADADI_LAYERFX_SHAPEPATH_H

#include <cstdint>

#include "layerfx/EffectPlanes.h"
#include "render/VectorMaskRaster.h"
#include "reader/Status.h"

namespace radadi {

struct LayerRecord;
struct LoadedDocument;

// The layer's effects shape where it is its path's: the path's coverage,
// and the layer's alpha wherever that is higher (its pixels stay inside
// their shape). `out` stays empty for a layer whose effects follow its
// pixels. Its bytes and the rasteriser's grow `used`; StatusLimitExceeded
// past `allowance`.
StatusCode shapeOfPath(const LoadedDocument& doc, const LayerRecord& layer, uint64_t allowance, uint64_t& used,
                       Plane& out);

// Whether shapeOfPath gives the layer a shape of its path.
bool effectsFollowPath(const LoadedDocument& doc, const LayerRecord& layer);

// The gap words of a vector shape whose stored pixels are not its path's
// shape and which has effects: what they draw approximately, or null.
const char* pathEffectsApproximation(const LoadedDocument& doc, const LayerRecord& layer);

}  // namespace radadi

#endif
