// The tone adjustments drawn: brightness/contrast (the current form and the
// legacy one), levels, curves, exposure, invert, posterize and threshold.
// Each acts on the red, green and blue of a pixel; in a grayscale document
// the three are one gray, and the channels the editor keeps apart (curves
// and levels of red, green, blue) have no meaning there.
#ifndef RADADI_RENDER_TONEADJUSTMENTS_H
#define RADADI_RENDER_TONEADJUSTMENTS_H

#include <memory>

#include "render/Adjustment.h"

namespace radadi {

struct LoadedDocument;
struct LayerRecord;

// Null when the record is not one of these kinds, or its settings cannot be
// drawn (a colour mode other than RGB and grayscale, a missing record).
std::unique_ptr<PixelAdjustment> prepareToneAdjustment(const LoadedDocument& doc, const LayerRecord& record);

// Words for how a prepared tone adjustment departs from the editor's
// picture; null when it does not.
const char* toneApproximation(const LayerRecord& record);

}  // namespace radadi

#endif
