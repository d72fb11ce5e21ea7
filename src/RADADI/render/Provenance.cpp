#include "render/Provenance.h"

#include <cmath>
#include <cstring>

#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "composite/Matte.h"
#include "render/RenderGaps.h"
#include "render/Renderer.h"

namespace radadi {
namespace {

// The stored colour of pixel i over white, as a viewer shows it: a matted
// composite is over white already (matting it again would lighten its soft
// pixels twice), a straight one is blended.
void overWhite(const uint8_t* bgra, bool matted, float out[3]) {
  const float a = matted ? 1.0f : bgra[3] / 255.0f;
  for (int c = 0; c < 3; ++c) out[c] = (bgra[2 - c] / 255.0f) * a + (1.0f - a);
}

bool uniformOverWhite(const uint8_t* pixels, uint64_t count, bool matted) {
  float first[3], other[3];
  overWhite(pixels, matted, first);
  for (uint64_t i = 1; i < count; ++i) {
    if (std::memcmp(pixels, pixels + 4 * i, 4) == 0) continue;
    overWhite(pixels + 4 * i, matted, other);
    for (int c = 0; c < 3; ++c)
      if (std::fabs(other[c] - first[c]) * 255.0f > 0.5f) return false;
  }
  return true;
}

// Counts the pixels of the render that stray from the stored composite by
// more than two levels (both over white, as a viewer shows them).
struct StrayCount {
  const uint8_t* stored;
  bool matted;
  int32_t width;
  uint64_t strays = 0;
};

void countStrays(void* context, int32_t y, const float* rgba) {
  auto& check = *static_cast<StrayCount*>(context);
  const uint8_t* row = check.stored + static_cast<size_t>(y) * static_cast<size_t>(check.width) * 4;
  for (int32_t x = 0; x < check.width; ++x, rgba += 4) {
    float want[3];
    overWhite(row + 4 * static_cast<size_t>(x), check.matted, want);
    for (int c = 0; c < 3; ++c)
      if (std::fabs(rgba[c] - want[c]) * 255.0f > 2.5f) {
        ++check.strays;
        break;
      }
  }
}

// Whether the visible layers are drawn whole: a render that names a gap is
// no evidence about the stored composite either way.
bool drawnWithoutGaps(const LoadedDocument& doc) {
  if (!gapsOfDocument(doc).empty()) return false;
  for (int32_t i = 0; doc.layers != nullptr && i < doc.layerCount; ++i)
    if (doc.layers[i].visible != 0 && !gapsOfRecord(doc, i).empty()) return false;
  return true;
}

enum class Drawn { Reproduces, Differs, NoEvidence };

// Whether the layers, drawn whole, reproduce the stored composite: at most
// `share` of the pixels may stray.
Drawn layersAgainstStored(const LoadedDocument& doc, bool matted, double share) {
  if (!drawnWithoutGaps(doc)) return Drawn::NoEvidence;
  StrayCount check{doc.mergedPixels, matted, doc.canvasWidth};
  RenderOptions options;
  options.flatten = true;
  if (renderDocument(doc, options, countStrays, &check) != StatusOk) return Drawn::NoEvidence;
  const double count = static_cast<double>(doc.canvasWidth) * static_cast<double>(doc.canvasHeight);
  return static_cast<double>(check.strays) <= share * count ? Drawn::Reproduces : Drawn::Differs;
}

// A real composite the layers draw matches their render as a match is
// scored (1 % of the pixels may stray); a uniform one is what simple layers
// draw, and a small picture on a large canvas that the stand-in leaves out
// strays at few pixels: one in ten thousand tells.
constexpr double kMatchShare = 0.01;
constexpr double kUniformShare = 0.0001;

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
  const bool matted = assessMatte(doc).matted;
  const uint64_t count = static_cast<uint64_t>(doc.canvasWidth) * static_cast<uint64_t>(doc.canvasHeight);
  const bool uniform = count > 1 && uniformOverWhite(doc.mergedPixels, count, matted);
  if (doc.hasVersionInfo != 0 && doc.hasRealMergedData == 0) {
    // Writers other than the editor set the flag over real composites: the
    // layers drawing what is stored outweigh it. The editor's own stand-in
    // is uniform, and is taken at its word without a render.
    if (!uniform && layersAgainstStored(doc, matted, kMatchShare) == Drawn::Reproduces)
      return {CompositeVerdict::Usable, CompositeEvidence::LayersDrawIt};
    return {CompositeVerdict::Placeholder, CompositeEvidence::NoRealMergedData};
  }
  if (uniform && layersAgainstStored(doc, matted, kUniformShare) == Drawn::Differs)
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
    case CompositeEvidence::LayersDrawIt:
      return "the stored composite: the version info says the file holds no real merged data, yet the layers draw it";
  }
  return "";
}

}  // namespace radadi
