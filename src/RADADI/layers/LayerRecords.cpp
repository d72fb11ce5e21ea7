// Layer records: attachments and release. (The record reader lands here.)
#include <cstdlib>

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "adjustments/TypeTool.h"
#include "effects/LayerEffects.h"
#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "reader/Memory.h"

namespace radadi {

void* appendAttachment(Document& doc, LayerRecord& layer, AttachmentKind kind,
                       uint64_t recordBytes, StatusCode* status) {
  *status = StatusOk;
  if (layer.attachmentCount >= kMaxAttachments) return nullptr;
  const int32_t slot = layer.attachmentCount;
  layer.attachmentKinds[slot] = kind;
  void* record = nullptr;
  if (recordBytes > 0) {
    record = docAlloc(doc, 1, recordBytes);
    if (record == nullptr) {
      *status = StatusOutOfMemory;
      return nullptr;
    }
  }
  layer.attachments[slot] = record;
  layer.attachmentCount = slot + 1;
  return record;
}

void releaseLayerRecord(LayerRecord& layer) {
  for (int32_t i = 0; i < layer.attachmentCount && i < kMaxAttachments; ++i) {
    void*& record = layer.attachments[i];
    if (record == nullptr) continue;
    switch (layer.attachmentKinds[i]) {
      case AttachmentKind::TypeTool:
        releaseTypeTool(static_cast<TypeToolRecord*>(record));
        break;
      case AttachmentKind::LegacyEffects:
      case AttachmentKind::ObjectEffects:
        releaseLayerEffects(static_cast<LayerEffects*>(record));
        break;
      case AttachmentKind::SolidColorFill:
      case AttachmentKind::GradientFill:
      case AttachmentKind::PatternFill:
        releaseFillAttachment(layer.attachmentKinds[i], record);
        break;
      default:
        releaseAdjustmentAttachment(layer.attachmentKinds[i], record);
        break;
    }
    record = nullptr;
  }
  layer.attachmentCount = 0;
  freeAndNull(layer.channels);
  freeAndNull(layer.unicodeName);
  if (layer.pixelsShared) layer.pixels = nullptr;
  freeAndNull(layer.pixels);
  freeAndNull(layer.maskPixels);
  freeAndNull(layer.sourceBlack);
  freeAndNull(layer.sourceWhite);
  freeAndNull(layer.destBlack);
  freeAndNull(layer.destWhite);
}

void releaseLayers(Document& doc) {
  if (doc.layers != nullptr) {
    for (int32_t i = 0; i < doc.layerCount; ++i) releaseLayerRecord(doc.layers[i]);
    freeAndNull(doc.layers);
  }
  doc.layerCount = 0;
  freeAndNull(doc.packedData);
  doc.packedDataCapacity = 0;
  releasePatterns(doc);
}

const char* layerTypeName(LayerType type) {
  switch (type) {
    case LayerType::Pixel: return "Pixel";
    case LayerType::SectionDivider: return "SectionDivider";
    case LayerType::Group: return "Group";
    case LayerType::SolidColorFill: return "SolidColorFill";
    case LayerType::GradientFill: return "GradientFill";
    case LayerType::Levels: return "Levels";
    case LayerType::Curves: return "Curves";
    case LayerType::BrightnessContrast: return "BrightnessContrast";
    case LayerType::ColorBalance: return "ColorBalance";
    case LayerType::HueSaturation: return "HueSaturation";
    case LayerType::SelectiveColor: return "SelectiveColor";
    case LayerType::Threshold: return "Threshold";
    case LayerType::Invert: return "Invert";
    case LayerType::Posterize: return "Posterize";
    case LayerType::ChannelMixer: return "ChannelMixer";
    case LayerType::GradientMap: return "GradientMap";
    case LayerType::PhotoFilter: return "PhotoFilter";
    case LayerType::PatternFill: return "PatternFill";
  }
  return "Unknown";
}

const char* attachmentKindName(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::None: return "None";
    case AttachmentKind::Levels: return "Levels";
    case AttachmentKind::Curves: return "Curves";
    case AttachmentKind::BrightnessContrast: return "BrightnessContrast";
    case AttachmentKind::ColorBalance: return "ColorBalance";
    case AttachmentKind::HueSaturation: return "HueSaturation";
    case AttachmentKind::SelectiveColor: return "SelectiveColor";
    case AttachmentKind::Threshold: return "Threshold";
    case AttachmentKind::Invert: return "Invert";
    case AttachmentKind::Posterize: return "Posterize";
    case AttachmentKind::ChannelMixer: return "ChannelMixer";
    case AttachmentKind::GradientMap: return "GradientMap";
    case AttachmentKind::PhotoFilter: return "PhotoFilter";
    case AttachmentKind::TypeTool: return "TypeTool";
    case AttachmentKind::LegacyEffects: return "LegacyEffects";
    case AttachmentKind::ObjectEffects: return "ObjectEffects";
    case AttachmentKind::SolidColorFill: return "SolidColorFill";
    case AttachmentKind::GradientFill: return "GradientFill";
    case AttachmentKind::PatternFill: return "PatternFill";
  }
  return "Unknown";
}

}  // namespace radadi
