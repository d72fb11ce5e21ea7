// "PlLd", the placed layer.
//
// size  | field
//     4 | type "plcL"
//     4 | version (3)
// 1 + n | unique id: a length byte and its bytes (not padded)
//     4 | page number
//     4 | total pages
//     4 | anti-alias policy
//     4 | placed layer type (0 unknown, 1 vector, 2 raster, 3 image stack)
// 8 x 8 | transform: x, y of the four corners, doubles
//     4 | warp version (0)
//     4 | warp descriptor version (16)
//  rest | warp descriptor
#include "placed/PlacedLayer.h"

#include "placed/LinkedFiles.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

namespace {
constexpr uint32_t kPlacedType = 0x706C634Cu;  // "plcL"
constexpr int32_t kPlacedVersion = 3;
constexpr int32_t kDescriptorVersion = 16;
}  // namespace

StatusCode readPlacedLayer(Document& doc, PlacedLayerRecord& r) {
  r.linkedFile = -1;
  r.type = readU32(doc.stream);
  r.version = readI32(doc.stream);
  if (r.type != kPlacedType || r.version != kPlacedVersion) return StatusOk;
  r.recognised = 1;
  readPlacedPascal(doc, r.uniqueId);
  r.page = readI32(doc.stream);
  r.totalPages = readI32(doc.stream);
  r.antiAlias = readI32(doc.stream);
  r.placedType = readI32(doc.stream);
  for (double& corner : r.transform) corner = readDouble(doc.stream);
  r.warpVersion = readI32(doc.stream);
  r.warpDescriptorVersion = readI32(doc.stream);
  if (r.warpDescriptorVersion != kDescriptorVersion || bytesLeft(doc.stream) <= 0) return StatusOk;
  return readPlacedWarp(doc, r.warp, 0);
}

void releaseContents(PlacedLayerRecord& record) { releasePlacedWarp(record.warp); }

void linkPlacedLayer(PlacedLayerRecord& record, const LinkedFileList& files) {
  record.linkedFile = findLinkedFile(files, record.uniqueId);
  record.kind = record.linkedFile < 0 ? SmartObjectKind::Unresolved : kindOfLinkedFile(files.files[record.linkedFile]);
  record.file = record.linkedFile < 0 ? nullptr : &files.files[record.linkedFile];
}

}  // namespace radadi
