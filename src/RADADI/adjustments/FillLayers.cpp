/*
 * Reads solid colour, gradient and pattern fill blocks into their records and frees what the last
 * two own. Each block reader checks the descriptor version, failing with its own status, and takes
 * the class code. Gradient and pattern fills then go to item loops that can also be called alone,
 * with the stream at the item count. Each branch of those loops must consume its whole value to
 * keep the next key in step.
 */
#include "adjustments/FillLayers.h"

#include <cstdlib>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr uint32_t kDescriptorVersion = 16;


// The class ID in either form; the code is kept only in code form.
uint32_t readClassCode(Document& doc) { return readDescriptorHeader(doc, false); }

// The first four bytes name the unit and are dropped; the number is returned unconverted.
double unitDouble(Document& doc) {
  readU32(doc.stream);
  return readDouble(doc.stream);
}

}  // namespace

// "SoCo": version 16, then a descriptor whose one item is the colour.
//   0      4   version (16)
//   4      4+2n class name
//   8+2n   4   class ID length (dropped)
//   12+2n  4   class code -> classId
//   16+2n  4   item count (dropped)
//   20+2n  12  key length, key, value type (dropped)
//   32+2n  ..  colour descriptor
StatusCode readSolidColorFill(Document& doc, SolidColorFillRecord& fill) {
  if (!readU32Is(doc.stream, kDescriptorVersion)) return StatusBadSolidColorFill;
  skipUnicodeText(doc);
  // From here on the reads sit at fixed positions, which relies on the class ID and the item's key
  // both being four-byte codes.
  readU32(doc.stream);
  fill.classId = readU32(doc.stream);
  readU32(doc.stream);
  readU32(doc.stream);
  readU32(doc.stream);
  readU32(doc.stream);
  fill.color = readColorDescriptor(doc, &fill.stored);
  return StatusOk;
}

StatusCode readGradientFill(Document& doc, GradientFillRecord& fill) {
  // Set ahead of the version check, so even a refused block leaves the defaults in the record.
  fill.scale = 100;
  fill.align = 1;
  if (!readU32Is(doc.stream, kDescriptorVersion)) return StatusBadGradientFill;
  fill.classId = readClassCode(doc);
  readGradientFillItems(doc, fill);
  return StatusOk;
}

void readGradientFillItems(Document& doc, GradientFillRecord& fill) {
  // Repeated for callers that come here without readGradientFill.
  fill.scale = 100;
  fill.align = 1;
  const uint32_t count = readU32(doc.stream);
  char text[260];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    // A key in text form arrives as 0, matches no case and is skipped by its type.
    switch (key) {
      case fourCC("Angl"): fill.angle = unitDouble(doc); break;
      case fourCC("Type"):
        // Eight bytes of the enumeration's type go by before its value.
        readU32(doc.stream);
        readU32(doc.stream);
        fill.style = readGradientStyle(doc);
        break;
      case fourCC("Scl "): fill.scale = truncateDescriptorDouble(unitDouble(doc)); break;
      case fourCC("Rvrs"): fill.reverse = readU8(doc.stream) != 0 ? 1 : 0; break;
      case fourCC("Dthr"): fill.dither = readFlag(doc.stream) ? 1 : 0; break;
      // The default is 1, so it takes a stored zero to clear it.
      case fourCC("Algn"): fill.align = readU8(doc.stream) != 0 ? 1 : 0; break;
      case fourCC("Grad"): readGradient(doc, fill.gradient); break;
      case fourCC("gs99"):
        readDescriptorKey(doc, false, nullptr, 0);  // the enumeration's type, a text ID
        fill.gradient.method = readDescriptorKey(doc, false, nullptr, 0);
        break;
      case fourCC("Ofst"): readOffsetPoint(doc, &fill.offsetX, &fill.offsetY); break;
      default: skipDescriptorValue(type, doc); break;
    }
  }
}

StatusCode readPatternFill(Document& doc, PatternFillRecord& fill) {
  if (!readU32Is(doc.stream, kDescriptorVersion)) return StatusBadPatternFill;
  fill.classId = readClassCode(doc);
  readPatternFillItems(doc, fill);
  return StatusOk;
}

// Sets no default: without a "Scl " item, fill.scale keeps the value it had on entry.
void readPatternFillItems(Document& doc, PatternFillRecord& fill) {
  const uint32_t count = readU32(doc.stream);
  char text[260];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    if (key == fourCC("Ptrn")) {
      readPatternRef(doc, fill.pattern);
    } else if (key == fourCC("Scl ")) {
      fill.scale = truncateDescriptorDouble(unitDouble(doc));
    } else {
      skipDescriptorValue(type, doc);
    }
  }
}

void releaseContents(GradientFillRecord& fill) { releaseGradient(fill.gradient); }

// The class code and scale are plain numbers, which leaves the pattern reference as the one member
// to release.
void releaseContents(PatternFillRecord& fill) { releasePatternRef(fill.pattern); }

}  // namespace radadi
