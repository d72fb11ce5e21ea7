// Vector masks and the outlines of shape layers: "vmsk" and "vsms" blocks,
// which hold the same path records as the image resources of saved paths
// (ids 2000-2997).
//
// Block:
//   offset | size | field
//        0 | 4    | version (3)
//        4 | 4    | flags: bit 0 inverted, bit 1 not linked, bit 2 disabled
//        8 | 26 n | path records, to the end of the block
//
// Path record (26 bytes), by its selector word:
//   0, 3   length of a closed (0) or open (3) subpath:
//            2 knot count, 2 operation (signed: -1 continues the shape of
//            the subpath before, 0 exclude, 1 combine, 2 subtract,
//            3 intersect), 2 fill rule (1 even-odd, 2 non-zero, 0 none),
//            6 zero, 2 index of the live shape it came from (vogk), 10 zero
//   1, 2   knot of a closed subpath, linked (1) or not (2)
//   4, 5   knot of an open subpath, linked (4) or not (5)
//            preceding control, anchor, leaving control; each point
//            vertical then horizontal, 4 bytes each, signed 8.24 fixed
//            point, fractions of the canvas height and width
//   6      path fill rule (no data)
//   7      clipboard: top, left, bottom, right (8.24 fractions),
//          resolution (4), 4 unused
//   8      initial fill rule: 2 bytes, 1 when the fill starts with every
//          pixel, then 22 unused
//
// What the rest of the library calls: readVectorMask (the block reader),
// parsePathRecords (the records on their own, for the resources),
// releaseContents.
#ifndef RADADI_VECTORS_VECTORPATHS_H
#define RADADI_VECTORS_VECTORPATHS_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

inline constexpr int64_t kPathRecordBytes = 26;

enum : int16_t {
  PathOperationContinues = -1,  // same shape as the subpath before
  PathOperationExclude = 0,
  PathOperationCombine = 1,
  PathOperationSubtract = 2,
  PathOperationIntersect = 3,
};

enum : uint32_t { VectorMaskInverted = 1u, VectorMaskNotLinked = 2u, VectorMaskDisabled = 4u };

struct VectorKnot {
  // Canvas pixels: the anchor, the control point before it (in) and after
  // it (out).
  double x, y;
  double inX, inY;
  double outX, outY;
  // As stored: preceding vertical, horizontal; anchor vertical, horizontal;
  // leaving vertical, horizontal (8.24 fractions of the canvas height and
  // width).
  int32_t stored[6];
  uint8_t linked;
};

struct VectorSubpath {
  uint8_t closed;
  int16_t operation;          // as stored, PathOperationContinues ... Intersect
  int16_t combinedOperation;  // the operation of the shape the subpath belongs to
  uint16_t fillRule;          // as stored: 1 even-odd, 2 non-zero, 0 none
  uint16_t originIndex;       // the live shape ("vogk" keyOriginIndex) it came from
  int32_t declaredKnots;      // the length record's count
  int32_t firstKnot;          // into VectorPaths::knots
  int32_t knotCount;          // knots read; below declaredKnots when cut
  uint8_t cut;                // the records ended, or the next subpath began, first
};

// Owned arrays are freed by releaseContents; the struct starts zero-filled.
struct VectorPaths {
  int32_t subpathCount;
  VectorSubpath* subpaths;
  int32_t knotCount;
  VectorKnot* knots;
  uint8_t hasInitialFillRule;
  uint16_t initialFillRule;  // 1: the fill starts with every pixel
  uint8_t hasPathFillRule;
  uint8_t hasClipboard;
  int32_t clipboardStored[5];  // top, left, bottom, right, resolution as stored
  double clipboardTop, clipboardLeft, clipboardBottom, clipboardRight;  // canvas pixels
  // The canvas the pixels were computed for (the document's header).
  int32_t canvasWidth, canvasHeight;
  uint8_t cut;              // a subpath has fewer knots than its count
  int32_t strayKnots;       // knots outside any subpath's count, not kept
  int32_t unknownRecords;   // selectors outside 0..8, stepped over
  int32_t trailingBytes;    // bytes after the last whole record (writers pad with 2)
};

struct VectorMaskRecord {
  uint32_t version;  // 3; the paths of any other version are not read
  uint32_t flags;    // VectorMaskInverted | NotLinked | Disabled, as stored
  uint8_t inverted, notLinked, disabled;
  VectorPaths paths;
};

// The path records of [data, data + length) in canvas pixels of a canvas
// width x height. Whole records only; a subpath cut short keeps the knots it
// has. 0, or -4 when its arrays cannot be had (they are then empty).
StatusCode parsePathRecords(Document& doc, const uint8_t* data, int64_t length, int32_t canvasWidth,
                            int32_t canvasHeight, VectorPaths& paths);

// "vmsk" / "vsms": the stream is confined to the block. 0 or -4.
StatusCode readVectorMask(Document& doc, VectorMaskRecord& mask, int64_t blockLength);

void releaseContents(VectorPaths& paths);
void releaseContents(VectorMaskRecord& mask);

}  // namespace radadi

#endif
