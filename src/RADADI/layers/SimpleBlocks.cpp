#include "layers/SimpleBlocks.h"

#include "composite/Color.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// A one-byte flag followed by three bytes of padding.
uint8_t readPaddedFlag(Document& doc) {
  const uint8_t value = readFlag(doc.stream) ? 1 : 0;
  skipBytes(doc.stream, 3);
  return value;
}

}  // namespace

// offset | size  | field
//      0 | 4     | n, code units (signed)
//      4 | 2 * n | UTF-16 code units, big-endian, no terminator
StatusCode readUnicodeName(Document& doc, LayerRecord& layer) {
  const int32_t count = readI32(doc.stream);
  freeAndNull(layer.unicodeName);
  layer.unicodeNameLength = 0;
  if (count < 0) return StatusBadUnicodeName;
  // A count beyond the block is cut to the units actually there, so a hostile
  // count cannot claim memory the file does not back.
  const int64_t present = bytesLeft(doc.stream) / 2;
  const int32_t kept = count < present ? count : static_cast<int32_t>(present);
  auto* units = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(kept));
  if (units == nullptr) return StatusOutOfMemory;
  layer.unicodeName = units;
  layer.unicodeNameLength = kept;
  if (kept > 0) readBytes(doc.stream, kept * 2, reinterpret_cast<uint8_t*>(units));
  return StatusOk;
}

StatusCode readLayerId(Document& doc, LayerRecord& layer) {
  layer.layerId = readU32(doc.stream);
  return StatusOk;
}

StatusCode readNameSource(Document& doc, LayerRecord& layer) {
  layer.nameSource = readU32(doc.stream);
  return StatusOk;
}

StatusCode readLayerVersion(Document& doc, LayerRecord& layer) {
  layer.layerVersion = readU32(doc.stream);
  return StatusOk;
}

StatusCode readBlendClipped(Document& doc, LayerRecord& layer) {
  layer.blendClippedElements = readPaddedFlag(doc);
  return StatusOk;
}

StatusCode readBlendInterior(Document& doc, LayerRecord& layer) {
  layer.blendInteriorElements = readPaddedFlag(doc);
  return StatusOk;
}

// The editor writes 1 for a shallow knockout and 2 for a deep one; any
// other value but 0 reads as shallow.
StatusCode readKnockout(Document& doc, LayerRecord& layer) {
  const uint8_t value = readU8(doc.stream);
  skipBytes(doc.stream, 3);
  layer.knockout = value == 0 ? 0 : value == 2 ? 2 : 1;
  return StatusOk;
}

StatusCode readTransparencyShapes(Document& doc, LayerRecord& layer) {
  layer.transparencyShapesLayer = readPaddedFlag(doc);
  return StatusOk;
}

StatusCode readVectorMaskAsGlobal(Document& doc, LayerRecord& layer) {
  layer.vectorMaskAsGlobalMask = readPaddedFlag(doc);
  return StatusOk;
}

StatusCode readFillOpacity(Document& doc, LayerRecord& layer) {
  layer.fillOpacity = readU8(doc.stream);
  skipBytes(doc.stream, 3);
  return StatusOk;
}

// Only the lowest byte of the 4-byte value carries the three protections.
StatusCode readProtection(Document& doc, LayerRecord& layer) {
  const uint32_t stored = readU32(doc.stream);
  layer.protectionFlags = stored;
  const uint32_t bits = stored & 0xFF;
  layer.protectTransparency = (bits & 1) ? 1 : 0;
  layer.protectComposite = (bits & 2) ? 1 : 0;
  layer.protectPosition = (bits & 4) ? 1 : 0;
  return StatusOk;
}

// offset | size | field
//      0 | 4    | b0 b1 b2 b3, taken as RGB components of colour space 0
//      4 | 4    | padding
StatusCode readSheetColor(Document& doc, LayerRecord& layer) {
  uint8_t b[4] = {readU8(doc.stream), readU8(doc.stream), readU8(doc.stream), readU8(doc.stream)};
  skipBytes(doc.stream, 4);
  // The editor writes the tag's number in the first two bytes.
  layer.colorTag = static_cast<uint16_t>((b[0] << 8) | b[1]);
  RgbColor color = 0;
  colorToRgb(0, b[0], b[1], b[2], b[3], &color);
  layer.sheetColor = color;
  return StatusOk;
}

// offset | size | field
//      0 | 4    | section type: 1 open folder, 2 closed folder, 3 divider
//      4 | 4    | "8BIM"            (12-byte form only)
//      8 | 4    | blend mode key    (12-byte form only)
// Longer forms add a sub-type after the key; only the type is taken then.
StatusCode readSectionDivider(Document& doc, LayerRecord& layer, int64_t roundedLength) {
  const int32_t sectionType = readI32(doc.stream);
  layer.sectionType = sectionType;
  if (sectionType == 1 || sectionType == 2) {
    layer.type = LayerType::Group;
  } else if (sectionType == 3) {
    layer.type = LayerType::SectionDivider;
  }
  if (roundedLength == 12) {
    if (readU32(doc.stream) != fourCC("8BIM")) return StatusBadSectionDivider;
    layer.sectionBlendKey = readU32(doc.stream);
    layer.sectionBlendMode = blendModeFromKey(layer.sectionBlendKey);
  } else if (roundedLength > 12 && readU32(doc.stream) == fourCC("8BIM")) {
    // The later forms hold the key too; the renderer takes it from here.
    layer.sectionBlendKey = readU32(doc.stream);
  }
  return StatusOk;
}

// A list of 4-byte channel ids whose blending is restricted.
StatusCode readBlendRestrictions(Document& doc, LayerRecord& layer, int64_t roundedLength) {
  for (int64_t n = roundedLength / 4; n > 0 && bytesLeft(doc.stream) >= 4; --n) {
    const int32_t id = readI32(doc.stream);
    for (int32_t i = 0; i < layer.channelCount; ++i) {
      if (int32_t{layer.channels[i].id} == id) {
        layer.channels[i].restricted = 1;
        break;
      }
    }
  }
  return StatusOk;
}

// A flag and 3 bytes of padding.
StatusCode readLayerMaskAsGlobal(Document& doc, LayerRecord& layer) {
  layer.layerMaskAsGlobalMask = readPaddedFlag(doc);
  return StatusOk;
}

namespace {

int32_t truncateToInt32(double v) {
  // NaN and values outside 32 bits have no integer meaning; keep them at 0
  // or at the nearest bound instead of invoking an undefined conversion.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// The reference point of the effects, two doubles.
StatusCode readReferencePoint(Document& doc, LayerRecord& layer) {
  layer.referencePointX = truncateToInt32(readDouble(doc.stream));
  layer.referencePointY = truncateToInt32(readDouble(doc.stream));
  return StatusOk;
}

}  // namespace radadi
