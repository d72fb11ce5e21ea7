#include "render/Provenance.h"

#include <cstring>

#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "render/LayerTree.h"

namespace radadi {
namespace {

bool uniform(const uint8_t* pixels, uint64_t count) {
  for (uint64_t i = 1; i < count; ++i)
    if (std::memcmp(pixels, pixels + 4 * i, 4) != 0) return false;
  return true;
}

// A layer shown with its groups, holding pixels of more than one value.
bool variedVisibleLayer(const Document& doc) {
  const LayerTree tree = buildLayerTree(doc);
  for (int32_t i = 0; i < doc.layerCount; ++i) {
    const LayerRecord& r = doc.layers[i];
    if (r.pixelsShared != 0 || r.pixels == nullptr || r.width <= 0 || r.height <= 0) continue;
    bool shown = r.visible != 0;
    for (int32_t g = tree.parent[static_cast<size_t>(i)]; shown && g >= 0; g = tree.parent[static_cast<size_t>(g)])
      shown = doc.layers[g].visible != 0;
    if (shown && !uniform(r.pixels, static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height))) return true;
  }
  return false;
}

bool hasOwnLayers(const Document& doc) {
  for (int32_t i = 0; doc.layers != nullptr && i < doc.layerCount; ++i)
    if (doc.layers[i].pixelsShared == 0) return true;
  return false;
}

}  // namespace

CompositeProvenance assessComposite(const Document& doc) {
  if (doc.mergedPixels == nullptr || doc.canvasWidth <= 0 || doc.canvasHeight <= 0)
    return {CompositeVerdict::Missing, CompositeEvidence::NotRead};
  if (!hasOwnLayers(doc)) return {CompositeVerdict::Usable, CompositeEvidence::OnlyPicture};
  if (doc.hasVersionInfo != 0 && doc.hasRealMergedData == 0)
    return {CompositeVerdict::Placeholder, CompositeEvidence::NoRealMergedData};
  const uint64_t count = static_cast<uint64_t>(doc.canvasWidth) * static_cast<uint64_t>(doc.canvasHeight);
  if (count > 1 && uniform(doc.mergedPixels, count) && variedVisibleLayer(doc))
    return {CompositeVerdict::Placeholder, CompositeEvidence::UniformUnderLayers};
  return {CompositeVerdict::Usable, CompositeEvidence::NothingAgainst};
}

const char* compositeEvidenceWords(CompositeEvidence evidence) {
  switch (evidence) {
    case CompositeEvidence::NothingAgainst: return "the stored composite; nothing speaks against it";
    case CompositeEvidence::OnlyPicture: return "the stored composite; the document has no layers to draw";
    case CompositeEvidence::NoRealMergedData: return "a placeholder: the version info says the file holds no real merged data";
    case CompositeEvidence::UniformUnderLayers: return "a placeholder: one uniform colour under visible layers that are not";
    case CompositeEvidence::NotRead: return "no stored composite was read";
  }
  return "";
}

}  // namespace radadi
