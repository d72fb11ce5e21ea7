// The one layer of a layerless document: the canvas, showing the merged
// picture, so that the public layer list of a full load is never empty.
#ifndef RADADI_LAYERS_COMPOSITELAYER_H
#define RADADI_LAYERS_COMPOSITELAYER_H

#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerList;

// Whether the load that just read the merged image gets the composite layer:
// the document has no layers and the load mode lists layers (LoadAll,
// LoadLayers).
bool wantsCompositeLayer(const Document& doc, const LayerList& list);

// Adds the composite layer after the merged image was read. Under LoadAll
// the layer shows the document's mergedPixels without a copy (the record is
// marked pixelsShared and never frees them); under LoadLayers, which keeps
// no merged picture, the layer takes them over. StatusOk or
// StatusOutOfMemory.
StatusCode addCompositeLayer(Document& doc, LayerList& list);

}  // namespace radadi

#endif
