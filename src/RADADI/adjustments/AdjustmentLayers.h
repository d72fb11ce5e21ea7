// Adjustment layers: "levl", "curv", "brit", "blnc", "hue2", "selc", "thrs",
// "post", "mixr", "grdm", "phfl".
#ifndef RADADI_ADJUSTMENTS_ADJUSTMENTLAYERS_H
#define RADADI_ADJUSTMENTS_ADJUSTMENTLAYERS_H

#include <cstdint>

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

StatusCode readLevels(Document& doc, LayerRecord& layer, int32_t roundedLength);
StatusCode readCurves(Document& doc, LayerRecord& layer, int32_t roundedLength);
StatusCode readBrightnessContrast(Document& doc, LayerRecord& layer);
StatusCode readColorBalance(Document& doc, LayerRecord& layer);
StatusCode readHueSaturation(Document& doc, LayerRecord& layer);
StatusCode readSelectiveColor(Document& doc, LayerRecord& layer);
StatusCode readThreshold(Document& doc, LayerRecord& layer);
StatusCode readPosterize(Document& doc, LayerRecord& layer);
StatusCode readChannelMixer(Document& doc, LayerRecord& layer);
StatusCode readGradientMap(Document& doc, LayerRecord& layer);
StatusCode readPhotoFilter(Document& doc, LayerRecord& layer);

// Frees an adjustment attachment record (any kind not released elsewhere)
// and what it owns.
void releaseAdjustmentAttachment(AttachmentKind kind, void* record);

}  // namespace radadi

#endif
