// The colour adjustments as per-pixel functions: hue/saturation, colour
// balance, black & white, photo filter, channel mixer, gradient map,
// selective colour, vibrance and colour lookup. Each is prepared once from
// its layer's record (tables and constants worked out then) and applied to
// rows of straight RGBA floats; where the adjustment reaches, its opacity,
// mask and blend are the renderer's business.
#ifndef RADADI_RENDER_COLORADJUSTMENTS_H
#define RADADI_RENDER_COLORADJUSTMENTS_H

#include <memory>

#include "render/Adjustment.h"

namespace radadi {

struct LoadedDocument;
struct LayerRecord;

// Null when the record is none of these kinds or cannot be drawn: a
// document not in RGB (the editor adjusts the document's own channels), a
// record without its settings, a colour lookup whose table is not stored in
// a format read here. Throws std::bad_alloc.
std::unique_ptr<PixelAdjustment> prepareColorAdjustment(const LoadedDocument& doc, const LayerRecord& record);

// For a record prepareColorAdjustment draws: null when it draws it as the
// editor does as far as the corpus shows, else the words for what it
// approximates ("color balance approximated").
const char* colorAdjustmentApproximation(const LayerRecord& record);

}  // namespace radadi

#endif
