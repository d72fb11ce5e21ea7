/*
 * Finds the first drawable pattern with a given identifier; the result points into the document's
 * own array.
 */
#include "render/PatternLookup.h"

#include <cstring>

#include "adjustments/Patterns.h"
#include "loader/LoadedDocument.h"

namespace radadi {

const Pattern* patternOf(const LoadedDocument& doc, const uint8_t (&id)[256]) {
  for (int32_t i = 0; i < doc.patternCount && doc.patterns != nullptr; ++i) {
    const Pattern& pattern = doc.patterns[i];
    // Entries without pixels are passed over, so a later one with the same identifier can still
    // match.
    if (pattern.pixels != nullptr && pattern.pixelsDefined != 0 && pattern.width > 0 && pattern.height > 0 &&
        std::strncmp(pattern.id, reinterpret_cast<const char*>(id), sizeof pattern.id) == 0)
      return &pattern;
  }
  return nullptr;
}

}  // namespace radadi
