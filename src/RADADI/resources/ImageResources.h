// The image resources section: resource blocks tagged with 16-bit ids.
#ifndef RADADI_RESOURCES_IMAGERESOURCES_H
#define RADADI_RESOURCES_IMAGERESOURCES_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

StatusCode readImageResources(Document& doc);
void releaseImageResources(Document& doc);

}  // namespace radadi

#endif
