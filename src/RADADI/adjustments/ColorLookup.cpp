/*
 * Reads a colour lookup block into a record that owns its texts and raw data, and frees them
 * again. The item loop passes enumerations, texts and raw data to helpers and skips what it does
 * not know. The helpers free the old buffer before storing a new one, so the record's pointers
 * must be null or owned on entry. Buffers stored before an error stay in the record for
 * releaseContents.
 */
#include "adjustments/ColorLookup.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// An enumeration's value (its type is dropped): text, or a code as its four
// characters.
void readEnumWord(Document& doc, char (&out)[kLookupWordSize]) {
  skipDescriptorId(doc);
  const uint32_t code = readDescriptorKey(doc, false, out, kLookupWordSize);
  // A zero code means the value came as text, which is already in out.
  if (code != 0) {
    // Highest byte first: 0x41424344 becomes "ABCD".
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((code >> (24 - 8 * k)) & 0xFF);
    out[4] = '\0';
  }
}

// "TEXT": a count of code units, then the units. A later item of the same
// key replaces an earlier one.
StatusCode readUnits(Document& doc, uint8_t*& units, int32_t& count) {
  if (bytesLeft(doc.stream) < 4) return StatusTruncated;
  const int32_t n = readI32(doc.stream);
  // The 64-bit product cannot overflow. With 10 bytes left, n = 5 passes and n = 6 is refused
  // while the old buffer is still intact.
  if (n < 0 || int64_t{n} * 2 > bytesLeft(doc.stream)) return StatusTruncated;
  freeAndNull(units);
  // Cleared with the pointer, so a failed allocation leaves no stale count behind.
  count = 0;
  // The extra unit keeps the request above zero for an empty text, whose pointer is then non-null,
  // unlike an absent one; count leaves it out.
  units = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(n) + 1, 2));
  if (units == nullptr) return StatusOutOfMemory;
  count = n;
  readBytes64(doc.stream, int64_t{n} * 2, units);
  return StatusOk;
}

// Raw data ("tdta"): a 4-byte length, then the bytes.
StatusCode readRaw(Document& doc, uint8_t*& bytes, int64_t& size) {
  if (bytesLeft(doc.stream) < 4) return StatusTruncated;
  // Held in 64 bits, a length of 0xFFFFFFFF stays 4294967295 and does not turn negative.
  const int64_t n = readU32(doc.stream);
  if (n > bytesLeft(doc.stream)) return StatusTruncated;
  freeAndNull(bytes);
  size = 0;
  bytes = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(n) + 1, 1));
  if (bytes == nullptr) return StatusOutOfMemory;
  size = n;
  readBytes64(doc.stream, n, bytes);
  return StatusOk;
}

}  // namespace

StatusCode readColorLookup(Document& doc, ColorLookupAdjustment& r) {
  r.version = readU16(doc.stream);
  if (!readU32Is(doc.stream, 16)) return StatusOk;  // an unknown version is passed over
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[32];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    const bool named = key == 0;
    StatusCode status = StatusOk;
    if (named && type == kTypeEnum && std::strcmp(text, "lookupType") == 0) {
      readEnumWord(doc, r.lookupType);
    } else if (named && type == kTypeEnum && std::strcmp(text, "LUTFormat") == 0) {
      readEnumWord(doc, r.format);
    } else if (key == fourCC("Nm  ") && type == kTypeText) {
      status = readUnits(doc, r.name, r.nameLength);
    } else if (named && type == kTypeText && std::strcmp(text, "LUT3DFileName") == 0) {
      status = readUnits(doc, r.fileName, r.fileNameLength);
    } else if (key == fourCC("Dthr")) {
      r.dither = readDescriptorNumber(doc, type) != 0 ? 1 : 0;
    } else if (named && type == kTypeRawData && std::strcmp(text, "profile") == 0) {
      status = readRaw(doc, r.profile, r.profileSize);
    } else if (named && type == kTypeRawData && std::strcmp(text, "LUT3DFileData") == 0) {
      status = readRaw(doc, r.tableData, r.tableSize);
    } else {
      skipDescriptorValue(type, doc);
    }
    // A cut block keeps what it held before the cut.
    if (status == StatusOutOfMemory) return status;
    // The stream is no longer at the start of an item here, so the loop cannot go on.
    if (status != StatusOk) break;
  }
  return StatusOk;
}

void releaseContents(ColorLookupAdjustment& r) {
  freeAndNull(r.name);
  freeAndNull(r.fileName);
  freeAndNull(r.profile);
  freeAndNull(r.tableData);
  r.nameLength = r.fileNameLength = 0;
  r.profileSize = r.tableSize = 0;
}

}  // namespace radadi
