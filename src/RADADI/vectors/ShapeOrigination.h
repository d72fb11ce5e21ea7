// Live shapes: "vogk", what a shape tool made, so that an editor can still
// change the rectangle, rounded rectangle, ellipse or line as such.
//
//   0   4   version (1)
//   4   4   descriptor version (16)
//   8   ..  descriptor: "keyDescriptorList", a list of one object per shape:
//           keyOriginType (1 rectangle, 2 rounded rectangle, 4 line,
//           5 ellipse), keyOriginResolution, keyOriginShapeBBox (a unitRect
//           of "Top " "Left" "Btom" "Rght" pixels), keyOriginRRectRadii
//           (topRight topLeft bottomLeft bottomRight), keyOriginBoxCorners
//           (rectangleCornerA..D, points "Hrzn" "Vrtc"), "Trnf" (xx xy yx
//           yy tx ty), keyOriginLineStart / End / Weight, keyOriginIndex,
//           keyShapeInvalidated (the outline was edited; nothing else is
//           kept then)
//
// The descriptor states no operation: a shape combines with the others as
// its subpaths in "vmsk" / "vsms" say (their length records carry the
// shape's index), which shapeOperation looks up.
//
// What the rest of the library calls: readShapeOrigination, shapeOperation,
// releaseContents.
#ifndef RADADI_VECTORS_SHAPEORIGINATION_H
#define RADADI_VECTORS_SHAPEORIGINATION_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;
struct VectorPaths;

enum : int32_t { ShapeRectangle = 1, ShapeRoundedRectangle = 2, ShapeLine = 4, ShapeEllipse = 5 };

struct ShapeOrigin {
  int32_t type;  // ShapeRectangle ...; 0 when not stated
  int32_t index;  // keyOriginIndex
  uint8_t invalidated;
  double resolution;  // pixels per inch
  uint8_t hasBox;
  double top, left, bottom, right;  // pixels
  uint8_t hasRadii;
  double radii[4];  // topRight, topLeft, bottomLeft, bottomRight (pixels)
  uint8_t hasCorners;
  double corners[8];  // A..D, each horizontal then vertical
  uint8_t hasTransform;
  double transform[6];  // xx, xy, yx, yy, tx, ty
  uint8_t hasLine;
  double lineStart[2], lineEnd[2];  // horizontal, vertical
  double lineWeight;
};

struct ShapeOriginationRecord {
  uint32_t version;  // 1; other versions are not read
  int32_t shapeCount;
  ShapeOrigin* shapes;  // owned
};

// The stream is confined to the block. 0, or -4 when the list cannot be had.
StatusCode readShapeOrigination(Document& doc, ShapeOriginationRecord& origination);

// The operation of the shape of this index in the paths (PathOperation...):
// that of its first subpath, resolved through the ones before it; combine
// when no subpath names it.
int16_t shapeOperation(const VectorPaths& paths, int32_t index);

void releaseContents(ShapeOriginationRecord& origination);

}  // namespace radadi

#endif
