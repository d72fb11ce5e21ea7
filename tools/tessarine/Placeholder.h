// Whether export draws composite.png from the layers because the file's own
// composite is a placeholder (a blank or white stand-in its editor left).
#ifndef TESSARINE_TOOL_PLACEHOLDER_H
#define TESSARINE_TOOL_PLACEHOLDER_H

#include <string>

#include "Facts.h"

namespace tool {

// True when the stored composite is a placeholder and the layers can be
// drawn instead; `stored` (--stored) keeps the file's own all the same. A
// warning says which was written and why, whenever the stored composite is
// a placeholder.
bool placeholderDrawn(const std::string& path, Document& d, bool stored);

}  // namespace tool

#endif
