/*
 * Turns 26-byte path records into subpaths and knots in canvas pixels. readVectorMask reads the
 * version and flags, copies the rest of the block into a temporary buffer and hands it to
 * parsePathRecords, which counts the records in one pass and fills exactly sized arrays in a
 * second. A length record opens a subpath, and the knot records after it belong to it until its
 * declared count is reached. The subpaths share one knot array, in which each owns the run that
 * begins at its firstKnot.
 */
#include "vectors/VectorPaths.h"

#include <cstdlib>

#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr uint32_t kVectorMaskVersion = 3;

enum : uint16_t {
  SelectorClosedLength = 0,
  SelectorClosedLinked = 1,
  SelectorClosedUnlinked = 2,
  SelectorOpenLength = 3,
  SelectorOpenLinked = 4,
  SelectorOpenUnlinked = 5,
  SelectorPathFillRule = 6,
  SelectorClipboard = 7,
  SelectorInitialFillRule = 8,
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int32_t be32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

// 8.24 fixed point: a fraction of the side, 1.0 being the whole side.
double onSide(int32_t stored, int32_t side) { return static_cast<double>(stored) / 16777216.0 * side; }

bool isLength(uint16_t s) { return s == SelectorClosedLength || s == SelectorOpenLength; }
bool isKnot(uint16_t s) {
  return s == SelectorClosedLinked || s == SelectorClosedUnlinked || s == SelectorOpenLinked ||
         s == SelectorOpenUnlinked;
}

void readKnot(const uint8_t* r, uint16_t selector, int32_t width, int32_t height, VectorKnot& k) {
  // The selector takes the first 2 bytes, so the six values lie at offsets 2, 6, 10, 14, 18 and 22
  // and end at byte 26.
  for (int i = 0; i < 6; ++i) k.stored[i] = be32(r + 2 + 4 * i);
  // Each point stores its vertical part first, which scales by the height. A stored 0x00800000 is
  // 0.5, or 300 pixels on a 600-pixel side; negative values and those above 1.0 give points off
  // the canvas.
  k.inY = onSide(k.stored[0], height);
  k.inX = onSide(k.stored[1], width);
  k.y = onSide(k.stored[2], height);
  k.x = onSide(k.stored[3], width);
  k.outY = onSide(k.stored[4], height);
  k.outX = onSide(k.stored[5], width);
  k.linked = selector == SelectorClosedLinked || selector == SelectorOpenLinked ? 1 : 0;
}

}  // namespace

StatusCode parsePathRecords(Document& doc, const uint8_t* data, int64_t length, int32_t canvasWidth,
                            int32_t canvasHeight, VectorPaths& paths) {
  paths.canvasWidth = canvasWidth;
  paths.canvasHeight = canvasHeight;
  if (data == nullptr || length <= 0) return StatusOk;
  const int64_t records = length / kPathRecordBytes;
  paths.trailingBytes = static_cast<int32_t>(length % kPathRecordBytes);

  // Counting first gives each array its exact size; both counts are below
  // length / 26, so neither can ask for more than the data could describe.
  int64_t lengthRecords = 0;
  int64_t knotRecords = 0;
  for (int64_t i = 0; i < records; ++i) {
    const uint16_t s = be16(data + i * kPathRecordBytes);
    lengthRecords += isLength(s) ? 1 : 0;
    knotRecords += isKnot(s) ? 1 : 0;
  }
  // Without a length record no knot can be kept, so nothing is allocated; the second pass then
  // counts the knots as stray and leaves the null arrays alone.
  if (lengthRecords > 0) {
    paths.subpaths = docAllocArray<VectorSubpath>(doc, static_cast<uint64_t>(lengthRecords));
    paths.knots = docAllocArray<VectorKnot>(doc, static_cast<uint64_t>(knotRecords));
    if (paths.subpaths == nullptr || paths.knots == nullptr) {
      // One of the two arrays may have been obtained, so both are released before reporting
      // failure.
      releaseContents(paths);
      return StatusOutOfMemory;
    }
  }

  VectorSubpath* current = nullptr;
  // Carries the last operation other than -1 to the subpaths that continue its shape: stored 2,
  // -1, -1, 3 gives combined 2, 2, 2, 3. A path that begins with -1 counts as combine.
  int16_t shapeOperation = PathOperationCombine;
  for (int64_t i = 0; i < records; ++i) {
    const uint8_t* r = data + i * kPathRecordBytes;
    const uint16_t selector = be16(r);
    if (isLength(selector)) {
      // A count that ran past the records stops at the next subpath: the one
      // before keeps what it had.
      if (current != nullptr && current->knotCount < current->declaredKnots) current->cut = 1;
      // The first pass counted with the same isLength test, so this index stays inside the array.
      current = &paths.subpaths[paths.subpathCount++];
      current->closed = selector == SelectorClosedLength ? 1 : 0;
      current->declaredKnots = be16(r + 2);
      // The cast restores the sign: 0xFFFF becomes -1, PathOperationContinues.
      current->operation = static_cast<int16_t>(be16(r + 4));
      current->fillRule = be16(r + 6);
      current->originIndex = be16(r + 14);
      current->firstKnot = paths.knotCount;
      if (current->operation != PathOperationContinues) shapeOperation = current->operation;
      current->combinedOperation = shapeOperation;
    } else if (isKnot(selector)) {
      // Knots before the first length record or beyond the declared count are dropped, which keeps
      // each subpath's run contiguous and its knotCount within declaredKnots.
      if (current == nullptr || current->knotCount >= current->declaredKnots) {
        ++paths.strayKnots;
        continue;
      }
      readKnot(r, selector, canvasWidth, canvasHeight, paths.knots[paths.knotCount++]);
      ++current->knotCount;
    } else if (selector == SelectorPathFillRule) {
      paths.hasPathFillRule = 1;
    } else if (selector == SelectorInitialFillRule) {
      paths.hasInitialFillRule = 1;
      paths.initialFillRule = be16(r + 2);
    } else if (selector == SelectorClipboard) {
      paths.hasClipboard = 1;
      for (int k = 0; k < 5; ++k) paths.clipboardStored[k] = be32(r + 2 + 4 * k);
      paths.clipboardTop = onSide(paths.clipboardStored[0], canvasHeight);
      paths.clipboardLeft = onSide(paths.clipboardStored[1], canvasWidth);
      paths.clipboardBottom = onSide(paths.clipboardStored[2], canvasHeight);
      paths.clipboardRight = onSide(paths.clipboardStored[3], canvasWidth);
    } else {
      ++paths.unknownRecords;
    }
  }
  // The last subpath has no later length record to trigger this check in the loop.
  if (current != nullptr && current->knotCount < current->declaredKnots) current->cut = 1;
  for (int32_t i = 0; i < paths.subpathCount; ++i) paths.cut |= paths.subpaths[i].cut;
  return StatusOk;
}

StatusCode readVectorMask(Document& doc, VectorMaskRecord& mask, int64_t blockLength) {
  // Set here as well because the early returns below do not reach parsePathRecords.
  mask.paths.canvasWidth = doc.canvasWidth;
  mask.paths.canvasHeight = doc.canvasHeight;
  mask.version = readU32(doc.stream);
  mask.flags = readU32(doc.stream);
  mask.inverted = (mask.flags & VectorMaskInverted) != 0 ? 1 : 0;
  mask.notLinked = (mask.flags & VectorMaskNotLinked) != 0 ? 1 : 0;
  mask.disabled = (mask.flags & VectorMaskDisabled) != 0 ? 1 : 0;
  if (mask.version != kVectorMaskVersion) return StatusOk;

  // The records as the block holds them, however long it says it is: a cut
  // block gives the whole records that arrived.
  int64_t length = blockLength - 8;
  // The 8 bytes of version and flags are already consumed, hence the subtraction above.
  const int64_t left = bytesLeft(doc.stream);
  if (length > left) length = left;
  if (length <= 0) return StatusOk;
  auto* bytes = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(length), 1));
  if (bytes == nullptr) return StatusOutOfMemory;
  const int64_t got = readBytes64(doc.stream, length, bytes);
  // Only the bytes that were really read are parsed, which may be fewer than the buffer holds.
  const StatusCode status =
      parsePathRecords(doc, bytes, got, doc.canvasWidth, doc.canvasHeight, mask.paths);
  // The size handed back is the one that was allocated, not the count that was read.
  docFree(doc, bytes, static_cast<uint64_t>(length));
  return status;
}

// The counts go to zero along with the pointers, so a loop over a released path does not run; the
// canvas size and the other tallies stay.
void releaseContents(VectorPaths& paths) {
  freeAndNull(paths.subpaths);
  freeAndNull(paths.knots);
  paths.subpathCount = 0;
  paths.knotCount = 0;
}

void releaseContents(VectorMaskRecord& mask) { releaseContents(mask.paths); }

}  // namespace radadi
