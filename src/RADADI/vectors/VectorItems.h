// Descriptor items as the vector readers pick them: keys of either form
// compared by name, and small objects of numbers (rectangles, points,
// radii, transforms). For this folder's readers only.
#ifndef RADADI_VECTORS_VECTORITEMS_H
#define RADADI_VECTORS_VECTORITEMS_H

#include <cstdint>

namespace radadi {

struct Document;

// Item keys of the live-shape and stroke descriptors run to 30 characters;
// longer ones are consumed and compare with nothing.
inline constexpr int32_t kVectorKeyText = 64;

struct ItemName {
  uint32_t code;  // a key in code form, else 0
  char text[kVectorKeyText];
};

void readItemName(Document& doc, ItemName& name);
// A code key matches a four-character name, a text key its text.
bool named(const ItemName& name, const char* wanted);

// An object whose items are numbers: each item named in names[i] goes to
// out[i] (read by its value type) and sets bit i of the result; any other
// item is stepped over. Reads the object's header, then its items.
uint32_t readNumberObject(Document& doc, const char* const* names, int32_t count, double* out);

// The value of an "enum" item: its type ID is dropped, its value read as a
// name.
void readEnumValue(Document& doc, ItemName& value);

}  // namespace radadi

#endif
