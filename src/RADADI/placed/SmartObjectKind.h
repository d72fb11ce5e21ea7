// What a smart object's picture comes from, by the type of the linked file
// whose id it names.
#ifndef RADADI_PLACED_SMARTOBJECTKIND_H
#define RADADI_PLACED_SMARTOBJECTKIND_H

#include <cstdint>

namespace radadi {

enum class SmartObjectKind : int32_t {
  Unresolved = 0,  // not linked yet, or no linked file has its id
  Embedded = 1,    // "liFD": the file's bytes are in the document
  Linked = 2,      // "liFA": the file through an alias record
  External = 3,    // "liFE": a file outside the document, by its path
};

// "Embedded", "Linked", "External", "Unresolved".
const char* smartObjectKindName(SmartObjectKind kind);

}  // namespace radadi

#endif
