// Layer records: release, and the names of layer types.
#include <cstdlib>

#include "layers/GroupEffects.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "reader/Memory.h"

namespace radadi {

// Frees the buffers one record owns but not the record itself, which is an element of the list's
// array. enclosingGroup is left alone because it is not owned, and counts such as channelCount and
// rangeCount keep their old values.
void releaseLayerRecord(LayerRecord& layer) {
  releaseAttachments(layer);
  releaseGroupEffects(layer);
  freeAndNull(layer.channels);
  freeAndNull(layer.unicodeName);
  // Shared pictures belong to the document, so their pointers are dropped before the frees below,
  // which would otherwise release them here and leave the document to free them again. modeSamples
  // and storedPixels are freed either way.
  if (layer.pixelsShared) {
    layer.pixels = nullptr;
    layer.widePixels = nullptr;
    layer.floatPixels = nullptr;
  }
  freeAndNull(layer.widePixels);
  freeAndNull(layer.modeSamples);
  freeAndNull(layer.storedPixels);
  freeAndNull(layer.floatPixels);
  freeAndNull(layer.pixels);
  freeAndNull(layer.maskPixels);
  freeAndNull(layer.vectorMaskPixels);
  freeAndNull(layer.sourceBlack);
  freeAndNull(layer.sourceWhite);
  freeAndNull(layer.destBlack);
  freeAndNull(layer.destWhite);
  freeAndNull(layer.compSettings);
  freeAndNull(layer.compSettingIds);
}

// Does not wait for channels still decoding on threads, so finishLayerChannels has to come first,
// as in readLayerInfo. A list whose read failed part-way can be released too: records not yet
// reached are zero-filled and hold null pointers.
void releaseLayers(LayerList& list) {
  if (list.layers != nullptr) {
    for (int32_t i = 0; i < list.layerCount; ++i) releaseLayerRecord(list.layers[i]);
    freeAndNull(list.layers);
  }
  list.layerCount = 0;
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
    case LayerType::Exposure: return "Exposure";
    case LayerType::Vibrance: return "Vibrance";
    case LayerType::BlackAndWhite: return "BlackAndWhite";
    case LayerType::ColorLookup: return "ColorLookup";
  }
  // Reached by values without an enumerator, such as 5 or 18, which the numbering skips.
  return "Unknown";
}

}  // namespace radadi
