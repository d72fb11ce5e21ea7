// "lfxs": the object-based effects of a group, in the layout of "lfx2"
// (object effects version, descriptor version 16, the descriptor). The
// editor writes it on a group's record beside a legacy "lrFX", whose
// fixed fields cannot hold every setting: a drop shadow's spread there
// reads 0 where "lfxs" holds 64 % (ag-psd's group drop shadows). It is
// kept on the record for drawing only; a block that does not read is
// dropped and the load goes on, as it would without the block.
#ifndef RADADI_LAYERS_GROUPEFFECTS_H
#define RADADI_LAYERS_GROUPEFFECTS_H

#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerRecord;

StatusCode readGroupEffectsBlock(Document& doc, LayerRecord& layer);
void releaseGroupEffects(LayerRecord& layer);

}  // namespace radadi

#endif
