// The layer and mask information section.
#ifndef RADADI_LAYERS_LAYERANDMASK_H
#define RADADI_LAYERS_LAYERANDMASK_H

#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerList;
struct PatternSet;
struct LinkedFileList;

// The linked files ("lnk2", "lnkD", "lnk3", "lnkE") go into files, and every
// smart object and placed layer of the records is then linked to its file.
StatusCode readLayerAndMaskInfo(Document& doc, LayerList& layers, PatternSet& patterns, LinkedFileList& files);
StatusCode readGlobalMaskInfo(Document& doc);

}  // namespace radadi

#endif
