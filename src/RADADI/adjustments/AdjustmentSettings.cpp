/*
 * Fills one settings record from a descriptor, taking the items in whatever order they come. Each
 * pass reads a key and a type, then reads or skips the value, so that the stream stands at the
 * next key. Absent items leave their fields untouched, and the name buffer is freed before it is
 * replaced, so the record must arrive zero-filled.
 */
#include "adjustments/AdjustmentSettings.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// The length test comes first because n - m is unsigned and would wrap for a text shorter than the
// tail.
bool endsWith(const char* text, const char* tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

StatusCode readAdjustmentSettings(Document& doc, AdjustmentSettings& r) {
  if (!readU32Is(doc.stream, 16)) return StatusOk;  // an unknown version is passed over
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[64];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    const bool named = key == 0;
    // Consumes the value as well as converting it, so a branch calls it exactly once.
    auto number = [&] { return truncateDescriptorDouble(readDescriptorNumber(doc, type)); };
    if (key == fourCC("Vrsn")) {
      r.version = number();
    } else if (key == fourCC("Brgh")) {
      r.hasBrightnessContrast = 1;
      r.brightness = number();
    } else if (key == fourCC("Cntr")) {
      r.hasBrightnessContrast = 1;
      r.contrast = number();
    } else if (named && std::strcmp(text, "means") == 0) {
      r.mean = number();
    } else if (key == fourCC("Lab ")) {
      r.labOnly = number() != 0 ? 1 : 0;
    } else if (named && std::strcmp(text, "useLegacy") == 0) {
      r.useLegacy = number() != 0 ? 1 : 0;
    } else if (key == fourCC("Auto")) {
      r.automatic = number() != 0 ? 1 : 0;
    } else if (named && (std::strcmp(text, "presetKind") == 0 || endsWith(text, "PresetKind"))) {
      // The suffix test is case-sensitive: "curvesPresetKind" passes it, but plain "presetKind"
      // needs its own comparison.
      r.hasPreset = 1;
      r.presetKind = number();
    } else if (named && type == kTypeText &&
               (std::strcmp(text, "presetFileName") == 0 || endsWith(text, "PresetFileName"))) {
      if (bytesLeft(doc.stream) < 4) break;
      const int32_t n = readI32(doc.stream);
      if (n < 0 || int64_t{n} * 2 > bytesLeft(doc.stream)) break;  // cut: what came before stays
      // A repeated name replaces the earlier one; zeroing the length first keeps pointer and
      // length in step if the allocation fails.
      freeAndNull(r.presetFileName);
      r.presetFileNameLength = 0;
      // One unit more than is read, so an empty name still requests 2 bytes; n = 5 requests 12 and
      // reads 10.
      r.presetFileName = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(n) + 1, 2));
      if (r.presetFileName == nullptr) return StatusOutOfMemory;
      r.presetFileNameLength = n;
      readBytes64(doc.stream, int64_t{n} * 2, r.presetFileName);
      r.hasPreset = 1;
    } else {
      skipDescriptorValue(type, doc);
    }
  }
  return StatusOk;
}

void releaseContents(AdjustmentSettings& r) {
  freeAndNull(r.presetFileName);
  r.presetFileNameLength = 0;
}

}  // namespace radadi
