// The tagged-block table and the loop of a layer record's blocks.
//
// Each block, as it follows the name in the record's extra data:
// offset | size | field
//      0 | 4    | "8BIM"
//      4 | 4    | key
//      8 | 4    | data length N (signed)
//     12 | N'   | data, N rounded up to even
//
// Every block is read inside its own region: a reader sees only its block's
// bytes and the next block starts at this block's declared end, however far
// the reader got.
#include "layers/BlockTable.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

template <auto Read>
StatusCode callReader(Document& doc, BlockRecord<Read>& record, int64_t blockLength) {
  if constexpr (ReaderSignature<decltype(Read)>::takesLength) {
    return Read(doc, record, blockLength);
  } else {
    return Read(doc, record);
  }
}

// The one place a record pointer becomes its type.
template <auto Read>
StatusCode readRecordAs(Document& doc, void* record, int64_t blockLength) {
  return callReader<Read>(doc, *static_cast<BlockRecord<Read>*>(record), blockLength);
}

template <typename Record>
void releaseRecordAs(void* record) {
  if (record == nullptr) return;
  if constexpr (requires(Record& r) { releaseContents(r); }) releaseContents(*static_cast<Record*>(record));
  std::free(record);
}

template <auto Read>
StatusCode readFieldsAs(Document& doc, LayerRecord& layer, int64_t blockLength) {
  return callReader<Read>(doc, layer, blockLength);
}

template <auto Read>
constexpr BlockRow attachmentRow(const char (&key)[5], AttachmentKind kind, std::optional<LayerType> type,
                                 const char* words, const char* jsonName) {
  using Record = BlockRecord<Read>;
  BlockRow row{fourCC(key), kind, type.has_value(), type.value_or(LayerType::Pixel), 0, nullptr, nullptr,
               nullptr, nullptr, words, jsonName};
  if constexpr (!std::is_same_v<Record, NoRecord>) {
    row.recordBytes = sizeof(Record);
    row.recordType = &kRecordType<Record>;
    row.readRecord = readRecordAs<Read>;
    row.release = releaseRecordAs<Record>;
  }
  return row;
}

template <auto Read>
constexpr BlockRow fieldRow(const char (&key)[5], const char* words) {
  return BlockRow{fourCC(key), AttachmentKind::None, false, LayerType::Pixel, 0, nullptr, nullptr,
                  readFieldsAs<Read>, nullptr, words, nullptr};
}

// What the layer type column names: a LayerType, or KeepsType.
namespace type_column {
using enum LayerType;
inline constexpr std::optional<LayerType> KeepsType;
}  // namespace type_column

#define RADADI_ATTACHMENT_ROW(kind, number, key, reader, type, words) \
  attachmentRow<reader>(key, AttachmentKind::kind, type_column::type, words, #kind),
#define RADADI_FIELD_ROW(key, reader, words) fieldRow<reader>(key, words),
constexpr BlockRow kBlocks[] = {RADADI_TAGGED_BLOCKS(RADADI_ATTACHMENT_ROW, RADADI_FIELD_ROW)};
#undef RADADI_ATTACHMENT_ROW
#undef RADADI_FIELD_ROW

// A layer's list starts with room for this many: most layers hold one or
// two attachments, and a list that runs out doubles.
constexpr int32_t kFirstAttachmentCapacity = 4;

// Room for one more attachment: the list doubles, its bytes counted in the
// document's budget like every other allocation, the old list's given back.
StatusCode reserveAttachment(Document& doc, LayerRecord& layer) {
  if (layer.attachmentCount < layer.attachmentCapacity) return StatusOk;
  if (layer.attachmentCapacity > INT32_MAX / 2) return StatusOutOfMemory;
  const int32_t capacity =
      layer.attachmentCapacity == 0 ? kFirstAttachmentCapacity : 2 * layer.attachmentCapacity;
  Attachment* grown = docAllocArray<Attachment>(doc, static_cast<uint64_t>(capacity));
  if (grown == nullptr) return StatusOutOfMemory;
  if (layer.attachmentCount > 0)
    std::memcpy(grown, layer.attachments, static_cast<size_t>(layer.attachmentCount) * sizeof(Attachment));
  docFree(doc, layer.attachments, static_cast<uint64_t>(layer.attachmentCapacity) * sizeof(Attachment));
  layer.attachments = grown;
  layer.attachmentCapacity = capacity;
  return StatusOk;
}

// The attachment rule: the empty, zero-filled record enters the layer's list
// before its block is parsed, so a failure part-way leaves nothing unowned.
// Null with *status 0 for a kind without data; null with -4 when the list or
// the record cannot be allocated.
Attachment* appendAttachment(Document& doc, LayerRecord& layer, const BlockRow& row, StatusCode* status) {
  *status = reserveAttachment(doc, layer);
  if (*status != StatusOk) return nullptr;
  Attachment& slot = layer.attachments[layer.attachmentCount];
  slot = Attachment{row.kind, nullptr, row.recordType};
  if (row.recordBytes > 0) {
    slot.record = docAlloc(doc, 1, row.recordBytes);
    if (slot.record == nullptr) {
      *status = StatusOutOfMemory;
      return nullptr;
    }
  }
  ++layer.attachmentCount;
  return &slot;
}

}  // namespace

std::span<const BlockRow> blockTable() { return kBlocks; }

// In a large document these blocks, and any block signed "8B64", have an
// 8-byte length; all others keep 4 bytes. "lnkD", though it holds the same
// records as "lnk2", is not among them: the published list of widened keys
// leaves it out, and the readers that have met real large documents read
// its length in 4 bytes.
int64_t blockLengthOf(Document& doc, uint32_t signature, uint32_t key) {
  bool wide = signature == fourCC("8B64");
  if (doc.largeDocument && !wide) {
    switch (key) {
      case fourCC("LMsk"): case fourCC("Lr16"): case fourCC("Lr32"): case fourCC("Layr"):
      case fourCC("Mt16"): case fourCC("Mt32"): case fourCC("Mtrn"): case fourCC("Alph"):
      case fourCC("FMsk"): case fourCC("lnk2"): case fourCC("lnk3"): case fourCC("lnkE"):
      case fourCC("FEid"): case fourCC("FXid"): case fourCC("PxSD"): case fourCC("cinf"):
      case fourCC("pths"): case fourCC("extd"): case fourCC("extn"): case fourCC("artd"):
      case fourCC("FELS"):
        wide = true;
        break;
      default:
        break;
    }
  }
  return wide ? readI64(doc.stream) : int64_t{readI32(doc.stream)};
}

const BlockRow* blockRowOfKey(uint32_t key) {
  // "SoLE" is a smart object of the layout of "SoLd"; one kind, one row.
  if (key == fourCC("SoLE")) key = fourCC("SoLd");
  for (const BlockRow& row : kBlocks)
    if (row.key == key) return &row;
  return nullptr;
}

const BlockRow* blockRowOfKind(AttachmentKind kind) {
  if (kind == AttachmentKind::None) return nullptr;
  for (const BlockRow& row : kBlocks)
    if (row.kind == kind) return &row;
  return nullptr;
}

StatusCode readTaggedBlock(Document& doc, LayerRecord& layer, uint32_t key, int64_t blockLength) {
  const BlockRow* row = blockRowOfKey(key);
  if (row == nullptr) return StatusOk;
  if (row->kind == AttachmentKind::None) return row->readFields(doc, layer, blockLength);
  if (row->setsLayerType) layer.type = row->layerType;
  StatusCode status = StatusOk;
  Attachment* attachment = appendAttachment(doc, layer, *row, &status);
  if (attachment == nullptr || row->readRecord == nullptr) return status;
  return row->readRecord(doc, attachment->record, blockLength);
}

StatusCode readLayerBlocks(Document& doc, LayerRecord& layer) {
  // The caller's region is the record's extra data; blocks run to its end.
  while (bytesLeft(doc.stream) > 0) {
    uint32_t signature = 0;
    if (!tryReadU32(doc.stream, signature) && atEndOfInput(doc.stream)) return StatusTruncated;
    // "8B64" signs blocks with 8-byte lengths, which only large documents have.
    if (signature != fourCC("8BIM") && !(signature == fourCC("8B64") && doc.largeDocument))
      return StatusBadBlockSignature;
    const uint32_t key = readU32(doc.stream);
    const int64_t length = blockLengthOf(doc, signature, key);
    if (length < 0) return StatusBadLength;
    // Rounded up to even; an 8-byte length at its largest is kept as it is.
    const int64_t rounded = length < INT64_MAX ? (length + 1) & ~int64_t{1} : length;

    if (layer.blockKeyCount < kMaxBlockKeys) layer.blockKeys[layer.blockKeyCount] = key;
    if (layer.blockKeyCount < INT32_MAX) ++layer.blockKeyCount;

    StreamRegion block(doc.stream, rounded);
    const StatusCode status = readTaggedBlock(doc, layer, key, rounded);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

std::span<const Attachment> attachmentsOf(const LayerRecord& layer) {
  if (layer.attachments == nullptr || layer.attachmentCount <= 0) return {};
  return {layer.attachments, static_cast<size_t>(layer.attachmentCount)};
}

void releaseAttachments(LayerRecord& layer) {
  if (layer.attachments != nullptr) {
    for (int32_t i = 0; i < layer.attachmentCount; ++i) {
      Attachment& a = layer.attachments[i];
      const BlockRow* row = blockRowOfKind(a.kind);
      if (row != nullptr && row->release != nullptr) row->release(a.record);
      a.record = nullptr;
    }
    freeAndNull(layer.attachments);
  }
  layer.attachmentCount = 0;
  layer.attachmentCapacity = 0;
}

const char* attachmentKindName(AttachmentKind kind) {
  if (kind == AttachmentKind::None) return "None";
  const BlockRow* row = blockRowOfKind(kind);
  return row != nullptr ? row->jsonName : "Unknown";
}

}  // namespace radadi
