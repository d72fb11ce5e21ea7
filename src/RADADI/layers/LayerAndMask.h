// The layer and mask information section.
#ifndef RADADI_LAYERS_LAYERANDMASK_H
#define RADADI_LAYERS_LAYERANDMASK_H

#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerList;
struct PatternSet;

StatusCode readLayerAndMaskInfo(Document& doc, LayerList& layers, PatternSet& patterns);
StatusCode readGlobalMaskInfo(Document& doc);

}  // namespace radadi

#endif
