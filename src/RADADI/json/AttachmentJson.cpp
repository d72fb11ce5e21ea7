#include "json/AttachmentJson.h"

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/FillLayers.h"
#include "adjustments/TypeTool.h"
#include "effects/LayerEffects.h"
#include "adjustments/Artboards.h"

namespace radadi {
namespace {

using radadi::Attachment;
using K = radadi::AttachmentKind;

template <typename Record>
void fieldsOf(JsonWriter& json, const Attachment& attachment) {
  if (const Record* record = attachment.as<Record>()) writeFields(json, *record);
}

// Kinds whose block carries no data.
void noFields(JsonWriter&, const Attachment&) {}

constexpr AttachmentWriter kWriters[] = {
    {K::Levels, fieldsOf<radadi::LevelsAdjustment>},
    {K::Curves, fieldsOf<radadi::CurvesAdjustment>},
    {K::BrightnessContrast, fieldsOf<radadi::BrightnessContrastAdjustment>},
    {K::ColorBalance, fieldsOf<radadi::ColorBalanceAdjustment>},
    {K::HueSaturation, fieldsOf<radadi::HueSaturationAdjustment>},
    {K::SelectiveColor, fieldsOf<radadi::SelectiveColorAdjustment>},
    {K::Threshold, fieldsOf<radadi::ThresholdAdjustment>},
    {K::Invert, noFields},
    {K::Posterize, fieldsOf<radadi::PosterizeAdjustment>},
    {K::ChannelMixer, fieldsOf<radadi::ChannelMixerAdjustment>},
    {K::GradientMap, fieldsOf<radadi::GradientMapAdjustment>},
    {K::PhotoFilter, fieldsOf<radadi::PhotoFilterAdjustment>},
    {K::TypeTool, fieldsOf<radadi::TypeToolRecord>},
    {K::LegacyEffects, fieldsOf<radadi::LayerEffects>},
    {K::ObjectEffects, fieldsOf<radadi::LayerEffects>},
    {K::SolidColorFill, fieldsOf<radadi::SolidColorFillRecord>},
    {K::GradientFill, fieldsOf<radadi::GradientFillRecord>},
    {K::PatternFill, fieldsOf<radadi::PatternFillRecord>},
    {K::Artboard, fieldsOf<radadi::ArtboardRecord>},
};

}  // namespace

std::span<const AttachmentWriter> attachmentWriters() { return kWriters; }

void writeAttachment(JsonWriter& json, const Attachment& attachment) {
  const radadi::BlockRow* row = radadi::blockRowOfKind(attachment.kind);
  json.beginObject();
  json.key("kind").string(radadi::attachmentKindName(attachment.kind));
  json.key("block").string(row != nullptr ? fourCCText(row->key) : "");
  for (const AttachmentWriter& writer : kWriters) {
    if (writer.kind == attachment.kind) {
      writer.writeFields(json, attachment);
      break;
    }
  }
  json.endObject();
}

}  // namespace radadi
