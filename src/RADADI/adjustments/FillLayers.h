// Fill layers: "SoCo" (solid colour), "GdFl" (gradient), "PtFl" (pattern).
// Each becomes an attachment of its layer and types the layer, which keeps
// it out of the host's list of pixel layers.
#ifndef RADADI_ADJUSTMENTS_FILLLAYERS_H
#define RADADI_ADJUSTMENTS_FILLLAYERS_H

#include <cstdint>

#include "descriptors/TypedValues.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

struct SolidColorFillRecord {
  uint32_t classId;
  RgbColor color;
  StoredColor stored;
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
  // "Ofst": the centre's shift, percent of the box, truncated.
  int32_t offsetX;
  int32_t offsetY;
};

struct PatternFillRecord {
  uint32_t classId;
  PatternRef pattern;
  int32_t scale;
};

StatusCode readSolidColorFill(Document& doc, SolidColorFillRecord& fill);
StatusCode readGradientFill(Document& doc, GradientFillRecord& fill);
StatusCode readPatternFill(Document& doc, PatternFillRecord& fill);

// The items of a gradient or pattern fill descriptor, from its item count
// on: what the fill blocks hold after their version and class, and what
// other descriptors hold as a fill object of their own (a vector stroke's
// content).
void readGradientFillItems(Document& doc, GradientFillRecord& fill);
void readPatternFillItems(Document& doc, PatternFillRecord& fill);

// Free what a record owns (the record itself belongs to the block table).
void releaseContents(GradientFillRecord& fill);
void releaseContents(PatternFillRecord& fill);

}  // namespace radadi

#endif
