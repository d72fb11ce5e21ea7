/*
 * Reads a type layer's block into a TypeLayerRecord in stored order: the transform, the text
 * descriptor, the warp descriptor and four integer bounds. readTypeLayer drives readBody, which
 * stops quietly at the first unexpected version. Both descriptors are walked item by item as key,
 * type and value, and an item with no field here is skipped so that the next key is read from the
 * right place. The UTF-16 units of the text outlive the descriptor walk in TextUnits because the
 * engine data's ranges are placed against them afterwards.
 */
#include "text/TypeLayer.h"

#include <algorithm>
#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "text/Utf16.h"

namespace radadi {
namespace {

// readBody compares the stored versions with these; a mismatch ends the read with StatusOk and
// does not set versionsKnown, so a caller must look at that flag as well as at the status.
constexpr int16_t kTypeVersion = 1;
constexpr int16_t kTextVersion = 50;
constexpr int16_t kWarpVersion = 1;
constexpr int32_t kDescriptorVersion = 16;

// An identifier as stored (4-byte length, then that much text, or with
// length 0 a code): the code, or 0 with the text kept in out (cut to fit).
uint32_t readIdentifier(Document& doc, char* out, int32_t capacity) {
  return readDescriptorKey(doc, false, out, capacity);
}

// An enumerated value: its type, then the value, of which the code is kept
// (0 for a value in text form, whose text goes to out when given).
uint32_t readEnumValue(Document& doc, char* out = nullptr, int32_t capacity = 0) {
  char ignored[8];
  readIdentifier(doc, ignored, sizeof ignored);
  return readIdentifier(doc, out, capacity);
}

void skipValue(Document& doc, uint32_t type) { skipDescriptorValue(type, doc); }

// "bounds" and "boundingBox": an object of four unit floats.
void readSides(Document& doc, double (&sides)[4]) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[16];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    int side = -1;
    switch (key) {
      case fourCC("Left"): side = 0; break;
      case fourCC("Top "): side = 1; break;
      case fourCC("Rght"): side = 2; break;
      case fourCC("Btom"): side = 3; break;
      default: break;
    }
    if (side >= 0) sides[side] = readDescriptorNumber(doc, type);
    else skipValue(doc, type);
  }
}

// What the text descriptor's walk keeps until the engine data's ranges are
// placed in the text: the text's own code units.
struct TextUnits {
  uint16_t* units = nullptr;
  int64_t count = 0;
};

void freeUnits(Document& doc, TextUnits& t) {
  docFree(doc, t.units, static_cast<uint64_t>(t.count) * 2);
  t.units = nullptr;
  t.count = 0;
}

// "Txt ": a count of UTF-16 units, then the units. A count beyond the block
// takes the units present; the zero units that end the stored text are not
// part of it.
StatusCode readText(Document& doc, TypeLayerRecord& r, TextUnits& t) {
  // A repeated "Txt " item replaces the earlier one, so both forms of the old text are freed
  // before new ones are allocated.
  freeUnits(doc, t);
  freeAndNull(r.text);
  r.textLength = 0;
  const int64_t stored = readU32(doc.stream);
  // Caps the allocation by what the block can hold: a stored count of 1000 with 60 bytes left
  // gives 30 units.
  const int64_t count = std::min(stored, bytesLeft(doc.stream) / 2);
  t.units = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(count));
  if (t.units == nullptr) return StatusOutOfMemory;
  t.count = count;
  for (int64_t i = 0; i < count; ++i) t.units[i] = readU16(doc.stream);
  if (stored > count) skipBytes64(doc.stream, (stored - count) * 2);
  while (t.count > 0 && t.units[t.count - 1] == 0) --t.count;
  // Measuring and encoding use the same conversion, so the buffer fits exactly; the extra byte is
  // for the NUL that encodeUtf8 writes and textLength leaves out.
  const int64_t bytes = utf8Length(t.units, t.count);
  r.text = docAllocArray<char>(doc, static_cast<uint64_t>(bytes) + 1);
  if (r.text == nullptr) return StatusOutOfMemory;
  r.textLength = encodeUtf8(t.units, t.count, r.text);
  return StatusOk;
}

// "EngineData": parsed where it stands when the input is in memory, from a
// copy otherwise.
StatusCode readEngineData(Document& doc, TypeLayerRecord& r) {
  releaseContents(r.engine);
  r.engine = EngineText{};
  const int64_t length = std::min<int64_t>(readU32(doc.stream), bytesLeft(doc.stream));
  r.hasEngineData = 1;
  if (const uint8_t* inPlace = readInPlace(doc.stream, length)) {
    return parseEngineData(doc, inPlace, length, r.engine);
  }
  auto* copy = docAllocArray<uint8_t>(doc, static_cast<uint64_t>(length));
  if (copy == nullptr) return StatusOutOfMemory;
  const int64_t got = readBytes64(doc.stream, length, copy);
  // The parse is bounded by got, the count that readBytes64 reports, rather than by length. The
  // copy is freed right after, so r.engine must not keep pointers into it.
  const StatusCode status = parseEngineData(doc, copy, got, r.engine);
  docFree(doc, copy, static_cast<uint64_t>(length));
  return status;
}

StatusCode readTextDescriptor(Document& doc, TypeLayerRecord& r, TextUnits& t) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  // The name is compared only when the key is 0, the sign of an identifier kept as text. The
  // longest name looked for in either descriptor has 20 characters, so 32 bytes hold it with its
  // NUL.
  char name[32];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, name, sizeof name);
    const uint32_t type = readU32(doc.stream);
    StatusCode status = StatusOk;
    // An item whose type is not the one its reader expects falls through to skipValue, which goes
    // by the stored type and not by the key.
    if (key == fourCC("Txt ") && type == kTypeText) {
      status = readText(doc, r, t);
    } else if (key == fourCC("Ornt") && type == kTypeEnum) {
      r.orientation = readEnumValue(doc);
    } else if (key == fourCC("AntA") && type == kTypeEnum) {
      r.antiAlias = readEnumValue(doc);
    } else if (key == 0 && std::strcmp(name, "bounds") == 0 && type == kTypeObject) {
      readSides(doc, r.textBounds);
    } else if (key == 0 && std::strcmp(name, "boundingBox") == 0 && type == kTypeObject) {
      readSides(doc, r.boundingBox);
    } else if (key == 0 && std::strcmp(name, "TextIndex") == 0) {
      r.textIndex = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (key == 0 && std::strcmp(name, "EngineData") == 0 && type == kTypeRawData) {
      status = readEngineData(doc, r);
    } else {
      skipValue(doc, type);
    }
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

void readWarpDescriptor(Document& doc, TypeLayerRecord& r) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char name[32];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, name, sizeof name);
    const uint32_t type = readU32(doc.stream);
    const bool named = key == 0;
    if (named && std::strcmp(name, "warpStyle") == 0 && type == kTypeEnum) {
      // A style in text form is written straight into warpStyle and returns 0; a code is unpacked
      // from its high byte down, so 0x48727A6E becomes "Hrzn" with a NUL after it.
      const uint32_t code = readEnumValue(doc, r.warpStyle, kWarpStyleSize);
      if (code != 0) {
        const char chars[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                               static_cast<char>(code >> 8), static_cast<char>(code), '\0'};
        std::memcpy(r.warpStyle, chars, sizeof chars);
      }
    } else if (named && std::strcmp(name, "warpValue") == 0) {
      r.warpValue = readDescriptorNumber(doc, type);
    } else if (named && std::strcmp(name, "warpPerspective") == 0) {
      r.warpPerspective = readDescriptorNumber(doc, type);
    } else if (named && std::strcmp(name, "warpPerspectiveOther") == 0) {
      r.warpPerspectiveOther = readDescriptorNumber(doc, type);
    } else if (named && std::strcmp(name, "warpRotate") == 0 && type == kTypeEnum) {
      r.warpRotate = readEnumValue(doc);
    } else {
      skipValue(doc, type);
    }
  }
}

StatusCode readBody(Document& doc, TypeLayerRecord& r, TextUnits& t) {
  r.version = readI16(doc.stream);
  if (r.version != kTypeVersion) return StatusOk;
  for (double& v : r.transform) v = readDouble(doc.stream);
  r.textVersion = readI16(doc.stream);
  r.textDescriptorVersion = readI32(doc.stream);
  if (r.textVersion != kTextVersion || r.textDescriptorVersion != kDescriptorVersion) return StatusOk;
  const StatusCode status = readTextDescriptor(doc, r, t);
  if (status != StatusOk) return status;
  // Waits for the whole descriptor because "EngineData" may come before "Txt "; without a text the
  // units are null and the count 0.
  if (r.hasEngineData) placeRangesInText(r.engine, t.units, t.count);
  r.warpVersion = readI16(doc.stream);
  r.warpDescriptorVersion = readI32(doc.stream);
  if (r.warpVersion != kWarpVersion || r.warpDescriptorVersion != kDescriptorVersion) return StatusOk;
  readWarpDescriptor(doc, r);
  r.left = readI32(doc.stream);
  r.top = readI32(doc.stream);
  r.right = readI32(doc.stream);
  r.bottom = readI32(doc.stream);
  r.versionsKnown = 1;
  return StatusOk;
}

}  // namespace

// The record has to arrive with text and engine either empty or owned, because a text or engine
// item frees what is there before filling it. On failure the parts already read stay in the record
// for releaseContents; the temporary units are freed on either outcome.
StatusCode readTypeLayer(Document& doc, TypeLayerRecord& r, int64_t blockLength) {
  (void)blockLength;  // the stream is confined to the block: bytesLeft bounds every count
  // Starting values for a layer without engine data: readEngineData replaces the whole struct,
  // these two included.
  r.engine.writingDirection = -1;
  r.engine.antiAlias = -1;
  TextUnits units;
  const StatusCode status = readBody(doc, r, units);
  freeUnits(doc, units);
  return status;
}

void releaseContents(TypeLayerRecord& r) {
  freeAndNull(r.text);
  r.textLength = 0;
  releaseContents(r.engine);
}

}  // namespace radadi
