// The composite layer: one pixel layer of the canvas size over the merged
// picture, with the defaults of a record that no file wrote.
#include "layers/CompositeLayer.h"

#include <algorithm>

#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "reader/Memory.h"

namespace radadi {

bool wantsCompositeLayer(const Document& doc, const LayerList& list) {
  return list.layerCount == 0 && (doc.loadMode == LoadAll || doc.loadMode == LoadLayers);
}

StatusCode addCompositeLayer(Document& doc, LayerList& list) {
  freeAndNull(list.layers);  // an empty list read from the file holds no records
  list.layers = docAllocArray<LayerRecord>(doc, 1);
  if (list.layers == nullptr) return StatusOutOfMemory;
  list.layerCount = 1;
  LayerRecord& layer = list.layers[0];
  setLayerDefaults(layer);
  layer.type = LayerType::Pixel;
  layer.bottom = doc.canvasHeight;
  layer.right = doc.canvasWidth;
  layer.width = doc.canvasWidth;
  layer.height = doc.canvasHeight;
  layer.blendMode = Normal;
  layer.blendKey = 0x6E6F726Du;  // "norm": it stands for the composite, which has no record of its own
  layer.visible = 1;

  const int32_t count = std::max<int32_t>(doc.baseChannelCount, 0);
  layer.channels = docAllocArray<ChannelInfo>(doc, static_cast<uint64_t>(count));
  if (layer.channels == nullptr) return StatusOutOfMemory;
  layer.channelCount = static_cast<int16_t>(count);
  // RGB and CMYK with one base channel more than their colours keep the
  // transparency after the colour planes, so it is the last channel.
  const bool lastIsTransparency =
      (doc.colorMode == RGB && count == 4) || (doc.colorMode == CMYK && count == 5);
  const int32_t t = lastIsTransparency ? count - 1 : -1;
  for (int32_t k = 0; k < count; ++k) {
    layer.channels[k].id = static_cast<int16_t>(k == t ? -1 : k);
  }

  layer.graySourceWhite = 0xFFFF;
  layer.grayDestWhite = 0xFFFF;
  layer.sourceBlack = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.sourceWhite = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.destBlack = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.destWhite = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  if (layer.sourceBlack == nullptr || layer.sourceWhite == nullptr || layer.destBlack == nullptr ||
      layer.destWhite == nullptr) {
    return StatusOutOfMemory;
  }
  layer.rangeCount = count;
  for (int32_t k = 0; k < count; ++k) {
    layer.sourceWhite[k] = static_cast<int16_t>(0xFFFF);
    layer.destWhite[k] = static_cast<int16_t>(0xFFFF);
  }

  layer.pixels = doc.mergedPixels;
  layer.widePixels = doc.mergedWidePixels;
  layer.floatPixels = doc.mergedFloatPixels;
  if (doc.loadMode == LoadLayers) {
    doc.mergedPixels = nullptr;
    doc.mergedWidePixels = nullptr;
    doc.mergedFloatPixels = nullptr;
  } else {
    // One picture held once, freed once: by the document, with mergedPixels.
    layer.pixelsShared = 1;
  }
  return StatusOk;
}

}  // namespace radadi
