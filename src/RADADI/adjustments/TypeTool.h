// Legacy type layers: "tySh". The type settings are kept beside the layer's
// pixels; the layer stays a pixel layer.
#ifndef RADADI_ADJUSTMENTS_TYPETOOL_H
#define RADADI_ADJUSTMENTS_TYPETOOL_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

inline constexpr int32_t kTypeTextSize = 256;

struct FontFace {
  int16_t mark;
  int32_t fontType;
  char fontName[kTypeTextSize];  // length-prefixed text, zero-padded
  char familyName[kTypeTextSize];
  char styleName[kTypeTextSize];
  int16_t script;
  int32_t designAxisCount;
  int32_t* designVector;
};

struct TextStyle {
  int16_t mark;
  int16_t faceMark;
  int32_t size;
  int32_t tracking;
  int32_t kerning;
  int32_t leading;
  int32_t baseShift;
  uint8_t autoKern;
  uint8_t rotate;
};

struct TextLine {
  int32_t characterCount;
  int16_t orientation;
  int16_t alignment;
  int16_t character;
  int16_t style;
};

struct TypeToolRecord {
  int16_t version;
  double transform[6];
  int16_t fontVersion;
  int16_t faceCount;
  FontFace* faces;
  int16_t styleCount;
  TextStyle* styles;
  int16_t textType;
  int32_t scalingFactor;
  int32_t characterCount;
  int32_t horizontalPlacement;
  int32_t verticalPlacement;
  int32_t selectStart;
  int32_t selectEnd;
  int16_t lineCount;
  TextLine* lines;
  RgbColor color;
  uint8_t antiAlias;
};

// 0, -4 (no memory, or a negative count), -5 (a count the block cannot hold).
StatusCode readTypeTool(Document& doc, TypeToolRecord& r);
// Frees what the record owns (the record itself belongs to the block table).
void releaseContents(TypeToolRecord& record);

}  // namespace radadi

#endif
