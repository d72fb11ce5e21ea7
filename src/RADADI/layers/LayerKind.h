// What kind of layer a record is to a host: its LayerType, but for the
// layers whose attachment says more than the type the reader keeps for
// drawing them. A type layer ("TySh") is drawn from its pixels like any
// pixel layer, and PSDFile lists it as one; hosts see it as "Type". A smart
// object layer (layers/SmartObjectLayer.h) is the same, seen as
// "SmartObject".
#ifndef RADADI_LAYERS_LAYERKIND_H
#define RADADI_LAYERS_LAYERKIND_H

#include "layers/LayerRecord.h"

namespace radadi {

struct TypeLayerRecord;

// The record's "TySh" attachment (the first), or null.
const TypeLayerRecord* typeLayerOf(const LayerRecord& layer);

// A pixel layer with a "TySh" attachment: what hosts call a type layer.
bool isTypeLayer(const LayerRecord& layer);

// "Type" for a type layer, "SmartObject" for a smart object layer, else
// layerTypeName(layer.type).
const char* layerKindName(const LayerRecord& layer);

}  // namespace radadi

#endif
