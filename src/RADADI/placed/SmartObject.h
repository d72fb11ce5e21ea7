// "SoLd" (and "SoLE", the same layout): the smart object of a placed layer,
// a descriptor. The layer stays a pixel layer: its pixels are the smart
// object as last rendered; the descriptor says which linked file it shows
// and where.
#ifndef RADADI_PLACED_SMARTOBJECT_H
#define RADADI_PLACED_SMARTOBJECT_H

#include <cstdint>

#include "placed/PlacedValues.h"
#include "placed/SmartObjectKind.h"
#include "reader/Status.h"

namespace radadi {

struct Document;
struct LinkedFile;
struct LinkedFileList;

struct SmartObjectRecord {
  // "soLD", version 4 or 5, descriptor version 16: the descriptor was read.
  uint8_t recognised;
  uint32_t identifier;  // "soLD"
  int32_t version;
  int32_t descriptorVersion;
  PlacedText uniqueId;  // "Idnt": the linked file's id
  PlacedText placedId;  // "placed": this placement's own id
  int32_t page;         // "PgNm"
  int32_t totalPages;   // "totalPages"
  int32_t crop;         // "Crop"
  int32_t frameStepNumerator;  // "frameStep"
  int32_t frameStepDenominator;
  int32_t durationNumerator;  // "duration"
  int32_t durationDenominator;
  int32_t frameCount;  // "frameCount"
  int32_t antiAlias;   // "Annt"
  int32_t placedType;  // "Type": as in PlLd
  // "Trnf": x, y of the placed picture's four corners on the canvas, top
  // left, top right, bottom right, bottom left, as an affine placement
  // (a parallelogram); transformCount is how many values the list held (8
  // when well formed).
  double transform[8];
  int32_t transformCount;
  // "nonAffineTransform": the same corners as the picture is actually
  // placed, after a distortion or perspective (equal to "Trnf" otherwise).
  // This is what "PlLd" stores as its transform.
  double nonAffineTransform[8];
  int32_t nonAffineTransformCount;
  PlacedWarp warp;       // "warp"
  PlacedWarp quiltWarp;  // "quiltWarp"
  double width;          // "Sz  ": "Wdth", "Hght" of the placed picture
  double height;
  double resolution;  // "Rslt", pixels per inch
  int32_t comp;       // "comp": the layer comp shown, -1 for none
  int32_t compId;     // "compInfo": "compID", "originalCompID"
  int32_t originalCompId;
  // Set by linkSmartObject: the linked file whose id is uniqueId (index
  // into the document's list, -1 for none) and what it makes the object.
  SmartObjectKind kind;
  int32_t linkedFile;
  // The same file, or null; the list it points into is the document's and
  // lives as long as the record.
  const LinkedFile* file;
};

// Always 0 but for StatusOutOfMemory: a block of another identifier or
// version is kept unrecognised rather than failing the document's layers.
StatusCode readSmartObject(Document& doc, SmartObjectRecord& record);
void releaseContents(SmartObjectRecord& record);

void linkSmartObject(SmartObjectRecord& record, const LinkedFileList& files);

}  // namespace radadi

#endif
