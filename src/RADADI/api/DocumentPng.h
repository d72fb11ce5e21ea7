// What a document's PNG files say beside their pixels: its resolution and
// its embedded colour profile.
#ifndef RADADI_API_DOCUMENTPNG_H
#define RADADI_API_DOCUMENTPNG_H

#include "api/PngExport.h"
#include "reader/Document.h"

namespace radadi {

// The resolution (resource 1005, in pixels per metre) and the ICC profile
// (resource 1039, pointing into the document) of the document; empty for
// what it does not hold.
PngMetadata pngMetadataOf(const Document& doc);

}  // namespace radadi

#endif
