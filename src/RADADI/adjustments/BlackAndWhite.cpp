/*
 * Fills a black and white adjustment record from a descriptor. Past the version and header, each
 * turn of the loop reads a key and a type, then stores the value or skips it, leaving the stream
 * at the next item.
 */
#include "adjustments/BlackAndWhite.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

StatusCode readBlackAndWhite(Document& doc, BlackAndWhiteAdjustment& r) {
  if (!readU32Is(doc.stream, 16)) return StatusOk;  // an unknown version is passed over
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[32];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    // Stays null unless the key is one of the six weights, so a single read below serves them all.
    int32_t* weight = nullptr;
    switch (key) {
      case fourCC("Rd  "): weight = &r.red; break;
      case fourCC("Yllw"): weight = &r.yellow; break;
      case fourCC("Grn "): weight = &r.green; break;
      case fourCC("Cyn "): weight = &r.cyan; break;
      case fourCC("Bl  "): weight = &r.blue; break;
      case fourCC("Mgnt"): weight = &r.magenta; break;
      default: break;
    }
    if (weight != nullptr) {
      *weight = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (key == 0 && std::strcmp(text, "useTint") == 0) {
      r.useTint = readDescriptorNumber(doc, type) != 0 ? 1 : 0;
    } else if (key == 0 && std::strcmp(text, "tintColor") == 0 && type == kTypeObject) {
      r.tintColor = readColorDescriptor(doc);
    } else if (key == 0 && std::strcmp(text, "bwPresetKind") == 0) {
      r.presetKind = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else {
      // Even an unwanted value has to be consumed, or the next key would be read from inside it.
      skipDescriptorValue(type, doc);
    }
  }
  return StatusOk;
}

}  // namespace radadi
