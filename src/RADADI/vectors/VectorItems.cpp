/*
 * Steps through descriptor items by key for the vector readers: each name goes into an ItemName,
 * named compares it, and the value is then read or skipped so that the stream stands at the next
 * item.
 */
#include "vectors/VectorItems.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

void readItemName(Document& doc, ItemName& name) {
  name.code = readDescriptorKey(doc, false, name.text, kVectorKeyText);
}

bool named(const ItemName& name, const char* wanted) {
  if (name.code != 0) {
    if (std::strlen(wanted) != 4) return false;
    const auto* w = reinterpret_cast<const uint8_t*>(wanted);
    // Packed with the first character highest, so "Rght" compares as 0x52676874.
    return name.code == ((uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3]);
  }
  return std::strcmp(name.text, wanted) == 0;
}

uint32_t readNumberObject(Document& doc, const char* const* names, int32_t count, double* out) {
  readDescriptorHeader(doc, false);
  const uint32_t items = readU32(doc.stream);
  uint32_t seen = 0;
  ItemName name{};
  for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
    readItemName(doc, name);
    const uint32_t type = readU32(doc.stream);
    int32_t slot = -1;
    for (int32_t k = 0; k < count && slot < 0; ++k)
      if (named(name, names[k])) slot = k;
    if (slot < 0) {
      skipDescriptorValue(type, doc);
      continue;
    }
    out[slot] = readDescriptorNumber(doc, type);
    // The bit tells a stored zero from an absent item, whose out entry stays untouched.
    seen |= 1u << slot;
  }
  return seen;
}

void readEnumValue(Document& doc, ItemName& value) {
  skipDescriptorId(doc);
  readItemName(doc, value);
}

}  // namespace radadi
