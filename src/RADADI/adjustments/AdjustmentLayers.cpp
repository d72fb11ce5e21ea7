// Placeholder until the adjustment readers land.
#include "adjustments/AdjustmentLayers.h"

#include <cstdlib>

namespace radadi {

StatusCode readLevels(Document&, LayerRecord&, int32_t) { return StatusOk; }
StatusCode readCurves(Document&, LayerRecord&, int32_t) { return StatusOk; }
StatusCode readBrightnessContrast(Document&, LayerRecord&) { return StatusOk; }
StatusCode readColorBalance(Document&, LayerRecord&) { return StatusOk; }
StatusCode readHueSaturation(Document&, LayerRecord&) { return StatusOk; }
StatusCode readSelectiveColor(Document&, LayerRecord&) { return StatusOk; }
StatusCode readThreshold(Document&, LayerRecord&) { return StatusOk; }
StatusCode readPosterize(Document&, LayerRecord&) { return StatusOk; }
StatusCode readChannelMixer(Document&, LayerRecord&) { return StatusOk; }
StatusCode readGradientMap(Document&, LayerRecord&) { return StatusOk; }
StatusCode readPhotoFilter(Document&, LayerRecord&) { return StatusOk; }
void releaseAdjustmentAttachment(AttachmentKind, void* record) { std::free(record); }

}  // namespace radadi
