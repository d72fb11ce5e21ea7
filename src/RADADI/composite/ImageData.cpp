// Placeholder until the merged-image reader lands.
#include "composite/ImageData.h"

#include "reader/Document.h"

namespace radadi {

StatusCode readImageData(Document&) { return StatusOk; }

}  // namespace radadi
