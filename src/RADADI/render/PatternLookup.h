// The document's pattern a fill or an effect names by its identifier.
#ifndef RADADI_RENDER_PATTERNLOOKUP_H
#define RADADI_RENDER_PATTERNLOOKUP_H

#include <cstdint>

namespace radadi {

struct LoadedDocument;
struct Pattern;

// The document's pattern of that identifier with a picture, or null.
const Pattern* patternOf(const LoadedDocument& doc, const uint8_t (&id)[256]);

}  // namespace radadi

#endif
