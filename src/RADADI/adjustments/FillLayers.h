// Fill layers: "SoCo" (solid colour), "GdFl" (gradient), "PtFl" (pattern).
// Each becomes an attachment of its layer and types the layer, which keeps
// it out of the host's list of pixel layers.
#ifndef RADADI_ADJUSTMENTS_FILLLAYERS_H
#define RADADI_ADJUSTMENTS_FILLLAYERS_H

#include <cstdint>

#include "descriptors/TypedValues.h"
#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

struct SolidColorFillRecord {
  uint32_t classId;
  RgbColor color;
};

struct GradientFillRecord {
  uint32_t classId;  // kept only when the class ID is in code form
  double angle;
  int32_t style;     // GradientLinear ... GradientDiamond
  int32_t scale;     // percent, default 100
  uint8_t reverse;
  uint8_t dither;
  uint8_t align;     // default 1
  Gradient gradient;
};

struct PatternFillRecord {
  uint32_t classId;
  PatternRef pattern;
  int32_t scale;
};

StatusCode readSolidColorFill(Document& doc, LayerRecord& layer);
StatusCode readGradientFill(Document& doc, LayerRecord& layer);
StatusCode readPatternFill(Document& doc, LayerRecord& layer);

// Frees a fill attachment record and what it owns.
void releaseFillAttachment(AttachmentKind kind, void* record);

}  // namespace radadi

#endif
