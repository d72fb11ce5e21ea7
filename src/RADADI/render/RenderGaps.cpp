#include "render/RenderGaps.h"

#include <algorithm>
#include <cstring>

#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "layerfx/EffectDrawing.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "render/BlendModes.h"
#include "render/Gradients.h"

namespace radadi {
namespace {

bool hasBlockKey(const LayerRecord& r, uint32_t key) {
  for (int32_t k = 0; k < r.blockKeyCount && k < kMaxBlockKeys; ++k)
    if (r.blockKeys[k] == key) return true;
  return false;
}

// Modes whose fill opacity the editor applies inside the blend, not to the
// layer's alpha.
bool fillActsInside(Blend b) {
  switch (b) {
    case Blend::ColorBurn:
    case Blend::LinearBurn:
    case Blend::ColorDodge:
    case Blend::LinearDodge:
    case Blend::VividLight:
    case Blend::LinearLight:
    case Blend::HardMix:
    case Blend::Difference:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> gapsOfRecord(const LoadedDocument& doc, int32_t record) {
  std::vector<std::string> gaps;
  if (doc.layers == nullptr || record < 0 || record >= doc.layerCount) return gaps;
  const LayerRecord& r = doc.layers[record];
  bool pixels = r.pixels != nullptr && r.width > 0 && r.height > 0;
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
    const Attachment& at = r.attachments[a];
    const BlockRow* row = blockRowOfKind(at.kind);
    switch (at.kind) {
      case AttachmentKind::LegacyEffects:
      case AttachmentKind::ObjectEffects:  // named once below, from the record drawn
        break;
      case AttachmentKind::GradientFill:
        if (const auto* fill = at.as<GradientFillRecord>(); !pixels && fill != nullptr) {
          if (fill->gradient.colorStopCount <= 0 || fill->gradient.colorStops == nullptr)
            gaps.emplace_back("gradient fill without colour stops (a noise gradient)");
          else if (gradientIsApproximate(*fill))
            gaps.emplace_back("gradient fill approximated (its style, smoothness or midpoints)");
        }
        break;
      case AttachmentKind::PatternFill:
        if (const auto* fill = at.as<PatternFillRecord>(); !pixels && fill != nullptr) {
          bool found = false;
          for (int32_t i = 0; i < doc.patternCount && doc.patterns != nullptr; ++i)
            found = found || (doc.patterns[i].pixelsDefined != 0 &&
                              std::strncmp(doc.patterns[i].id, reinterpret_cast<const char*>(fill->pattern.id),
                                           sizeof doc.patterns[i].id) == 0);
          if (!found) gaps.emplace_back("pattern fill without pixels or pattern");
          else if (fill->scale != 0 && fill->scale != 100) gaps.emplace_back("scaled pattern fill without pixels");
        }
        break;
      case AttachmentKind::SolidColorFill:
      case AttachmentKind::Artboard:
      case AttachmentKind::TypeTool:
      case AttachmentKind::Text:  // its stored pixels are drawn
      // Named by their block keys below, as before they were read.
      case AttachmentKind::VectorMask:
      case AttachmentKind::VectorShapeMask:
      case AttachmentKind::ShapeOrigination:
      case AttachmentKind::VectorStroke:
      case AttachmentKind::VectorContent:
      case AttachmentKind::PlacedLayer:  // its stored pixels are drawn
      case AttachmentKind::SmartObject:
      case AttachmentKind::None:
      // Named below by their keys, as before they were read.
      case AttachmentKind::Exposure:
      case AttachmentKind::Vibrance:
      case AttachmentKind::BlackAndWhite:
      case AttachmentKind::ColorLookup:
      // Settings of the adjustment beside it, which names the gap if any.
      case AttachmentKind::AdjustmentSettings:
        break;
      default:
        if (row != nullptr && row->words != nullptr) gaps.emplace_back(row->words);
        break;
    }
  }
  addEffectGaps(doc, r, gaps);
  const struct {
    uint32_t key;
    const char* words;
  } keys[] = {
      {fourCC("blwh"), "black and white adjustment"}, {fourCC("vibA"), "vibrance adjustment"},
      {fourCC("expA"), "exposure adjustment"},       {fourCC("clrL"), "color lookup adjustment"},
      {fourCC("vmsk"), "vector mask"},               {fourCC("vsms"), "vector mask"},
      {fourCC("vstk"), "vector stroke"},             {fourCC("lmfx"), "layer effects"},
      {fourCC("brst"), "channel blending restrictions"},
      // The artboard blocks of other versions are not read: their background
      // is not drawn ("artb" is).
      {fourCC("artd"), "artboard background (its block not read)"},
      {fourCC("abdd"), "artboard background (its block not read)"},
  };
  for (const auto& k : keys)
    if (hasBlockKey(r, k.key) && (gaps.empty() || gaps.back() != k.words)) gaps.emplace_back(k.words);
  for (int32_t c = 0; c < r.channelCount && r.channels != nullptr; ++c)
    if (r.channels[c].id == -3) gaps.emplace_back("second layer mask");
  if (r.knockout != 0) gaps.emplace_back("knockout");
  const Blend blend = blendOfKey(r.blendKey);
  if (blend == Blend::Dissolve) gaps.emplace_back("dissolve (its random pattern is the editor's own)");
  if (r.fillOpacity < 255 && fillActsInside(blend)) gaps.emplace_back(std::string("fill opacity in ") + blendWords(blend));
  const bool clipBase = record + 1 < doc.layerCount && doc.layers[record + 1].clipping != 0 && r.clipping == 0;
  if (clipBase && r.blendClippedElements == 0) gaps.emplace_back("clipped layers blended apart");
  return gaps;
}

std::vector<std::string> gapsOfDocument(const LoadedDocument& doc) {
  std::vector<std::string> gaps;
  if (doc.colorMode != RGB && doc.colorMode != Grayscale)
    gaps.emplace_back(std::string("blending in ") + colorModeName(doc.colorMode) + " (drawn in RGB)");
  if (doc.depth == 32) gaps.emplace_back("blending 32-bit floats (drawn from their 8-bit form)");
  return gaps;
}

}  // namespace radadi
