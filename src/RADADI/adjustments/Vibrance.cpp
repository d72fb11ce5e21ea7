/*
 * Walks a version-16 descriptor key by key and stores two numbers, cut to integers, in the
 * caller's record. A field whose key is not met keeps the value it came with.
 */
#include "adjustments/Vibrance.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

StatusCode readVibrance(Document& doc, VibranceAdjustment& r) {
  if (!readU32Is(doc.stream, 16)) return StatusOk;  // an unknown version is passed over
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[32];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    // The long key matches by its text and only with a key code of 0, the short one by its code.
    if (key == 0 && std::strcmp(text, "vibrance") == 0)
      r.vibrance = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    else if (key == fourCC("Strt"))
      r.saturation = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    else
      skipDescriptorValue(type, doc);
  }
  return StatusOk;
}

}  // namespace radadi
