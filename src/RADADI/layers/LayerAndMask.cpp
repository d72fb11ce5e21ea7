// Placeholder until the layer readers land: the section is passed over.
#include "layers/LayerAndMask.h"

#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

StatusCode readLayerAndMaskInfo(Document& doc) {
  const int64_t length = static_cast<int32_t>(readU32(doc));
  StreamRegion section(doc, length);
  return StatusOk;
}

StatusCode readGlobalMaskInfo(Document&) { return StatusOk; }

}  // namespace radadi
