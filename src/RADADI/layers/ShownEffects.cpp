/*
 * Picks which of a layer's effects records to show. Each attachment that holds effects gets a
 * rank, and the highest wins.
 */
#include "layers/ShownEffects.h"

#include "layers/BlockTable.h"

namespace radadi {

const LayerEffects* shownEffectsOf(const Attachment* attachments, int32_t count) {
  const LayerEffects* chosen = nullptr;
  int32_t rank = 0;
  for (int32_t a = 0; a < count && attachments != nullptr; ++a) {
    const LayerEffects* fx = attachments[a].as<LayerEffects>();
    if (fx == nullptr) continue;
    // Of two records of one kind, the first "lfx2" and the last "lrFX".
    const AttachmentKind kind = attachments[a].kind;
    // A multi-effects record without effects ranks 0, which cannot beat the starting rank, so a
    // lower kind can still be chosen.
    const int32_t r = kind == AttachmentKind::MultiEffects ? (fx->effectCount > 0 ? 3 : 0)
                      : kind == AttachmentKind::ObjectEffects ? 2
                                                              : 1;
    // Equal ranks replace the choice only at rank 1.
    if (r > rank || (r == rank && r == 1)) chosen = fx, rank = r;
  }
  return chosen;
}

const LayerEffects* shownEffectsOf(const LayerRecord& layer) {
  return shownEffectsOf(layer.attachments, layer.attachmentCount);
}

}  // namespace radadi
