// The merged image data section: the flattened composite, one plane per
// channel, decoded and converted into mergedPixels.
#ifndef RADADI_COMPOSITE_IMAGEDATA_H
#define RADADI_COMPOSITE_IMAGEDATA_H

#include "reader/Status.h"

namespace radadi {

struct Document;

StatusCode readImageData(Document& doc);

}  // namespace radadi

#endif
