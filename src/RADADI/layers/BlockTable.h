// The one table of tagged blocks a layer record can hold. A block has one
// row in RADADI_TAGGED_BLOCKS below, and every face of it comes from that
// row: the AttachmentKind enumerator, the reader's entry in the record loop,
// the release of its record, its names in words and in JSON, and (in json/)
// the declaration and table entry of its JSON writer. Adding a block reader
// is: the reader in its own file, its include and its row here, and the
// writeFields of its record in json/ (a build without it does not link).
#ifndef RADADI_LAYERS_BLOCKTABLE_H
#define RADADI_LAYERS_BLOCKTABLE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/AdjustmentSettings.h"
#include "adjustments/Artboards.h"
#include "adjustments/BlackAndWhite.h"
#include "adjustments/ColorLookup.h"
#include "adjustments/Exposure.h"
#include "adjustments/FillLayers.h"
#include "adjustments/TypeTool.h"
#include "adjustments/Vibrance.h"
#include "effects/LayerEffects.h"
#include "layers/GroupEffects.h"
#include "layers/LayerRecord.h"
#include "layers/ResourceFacts.h"
#include "layers/SimpleBlocks.h"
#include "placed/PlacedLayer.h"
#include "placed/SmartObject.h"
#include "reader/Status.h"
#include "text/TypeLayer.h"
#include "vectors/ShapeOrigination.h"
#include "vectors/VectorContent.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"

namespace radadi {

struct Document;

// The reader column of a block that carries no data: its attachment only
// marks the layer ("nvrt").
inline constexpr std::nullptr_t kNoReader = nullptr;

// Every tagged block the reader knows, one row each, in one of two forms:
//
//   ATTACHMENT(kind, number, key, reader, layer type, words)
//     a block that reads a record of its own into the layer's list. kind is
//     the AttachmentKind enumerator and, as written, the kind's name in JSON
//     (hosts see it: it stays as it is once given, and so does its number).
//     reader is StatusCode reader(Document&, Record&), or with a third
//     parameter int64_t blockLength when it needs the block's length, or
//     kNoReader; it fills the zero-filled record it is handed, and a record
//     that owns buffers also has void releaseContents(Record&). The layer
//     type is the LayerType an adjustment or fill gives its layer, or
//     KeepsType for the blocks kept beside the layer's pixels.
//   FIELDS(key, reader, words)
//     a block that sets fields of the layer record itself:
//     reader(Document&, LayerRecord&), with or without the block's length.
#define RADADI_TAGGED_BLOCKS(ATTACHMENT, FIELDS)                                                                \
  ATTACHMENT(SolidColorFill, 17, "SoCo", readSolidColorFill, SolidColorFill, "solid colour fill")               \
  ATTACHMENT(GradientFill, 18, "GdFl", readGradientFill, GradientFill, "gradient fill")                         \
  ATTACHMENT(PatternFill, 19, "PtFl", readPatternFill, PatternFill, "pattern fill")                             \
  ATTACHMENT(Levels, 1, "levl", readLevels, Levels, "levels adjustment")                                        \
  ATTACHMENT(Curves, 2, "curv", readCurves, Curves, "curves adjustment")                                        \
  ATTACHMENT(BrightnessContrast, 3, "brit", readBrightnessContrast, BrightnessContrast,                         \
             "brightness/contrast adjustment")                                                                  \
  ATTACHMENT(ColorBalance, 4, "blnc", readColorBalance, ColorBalance, "colour balance adjustment")              \
  ATTACHMENT(HueSaturation, 5, "hue2", readHueSaturation, HueSaturation, "hue/saturation adjustment")           \
  ATTACHMENT(SelectiveColor, 6, "selc", readSelectiveColor, SelectiveColor, "selective colour adjustment")      \
  ATTACHMENT(Threshold, 7, "thrs", readThreshold, Threshold, "threshold adjustment")                            \
  ATTACHMENT(Invert, 8, "nvrt", kNoReader, Invert, "invert adjustment")                                         \
  ATTACHMENT(Posterize, 9, "post", readPosterize, Posterize, "posterize adjustment")                            \
  ATTACHMENT(ChannelMixer, 10, "mixr", readChannelMixer, ChannelMixer, "channel mixer adjustment")              \
  ATTACHMENT(GradientMap, 11, "grdm", readGradientMap, GradientMap, "gradient map adjustment")                  \
  ATTACHMENT(PhotoFilter, 12, "phfl", readPhotoFilter, PhotoFilter, "photo filter adjustment")                  \
  ATTACHMENT(TypeTool, 13, "tySh", readTypeTool, KeepsType, "legacy type settings")                             \
  ATTACHMENT(LegacyEffects, 15, "lrFX", readLegacyEffectsBlock, KeepsType, "legacy layer effects")              \
  ATTACHMENT(ObjectEffects, 16, "lfx2", readObjectEffectsBlock, KeepsType, "layer effects")                     \
  /* Newer editors' effects, several of a kind among them; drawn in place of "lfx2". */                       \
  ATTACHMENT(MultiEffects, 22, "lmfx", readMultiEffectsBlock, KeepsType, "layer effects")                      \
  /* An artboard stays a group; its rectangle and background are kept for the renderer. */                    \
  ATTACHMENT(Artboard, 20, "artb", readArtboard, KeepsType, "artboard")                                         \
  /* A type layer keeps its rendered pixels beside its text. */                                              \
  ATTACHMENT(Text, 21, "TySh", readTypeLayer, KeepsType, "type layer")                                          \
  /* Vector masks and the parts of a shape (a vector mask with a fill); the layer's pixels stay those */     \
  /* stored. "vsms" holds what "vmsk" does, under a kind of its own so that the attachment names its */        \
  /* block. */                                                                                                \
  ATTACHMENT(VectorMask, 30, "vmsk", readVectorMask, KeepsType, "vector mask")                                  \
  ATTACHMENT(VectorShapeMask, 31, "vsms", readVectorMask, KeepsType, "vector mask")                             \
  ATTACHMENT(ShapeOrigination, 32, "vogk", readShapeOrigination, KeepsType, "live shape")                       \
  ATTACHMENT(VectorStroke, 33, "vstk", readVectorStroke, KeepsType, "vector stroke")                            \
  ATTACHMENT(VectorContent, 34, "vscg", readVectorContent, KeepsType, "vector fill content")                    \
  /* A placed layer keeps its rendered pixels beside what it places; "SoLE", the same layout as "SoLd", */ \
  /* is read by its row (blockRowOfKey). */                                                                    \
  ATTACHMENT(PlacedLayer, 40, "PlLd", readPlacedLayer, KeepsType, "placed layer")                              \
  ATTACHMENT(SmartObject, 41, "SoLd", readSmartObject, KeepsType, "smart object")                              \
  ATTACHMENT(Exposure, 24, "expA", readExposure, Exposure, "exposure adjustment")                               \
  ATTACHMENT(Vibrance, 25, "vibA", readVibrance, Vibrance, "vibrance adjustment")                               \
  ATTACHMENT(BlackAndWhite, 26, "blwh", readBlackAndWhite, BlackAndWhite, "black and white adjustment")         \
  ATTACHMENT(ColorLookup, 27, "clrL", readColorLookup, ColorLookup, "color lookup adjustment")                  \
  /* Beside an adjustment's own block: a brightness/contrast's values, a preset's name. */                  \
  ATTACHMENT(AdjustmentSettings, 28, "CgEd", readAdjustmentSettings, KeepsType, "adjustment settings")          \
  FIELDS("luni", readUnicodeName, "Unicode layer name")                                                         \
  FIELDS("lyid", readLayerId, "layer id")                                                                       \
  FIELDS("lnsr", readNameSource, "layer name source")                                                           \
  FIELDS("clbl", readBlendClipped, "blend clipped elements")                                                    \
  FIELDS("infx", readBlendInterior, "blend interior elements")                                                  \
  FIELDS("knko", readKnockout, "knockout")                                                                      \
  FIELDS("lspf", readProtection, "protection flags")                                                            \
  FIELDS("lclr", readSheetColor, "sheet colour")                                                                \
  FIELDS("lyvr", readLayerVersion, "layer version")                                                             \
  FIELDS("tsly", readTransparencyShapes, "transparency shapes layer")                                           \
  FIELDS("vmgm", readVectorMaskAsGlobal, "vector mask as global mask")                                          \
  FIELDS("iOpa", readFillOpacity, "fill opacity")                                                               \
  FIELDS("lsct", readSectionDivider, "section divider")                                                         \
  /* Newer editors write a group nested in another with this key instead. */                                 \
  FIELDS("lsdk", readSectionDivider, "nested section divider")                                                  \
  FIELDS("brst", readBlendRestrictions, "channel blending restrictions")                                        \
  FIELDS("lfxs", readGroupEffectsBlock, "layer effects of a group")                                            \
  FIELDS("lmgm", readLayerMaskAsGlobal, "layer mask as global mask")                                            \
  FIELDS("fxrp", readReferencePoint, "effects reference point")                                                \
  FIELDS("shmd", readMetadataSettings, "metadata settings")

// A face of the table that takes one of the two forms only passes the other
// to this.
#define RADADI_NO_BLOCK_ROW(...)

#define RADADI_ATTACHMENT_KIND(kind, number, key, reader, type, words) kind = number,
enum class AttachmentKind : int32_t {
  None = 0,
  RADADI_TAGGED_BLOCKS(RADADI_ATTACHMENT_KIND, RADADI_NO_BLOCK_ROW)
};
#undef RADADI_ATTACHMENT_KIND

// The record a reader fills: its second parameter. NoRecord for kNoReader.
struct NoRecord {};
template <typename F>
struct ReaderSignature;
template <typename Context, typename R>
struct ReaderSignature<StatusCode (*)(Context&, R&)> {
  using Record = R;
  static constexpr bool takesLength = false;
};
template <typename Context, typename R>
struct ReaderSignature<StatusCode (*)(Context&, R&, int64_t)> {
  using Record = R;
  static constexpr bool takesLength = true;
};
template <>
struct ReaderSignature<std::nullptr_t> {
  using Record = NoRecord;
  static constexpr bool takesLength = false;
};
template <auto Read>
using BlockRecord = typename ReaderSignature<decltype(Read)>::Record;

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
// The row of a key, or null for blocks the reader steps over. A key that
// another key's reader reads ("SoLE", read as "SoLd") has that key's row.
const BlockRow* blockRowOfKey(uint32_t key);
// The row that produces a kind, or null (None).
const BlockRow* blockRowOfKind(AttachmentKind kind);

// The length field of a tagged block with this signature and key, read: 4
// bytes, or 8 for the keys large documents widen and for "8B64" blocks.
int64_t blockLengthOf(Document& doc, uint32_t signature, uint32_t key);

// Hands one tagged block to its reader; the caller has confined the stream
// to the block's rounded length.
StatusCode readTaggedBlock(Document& doc, LayerRecord& layer, uint32_t key, int64_t blockLength);

// The attachments of a layer, in file order: every one its blocks produced.
std::span<const Attachment> attachmentsOf(const LayerRecord& layer);

// Frees every attachment of a layer and the list that holds them.
void releaseAttachments(LayerRecord& layer);

// The kind's name in JSON ("Levels"); "None" and "Unknown" outside the table.
const char* attachmentKindName(AttachmentKind kind);

}  // namespace radadi

#endif
