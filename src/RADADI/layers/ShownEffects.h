// Which of a layer's effects records the editor shows. A layer may hold
// several: an editor that writes a newer block writes the older ones beside
// it for older readers, and the newest is the truth then.
#ifndef RADADI_LAYERS_SHOWNEFFECTS_H
#define RADADI_LAYERS_SHOWNEFFECTS_H

#include <cstdint>

#include "effects/LayerEffects.h"
#include "layers/LayerRecord.h"

namespace radadi {

struct Attachment;

// The "lmfx" record when it holds effects, else the "lfx2" one, else the
// "lrFX" one; null without any.
const LayerEffects* shownEffectsOf(const Attachment* attachments, int32_t count);
const LayerEffects* shownEffectsOf(const LayerRecord& layer);

}  // namespace radadi

#endif
