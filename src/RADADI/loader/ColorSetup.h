// Whether a document's pictures come out as their samples or as sRGB, and
// the table that converts them, made once the resources are read and before
// any picture is converted.
#ifndef RADADI_LOADER_COLORSETUP_H
#define RADADI_LOADER_COLORSETUP_H

#include "reader/Status.h"

namespace radadi {

struct Document;

// Fills doc.srgb (when doc.srgbAsked and the document has a profile the
// colour engine takes, or is Lab) and doc.colorNote. Fails only when the
// table does not fit the memory budget (StatusLimitExceeded); a refused
// profile keeps the samples and says why.
StatusCode prepareColorManagement(Document& doc);

}  // namespace radadi

#endif
