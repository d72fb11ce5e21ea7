// What a document's PNG files say beside their pixels: its resolution and
// its embedded colour profile.
#ifndef RADADI_API_DOCUMENTPNG_H
#define RADADI_API_DOCUMENTPNG_H

#include "api/PngExport.h"
#include "reader/Document.h"
#include "tessarine/tessarine.h"

namespace radadi {

// The resolution (resource 1005, in pixels per metre) and the ICC profile
// (resource 1039, pointing into the document) of the document; empty for
// what it does not hold.
PngMetadata pngMetadataOf(const Document& doc);

// The caller's PNG options (as much of them as their size says) as the
// encoder's settings; false for one out of range.
bool pngSettingsOf(const tessarine_png_options* options, PngSettings& settings);

}  // namespace radadi

#endif
