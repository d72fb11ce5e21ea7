/*
 * Names a layer for hosts by looking at its attachments before its stored type: text is tested
 * first, then smart object, and only then does layerTypeName decide.
 */
#include "layers/LayerKind.h"

#include "layers/BlockTable.h"
#include "layers/SmartObjectLayer.h"

namespace radadi {

const TypeLayerRecord* typeLayerOf(const LayerRecord& layer) {
  for (const Attachment& attachment : attachmentsOf(layer))
    if (attachment.kind == AttachmentKind::Text) return attachment.as<TypeLayerRecord>();
  return nullptr;
}

bool isTypeLayer(const LayerRecord& layer) {
  // A record of another type is refused even when it carries a text attachment.
  return layer.type == LayerType::Pixel && typeLayerOf(layer) != nullptr;
}

const char* layerKindName(const LayerRecord& layer) {
  if (isTypeLayer(layer)) return "Type";
  if (isSmartObjectLayer(layer)) return "SmartObject";
  return layerTypeName(layer.type);
}

}  // namespace radadi
