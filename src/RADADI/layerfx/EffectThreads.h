// Layer effects prepared on several threads before the rows are drawn:
// their planes (blurs, distances) are most of a render of a document with
// effects once the rows are drawn on threads.
#ifndef RADADI_LAYERFX_EFFECTTHREADS_H
#define RADADI_LAYERFX_EFFECTTHREADS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "layerfx/EffectDrawing.h"

namespace radadi {

struct LoadedDocument;

struct PreparedEffects {
  std::shared_ptr<const LayerEffectsPaint> paint;
  uint64_t used = 0;   // the bytes its planes took
  bool ready = false;  // prepared here; else the caller prepares it itself
};

// Prepares the effects of the layers named (records, not groups) on up to
// `threads` threads, into out[record]. A layer is taken only while the
// estimates (layerEffectsBytes) of those taken fit in `allowance`, and may
// take no more than its estimate: all together never hold more than the
// allowance. A layer not taken, or past its estimate, or failed, is left
// not ready, for the caller to prepare in order as it would without threads.
// With inks the parts are drawn on rows of the document's own channels.
void prepareEffectsOnThreads(const LoadedDocument& doc, const std::vector<int32_t>& records, uint64_t allowance,
                             int32_t threads, bool inks, std::vector<PreparedEffects>& out);

}  // namespace radadi

#endif
