// "tySh", the legacy type tool block.
//
// size       | field
//          2 | version
//      6 x 8 | transform: six doubles
//          2 | font information version
//          2 | face count
//   per face | mark (2), font type (4), font name, family name, style name
//            | (each a length byte and its text), script (2), design axis
//            | count (4), design axis values (4 each)
//          2 | style count
//   28 each  | mark (2), face mark (2), size, tracking, kerning, leading,
//            | base shift (4 each), auto kern (1), dropped (1), rotate (1),
//            | dropped (1)
//          2 | text type
//      6 x 4 | scaling factor, character count, horizontal placement,
//            | vertical placement, select start, select end
//          2 | line count
//   12 each  | character count (4), orientation, alignment, character, style (2 each)
//         10 | colour structure
//          1 | anti-alias
// Both version fields belong to the published layout: without them the rest
// of the block is read out of step.
#include "adjustments/TypeTool.h"

#include <cstdlib>

#include "composite/Color.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {

namespace {


// One length byte, then that many bytes; the 256-byte field always holds
// them with room for a terminating zero.
void readPascalText(Document& doc, char (&field)[kTypeTextSize]) {
  const uint8_t length = readU8(doc.stream);
  readBytes(doc.stream, length, reinterpret_cast<uint8_t*>(field));
}

// Smallest bytes one entry can take, so that a count is checked against the
// block before its array is allocated.
constexpr int64_t kMinFaceBytes = 2 + 4 + 1 + 1 + 1 + 2 + 4;
constexpr int64_t kStyleBytes = 28;
constexpr int64_t kLineBytes = 12;

// Allocates count entries of T after checking the count: negative is -4 as
// an allocation the reader cannot make, more than the block holds -5.
template <typename T>
StatusCode allocCounted(Document& doc, int64_t count, int64_t minBytesEach, T*& out) {
  if (count < 0) return StatusOutOfMemory;
  if (count * minBytesEach > bytesLeft(doc.stream)) return StatusTruncated;
  out = docAllocArray<T>(doc, static_cast<uint64_t>(count));
  return out == nullptr ? StatusOutOfMemory : StatusOk;
}

}  // namespace

StatusCode readTypeTool(Document& doc, TypeToolRecord& r) {
  StatusCode status = StatusOk;

  r.version = readI16(doc.stream);
  for (double& t : r.transform) t = readDouble(doc.stream);
  r.fontVersion = readI16(doc.stream);

  const int16_t faceCount = readI16(doc.stream);
  status = allocCounted(doc, faceCount, kMinFaceBytes, r.faces);
  if (status != StatusOk) return status;
  r.faceCount = faceCount;
  for (int16_t i = 0; i < faceCount; ++i) {
    FontFace& face = r.faces[i];
    face.mark = readI16(doc.stream);
    face.fontType = readI32(doc.stream);
    readPascalText(doc, face.fontName);
    readPascalText(doc, face.familyName);
    readPascalText(doc, face.styleName);
    face.script = readI16(doc.stream);
    const int32_t axes = readI32(doc.stream);
    status = allocCounted(doc, axes, 4, face.designVector);
    if (status != StatusOk) return status;
    face.designAxisCount = axes;
    for (int32_t a = 0; a < axes; ++a) face.designVector[a] = readI32(doc.stream);
  }

  const int16_t styleCount = readI16(doc.stream);
  status = allocCounted(doc, styleCount, kStyleBytes, r.styles);
  if (status != StatusOk) return status;
  r.styleCount = styleCount;
  for (int16_t i = 0; i < styleCount; ++i) {
    TextStyle& style = r.styles[i];
    style.mark = readI16(doc.stream);
    style.faceMark = readI16(doc.stream);
    style.size = readI32(doc.stream);
    style.tracking = readI32(doc.stream);
    style.kerning = readI32(doc.stream);
    style.leading = readI32(doc.stream);
    style.baseShift = readI32(doc.stream);
    style.autoKern = readU8(doc.stream) != 0 ? 1 : 0;
    readU8(doc.stream);
    style.rotate = readU8(doc.stream) != 0 ? 1 : 0;
    // The fields above come to 27 bytes; a style takes 28.
    readU8(doc.stream);
  }

  r.textType = readI16(doc.stream);
  r.scalingFactor = readI32(doc.stream);
  r.characterCount = readI32(doc.stream);
  r.horizontalPlacement = readI32(doc.stream);
  r.verticalPlacement = readI32(doc.stream);
  r.selectStart = readI32(doc.stream);
  r.selectEnd = readI32(doc.stream);

  const int16_t lineCount = readI16(doc.stream);
  status = allocCounted(doc, lineCount, kLineBytes, r.lines);
  if (status != StatusOk) return status;
  r.lineCount = lineCount;
  for (int16_t i = 0; i < lineCount; ++i) {
    TextLine& line = r.lines[i];
    line.characterCount = readI32(doc.stream);
    line.orientation = readI16(doc.stream);
    line.alignment = readI16(doc.stream);
    line.character = readI16(doc.stream);
    line.style = readI16(doc.stream);
  }

  r.color = readColorSpec(doc);
  r.antiAlias = readU8(doc.stream) != 0 ? 1 : 0;
  return StatusOk;
}

void releaseContents(TypeToolRecord& record) {
  if (record.faces != nullptr) {
    for (int16_t i = 0; i < record.faceCount; ++i) freeAndNull(record.faces[i].designVector);
  }
  freeAndNull(record.faces);
  freeAndNull(record.styles);
  freeAndNull(record.lines);
  record.faceCount = 0;
  record.styleCount = 0;
  record.lineCount = 0;
}

}  // namespace radadi
