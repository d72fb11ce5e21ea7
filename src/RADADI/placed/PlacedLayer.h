// "PlLd": the older record of a placed layer, which the editor still writes
// beside "SoLd". The layer stays a pixel layer: its pixels are the placed
// picture as last rendered.
#ifndef RADADI_PLACED_PLACEDLAYER_H
#define RADADI_PLACED_PLACEDLAYER_H

#include <cstdint>

#include "placed/PlacedValues.h"
#include "placed/SmartObjectKind.h"
#include "reader/Status.h"

namespace radadi {

struct Document;
struct LinkedFile;
struct LinkedFileList;

struct PlacedLayerRecord {
  // The block is of the layout below ("plcL", version 3); otherwise nothing
  // past the version was read.
  uint8_t recognised;
  uint32_t type;  // "plcL"
  int32_t version;
  char uniqueId[kPlacedIdCapacity];  // the linked file's id
  int32_t page;
  int32_t totalPages;
  int32_t antiAlias;
  int32_t placedType;  // 0 unknown, 1 vector, 2 raster, 3 image stack
  // The placed picture's corners on the canvas: x, y of the top left, top
  // right, bottom right and bottom left, distortion included (a smart
  // object's "nonAffineTransform").
  double transform[8];
  int32_t warpVersion;            // 0
  int32_t warpDescriptorVersion;  // 16: the warp follows
  PlacedWarp warp;
  // Set by linkPlacedLayer: the linked file whose id is uniqueId (index into
  // the document's list, -1 for none) and what it makes the layer.
  SmartObjectKind kind;
  int32_t linkedFile;
  // The same file, or null; the list it points into is the document's and
  // lives as long as the record.
  const LinkedFile* file;
};

// Always 0 but for StatusOutOfMemory: a block of another type or version is
// kept unrecognised rather than failing the document's layers.
StatusCode readPlacedLayer(Document& doc, PlacedLayerRecord& record);
void releaseContents(PlacedLayerRecord& record);

void linkPlacedLayer(PlacedLayerRecord& record, const LinkedFileList& files);

}  // namespace radadi

#endif
