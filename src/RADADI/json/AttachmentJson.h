// Writers of attachment records for `tessarine info`. Each area's field
// writers live beside the area they describe (json_fills.cpp,
// json_adjustments.cpp, json_effects.cpp); AttachmentJson.cpp holds the one
// table that gives every attachment kind of the library's block table its
// writer, and a test checks that the two tables agree.
#ifndef RADADI_JSON_ATTACHMENTJSON_H
#define RADADI_JSON_ATTACHMENTJSON_H

#include <span>
#include <string>

#include "json/JsonWriter.h"
#include "descriptors/TypedValues.h"
#include "layers/BlockTable.h"
#include "reader/Document.h"

namespace radadi {
struct LevelsAdjustment;
struct CurvesAdjustment;
struct BrightnessContrastAdjustment;
struct ColorBalanceAdjustment;
struct HueSaturationAdjustment;
struct SelectiveColorAdjustment;
struct ThresholdAdjustment;
struct PosterizeAdjustment;
struct ChannelMixerAdjustment;
struct GradientMapAdjustment;
struct PhotoFilterAdjustment;
struct TypeToolRecord;
struct LayerEffects;
struct SolidColorFillRecord;
struct GradientFillRecord;
struct PatternFillRecord;
struct ArtboardRecord;
}  // namespace radadi

namespace radadi {

// The fields of one record, inside its already opened object (after "kind"
// and "block").
void writeFields(JsonWriter& json, const radadi::LevelsAdjustment& r);
void writeFields(JsonWriter& json, const radadi::CurvesAdjustment& r);
void writeFields(JsonWriter& json, const radadi::BrightnessContrastAdjustment& r);
void writeFields(JsonWriter& json, const radadi::ColorBalanceAdjustment& r);
void writeFields(JsonWriter& json, const radadi::HueSaturationAdjustment& r);
void writeFields(JsonWriter& json, const radadi::SelectiveColorAdjustment& r);
void writeFields(JsonWriter& json, const radadi::ThresholdAdjustment& r);
void writeFields(JsonWriter& json, const radadi::PosterizeAdjustment& r);
void writeFields(JsonWriter& json, const radadi::ChannelMixerAdjustment& r);
void writeFields(JsonWriter& json, const radadi::GradientMapAdjustment& r);
void writeFields(JsonWriter& json, const radadi::PhotoFilterAdjustment& r);
void writeFields(JsonWriter& json, const radadi::TypeToolRecord& r);
void writeFields(JsonWriter& json, const radadi::LayerEffects& fx);
void writeFields(JsonWriter& json, const radadi::SolidColorFillRecord& f);
void writeFields(JsonWriter& json, const radadi::GradientFillRecord& f);
void writeFields(JsonWriter& json, const radadi::PatternFillRecord& f);
void writeFields(JsonWriter& json, const radadi::ArtboardRecord& a);

struct AttachmentWriter {
  radadi::AttachmentKind kind;
  void (*writeFields)(JsonWriter& json, const radadi::Attachment& attachment);
};

// One writer per attachment kind.
std::span<const AttachmentWriter> attachmentWriters();

// The whole object of one attachment: "kind", "block", then its fields.
void writeAttachment(JsonWriter& json, const radadi::Attachment& attachment);

// Shared values, for the fill, adjustment and effect writers.
// UTF-16 big-endian code units as stored, up to the first 0 unit, as text.
void writeStoredName(JsonWriter& json, const uint8_t* bytes, int32_t units);
void writeColorStops(JsonWriter& json, const radadi::ColorStop* stops, int32_t count);
void writeTransparencyStops(JsonWriter& json, const radadi::TransparencyStop* stops, int32_t count);
void writeGradient(JsonWriter& json, const radadi::Gradient& gradient);
void writePatternRef(JsonWriter& json, const radadi::PatternRef& ref);

// The document's pattern list as the "patterns" array value.
void writePatterns(JsonWriter& json, const radadi::Document& doc);

// Names of the effects an effects attachment holds, for the plain table
// ("drop shadow, stroke"); empty when none.
std::string effectNames(const radadi::Attachment& attachment);
// The effects a layer shows: switched on, under a visible effects record;
// the object-based record when the layer holds both kinds.
std::string enabledEffectNames(const radadi::Attachment* attachments, int32_t count);

}  // namespace radadi

#endif
