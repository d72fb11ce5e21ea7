// The stroke of a shape layer: "vstk".
//
//   0   4   descriptor version (16)
//   4   ..  descriptor of class "strokeStyle": strokeStyleVersion,
//           strokeEnabled, fillEnabled, strokeStyleLineWidth,
//           strokeStyleLineDashOffset, strokeStyleMiterLimit,
//           strokeStyleLineCapType, strokeStyleLineJoinType,
//           strokeStyleLineAlignment, strokeStyleScaleLock,
//           strokeStyleStrokeAdjust, strokeStyleLineDashSet (a list of
//           unit floats), strokeStyleBlendMode, strokeStyleOpacity
//           (percent), strokeStyleContent (a fill object,
//           vectors/VectorContent.h), strokeStyleResolution
//
// What the rest of the library calls: readVectorStroke, releaseContents.
#ifndef RADADI_VECTORS_VECTORSTROKE_H
#define RADADI_VECTORS_VECTORSTROKE_H

#include <cstdint>

#include "reader/BlendMode.h"
#include "reader/Status.h"
#include "vectors/VectorContent.h"

namespace radadi {

struct Document;

enum : int32_t { LineCapButt = 0, LineCapRound = 1, LineCapSquare = 2 };
enum : int32_t { LineJoinMiter = 0, LineJoinRound = 1, LineJoinBevel = 2 };
enum : int32_t { StrokeAlignInside = 0, StrokeAlignCenter = 1, StrokeAlignOutside = 2 };

// What the descriptor does not state keeps the editor's defaults: a 1-pixel
// butt-capped, mitred line on the centre of the outline, opaque, Normal.
struct VectorStrokeRecord {
  int32_t styleVersion;
  uint8_t enabled;
  uint8_t fillEnabled;
  double width;       // in its unit (real files: pixels, "#Pxl")
  uint32_t widthUnit;  // the unit's code, as stored
  double dashOffset;
  double miterLimit;
  int32_t lineCap;    // LineCapButt ...
  int32_t lineJoin;   // LineJoinMiter ...
  int32_t alignment;  // StrokeAlignInside ...
  uint8_t scaleLock;
  uint8_t strokeAdjust;
  int32_t dashCount;
  double* dashes;  // owned; dashCount values
  BlendMode blendMode;
  double opacity;  // percent
  double resolution;
  VectorFill content;
};

// The stream is confined to the block. 0, or -4 when the dash list cannot
// be had; a version other than 16 leaves the defaults.
StatusCode readVectorStroke(Document& doc, VectorStrokeRecord& stroke);

void releaseContents(VectorStrokeRecord& stroke);

}  // namespace radadi

#endif
