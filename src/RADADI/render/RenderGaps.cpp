#include "render/RenderGaps.h"

#include <algorithm>
#include <cstring>

#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "layerfx/EffectDrawing.h"
#include "layerfx/ShapePath.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "render/AdjustmentPipeline.h"
#include "render/BlendModes.h"
#include "render/ChannelRestrictions.h"
#include "render/DocumentSpace.h"
#include "render/Gradients.h"
#include "render/VectorMaskRaster.h"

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

// Whether some pixel of the record lies between clear and opaque: its
// opacities, a mask, blending ranges or its pixels' own alpha. A gradient
// or pattern fill without pixels counts as partial; any other layer without
// pixels draws nothing or one opaque colour.
bool drawsPartialAlpha(const LayerRecord& r) {
  const bool pixels = r.pixels != nullptr && r.width > 0 && r.height > 0;
  // An adjustment's alpha is its opacity, mask and clipping.
  if (!pixels && r.type != LayerType::GradientFill && r.type != LayerType::PatternFill &&
      r.type != LayerType::SolidColorFill && !isAdjustmentLayer(r))
    return false;
  if (r.opacity < 255 || r.fillOpacity < 255 || r.clipping != 0) return true;
  if (r.maskDisabled == 0 && r.maskPixels != nullptr) return true;
  for (int32_t c = 0; c < r.channelCount && r.channels != nullptr; ++c)
    if (r.channels[c].id == -2 && r.maskDisabled == 0) return true;
  if (r.rangeCount > 0) {
    auto full = [](uint16_t black, uint16_t white) { return black == 0 && white == 0xFFFF; };
    bool cut = !full(r.graySourceBlack, r.graySourceWhite) || !full(r.grayDestBlack, r.grayDestWhite);
    for (int32_t c = 0; c < r.rangeCount && r.sourceBlack != nullptr && r.sourceWhite != nullptr &&
                        r.destBlack != nullptr && r.destWhite != nullptr;
         ++c)
      cut = cut || !full(static_cast<uint16_t>(r.sourceBlack[c]), static_cast<uint16_t>(r.sourceWhite[c])) ||
            !full(static_cast<uint16_t>(r.destBlack[c]), static_cast<uint16_t>(r.destWhite[c]));
    if (cut) return true;
  }
  if (!pixels) return r.type != LayerType::SolidColorFill && !isAdjustmentLayer(r);
  const uint64_t count = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  for (uint64_t i = 0; i < count; ++i) {
    if (r.widePixels != nullptr) {
      const uint16_t a = r.widePixels[4 * i + 3];
      if (a != 0 && a != 0xFFFF) return true;
    } else {
      const uint8_t a = r.pixels[4 * i + 3];
      if (a != 0 && a != 255) return true;
    }
  }
  return false;
}

bool hasContent(const LayerRecord& r) {
  if (r.type == LayerType::Group || r.type == LayerType::SectionDivider) return false;
  if (r.pixels != nullptr && r.width > 0 && r.height > 0) return true;
  return r.type == LayerType::SolidColorFill || r.type == LayerType::GradientFill || r.type == LayerType::PatternFill ||
         static_cast<int32_t>(r.type) >= static_cast<int32_t>(LayerType::Levels);
}

// Whether drawing the document mixes colours at all: layers that cover one
// another opaquely in normal mode give the same picture in any colour space,
// a gradient drawn from its settings mixes its stops.
bool documentBlends(const LoadedDocument& doc) {
  int32_t drawn = 0;
  bool mixes = false;
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr; ++i) {
    const LayerRecord& r = doc.layers[i];
    if (r.visible == 0) continue;
    const uint32_t key = effectiveBlendKey(r);
    if (r.type == LayerType::Group) {
      mixes = mixes || r.opacity < 255 || (key != fourCC("pass") && key != fourCC("norm"));
      continue;
    }
    if (!hasContent(r)) continue;
    if (r.type == LayerType::GradientFill && (r.pixels == nullptr || r.width <= 0 || r.height <= 0)) return true;
    ++drawn;
    mixes = mixes || key != fourCC("norm") || drawsPartialAlpha(r);
  }
  return drawn > 1 && mixes;
}

}  // namespace

bool hasBlendIf(const LayerRecord& r) {
  auto partial = [](int32_t black, int32_t white) {
    return static_cast<uint16_t>(black) != 0 || static_cast<uint16_t>(white) != 0xFFFF;
  };
  bool any = partial(r.graySourceBlack, r.graySourceWhite) || partial(r.grayDestBlack, r.grayDestWhite);
  for (int32_t c = 0; r.sourceBlack != nullptr && c < std::min(r.rangeCount, 4); ++c)
    any = any || partial(r.sourceBlack[c], r.sourceWhite[c]) || partial(r.destBlack[c], r.destWhite[c]);
  return any;
}

std::vector<std::string> gapsOfRecord(const LoadedDocument& doc, int32_t record) {
  std::vector<std::string> gaps;
  if (doc.layers == nullptr || record < 0 || record >= doc.layerCount) return gaps;
  const LayerRecord& r = doc.layers[record];
  bool pixels = r.pixels != nullptr && r.width > 0 && r.height > 0;
  // A drawn adjustment does not name the block it is drawn from.
  const bool adjusted = prepareAdjustment(doc, r) != nullptr;
  auto drawnFrom = [&](const BlockRow* row) {
    return adjusted && row != nullptr && row->setsLayerType && row->layerType == r.type;
  };
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
    const Attachment& at = r.attachments[a];
    const BlockRow* row = blockRowOfKind(at.kind);
    if (drawnFrom(row)) continue;
    switch (at.kind) {
      case AttachmentKind::LegacyEffects:
      case AttachmentKind::ObjectEffects:  // named once below, from the record drawn
      case AttachmentKind::MultiEffects:
        break;
      case AttachmentKind::GradientFill:
        if (const auto* fill = at.as<GradientFillRecord>(); !pixels && fill != nullptr) {
          if (fill->gradient.colorStopCount <= 0 || fill->gradient.colorStops == nullptr)
            gaps.emplace_back("gradient fill without colour stops (a noise gradient)");
          else if (const char* words = gradientApproximation(*fill))
            gaps.emplace_back(words);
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
      {fourCC("brst"), "channel blending restrictions"},
      // The artboard blocks of other versions are not read: their background
      // is not drawn ("artb" is).
      {fourCC("artd"), "artboard background (its block not read)"},
      {fourCC("abdd"), "artboard background (its block not read)"},
  };
  for (const auto& k : keys)
    if (hasBlockKey(r, k.key) && (gaps.empty() || gaps.back() != k.words) &&
        !drawnFrom(blockRowOfKey(k.key)) && !(k.key == fourCC("brst") && restrictionsDrawn(doc, r)))
      gaps.emplace_back(k.words);
  if (adjusted)
    if (const char* words = adjustmentApproximation(r)) gaps.emplace_back(words);
  std::vector<const char*> masks;
  maskGaps(doc, r, masks);
  for (const char* words : masks) gaps.emplace_back(words);
  // The editor draws a shape's effects around its path, and so are they
  // where its path is drawn (their planes take memory exactly when they
  // are drawn).
  if (pixelsDifferFromShape(r) && layerEffectsBytes(doc, r) != 0)
    if (const char* words = pathEffectsApproximation(doc, r)) gaps.emplace_back(words);
  if (r.knockout != 0 && r.type == LayerType::Group) gaps.emplace_back("knockout of a group");
  // The modes that mix hue, saturation and luminosity have no published
  // form over inks or L, a, b: drawn on the first three channels.
  if (!isSeparable(blendOfKey(effectiveBlendKey(r))) && blendsInDocumentSpace(doc))
    gaps.emplace_back(std::string(blendWords(blendOfKey(effectiveBlendKey(r)))) + " in " + colorModeName(doc.colorMode) +
                      " (on its channels as stored)");
  if (r.type != LayerType::Group && r.rangeCount > 0 && hasBlendIf(r) && blendsInDocumentSpace(doc))
    gaps.emplace_back(std::string("blend if in ") + colorModeName(doc.colorMode) + " (on its channels as stored)");
  const Blend blend = blendOfKey(r.blendKey);
  // Dissolve picks pixels only where alpha is partial: opaque, it is normal.
  if (blend == Blend::Dissolve && drawsPartialAlpha(r)) gaps.emplace_back("dissolve (its random pattern is the editor's own)");
  if (r.fillOpacity < 255 && fillActsInside(blend)) gaps.emplace_back(std::string("fill opacity in ") + blendWords(blend));
  const bool clipBase = record + 1 < doc.layerCount && doc.layers[record + 1].clipping != 0 && r.clipping == 0;
  // Apart or as a group, a set in normal mode throughout draws the same.
  const bool asGroup = r.blendClippedElements != 0;
  bool apart = clipBase && !asGroup && effectiveBlendKey(r) != fourCC("norm");
  for (int32_t k = record + 1; clipBase && !asGroup && k < doc.layerCount && doc.layers[k].clipping != 0; ++k)
    apart = apart || (doc.layers[k].visible != 0 && effectiveBlendKey(doc.layers[k]) != fourCC("norm"));
  if (apart) gaps.emplace_back("clipped layers blended apart");
  return gaps;
}

std::vector<std::string> gapsOfDocument(const LoadedDocument& doc) {
  std::vector<std::string> gaps;
  if (doc.colorMode != RGB && doc.colorMode != Grayscale && !blendsInDocumentSpace(doc) && documentBlends(doc))
    gaps.emplace_back(std::string("blending in ") + colorModeName(doc.colorMode) + " (drawn in RGB)");
  // The editor blends the stored values and converts after; without them
  // (keep_mode_samples 0) the converted pictures are blended.
  if ((doc.colorMode == RGB || doc.colorMode == Grayscale) && doc.srgb.active() && !blendsStoredRgb(doc) &&
      documentBlends(doc))
    gaps.emplace_back("blending in sRGB (the layers converted through the profile first)");
  if (doc.depth == 32 && documentBlends(doc)) gaps.emplace_back("blending 32-bit floats (drawn from their 8-bit form)");
  return gaps;
}

}  // namespace radadi
