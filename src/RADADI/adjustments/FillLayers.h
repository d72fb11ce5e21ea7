// Fill layers: "SoCo", "GdFl", "PtFl".
#ifndef RADADI_ADJUSTMENTS_FILLLAYERS_H
#define RADADI_ADJUSTMENTS_FILLLAYERS_H

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

StatusCode readSolidColorFill(Document& doc, LayerRecord& layer);
StatusCode readGradientFill(Document& doc, LayerRecord& layer);
StatusCode readPatternFill(Document& doc, LayerRecord& layer);

// Frees a fill attachment record and what it owns.
void releaseFillAttachment(AttachmentKind kind, void* record);

}  // namespace radadi

#endif
