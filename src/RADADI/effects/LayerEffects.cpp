// Placeholder until the effects readers land.
#include "effects/LayerEffects.h"

#include <cstdlib>

namespace radadi {

void releaseLayerEffects(LayerEffects* effects) { std::free(effects); }
StatusCode readLegacyEffectsBlock(Document&, LayerRecord&) { return StatusOk; }
StatusCode readObjectEffectsBlock(Document&, LayerRecord&) { return StatusOk; }

}  // namespace radadi
