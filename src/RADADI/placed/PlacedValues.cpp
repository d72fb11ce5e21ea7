/*
 * Walks descriptor items in the document's stream, storing the values the smart-object readers
 * want and stepping over the rest. readPlacedWarp shows the pattern: read a key, read its type,
 * then pass the value to a typed reader, which hands an unexpected type to skipPlacedValue. Every
 * read moves the one position in doc.stream, so a value consumed too short or too far would put
 * the next key in the wrong place. Owned texts and arrays are released before they are replaced,
 * so the structs passed in must be zeroed or hold earlier results.
 */
#include "placed/PlacedValues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr uint32_t kTypeObjectArray = 0x4F624172u;  // "ObAr"
constexpr uint32_t kTypeUnitFloats = 0x556E466Cu;   // "UnFl"
constexpr uint32_t kTypeLargeInteger = 0x636F6D70u;  // "comp"
constexpr uint32_t kTypePath = 0x50746820u;         // "Pth "

// Writes one code point as UTF-8; returns the bytes written (at most 4).
int32_t putUtf8(uint32_t cp, char* out) {
  // No terminator is written; the caller adds it after the last code point.
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    // U+20AC gives E2 82 AC: the top 4 bits (2), the middle 6 (02) and the low 6 (2C), each under
    // its marker bits.
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// A descriptor's body from its class name on, every item stepped over.
void skipDescriptorBody(Document& doc, int32_t depth) {
  if (!placedDepthAllows(doc, depth)) return;
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    // The type is read as an argument, so the stream already stands at the value when the skip
    // begins.
    skipPlacedValue(doc, readU32(doc.stream), depth + 1);
  }
}

// A 4-byte length and that many bytes ("tdta", "alis", "Pth "); a length
// with the top bit set consumes nothing more, as the shared skip does.
void skipCounted(Document& doc) {
  const int32_t length = readI32(doc.stream);
  if (length > 0) skipBytes64(doc.stream, length);
}

// A "UnFl" value after its type: the unit, a count, the doubles. Up to
// capacity of them go to out[i * stride]; the rest are stepped over.
void readUnitFloats(Document& doc, double* out, int64_t capacity, int64_t stride) {
  readU32(doc.stream);  // the unit: the values are kept as stored
  // The unsigned 32-bit count is widened to 64 bits, so the byte count of the skip below cannot
  // overflow.
  const int64_t count = readU32(doc.stream);
  // A null out keeps nothing, which turns the call into a plain skip of the whole list.
  const int64_t kept = out == nullptr ? 0 : std::min(count, capacity);
  for (int64_t i = 0; i < kept; ++i) out[i * stride] = readDouble(doc.stream);
  skipBytes64(doc.stream, (count - kept) * 8);
}

// An "ObAr" of objects with one list per key, each holding every object's
// value ("meshPoints": a "Hrzn" and a "Vrtc" list of n values each). The
// values of `keys` land interleaved in one owned array of n x keyCount.
StatusCode readObjectArray(Document& doc, uint32_t valueType, const char* const* keys, int32_t keyCount,
                           double*& values, int32_t& count, uint8_t& cut, int32_t depth) {
  if (valueType != kTypeObjectArray || !placedDepthAllows(doc, depth)) {
    skipPlacedValue(doc, valueType, depth);
    return StatusOk;
  }
  // A repeated key replaces its earlier array instead of leaking it. The count drops to 0 with the
  // pointer, so the two agree on every return below.
  std::free(values);
  values = nullptr;
  count = 0;
  const uint32_t objects = readU32(doc.stream);
  // Every object brings 8 bytes to each list: a count the block cannot hold
  // is not allocated for.
  uint64_t needed = 0;
  if (objects > 0) {
    // For 16 objects and 2 keys, 16 x 16 = 256 bytes must still be in the block. The last test
    // keeps the count within the int32_t it is stored in.
    if (!checkedMul(uint64_t{objects}, uint64_t(8) * static_cast<uint64_t>(keyCount), needed) ||
        needed > static_cast<uint64_t>(bytesLeft(doc.stream)) || objects > static_cast<uint32_t>(INT32_MAX)) {
      // The walk goes on with a null array and a count of 0, so the lists are still consumed and
      // the items after this value are read from the right place.
      cut = 1;
    } else {
      values = docAllocArray<double>(doc, uint64_t{objects} * static_cast<uint64_t>(keyCount));
      if (values == nullptr) return StatusOutOfMemory;
      count = static_cast<int32_t>(objects);
    }
  }
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    int32_t slot = -1;
    for (int32_t k = 0; k < keyCount; ++k) {
      if (placedKeyIs(key, keys[k])) slot = k;
    }
    if (slot >= 0 && type == kTypeUnitFloats) {
      // With keys "Hrzn" and "Vrtc", slot 0 fills elements 0, 2, 4 and slot 1 fills 1, 3, 5. Null
      // is passed on without adding the slot, because readUnitFloats tests for null. The capacity
      // is the object count, so a list longer than that cannot write past the array.
      readUnitFloats(doc, values == nullptr ? nullptr : values + slot, count, keyCount);
    } else {
      skipPlacedValue(doc, type, depth + 1);
    }
  }
  return StatusOk;
}

// "bounds": top, left, bottom, right, as unit floats or doubles.
void readBounds(Document& doc, uint32_t valueType, double (&bounds)[4], int32_t depth) {
  if ((valueType != kTypeObject && valueType != kTypeGlobalObject) || !placedDepthAllows(doc, depth)) {
    skipPlacedValue(doc, valueType, depth);
    return;
  }
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    // The index follows the order of bounds, not the order of the keys in the block. A side that
    // is not given keeps its value, which is 0 after the reset in readPlacedWarp.
    int32_t side = -1;
    if (placedKeyIs(key, "Top ")) side = 0;
    if (placedKeyIs(key, "Left")) side = 1;
    if (placedKeyIs(key, "Btom")) side = 2;
    if (placedKeyIs(key, "Rght")) side = 3;
    if (side >= 0) {
      bounds[side] = readPlacedNumber(doc, type, depth + 1);
    } else {
      skipPlacedValue(doc, type, depth + 1);
    }
  }
}

// Fills the mesh and the two slice lists of a warp. All three share warp.cut, so a set flag does
// not tell which of them was left empty; the counts do.
StatusCode readEnvelope(Document& doc, uint32_t valueType, PlacedWarp& warp, int32_t depth) {
  if ((valueType != kTypeObject && valueType != kTypeGlobalObject) || !placedDepthAllows(doc, depth)) {
    skipPlacedValue(doc, valueType, depth);
    return StatusOk;
  }
  // The order here fixes the layout of meshPoints: x first, then y.
  static const char* const kPoint[] = {"Hrzn", "Vrtc"};
  static const char* const kSliceX[] = {"quiltSliceX"};
  static const char* const kSliceY[] = {"quiltSliceY"};
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    StatusCode status = StatusOk;
    if (placedKeyIs(key, "meshPoints")) {
      status = readObjectArray(doc, type, kPoint, 2, warp.meshPoints, warp.meshPointCount, warp.cut, depth + 1);
    } else if (placedKeyIs(key, "quiltSliceX")) {
      status = readObjectArray(doc, type, kSliceX, 1, warp.sliceX, warp.sliceXCount, warp.cut, depth + 1);
    } else if (placedKeyIs(key, "quiltSliceY")) {
      status = readObjectArray(doc, type, kSliceY, 1, warp.sliceY, warp.sliceYCount, warp.cut, depth + 1);
    } else {
      skipPlacedValue(doc, type, depth + 1);
    }
    // Arrays read before the failure stay in warp and are freed by releasePlacedWarp.
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

}  // namespace

// The lower of the two limits wins, so a large document setting cannot lift the ceiling on
// recursion. With a lower limit of 4, depths 0 to 3 are read and 4 is refused.
bool placedDepthAllows(const Document& doc, int32_t depth) {
  return depth < std::min(doc.limits.maxDescriptorDepth, kDescriptorDepthCeiling);
}

StatusCode placedTextFromUtf16(Document& doc, const uint8_t* units, int64_t count, PlacedText& out) {
  releasePlacedText(out);
  // Joins the two bytes by value, so neither the host's byte order nor the alignment of units
  // matters: 20 AC gives 0x20AC.
  auto unitAt = [&](int64_t i) { return static_cast<uint32_t>((units[2 * i] << 8) | units[2 * i + 1]); };
  while (count > 0 && unitAt(count - 1) == 0) --count;
  // A code unit becomes at most 3 bytes (a surrogate pair, two units, 4).
  char* text = static_cast<char*>(docAlloc(doc, static_cast<uint64_t>(count) * 3 + 1, 1));
  // On failure out is already empty, since its old text was released first. An empty string still
  // gets one byte for its terminator, so it ends as a non-null text of length 0, unlike a text
  // that was never read.
  if (text == nullptr) return StatusOutOfMemory;
  int64_t length = 0;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t cp = unitAt(i);
    // The bound is tested before the next unit is looked at, so a high surrogate in last place
    // falls through to the replacement below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i consumes the
      // second unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only this one unit is replaced; the next is judged on its own.
      cp = 0xFFFD;
    }
    length += putUtf8(cp, text + length);
  }
  text[length] = '\0';
  out.utf8 = text;
  out.length = static_cast<int32_t>(length);
  return StatusOk;
}

StatusCode readPlacedUnicode(Document& doc, PlacedText& out) {
  const int64_t declared = readU32(doc.stream);
  // A count of 10 with 7 bytes left gives 3 units, so the buffer is sized by the data and not by
  // the declared count.
  const int64_t present = std::min(declared, bytesLeft(doc.stream) / 2);
  const uint64_t bytes = static_cast<uint64_t>(present) * 2;
  uint8_t* units = static_cast<uint8_t*>(docAlloc(doc, bytes, 1));
  if (units == nullptr) return StatusOutOfMemory;
  const int64_t got = readBytes64(doc.stream, static_cast<int64_t>(bytes), units);
  // What the count promised beyond the data is consumed as a short read.
  skipBytes64(doc.stream, (declared - present) * 2);
  // The status is held so that the temporary buffer is freed on failure too. Both buffers exist
  // during the conversion: 100 units with no trailing zeros need 200 bytes here and 301 for the
  // text.
  const StatusCode status = placedTextFromUtf16(doc, units, got / 2, out);
  docFree(doc, units, bytes == 0 ? 1 : bytes);
  return status;
}

void readPlacedPascal(Document& doc, char (&out)[kPlacedIdCapacity]) {
  // The length byte is at most 255 and the field has 256, so the last byte stays zero and ends the
  // string.
  std::memset(out, 0, sizeof out);
  const uint8_t length = readU8(doc.stream);
  readBytes(doc.stream, length, reinterpret_cast<uint8_t*>(out));
}

void releasePlacedText(PlacedText& text) {
  freeAndNull(text.utf8);
  text.length = 0;
}

// Frees only the arrays and clears their counts; the other fields, present and cut among them,
// keep their values.
void releasePlacedWarp(PlacedWarp& warp) {
  freeAndNull(warp.meshPoints);
  freeAndNull(warp.sliceX);
  freeAndNull(warp.sliceY);
  warp.meshPointCount = 0;
  warp.sliceXCount = 0;
  warp.sliceYCount = 0;
}

void readPlacedKey(Document& doc, char (&key)[kPlacedKeyCapacity]) {
  const uint32_t code = readDescriptorKey(doc, false, key, kPlacedKeyCapacity);
  // A non-zero code means the four-character form, unpacked from the high byte down: 0x546F7020
  // becomes "Top ". With 0 the key keeps the text that readDescriptorKey put there.
  if (code != 0) {
    for (int i = 0; i < 4; ++i) key[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    key[4] = '\0';
  }
}

// The match is exact, trailing spaces included: "Top" does not match "Top ".
bool placedKeyIs(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

void skipPlacedValue(Document& doc, uint32_t valueType, int32_t depth) {
  switch (valueType) {
    case kTypeObject:
    case kTypeGlobalObject: skipDescriptorBody(doc, depth); break;
    case kTypeList: {
      if (!placedDepthAllows(doc, depth)) return;
      const uint32_t count = readU32(doc.stream);
      // Each list item carries its own type ahead of its value, so one list may mix types.
      for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i)
        skipPlacedValue(doc, readU32(doc.stream), depth + 1);
      break;
    }
    case kTypeObjectArray:
      if (!placedDepthAllows(doc, depth)) return;
      readU32(doc.stream);  // the object count: the lists carry their own
      skipDescriptorBody(doc, depth);
      break;
    case kTypeUnitFloats: readUnitFloats(doc, nullptr, 0, 1); break;
    case kTypeRawData:
    case kTypeAlias:
    case kTypePath: skipCounted(doc); break;
    case kTypeLargeInteger: skipBytes(doc.stream, 8); break;
    // The remaining types go to the shared skip, which is not given the depth.
    default: skipDescriptorValue(valueType, doc); break;
  }
}

double readPlacedNumber(Document& doc, uint32_t valueType, int32_t depth) {
  switch (valueType) {
    case kTypeDouble: return readDouble(doc.stream);
    case kTypeUnitFloat:
      // The unit is dropped, so a percentage and a pixel length come back as bare numbers.
      readU32(doc.stream);
      return readDouble(doc.stream);
    case kTypeLong: return readI32(doc.stream);
    // Integers beyond 2^53 in size may be rounded by the conversion to double.
    case kTypeLargeInteger: return static_cast<double>(readI64(doc.stream));
    case kTypeBool: return readU8(doc.stream) != 0 ? 1.0 : 0.0;
    default: skipPlacedValue(doc, valueType, depth); return 0.0;
  }
}

int32_t readPlacedInteger(Document& doc, uint32_t valueType, int32_t depth) {
  // Other numeric types pass through double and lose their fraction.
  if (valueType == kTypeLong) return readI32(doc.stream);
  return truncateDescriptorDouble(readPlacedNumber(doc, valueType, depth));
}

StatusCode readPlacedTextValue(Document& doc, uint32_t valueType, PlacedText& out, int32_t depth) {
  // Another type leaves out as it was, including any text from an earlier item with the same key.
  if (valueType != kTypeText) {
    skipPlacedValue(doc, valueType, depth);
    return StatusOk;
  }
  return readPlacedUnicode(doc, out);
}

void readPlacedEnum(Document& doc, uint32_t valueType, char (&out)[kPlacedEnumCapacity], int32_t depth) {
  if (valueType != kTypeEnum) {
    skipPlacedValue(doc, valueType, depth);
    return;
  }
  // Clearing waits until the type has matched, so another type leaves the field's earlier content
  // in place.
  std::memset(out, 0, sizeof out);
  skipDescriptorId(doc);  // the enumeration's type
  const int32_t length = readI32(doc.stream);
  // A length of 0 marks a four-character code. The field was cleared, so the byte after the code
  // ends the string.
  if (length == 0) {
    const uint32_t code = readU32(doc.stream);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return;
  }
  if (length < 0) return;  // a negative length: nothing follows
  // For a length of 40, 31 bytes are kept, the terminator goes to index 31 at most, and the other
  // 9 bytes are skipped.
  const int32_t kept = std::min(length, kPlacedEnumCapacity - 1);
  const int32_t got = readBytes(doc.stream, kept, reinterpret_cast<uint8_t*>(out));
  out[got] = '\0';
  skipBytes64(doc.stream, int64_t{length} - kept);
}

int32_t readPlacedNumbers(Document& doc, uint32_t valueType, double* out, int32_t capacity, int32_t depth) {
  if (valueType != kTypeList || !placedDepthAllows(doc, depth)) {
    skipPlacedValue(doc, valueType, depth);
    return 0;
  }
  const uint32_t count = readU32(doc.stream);
  int32_t items = 0;
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const double v = readPlacedNumber(doc, readU32(doc.stream), depth + 1);
    // The value is read before the capacity test, so items that do not fit are still consumed. The
    // result can therefore exceed capacity, and a caller must not use it unchecked as the number
    // of filled elements.
    if (items < capacity) out[items] = v;
    // The stored count is unsigned and can exceed INT32_MAX, so the tally stops there instead of
    // overflowing.
    if (items < INT32_MAX) ++items;
  }
  return items;
}

// Keys of a warp descriptor:
//   warpStyle enum, warpValue doub, warpPerspective doub,
//   warpPerspectiveOther doub, warpRotate enum (Ornt), bounds Objc (Top,
//   Left, Btom, Rght), uOrder long, vOrder long, deformNumRows long,
//   deformNumCols long, customEnvelopeWarp Objc (meshPoints ObAr of
//   rationalPoint: Hrzn UnFl, Vrtc UnFl; quiltSliceX, quiltSliceY ObAr)
StatusCode readPlacedWarp(Document& doc, PlacedWarp& warp, int32_t depth) {
  // The arrays must be freed before the assignment below overwrites their pointers. This also
  // means warp must not come in uninitialised.
  releasePlacedWarp(warp);
  warp = PlacedWarp{};
  // Set before the depth test, so a warp nested too deep is reported as present with its other
  // fields zero.
  warp.present = 1;
  if (!placedDepthAllows(doc, depth)) return StatusOk;
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    const int32_t inner = depth + 1;
    if (placedKeyIs(key, "warpStyle")) {
      readPlacedEnum(doc, type, warp.style, inner);
    } else if (placedKeyIs(key, "warpValue")) {
      warp.value = readPlacedNumber(doc, type, inner);
    } else if (placedKeyIs(key, "warpPerspective")) {
      warp.perspective = readPlacedNumber(doc, type, inner);
    } else if (placedKeyIs(key, "warpPerspectiveOther")) {
      warp.perspectiveOther = readPlacedNumber(doc, type, inner);
    } else if (placedKeyIs(key, "warpRotate")) {
      readPlacedEnum(doc, type, warp.rotate, inner);
    } else if (placedKeyIs(key, "bounds")) {
      readBounds(doc, type, warp.bounds, inner);
    } else if (placedKeyIs(key, "uOrder")) {
      warp.uOrder = readPlacedInteger(doc, type, inner);
    } else if (placedKeyIs(key, "vOrder")) {
      warp.vOrder = readPlacedInteger(doc, type, inner);
    } else if (placedKeyIs(key, "deformNumRows")) {
      warp.deformRows = readPlacedInteger(doc, type, inner);
    } else if (placedKeyIs(key, "deformNumCols")) {
      warp.deformColumns = readPlacedInteger(doc, type, inner);
    } else if (placedKeyIs(key, "customEnvelopeWarp")) {
      const StatusCode status = readEnvelope(doc, type, warp, inner);
      // Memory failure is the one error passed up; the stream then stands inside the descriptor,
      // so the walk cannot be resumed.
      if (status != StatusOk) return status;
    } else {
      skipPlacedValue(doc, type, inner);
    }
  }
  return StatusOk;
}

}  // namespace radadi
