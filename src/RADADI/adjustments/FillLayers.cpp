// Placeholder until the fill readers land.
#include "adjustments/FillLayers.h"

#include <cstdlib>

namespace radadi {

StatusCode readSolidColorFill(Document&, LayerRecord&) { return StatusOk; }
StatusCode readGradientFill(Document&, LayerRecord&) { return StatusOk; }
StatusCode readPatternFill(Document&, LayerRecord&) { return StatusOk; }
void releaseFillAttachment(AttachmentKind, void* record) { std::free(record); }

}  // namespace radadi
