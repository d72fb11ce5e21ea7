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
#include <type_traits>

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/FillLayers.h"
#include "adjustments/TypeTool.h"
#include "effects/LayerEffects.h"
#include "layers/SimpleBlocks.h"
#include "adjustments/Artboards.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// What a reader takes, from its signature: the record (or the layer record
// for field blocks), and the block's length when it wants it.
template <typename F>
struct ReaderSignature;
template <typename R>
struct ReaderSignature<StatusCode (*)(Document&, R&)> {
  using Record = R;
  static constexpr bool takesLength = false;
};
template <typename R>
struct ReaderSignature<StatusCode (*)(Document&, R&, int64_t)> {
  using Record = R;
  static constexpr bool takesLength = true;
};

template <auto Read>
StatusCode callReader(Document& doc, typename ReaderSignature<decltype(Read)>::Record& record,
                      int64_t blockLength) {
  if constexpr (ReaderSignature<decltype(Read)>::takesLength) {
    return Read(doc, record, blockLength);
  } else {
    return Read(doc, record);
  }
}

// The one place a record pointer becomes its type.
template <auto Read>
StatusCode readRecordAs(Document& doc, void* record, int64_t blockLength) {
  using Record = typename ReaderSignature<decltype(Read)>::Record;
  return callReader<Read>(doc, *static_cast<Record*>(record), blockLength);
}

template <typename Record>
void releaseRecordAs(void* record) {
  if (record == nullptr) return;
  if constexpr (requires(Record& r) { releaseContents(r); }) releaseContents(*static_cast<Record*>(record));
  std::free(record);
}

constexpr LayerType kKeepsType = LayerType::Pixel;  // ignored where setsLayerType is false

template <auto Read>
constexpr BlockRow attachmentRow(const char (&key)[5], AttachmentKind kind, bool setsType, LayerType type,
                                 const char* words, const char* jsonName) {
  using Record = typename ReaderSignature<decltype(Read)>::Record;
  return BlockRow{fourCC(key), kind, setsType, type, sizeof(Record), &kRecordType<Record>,
                  readRecordAs<Read>, nullptr, releaseRecordAs<Record>, words, jsonName};
}

// An adjustment or fill: its record, and the layer type it gives the layer.
template <auto Read>
constexpr BlockRow typedRow(const char (&key)[5], AttachmentKind kind, LayerType type, const char* words,
                            const char* jsonName) {
  return attachmentRow<Read>(key, kind, true, type, words, jsonName);
}

template <auto Read>
StatusCode readFieldsAs(Document& doc, LayerRecord& layer, int64_t blockLength) {
  return callReader<Read>(doc, layer, blockLength);
}

template <auto Read>
constexpr BlockRow fieldRow(const char (&key)[5], const char* words) {
  return BlockRow{fourCC(key), AttachmentKind::None, false, kKeepsType, 0, nullptr, nullptr,
                  readFieldsAs<Read>, nullptr, words, nullptr};
}

// "nvrt" holds no data: its attachment only marks the layer.
constexpr BlockRow kInvertRow{fourCC("nvrt"), AttachmentKind::Invert, true, LayerType::Invert, 0, nullptr,
                              nullptr, nullptr, nullptr, "invert adjustment", "Invert"};

using K = AttachmentKind;
using T = LayerType;

constexpr BlockRow kBlocks[] = {
    typedRow<readSolidColorFill>("SoCo", K::SolidColorFill, T::SolidColorFill, "solid colour fill", "SolidColorFill"),
    typedRow<readGradientFill>("GdFl", K::GradientFill, T::GradientFill, "gradient fill", "GradientFill"),
    typedRow<readPatternFill>("PtFl", K::PatternFill, T::PatternFill, "pattern fill", "PatternFill"),
    typedRow<readLevels>("levl", K::Levels, T::Levels, "levels adjustment", "Levels"),
    typedRow<readCurves>("curv", K::Curves, T::Curves, "curves adjustment", "Curves"),
    typedRow<readBrightnessContrast>("brit", K::BrightnessContrast, T::BrightnessContrast,
                                     "brightness/contrast adjustment", "BrightnessContrast"),
    typedRow<readColorBalance>("blnc", K::ColorBalance, T::ColorBalance, "colour balance adjustment", "ColorBalance"),
    typedRow<readHueSaturation>("hue2", K::HueSaturation, T::HueSaturation, "hue/saturation adjustment",
                                "HueSaturation"),
    typedRow<readSelectiveColor>("selc", K::SelectiveColor, T::SelectiveColor, "selective colour adjustment",
                                 "SelectiveColor"),
    typedRow<readThreshold>("thrs", K::Threshold, T::Threshold, "threshold adjustment", "Threshold"),
    typedRow<readPosterize>("post", K::Posterize, T::Posterize, "posterize adjustment", "Posterize"),
    typedRow<readChannelMixer>("mixr", K::ChannelMixer, T::ChannelMixer, "channel mixer adjustment", "ChannelMixer"),
    typedRow<readGradientMap>("grdm", K::GradientMap, T::GradientMap, "gradient map adjustment", "GradientMap"),
    typedRow<readPhotoFilter>("phfl", K::PhotoFilter, T::PhotoFilter, "photo filter adjustment", "PhotoFilter"),
    kInvertRow,
    // Type settings and effects are kept beside the layer's pixels: the
    // layer keeps its type.
    attachmentRow<readTypeTool>("tySh", K::TypeTool, false, kKeepsType, "legacy type settings", "TypeTool"),
    attachmentRow<readLegacyEffectsBlock>("lrFX", K::LegacyEffects, false, kKeepsType, "legacy layer effects",
                                          "LegacyEffects"),
    attachmentRow<readObjectEffectsBlock>("lfx2", K::ObjectEffects, false, kKeepsType, "layer effects",
                                          "ObjectEffects"),
    // An artboard stays a group; its rectangle and background are kept for
    // the renderer.
    attachmentRow<readArtboard>("artb", K::Artboard, false, kKeepsType, "artboard", "Artboard"),
    fieldRow<readUnicodeName>("luni", "Unicode layer name"),
    fieldRow<readLayerId>("lyid", "layer id"),
    fieldRow<readNameSource>("lnsr", "layer name source"),
    fieldRow<readBlendClipped>("clbl", "blend clipped elements"),
    fieldRow<readBlendInterior>("infx", "blend interior elements"),
    fieldRow<readKnockout>("knko", "knockout"),
    fieldRow<readProtection>("lspf", "protection flags"),
    fieldRow<readSheetColor>("lclr", "sheet colour"),
    fieldRow<readLayerVersion>("lyvr", "layer version"),
    fieldRow<readTransparencyShapes>("tsly", "transparency shapes layer"),
    fieldRow<readVectorMaskAsGlobal>("vmgm", "vector mask as global mask"),
    fieldRow<readFillOpacity>("iOpa", "fill opacity"),
    fieldRow<readSectionDivider>("lsct", "section divider"),
    fieldRow<readBlendRestrictions>("brst", "channel blending restrictions"),
    fieldRow<readLayerMaskAsGlobal>("lmgm", "layer mask as global mask"),
    fieldRow<readReferencePoint>("fxrp", "effects reference point"),
};

// The attachment rule: the empty, zero-filled record enters the layer's list
// before its block is parsed, so a failure part-way leaves nothing unowned.
// Null with *status 0 for a kind without data; null with -4 when the list or
// the record cannot be allocated.
Attachment* appendAttachment(Document& doc, LayerRecord& layer, const BlockRow& row, StatusCode* status) {
  *status = StatusOk;
  if (layer.attachments == nullptr) {
    layer.attachments = docAllocArray<Attachment>(doc, kMaxAttachments);
    if (layer.attachments == nullptr) {
      *status = StatusOutOfMemory;
      return nullptr;
    }
  }
  Attachment& slot = layer.attachments[layer.attachmentCount];
  slot.kind = row.kind;
  slot.recordType = row.recordType;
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
// 8-byte length; all others keep 4 bytes.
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
  // A layer holds at most kMaxAttachments; further attachment blocks are
  // passed over rather than failing the whole document.
  if (layer.attachmentCount >= kMaxAttachments) return StatusOk;
  if (row->setsLayerType) layer.type = row->layerType;
  StatusCode status = StatusOk;
  Attachment* attachment = appendAttachment(doc, layer, *row, &status);
  if (attachment == nullptr || row->readRecord == nullptr) return status;
  return row->readRecord(doc, attachment->record, blockLength);
}

StatusCode readLayerBlocks(Document& doc, LayerRecord& layer) {
  // The caller's region is the record's extra data; blocks run to its end.
  while (bytesLeft(doc.stream) > 0) {
    const uint32_t signature = readU32(doc.stream);
    // "8B64" signs blocks with 8-byte lengths, which only large documents have.
    if (signature != fourCC("8BIM") && !(signature == fourCC("8B64") && doc.largeDocument))
      return StatusBadBlockSignature;
    const uint32_t key = readU32(doc.stream);
    const int64_t length = blockLengthOf(doc, signature, key);
    // Rounded up to even; an 8-byte length at its largest is kept as it is.
    const int64_t rounded = length <= 0 ? 0 : length < INT64_MAX ? (length + 1) & ~int64_t{1} : length;

    if (layer.blockKeyCount < kMaxBlockKeys) layer.blockKeys[layer.blockKeyCount] = key;
    if (layer.blockKeyCount < INT32_MAX) ++layer.blockKeyCount;

    StreamRegion block(doc.stream, rounded);
    const StatusCode status = readTaggedBlock(doc, layer, key, rounded);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

void releaseAttachments(LayerRecord& layer) {
  if (layer.attachments != nullptr) {
    for (int32_t i = 0; i < layer.attachmentCount && i < kMaxAttachments; ++i) {
      Attachment& a = layer.attachments[i];
      const BlockRow* row = blockRowOfKind(a.kind);
      if (row != nullptr && row->release != nullptr) row->release(a.record);
      a.record = nullptr;
    }
    freeAndNull(layer.attachments);
  }
  layer.attachmentCount = 0;
}

const char* attachmentKindName(AttachmentKind kind) {
  if (kind == AttachmentKind::None) return "None";
  const BlockRow* row = blockRowOfKind(kind);
  return row != nullptr ? row->jsonName : "Unknown";
}

}  // namespace radadi
