// Writers of attachment records for `tessarine info`. Each area's field
// writers live beside the area they describe (FillsJson.cpp,
// AdjustmentsJson.cpp, EffectsJson.cpp); the block table's rows declare them
// and enter them in the table of writers, one for every attachment kind.
#ifndef RADADI_JSON_ATTACHMENTJSON_H
#define RADADI_JSON_ATTACHMENTJSON_H

#include <span>
#include <string>

#include "json/JsonWriter.h"
#include "descriptors/TypedValues.h"
#include "layers/BlockTable.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"

namespace radadi {

// The fields of one record, inside its already opened object (after "kind"
// and "block"): one for the record of every row of the block table, the
// record of a block without data (NoRecord) included.
#define RADADI_DECLARE_FIELD_WRITER(kind, number, key, reader, type, words) \
  void writeFields(JsonWriter& json, const BlockRecord<reader>& record);
RADADI_TAGGED_BLOCKS(RADADI_DECLARE_FIELD_WRITER, RADADI_NO_BLOCK_ROW)
#undef RADADI_DECLARE_FIELD_WRITER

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
void writePatterns(JsonWriter& json, const radadi::LoadedDocument& doc);

// Names of the effects an effects attachment holds, for the plain table
// ("drop shadow, stroke"); empty when none.
std::string effectNames(const radadi::Attachment& attachment);
// The effects a layer shows: switched on, under a visible effects record;
// the object-based record when the layer holds both kinds.
std::string enabledEffectNames(const radadi::Attachment* attachments, int32_t count);

}  // namespace radadi

#endif
