// Placeholder until the type tool reader lands.
#include "adjustments/TypeTool.h"

#include <cstdlib>

namespace radadi {

StatusCode readTypeTool(Document&, LayerRecord&) { return StatusOk; }
void releaseTypeTool(TypeToolRecord* record) { std::free(record); }

}  // namespace radadi
