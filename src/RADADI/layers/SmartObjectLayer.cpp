/*
 * Walks a layer's attachments for the first smart-object or placed-layer record, and from those
 * two lookups tells whether a pixel layer places a file.
 */
#include "layers/SmartObjectLayer.h"

#include "layers/BlockTable.h"

namespace radadi {

const SmartObjectRecord* smartObjectOf(const LayerRecord& layer) {
  for (const Attachment& attachment : attachmentsOf(layer))
    if (attachment.kind == AttachmentKind::SmartObject) return attachment.as<SmartObjectRecord>();
  return nullptr;
}

const PlacedLayerRecord* placedLayerOf(const LayerRecord& layer) {
  for (const Attachment& attachment : attachmentsOf(layer))
    if (attachment.kind == AttachmentKind::PlacedLayer) return attachment.as<PlacedLayerRecord>();
  return nullptr;
}

bool isSmartObjectLayer(const LayerRecord& layer) {
  // The type is tested first, so other layers skip both walks.
  return layer.type == LayerType::Pixel && (smartObjectOf(layer) != nullptr || placedLayerOf(layer) != nullptr);
}

}  // namespace radadi
