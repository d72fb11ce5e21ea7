// The one table of tagged blocks a layer record can hold. Each row names the
// block's key, the attachment kind it produces (if any), the layer type it
// sets, the size of its record and the functions that read and release it,
// and its name in words and in JSON. The dispatcher, the release path, the
// names and the tool's JSON all consult this table, so adding a block reader
// is: the reader, one row in BlockTable.cpp, one JSON writer.
#ifndef RADADI_LAYERS_BLOCKTABLE_H
#define RADADI_LAYERS_BLOCKTABLE_H

#include <cstdint>
#include <span>

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

enum class AttachmentKind : int32_t {
  None = 0,
  Levels = 1,
  Curves = 2,
  BrightnessContrast = 3,
  ColorBalance = 4,
  HueSaturation = 5,
  SelectiveColor = 6,
  Threshold = 7,
  Invert = 8,
  Posterize = 9,
  ChannelMixer = 10,
  GradientMap = 11,
  PhotoFilter = 12,
  TypeTool = 13,
  LegacyEffects = 15,
  ObjectEffects = 16,
  SolidColorFill = 17,
  GradientFill = 18,
  PatternFill = 19,
  Artboard = 20,
};

inline constexpr int32_t kMaxAttachments = 20;

// One address per record type: what an Attachment holds is checked against
// it, so a record is never read as another type.
template <typename Record>
inline constexpr char kRecordType = 0;

// One record a tagged block produced, owned by its layer.
struct Attachment {
  AttachmentKind kind;
  void* record;            // null for kinds that carry no data (Invert)
  const void* recordType;  // &kRecordType<the record's type>

  // The record as its type, or null when it holds another type (or none).
  template <typename Record>
  const Record* as() const {
    return recordType == &kRecordType<Record> ? static_cast<const Record*>(record) : nullptr;
  }
  template <typename Record>
  Record* as() {
    return recordType == &kRecordType<Record> ? static_cast<Record*>(record) : nullptr;
  }
};

struct BlockRow {
  uint32_t key;
  // Blocks of kind None set fields of the layer record itself (readFields);
  // the others read a record of their own (readRecord), which the table
  // enters in the layer's list before the reader runs.
  AttachmentKind kind;
  bool setsLayerType;
  LayerType layerType;
  uint64_t recordBytes;  // 0: the kind carries no data
  const void* recordType;
  StatusCode (*readRecord)(Document& doc, void* record, int64_t blockLength);
  StatusCode (*readFields)(Document& doc, LayerRecord& layer, int64_t blockLength);
  void (*release)(void* record);  // frees the record and what it owns
  const char* words;              // "levels adjustment"
  const char* jsonName;           // "Levels"; null for field blocks
};

std::span<const BlockRow> blockTable();
// The row of a key, or null for blocks the reader steps over.
const BlockRow* blockRowOfKey(uint32_t key);
// The row that produces a kind, or null (None).
const BlockRow* blockRowOfKind(AttachmentKind kind);

// The length field of a tagged block with this signature and key, read: 4
// bytes, or 8 for the keys large documents widen and for "8B64" blocks.
int64_t blockLengthOf(Document& doc, uint32_t signature, uint32_t key);

// Hands one tagged block to its reader; the caller has confined the stream
// to the block's rounded length.
StatusCode readTaggedBlock(Document& doc, LayerRecord& layer, uint32_t key, int64_t blockLength);

// Frees every attachment of a layer and the list that holds them.
void releaseAttachments(LayerRecord& layer);

// The kind's name in JSON ("Levels"); "None" and "Unknown" outside the table.
const char* attachmentKindName(AttachmentKind kind);

}  // namespace radadi

#endif
