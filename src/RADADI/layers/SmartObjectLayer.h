// A smart object layer to a host: a pixel layer whose blocks place a file
// ("SoLd", "SoLE", or the older "PlLd" alone). It is drawn from its stored
// pixels like any pixel layer, PSDFile lists it as one, and its record keeps
// the type Pixel; hosts see its kind as "SmartObject".
#ifndef RADADI_LAYERS_SMARTOBJECTLAYER_H
#define RADADI_LAYERS_SMARTOBJECTLAYER_H

#include "layers/LayerRecord.h"

namespace radadi {

struct SmartObjectRecord;
struct PlacedLayerRecord;

// The record's first smart-object ("SoLd"/"SoLE") or placed-layer ("PlLd")
// attachment, or null.
const SmartObjectRecord* smartObjectOf(const LayerRecord& layer);
const PlacedLayerRecord* placedLayerOf(const LayerRecord& layer);

bool isSmartObjectLayer(const LayerRecord& layer);

}  // namespace radadi

#endif
