// The fill of a shape layer: "vscg", and the fill objects a vector stroke
// holds as its content. Solid colour, gradient and pattern fills are read as
// the fill layers read them (adjustments/FillLayers.h).
//
// "vscg":
//   0   4   the fill's key: "SoCo", "GdFl" or "PtFl"
//   4   4   descriptor version (16)
//   8   ..  the descriptor, as the fill block of that key holds it
//
// A fill object inside another descriptor ("strokeStyleContent") is an
// object of class "solidColorLayer" (its "Clr "), "gradientLayer" or
// "patternLayer" (the items of "GdFl" and "PtFl").
//
// What the rest of the library calls: readVectorContent, readFillObject,
// releaseContents.
#ifndef RADADI_VECTORS_VECTORCONTENT_H
#define RADADI_VECTORS_VECTORCONTENT_H

#include <cstdint>

#include "adjustments/FillLayers.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

enum : int32_t { VectorFillNone = 0, VectorFillSolid = 1, VectorFillGradient = 2, VectorFillPattern = 3 };

struct VectorFill {
  int32_t kind;  // VectorFillNone ... VectorFillPattern; the one record below that holds it
  SolidColorFillRecord solid;
  GradientFillRecord gradient;
  PatternFillRecord pattern;
};

struct VectorContentRecord {
  uint32_t key;  // as stored
  VectorFill fill;
};

// The stream is confined to the block. 0 or -4; an unknown key or a fill
// whose version is not 16 leaves the fill VectorFillNone.
StatusCode readVectorContent(Document& doc, VectorContentRecord& content);

// A fill object (the value of an "Objc" item), header included.
void readFillObject(Document& doc, VectorFill& fill);

void releaseContents(VectorFill& fill);
void releaseContents(VectorContentRecord& content);

}  // namespace radadi

#endif
