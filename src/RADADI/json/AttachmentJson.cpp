/*
 * Writes one attachment as a JSON object by finding its kind in a table built from the block
 * table's rows. Each entry is an instance of fieldsOf, which asks the attachment for its row's
 * record type and passes the record to the writeFields overload for that type.
 */
#include "json/AttachmentJson.h"

#include <type_traits>

namespace radadi {
namespace {

template <typename Record>
void fieldsOf(JsonWriter& json, const Attachment& attachment) {
  // NoRecord is handled first, so such a row never asks the attachment for a record.
  if constexpr (std::is_same_v<Record, NoRecord>) {
    writeFields(json, NoRecord{});
  } else if (const Record* record = attachment.as<Record>()) {
    writeFields(json, *record);
  }
}

#define RADADI_WRITER_ROW(kind, number, key, reader, type, words) \
  {AttachmentKind::kind, fieldsOf<BlockRecord<reader>>},
constexpr AttachmentWriter kWriters[] = {RADADI_TAGGED_BLOCKS(RADADI_WRITER_ROW, RADADI_NO_BLOCK_ROW)};
#undef RADADI_WRITER_ROW

}  // namespace

// A block without data ("nvrt") has no fields.
void writeFields(JsonWriter&, const NoRecord&) {}

std::span<const AttachmentWriter> attachmentWriters() { return kWriters; }

void writeAttachment(JsonWriter& json, const Attachment& attachment) {
  const radadi::BlockRow* row = radadi::blockRowOfKind(attachment.kind);
  json.beginObject();
  json.key("kind").string(radadi::attachmentKindName(attachment.kind));
  json.key("block").string(row != nullptr ? fourCCText(row->key) : "");
  // A kind without a matching entry still gives a complete object, holding just "kind" and
  // "block".
  for (const AttachmentWriter& writer : kWriters) {
    if (writer.kind == attachment.kind) {
      writer.writeFields(json, attachment);
      break;
    }
  }
  json.endObject();
}

}  // namespace radadi
