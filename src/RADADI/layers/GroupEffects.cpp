/*
 * Keeps at most one effects record per layer, owned through groupEffects, which stays null when a
 * block cannot be read.
 */
#include "layers/GroupEffects.h"

#include "effects/LayerEffects.h"
#include "layers/LayerRecord.h"
#include "reader/Memory.h"

namespace radadi {

StatusCode readGroupEffectsBlock(Document& doc, LayerRecord& layer) {
  releaseGroupEffects(layer);  // a second block replaces the first
  auto* fx = docAllocArray<LayerEffects>(doc, 1);
  if (fx == nullptr) return StatusOk;
  if (readObjectEffectsBlock(doc, *fx) != StatusOk) {
    // A failed read may leave the record partly filled, so its contents go first.
    releaseContents(*fx);
    docFree(doc, fx, sizeof(LayerEffects));
    return StatusOk;
  }
  layer.groupEffects = fx;
  return StatusOk;
}

void releaseGroupEffects(LayerRecord& layer) {
  if (layer.groupEffects == nullptr) return;
  releaseContents(*layer.groupEffects);
  // With the pointer null, a repeated call returns early.
  freeAndNull(layer.groupEffects);
}

}  // namespace radadi
