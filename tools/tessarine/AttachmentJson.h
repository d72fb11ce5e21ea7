// Per-area writers of attachment records for `tessarine info`, each in its
// own file beside the area it describes (json_fills.cpp, json_adjustments.cpp,
// json_effects.cpp). A writer returns false for kinds it does not know.
#ifndef TESSARINE_TOOL_ATTACHMENTJSON_H
#define TESSARINE_TOOL_ATTACHMENTJSON_H

#include <string>

#include "Json.h"
#include "descriptors/TypedValues.h"
#include "layers/LayerRecord.h"
#include "reader/Document.h"

namespace tool {

// Writes the fields of one attachment (inside its already opened object,
// after "kind" and "block").
bool writeFillFields(JsonWriter& json, radadi::AttachmentKind kind, const void* record);
bool writeAdjustmentFields(JsonWriter& json, radadi::AttachmentKind kind, const void* record);
bool writeEffectsFields(JsonWriter& json, radadi::AttachmentKind kind, const void* record);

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
std::string effectNames(radadi::AttachmentKind kind, const void* record);

}  // namespace tool

#endif
