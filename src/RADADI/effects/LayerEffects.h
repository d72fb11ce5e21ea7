// The effects of one layer, read from one "lrFX" or "lfx2" block.
#ifndef RADADI_EFFECTS_LAYEREFFECTS_H
#define RADADI_EFFECTS_LAYEREFFECTS_H

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

struct LayerEffects;

void releaseLayerEffects(LayerEffects* effects);

StatusCode readLegacyEffectsBlock(Document& doc, LayerRecord& layer);
StatusCode readObjectEffectsBlock(Document& doc, LayerRecord& layer);

}  // namespace radadi

#endif
