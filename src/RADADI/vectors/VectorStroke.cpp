/*
 * Reads a stroke descriptor into a VectorStrokeRecord. readVectorStroke sets the defaults that are
 * not zero, then walks the items, reading the value of each key it knows and skipping the others
 * so that the next key is read from its place. Enumerated values are looked up in small name
 * tables. The record must arrive zero-filled: the dash pointer is freed before a list is read, and
 * fields such as the line cap get no default here. Dashes and fill content belong to the record
 * until releaseContents.
 */
#include "vectors/VectorStroke.h"

#include <algorithm>
#include <cstdlib>

#include "descriptors/Descriptor.h"
#include "effects/EffectReaders.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "vectors/VectorItems.h"

namespace radadi {
namespace {

constexpr uint32_t kDescriptorVersion = 16;
// A dash is a unit float: its type, unit and double.
constexpr int64_t kDashBytes = 16;

struct EnumName {
  const char* name;
  int32_t value;
};

constexpr EnumName kCaps[] = {{"strokeStyleButtCap", LineCapButt},
                              {"strokeStyleRoundCap", LineCapRound},
                              {"strokeStyleSquareCap", LineCapSquare}};
constexpr EnumName kJoins[] = {{"strokeStyleMiterJoin", LineJoinMiter},
                               {"strokeStyleRoundJoin", LineJoinRound},
                               {"strokeStyleBevelJoin", LineJoinBevel}};
constexpr EnumName kAlignments[] = {{"strokeStyleAlignInside", StrokeAlignInside},
                                    {"strokeStyleAlignCenter", StrokeAlignCenter},
                                    {"strokeStyleAlignOutside", StrokeAlignOutside}};

// An enumerated item by its value's name; a value of another type or name
// leaves the field as it was.
template <size_t N>
void readEnumerated(Document& doc, uint32_t type, const EnumName (&names)[N], int32_t& field) {
  // A value that cannot be used still has to be consumed, or the next key would be read from the
  // middle of it.
  if (type != kTypeEnum) {
    skipDescriptorValue(type, doc);
    return;
  }
  ItemName value{};
  readEnumValue(doc, value);
  for (const EnumName& e : names)
    if (named(value, e.name)) field = e.value;
}

StatusCode readDashes(Document& doc, VectorStrokeRecord& s) {
  const uint32_t stored = readU32(doc.stream);
  // The stored count is capped by what the remaining bytes could hold: a count of 1000000 with 160
  // bytes left allocates 10 values.
  const int64_t count = std::min<int64_t>(stored, bytesLeft(doc.stream) / kDashBytes);
  std::free(s.dashes);  // a second list replaces the first
  s.dashes = nullptr;
  s.dashCount = 0;
  if (count <= 0) return StatusOk;
  s.dashes = docAllocArray<double>(doc, static_cast<uint64_t>(count));
  if (s.dashes == nullptr) return StatusOutOfMemory;
  // Each value carries its own type code, read as the argument before the number itself. dashCount
  // grows with each value read, so it stays right if the descriptor ends early.
  for (int64_t i = 0; i < count && descriptorHasMore(doc); ++i)
    s.dashes[s.dashCount++] = readDescriptorNumber(doc, readU32(doc.stream));
  return StatusOk;
}

double unitNumber(Document& doc, uint32_t type, uint32_t* unit) {
  // A number of another type has no unit code, and the caller's unit then keeps its earlier value.
  if (type != kTypeUnitFloat) return readDescriptorNumber(doc, type);
  // The code is consumed even when the caller passes no place for it, since the double comes after
  // it.
  const uint32_t u = readU32(doc.stream);
  if (unit != nullptr) *unit = u;
  return readDouble(doc.stream);
}

bool flag(Document& doc, uint32_t type) { return readDescriptorNumber(doc, type) != 0; }

}  // namespace

StatusCode readVectorStroke(Document& doc, VectorStrokeRecord& s) {
  // The defaults come before the version check, so a descriptor of another version leaves them in
  // place. Butt cap and mitre join are 0 and come from the zero-filled record.
  s.width = 1.0;
  s.miterLimit = 100.0;
  s.alignment = StrokeAlignCenter;
  s.opacity = 100.0;
  s.blendMode = Normal;
  if (!readU32Is(doc.stream, kDescriptorVersion)) return StatusOk;
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    if (named(name, "strokeStyleVersion")) {
      s.styleVersion = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (named(name, "strokeEnabled")) {
      s.enabled = flag(doc, type) ? 1 : 0;
    } else if (named(name, "fillEnabled")) {
      s.fillEnabled = flag(doc, type) ? 1 : 0;
    } else if (named(name, "strokeStyleLineWidth")) {
      s.width = unitNumber(doc, type, &s.widthUnit);
    } else if (named(name, "strokeStyleLineDashOffset")) {
      s.dashOffset = unitNumber(doc, type, nullptr);
    } else if (named(name, "strokeStyleMiterLimit")) {
      s.miterLimit = readDescriptorNumber(doc, type);
    } else if (named(name, "strokeStyleLineCapType")) {
      readEnumerated(doc, type, kCaps, s.lineCap);
    } else if (named(name, "strokeStyleLineJoinType")) {
      readEnumerated(doc, type, kJoins, s.lineJoin);
    } else if (named(name, "strokeStyleLineAlignment")) {
      readEnumerated(doc, type, kAlignments, s.alignment);
    } else if (named(name, "strokeStyleScaleLock")) {
      s.scaleLock = flag(doc, type) ? 1 : 0;
    } else if (named(name, "strokeStyleStrokeAdjust")) {
      s.strokeAdjust = flag(doc, type) ? 1 : 0;
    } else if (named(name, "strokeStyleLineDashSet") && type == kTypeList) {
      const StatusCode status = readDashes(doc, s);
      // Whatever was read before the failure, a fill included, stays in the record for
      // releaseContents.
      if (status != StatusOk) return status;
    } else if (named(name, "strokeStyleBlendMode") && type == kTypeEnum) {
      // An enumerated value is a type ID followed by the value's name, so the ID has to go first.
      skipDescriptorId(doc);
      s.blendMode = readBlendModeName(doc);
    } else if (named(name, "strokeStyleOpacity")) {
      s.opacity = unitNumber(doc, type, nullptr);
    } else if (named(name, "strokeStyleResolution")) {
      s.resolution = readDescriptorNumber(doc, type);
    } else if (named(name, "strokeStyleContent") && type == kTypeObject) {
      releaseContents(s.content);  // a second content replaces the first
      s.content = VectorFill{};
      readFillObject(doc, s.content);
    } else {
      skipDescriptorValue(type, doc);
    }
  }
  return StatusOk;
}

void releaseContents(VectorStrokeRecord& s) {
  freeAndNull(s.dashes);
  s.dashCount = 0;
  releaseContents(s.content);
}

}  // namespace radadi
