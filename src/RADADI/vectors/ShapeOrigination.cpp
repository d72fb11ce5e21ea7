/*
 * Reads the list of live shapes into a ShapeOriginationRecord and looks up how a shape combines
 * with the others. Control goes down one level at a time: readShapeOrigination finds the list,
 * readShapeList allocates the array and readShape fills one element, with readCorners for its
 * nested corner points. The descriptor levels read an item count and then name, type and value,
 * and must consume or skip the value entirely before the next name can be read. The has flags
 * record which optional groups were present.
 */
#include "vectors/ShapeOrigination.h"

#include <algorithm>
#include <cstdlib>

#include "descriptors/Descriptor.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "vectors/VectorItems.h"
#include "vectors/VectorPaths.h"

namespace radadi {
namespace {

constexpr uint32_t kOriginationVersion = 1;
constexpr uint32_t kDescriptorVersion = 16;
// A list item's type, class name count, class ID length and code, and item
// count: no object takes fewer bytes, so no count allocates past the block.
constexpr int64_t kMinObjectBytes = 20;

// A name's place in its list is the slot its number goes to, so reordering a list would mix up
// values: readShape, for one, takes box[0] as the top and box[1] as the left.
constexpr const char* kBoxNames[] = {"Top ", "Left", "Btom", "Rght"};
constexpr const char* kRadiusNames[] = {"topRight", "topLeft", "bottomLeft", "bottomRight"};
constexpr const char* kCornerNames[] = {"rectangleCornerA", "rectangleCornerB", "rectangleCornerC",
                                        "rectangleCornerD"};
constexpr const char* kPointNames[] = {"Hrzn", "Vrtc"};
constexpr const char* kTransformNames[] = {"xx", "xy", "yx", "yy", "tx", "ty"};

void readCorners(Document& doc, ShapeOrigin& s) {
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    int32_t corner = -1;
    for (int32_t k = 0; k < 4 && corner < 0; ++k)
      if (named(name, kCornerNames[k])) corner = k;
    if (corner < 0 || type != kTypeObject) {
      skipDescriptorValue(type, doc);
      continue;
    }
    // Two numbers per corner: rectangleCornerC has index 2 and fills corners[4] and corners[5].
    // One corner is enough to set hasCorners.
    readNumberObject(doc, kPointNames, 2, &s.corners[2 * corner]);
    s.hasCorners = 1;
  }
}

void readShape(Document& doc, ShapeOrigin& s) {
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    // Object-valued names are matched only when the type agrees; otherwise the item ends in the
    // skip at the bottom. The plain numbers pass their type on to readDescriptorNumber instead.
    const bool object = type == kTypeObject;
    if (named(name, "keyOriginType")) {
      s.type = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (named(name, "keyOriginIndex")) {
      s.index = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (named(name, "keyShapeInvalidated")) {
      s.invalidated = readDescriptorNumber(doc, type) != 0 ? 1 : 0;
    } else if (named(name, "keyOriginResolution")) {
      s.resolution = readDescriptorNumber(doc, type);
    } else if (named(name, "keyOriginLineWeight")) {
      s.lineWeight = readDescriptorNumber(doc, type);
    } else if (object && named(name, "keyOriginShapeBBox")) {
      double box[4] = {0, 0, 0, 0};
      readNumberObject(doc, kBoxNames, 4, box);
      s.top = box[0];
      s.left = box[1];
      s.bottom = box[2];
      s.right = box[3];
      s.hasBox = 1;
    } else if (object && named(name, "keyOriginRRectRadii")) {
      readNumberObject(doc, kRadiusNames, 4, s.radii);
      s.hasRadii = 1;
    } else if (object && named(name, "keyOriginBoxCorners")) {
      readCorners(doc, s);
    } else if (object && named(name, "Trnf")) {
      readNumberObject(doc, kTransformNames, 6, s.transform);
      s.hasTransform = 1;
    } else if (object && named(name, "keyOriginLineStart")) {
      readNumberObject(doc, kPointNames, 2, s.lineStart);
      // Either end alone sets hasLine, so the flag does not promise that both ends were stored.
      s.hasLine = 1;
    } else if (object && named(name, "keyOriginLineEnd")) {
      readNumberObject(doc, kPointNames, 2, s.lineEnd);
      s.hasLine = 1;
    } else {
      skipDescriptorValue(type, doc);
    }
  }
}

StatusCode readShapeList(Document& doc, ShapeOriginationRecord& r) {
  const uint32_t stored = readU32(doc.stream);
  // A stored count of 1000000 with 100 bytes left allocates 5 elements, as many of the smallest
  // objects as fit.
  const int64_t count = std::min<int64_t>(stored, bytesLeft(doc.stream) / kMinObjectBytes);
  std::free(r.shapes);  // a second list replaces the first
  r.shapes = nullptr;
  r.shapeCount = 0;
  if (count <= 0) return StatusOk;
  r.shapes = docAllocArray<ShapeOrigin>(doc, static_cast<uint64_t>(count));
  if (r.shapes == nullptr) return StatusOutOfMemory;
  for (int64_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t type = readU32(doc.stream);
    if (type != kTypeObject) {
      skipDescriptorValue(type, doc);
      continue;
    }
    // shapeCount rises only for an object, so items of other types leave no gaps and the array may
    // end up longer than the count.
    readShape(doc, r.shapes[r.shapeCount++]);
  }
  // Items beyond the allocation (a count the block could not hold) are
  // left to the block's end.
  return StatusOk;
}

}  // namespace

StatusCode readShapeOrigination(Document& doc, ShapeOriginationRecord& r) {
  r.version = readU32(doc.stream);
  // An unknown version is no error: the caller gets StatusOk, the version as stored and no shapes
  // from this block. The descriptor version is read only when the first test passes.
  if (r.version != kOriginationVersion || !readU32Is(doc.stream, kDescriptorVersion)) return StatusOk;
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    if (type == kTypeList && named(name, "keyDescriptorList")) {
      const StatusCode status = readShapeList(doc, r);
      if (status != StatusOk) return status;
    } else {
      skipDescriptorValue(type, doc);
    }
  }
  return StatusOk;
}

int16_t shapeOperation(const VectorPaths& paths, int32_t index) {
  for (int32_t i = 0; i < paths.subpathCount; ++i)
    if (paths.subpaths[i].originIndex == index) return paths.subpaths[i].combinedOperation;
  return PathOperationCombine;
}

void releaseContents(ShapeOriginationRecord& r) {
  freeAndNull(r.shapes);
  r.shapeCount = 0;
}

}  // namespace radadi
