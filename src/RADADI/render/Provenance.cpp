#include "render/Provenance.h"

#include <cmath>
#include <cstring>

#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "render/Renderer.h"

namespace radadi {
namespace {

bool uniform(const uint8_t* pixels, uint64_t count) {
  for (uint64_t i = 1; i < count; ++i)
    if (std::memcmp(pixels, pixels + 4 * i, 4) != 0) return false;
  return true;
}

// Whether the layers drawn reproduce a uniform stored colour: at most one
// pixel in a hundred may stray by more than two levels (over white, as a
// viewer shows both). A uniform composite the layers do not reproduce is no
// rendering of them.
struct UniformCheck {
  float color[3];
  int32_t width;
  uint64_t strays = 0;
};

void countStrays(void* context, int32_t, const float* rgba) {
  auto& check = *static_cast<UniformCheck*>(context);
  for (int32_t x = 0; x < check.width; ++x, rgba += 4)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(rgba[c] - check.color[c]) * 255.0f > 2.5f) {
        ++check.strays;
        break;
      }
}

bool layersReproduce(const LoadedDocument& doc) {
  const uint8_t* p = doc.mergedPixels;  // B, G, R, A
  UniformCheck check{};
  const float a = p[3] / 255.0f;
  for (int c = 0; c < 3; ++c) check.color[c] = (p[2 - c] / 255.0f) * a + (1.0f - a);
  check.width = doc.canvasWidth;
  RenderOptions options;
  options.flatten = true;
  if (renderDocument(doc, options, countStrays, &check) != StatusOk) return true;  // no evidence either way
  const uint64_t count = static_cast<uint64_t>(doc.canvasWidth) * static_cast<uint64_t>(doc.canvasHeight);
  return check.strays * 100 <= count;
}

bool hasOwnLayers(const LoadedDocument& doc) {
  for (int32_t i = 0; doc.layers != nullptr && i < doc.layerCount; ++i)
    if (doc.layers[i].pixelsShared == 0) return true;
  return false;
}

}  // namespace

CompositeProvenance assessComposite(const LoadedDocument& doc) {
  if (doc.mergedPixels == nullptr || doc.canvasWidth <= 0 || doc.canvasHeight <= 0)
    return {CompositeVerdict::Missing, CompositeEvidence::NotRead};
  if (!hasOwnLayers(doc)) return {CompositeVerdict::Usable, CompositeEvidence::OnlyPicture};
  if (doc.hasVersionInfo != 0 && doc.hasRealMergedData == 0)
    return {CompositeVerdict::Placeholder, CompositeEvidence::NoRealMergedData};
  const uint64_t count = static_cast<uint64_t>(doc.canvasWidth) * static_cast<uint64_t>(doc.canvasHeight);
  if (count > 1 && uniform(doc.mergedPixels, count) && !layersReproduce(doc))
    return {CompositeVerdict::Placeholder, CompositeEvidence::UniformUnderLayers};
  return {CompositeVerdict::Usable, CompositeEvidence::NothingAgainst};
}

const char* compositeEvidenceWords(CompositeEvidence evidence) {
  switch (evidence) {
    case CompositeEvidence::NothingAgainst: return "the stored composite; nothing speaks against it";
    case CompositeEvidence::OnlyPicture: return "the stored composite; the document has no layers to draw";
    case CompositeEvidence::NoRealMergedData: return "a placeholder: the version info says the file holds no real merged data";
    case CompositeEvidence::UniformUnderLayers: return "a placeholder: one uniform colour that the visible layers do not draw";
    case CompositeEvidence::NotRead: return "no stored composite was read";
  }
  return "";
}

}  // namespace radadi
