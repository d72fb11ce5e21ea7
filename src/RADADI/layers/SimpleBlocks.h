// Readers of the small tagged blocks of a layer record: each reads a few
// settings from the first data byte of its block into the record. The
// dispatcher confines each to its block and moves to the block's end after.
#ifndef RADADI_LAYERS_SIMPLEBLOCKS_H
#define RADADI_LAYERS_SIMPLEBLOCKS_H

#include <cstdint>

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

StatusCode readUnicodeName(Document& doc, LayerRecord& layer);         // "luni"
StatusCode readLayerId(Document& doc, LayerRecord& layer);             // "lyid"
StatusCode readNameSource(Document& doc, LayerRecord& layer);          // "lnsr"
StatusCode readLayerVersion(Document& doc, LayerRecord& layer);        // "lyvr"
StatusCode readBlendClipped(Document& doc, LayerRecord& layer);        // "clbl"
StatusCode readBlendInterior(Document& doc, LayerRecord& layer);       // "infx"
StatusCode readKnockout(Document& doc, LayerRecord& layer);            // "knko"
StatusCode readTransparencyShapes(Document& doc, LayerRecord& layer);  // "tsly"
StatusCode readVectorMaskAsGlobal(Document& doc, LayerRecord& layer);  // "vmgm"
StatusCode readFillOpacity(Document& doc, LayerRecord& layer);         // "iOpa"
StatusCode readProtection(Document& doc, LayerRecord& layer);          // "lspf"
StatusCode readSheetColor(Document& doc, LayerRecord& layer);          // "lclr"
StatusCode readSectionDivider(Document& doc, LayerRecord& layer, int64_t roundedLength);  // "lsct"
StatusCode readBlendRestrictions(Document& doc, LayerRecord& layer, int64_t roundedLength);  // "brst"
StatusCode readLayerMaskAsGlobal(Document& doc, LayerRecord& layer);   // "lmgm"
StatusCode readReferencePoint(Document& doc, LayerRecord& layer);      // "fxrp"

}  // namespace radadi

#endif
