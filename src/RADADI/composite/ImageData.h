// The merged image data section: the flattened composite, one plane per
// channel, decoded and converted into mergedPixels.
#ifndef RADADI_COMPOSITE_IMAGEDATA_H
#define RADADI_COMPOSITE_IMAGEDATA_H

#include "reader/Status.h"

namespace radadi {

struct Document;

// Notes where the merged image data starts (for reads in bands), then, when
// decodePixels, decodes and converts it.
StatusCode readImageData(Document& doc, bool decodePixels = true);

}  // namespace radadi

#endif
