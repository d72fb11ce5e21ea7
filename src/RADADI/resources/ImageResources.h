// The image resources section: resource blocks tagged with 16-bit ids.
#ifndef RADADI_RESOURCES_IMAGERESOURCES_H
#define RADADI_RESOURCES_IMAGERESOURCES_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

// An extra (alpha or spot) channel; the first describes document channel
// baseChannelCount.
struct ExtraChannel {
  char name[256];              // resource 1006, NUL-terminated
  int32_t unicodeNameLength;   // resource 1045
  uint16_t* unicodeName;       // code units in file byte order, no terminator
  uint32_t identifier;         // resource 1053
  uint8_t* plane;              // canvasWidth x canvasHeight, filled by the merged-image reader
};

StatusCode readImageResources(Document& doc);
void releaseImageResources(Document& doc);

}  // namespace radadi

#endif
