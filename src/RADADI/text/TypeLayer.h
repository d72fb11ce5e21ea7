// Type layers: the "TySh" block. Beside the layer's rendered pixels it keeps
// the text, its transform, warp and bounds, and the engine data from which
// the character and paragraph runs come (text/EngineData.h). The layer stays
// a pixel layer.
//
// size        | field
//           2 | version (1)
//       6 x 8 | transform: xx, xy, yx, yy, tx, ty (doubles)
//           2 | text version (50)
//           4 | descriptor version (16)
//          .. | text descriptor: "Txt " (TEXT), "Ornt", "AntA" (enum),
//             | "bounds", "boundingBox" (objects of Left/Top/Rght/Btom),
//             | "TextIndex" (long), "EngineData" (raw data: 4-byte length, bytes)
//           2 | warp version (1)
//           4 | descriptor version (16)
//          .. | warp descriptor: "warpStyle" (enum), "warpValue",
//             | "warpPerspective", "warpPerspectiveOther" (doubles),
//             | "warpRotate" (enum)
//       4 x 4 | left, top, right, bottom (signed 32-bit)
//
// The engine data's ranges count UTF-16 units of its own copy of the text
// (which ends with a carriage return); they are placed in "Txt " by that
// text's units, so both agree wherever the two texts do.
//
// The last four are 8-byte doubles in the published layout; the files
// written by the editor hold 16 bytes (then at most 3 of padding) there,
// read as four 32-bit integers.
#ifndef RADADI_TEXT_TYPELAYER_H
#define RADADI_TEXT_TYPELAYER_H

#include <cstdint>

#include "reader/Status.h"
#include "text/EngineData.h"

namespace radadi {

struct Document;

inline constexpr int32_t kWarpStyleSize = 64;

struct TypeLayerRecord {
  int16_t version;
  double transform[6];          // xx, xy, yx, yy, tx, ty
  int16_t textVersion;
  int32_t textDescriptorVersion;
  // "Txt " as UTF-8, carriage returns as line feeds, the terminating zero
  // units of the stored text dropped; NUL-terminated, textLength bytes before
  // the NUL. Null when the descriptor holds no text.
  char* text;
  int64_t textLength;
  uint32_t orientation;         // "Ornt": "Hrzn" or "Vrtc" as a code; 0 absent
  uint32_t antiAlias;           // "AntA": "Anno", "AnCr", "AnSt", "AnSm", "AnSh" ...; 0 absent
  double textBounds[4];         // "bounds": left, top, right, bottom (points, about the origin)
  double boundingBox[4];        // "boundingBox": likewise, of the glyphs
  int32_t textIndex;            // "TextIndex"
  uint8_t hasEngineData;
  EngineText engine;            // empty without engine data
  int16_t warpVersion;
  int32_t warpDescriptorVersion;
  char warpStyle[kWarpStyleSize];  // "warpNone", "warpArc", ... (a text ID; a code as 4 characters)
  double warpValue;
  double warpPerspective;
  double warpPerspectiveOther;
  uint32_t warpRotate;          // "Hrzn" or "Vrtc" as a code; 0 absent
  int32_t left, top, right, bottom;
  // 1 when every version held its published value; reading stops at the
  // first that does not (what follows stays 0) and the block is passed over.
  uint8_t versionsKnown;
};

// The "TySh" reader, the stream confined to the block: 0, or -4 when an
// allocation is refused (the document's budget, then a limit status).
StatusCode readTypeLayer(Document& doc, TypeLayerRecord& record, int64_t blockLength);

// Frees what the record owns (the record itself belongs to its owner).
void releaseContents(TypeLayerRecord& record);

}  // namespace radadi

#endif
