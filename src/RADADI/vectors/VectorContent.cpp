/*
 * Reads the fill of a vector shape from two stored forms. readVectorContent picks the reader by a
 * four-character key in front of a whole fill block, and readFillObject by the class name of a
 * descriptor object; both set the kind and fill the matching part of a VectorFill.
 */
#include "vectors/VectorContent.h"

#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "vectors/VectorItems.h"

namespace radadi {
namespace {

// Starts at the item count, after the object's name and class; a repeated "Clr " overwrites the
// earlier color.
void readSolidItems(Document& doc, SolidColorFillRecord& solid) {
  const uint32_t items = readU32(doc.stream);
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    if (type == kTypeObject && named(name, "Clr ")) {
      solid.color = readColorDescriptor(doc);
    } else {
      skipDescriptorValue(type, doc);
    }
  }
}

void skipItems(Document& doc) {
  const uint32_t items = readU32(doc.stream);
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    skipDescriptorId(doc);
    skipDescriptorValue(readU32(doc.stream), doc);
  }
}

}  // namespace

StatusCode readVectorContent(Document& doc, VectorContentRecord& content) {
  content.key = readU32(doc.stream);
  VectorFill& fill = content.fill;
  StatusCode status = StatusOk;
  switch (content.key) {
    case fourCC("SoCo"):
      fill.kind = VectorFillSolid;
      status = readSolidColorFill(doc, fill.solid);
      break;
    case fourCC("GdFl"):
      fill.kind = VectorFillGradient;
      status = readGradientFill(doc, fill.gradient);
      break;
    case fourCC("PtFl"):
      fill.kind = VectorFillPattern;
      status = readPatternFill(doc, fill.pattern);
      break;
    // An unknown key is kept in content.key, and fill.kind stays as the caller set it.
    default:
      return StatusOk;
  }
  // A wrong descriptor version is the fill's own failure, not the
  // document's: the shape keeps its outline and has no fill.
  if (status != StatusOk) fill.kind = VectorFillNone;
  return StatusOk;
}

void readFillObject(Document& doc, VectorFill& fill) {
  skipUnicodeText(doc);
  ItemName cls{};
  readItemName(doc, cls);
  if (named(cls, "solidColorLayer")) {
    fill.kind = VectorFillSolid;
    readSolidItems(doc, fill.solid);
  } else if (named(cls, "gradientLayer")) {
    fill.kind = VectorFillGradient;
    readGradientFillItems(doc, fill.gradient);
  } else if (named(cls, "patternLayer")) {
    fill.kind = VectorFillPattern;
    readPatternFillItems(doc, fill.pattern);
  } else {
    // An unknown class leaves the fill as it was, but its items still have to be passed over so
    // that the reader of the enclosing descriptor finds its next item.
    skipItems(doc);
  }
}

// Releases both parts whatever kind says, because a failed gradient or pattern read sets the kind
// to none while the part may already own memory.
void releaseContents(VectorFill& fill) {
  releaseContents(fill.gradient);
  releaseContents(fill.pattern);
}

void releaseContents(VectorContentRecord& content) { releaseContents(content.fill); }

}  // namespace radadi
