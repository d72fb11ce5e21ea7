// Which adjustment a record draws: the tone kinds first, then the colour
// kinds. The renderer lays what it prepares over the row drawn so far; a
// record none prepares draws nothing and is named among the render's gaps.
#ifndef RADADI_RENDER_ADJUSTMENTPIPELINE_H
#define RADADI_RENDER_ADJUSTMENTPIPELINE_H

#include <cstdint>
#include <memory>

#include "render/Adjustment.h"

namespace radadi {

struct LoadedDocument;
struct LayerRecord;

// An adjustment layer of any kind, read or not.
bool isAdjustmentLayer(const LayerRecord& record);

// Null when the record is no adjustment or one the renderer cannot draw.
std::unique_ptr<PixelAdjustment> prepareAdjustment(const LoadedDocument& doc, const LayerRecord& record);

// Words for how a prepared adjustment departs from the editor's picture;
// null when it does not.
const char* adjustmentApproximation(const LayerRecord& record);

// What the renderer counts against the memory budget for one prepared
// adjustment: its tables at most.
inline constexpr uint64_t kPreparedAdjustmentBytes = 64 * 1024;

}  // namespace radadi

#endif
