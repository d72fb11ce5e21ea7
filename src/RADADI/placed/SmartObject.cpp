// "SoLd" / "SoLE", the smart object.
//
// size | field
//    4 | identifier "soLD"
//    4 | version (4, or 5)
//    4 | descriptor version (16)
// rest | descriptor, class "null":
//      |   Idnt TEXT, placed TEXT, PgNm long, totalPages long, Crop long,
//      |   frameStep Objc (numerator, denominator), duration Objc (the same),
//      |   frameCount long, Annt long, Type long, Trnf VlLs of 8 doub,
//      |   nonAffineTransform VlLs of 8 doub, quiltWarp Objc, warp Objc,
//      |   Sz Objc (Wdth, Hght), Rslt UntF, comp long, compInfo Objc
//      |   (compID, originalCompID); filterFX and others are stepped over
#include "placed/SmartObject.h"

#include "descriptors/Descriptor.h"
#include "placed/LinkedFiles.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// Reads a smart object's block into a record and later ties that record to one of the document's
// linked files. readSmartObject checks three leading numbers, then walks the descriptor key by
// key, handing each value to the reader that fits it or stepping over it. linkSmartObject looks
// the file up by the id text the descriptor gave, so it has to run after the read and once the
// file list is filled. releaseContents gives back what the read stored.
constexpr uint32_t kIdentifier = 0x736F4C44u;  // "soLD"
constexpr int32_t kDescriptorVersion = 16;

// A small descriptor of two numbers by key ("frameStep", "Sz  ",
// "compInfo"); anything else in it is stepped over.
template <typename T>
void readPair(Document& doc, uint32_t valueType, const char* firstKey, T& first, const char* secondKey, T& second) {
  // Depth 1 is this value itself, so its members are read or skipped at depth 2. A value of
  // another type is still consumed, which leaves the stream at the next key.
  if ((valueType != kTypeObject && valueType != kTypeGlobalObject) || !placedDepthAllows(doc, 1)) {
    skipPlacedValue(doc, valueType, 1);
    return;
  }
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  // The stored count alone does not bound the loop; it also ends once the descriptor has no more
  // to give.
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    // With "Sz  " holding Wdth 640 and Hght 480, the first key selects first and the second
    // selects second. T is double there, so both go through readPlacedNumber; the int32_t pairs
    // take the integer reader. A key that is absent leaves its target as it was.
    T* target = placedKeyIs(key, firstKey) ? &first : placedKeyIs(key, secondKey) ? &second : nullptr;
    if (target == nullptr) {
      skipPlacedValue(doc, type, 2);
    } else if constexpr (sizeof(T) == sizeof(int32_t)) {
      *target = readPlacedInteger(doc, type, 2);
    } else {
      *target = readPlacedNumber(doc, type, 2);
    }
  }
}

}  // namespace

StatusCode readSmartObject(Document& doc, SmartObjectRecord& r) {
  // Set before any return, so a record that is not recognised, or lacks these keys, says "none"
  // rather than index or id 0.
  r.linkedFile = -1;
  r.comp = -1;
  r.compId = -1;
  r.originalCompId = -1;
  r.identifier = readU32(doc.stream);
  r.version = readI32(doc.stream);
  // A mismatch is not an error: the record keeps the numbers read so far and the rest of the block
  // is left unread.
  if (r.identifier != kIdentifier || r.version < 4 || r.version > 5) return StatusOk;
  r.descriptorVersion = readI32(doc.stream);
  if (r.descriptorVersion != kDescriptorVersion) return StatusOk;
  // Set before the descriptor is walked, so it stays 1 even when a later value fails.
  r.recognised = 1;

  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    StatusCode status = StatusOk;
    if (placedKeyIs(key, "Idnt")) {
      status = readPlacedTextValue(doc, type, r.uniqueId, 1);
    } else if (placedKeyIs(key, "placed")) {
      status = readPlacedTextValue(doc, type, r.placedId, 1);
    } else if (placedKeyIs(key, "PgNm")) {
      r.page = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "totalPages")) {
      r.totalPages = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "Crop")) {
      r.crop = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "frameStep")) {
      readPair(doc, type, "numerator", r.frameStepNumerator, "denominator", r.frameStepDenominator);
    } else if (placedKeyIs(key, "duration")) {
      readPair(doc, type, "numerator", r.durationNumerator, "denominator", r.durationDenominator);
    } else if (placedKeyIs(key, "frameCount")) {
      r.frameCount = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "Annt")) {
      r.antiAlias = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "Type")) {
      r.placedType = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "Trnf")) {
      r.transformCount = readPlacedNumbers(doc, type, r.transform, 8, 1);
    } else if (placedKeyIs(key, "nonAffineTransform")) {
      r.nonAffineTransformCount = readPlacedNumbers(doc, type, r.nonAffineTransform, 8, 1);
    } else if (placedKeyIs(key, "warp") || placedKeyIs(key, "quiltWarp")) {
      // Both warps have the same layout and differ only in the member they fill.
      PlacedWarp& warp = placedKeyIs(key, "warp") ? r.warp : r.quiltWarp;
      // readPlacedWarp is not given the type, so it has to be checked here.
      if (type == kTypeObject || type == kTypeGlobalObject) {
        status = readPlacedWarp(doc, warp, 1);
      } else {
        skipPlacedValue(doc, type, 1);
      }
    } else if (placedKeyIs(key, "Sz  ")) {
      readPair(doc, type, "Wdth", r.width, "Hght", r.height);
    } else if (placedKeyIs(key, "Rslt")) {
      r.resolution = readPlacedNumber(doc, type, 1);
    } else if (placedKeyIs(key, "comp")) {
      r.comp = readPlacedInteger(doc, type, 1);
    } else if (placedKeyIs(key, "compInfo")) {
      readPair(doc, type, "compID", r.compId, "originalCompID", r.originalCompId);
    } else {
      // An unknown value must be consumed too, or the next key would be read from the middle of
      // it.
      skipPlacedValue(doc, type, 1);
    }
    // Only the text and warp readers report a status. Values stored before a failure stay in the
    // record for releaseContents.
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

// The two texts and two warps are what the record has to give back. The file pointer is borrowed
// from the linked file list and is left alone.
void releaseContents(SmartObjectRecord& record) {
  releasePlacedText(record.uniqueId);
  releasePlacedText(record.placedId);
  releasePlacedWarp(record.warp);
  releasePlacedWarp(record.quiltWarp);
}

// One lookup decides all three fields, so they agree: a negative index gives Unresolved and null,
// and the list is indexed only otherwise. Because file points at an element of the list, moving
// the list's elements afterwards requires linking again.
void linkSmartObject(SmartObjectRecord& record, const LinkedFileList& files) {
  record.linkedFile = findLinkedFile(files, record.uniqueId.utf8);
  record.kind = record.linkedFile < 0 ? SmartObjectKind::Unresolved : kindOfLinkedFile(files.files[record.linkedFile]);
  record.file = record.linkedFile < 0 ? nullptr : &files.files[record.linkedFile];
}

}  // namespace radadi
