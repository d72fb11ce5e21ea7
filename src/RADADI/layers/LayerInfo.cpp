// The layer information structure: layer records, then the channel image
// data of all of them.
//
// offset | size | field
//      0 | 4    | length L (signed; odd L is taken as L + 1)
//      4 | 2    | layer count (signed; negative: the merged image's first
//        |      | extra channel holds the merged transparency)
//      6 | ...  | records, bottom-most layer first
//        | ...  | channel image data, record by record, channel by channel
//
// One record:
// offset | size   | field
//      0 | 16     | top, left, bottom, right (signed)
//     16 | 2      | channel count c (signed)
//     18 | 6 * c  | per channel: id (2, signed), data length (4)
//        | 4      | "8BIM"
//        | 4      | blend mode key
//        | 1      | opacity
//        | 1      | clipping
//        | 1      | flags
//        | 1      | filler
//        | 4      | extra data length E (signed)
//        | E      | mask data (4 + n), blending ranges (4 + n), name
//        |        | (Pascal, padded to 4), tagged blocks
#include <cstdlib>

#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Limits.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// The smallest record: rectangle, channel count, signature, key, opacity,
// clipping, flags, filler and the extra data length.
constexpr int64_t kMinRecordBytes = 16 + 2 + 4 + 4 + 4 + 4;

// A width or height usable for a picture: negative extents (a reversed
// rectangle) and extents beyond the format's limit become 0, never a
// wrapped size.
// A rectangle wider or taller than the format allows fails the load like an
// allocation that cannot be made, naming the limit.
bool beyondDimensionLimit(Document& doc, int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  const int64_t most = doc.limits.maxDimension;
  if (extent(a0, a1) <= most && extent(b0, b1) <= most) return false;
  doc.limitHit = Limit::Dimension;
  return true;
}

int32_t usableExtent(const Document& doc, int32_t from, int32_t to) {
  const int64_t e = extent(from, to);
  if (e < 0 || e > doc.limits.maxDimension || e > INT32_MAX) return 0;
  return static_cast<int32_t>(e);
}

// offset | size | field
//      0 | 16   | top, left, bottom, right
//     16 | 1    | default colour
//     17 | 1    | flags: bit 0 relative, bit 1 disabled, bit 2 invert
//     18 | 2    | padding                      (length 20)
//     18 | 1    | real flags                   (length 36 and longer)
//     19 | 1    | real user mask background
//     20 | 16   | real rectangle
// With both masks (channels -2 and -3) the first rectangle and flags are the
// vector mask's, the real ones the pixel mask's.
// When a flags byte has bit 4, the mask parameters follow the rectangles
// (right after the first flags when the layer has one mask and nothing
// more, taking the place of the padding): a byte of which-is-there bits, then the pixel
// mask's density (1 byte) and feather (8-byte double), the vector mask's
// density and feather, each only when its bit is set.
// The data is read inside its declared length and the blending ranges
// follow at its end.
void readMaskParameters(Document& doc, const StreamRegion& mask, LayerRecord& layer) {
  const uint8_t which = readU8(doc.stream);
  layer.maskParameterFlags = which;
  // A value the block does not hold whole keeps its default.
  if ((which & 1) != 0 && mask.remaining() >= 1) layer.maskDensity = readU8(doc.stream);
  if ((which & 2) != 0 && mask.remaining() >= 8) layer.maskFeather = readDouble(doc.stream);
  if ((which & 4) != 0 && mask.remaining() >= 1) layer.vectorMaskDensity = readU8(doc.stream);
  if ((which & 8) != 0 && mask.remaining() >= 8) layer.vectorMaskFeather = readDouble(doc.stream);
}

StatusCode readMaskData(Document& doc, LayerRecord& layer) {
  const int32_t length = readI32(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  StreamRegion mask(doc.stream, length);
  layer.maskTop = readI32(doc.stream);
  layer.maskLeft = readI32(doc.stream);
  layer.maskBottom = readI32(doc.stream);
  layer.maskRight = readI32(doc.stream);
  layer.maskDefaultColor = readU8(doc.stream);
  uint8_t flags = readU8(doc.stream);
  const bool bothMasks = pixelMaskChannelId(layer) == -3;
  bool parameters = (flags & 0x10) != 0;
  // The long form only when the block holds all of it: a length between
  // the two forms would otherwise replace the rectangle with zeros. One
  // mask with parameters keeps them right after the flags, unless more
  // follows than the most they fill (19 bytes, padded to 22).
  const bool parametersHere = parameters && !bothMasks && mask.remaining() <= 22;
  if (length != 20 && mask.remaining() >= 18 && !parametersHere) {
    if (bothMasks) {
      // Both masks: what was read so far is the vector mask's.
      layer.vectorMaskPresent = 1;
      layer.vectorMaskTop = layer.maskTop;
      layer.vectorMaskLeft = layer.maskLeft;
      layer.vectorMaskBottom = layer.maskBottom;
      layer.vectorMaskRight = layer.maskRight;
      layer.vectorMaskDefaultColor = layer.maskDefaultColor;
      layer.vectorMaskFlags = flags;
      layer.vectorMaskWidth = usableExtent(doc, layer.maskLeft, layer.maskRight);
      layer.vectorMaskHeight = usableExtent(doc, layer.maskTop, layer.maskBottom);
    }
    flags = readU8(doc.stream);
    layer.maskDefaultColor = readU8(doc.stream);
    layer.maskTop = readI32(doc.stream);
    layer.maskLeft = readI32(doc.stream);
    layer.maskBottom = readI32(doc.stream);
    layer.maskRight = readI32(doc.stream);
    parameters = parameters || (flags & 0x10) != 0;
  }
  layer.maskFlags = flags;
  if (parameters && mask.remaining() >= 1) readMaskParameters(doc, mask, layer);
  layer.maskRelative = (flags & 1) ? 1 : 0;
  layer.maskDisabled = (flags & 2) ? 1 : 0;
  layer.maskInvert = (flags & 4) ? 1 : 0;
  layer.maskWidth = usableExtent(doc, layer.maskLeft, layer.maskRight);
  layer.maskHeight = usableExtent(doc, layer.maskTop, layer.maskBottom);
  return StatusOk;
}

// offset | size  | field
//      0 | 8     | composite gray: source black, white; destination black, white
//      8 | 8 * n | per channel: the same four numbers
// Read to exactly the declared length: 0 holds no ranges, 8 only the gray ones.
StatusCode readBlendingRanges(Document& doc, LayerRecord& layer) {
  const int32_t length = readI32(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  StreamRegion ranges(doc.stream, length);
  if (ranges.remaining() < 8) return StatusOk;
  layer.graySourceBlack = readU16(doc.stream);
  layer.graySourceWhite = readU16(doc.stream);
  layer.grayDestBlack = readU16(doc.stream);
  layer.grayDestWhite = readU16(doc.stream);
  const int64_t count = ranges.remaining() / 8;
  if (count <= 0) return StatusOk;
  layer.sourceBlack = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.sourceWhite = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.destBlack = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  layer.destWhite = docAllocArray<int16_t>(doc, static_cast<uint64_t>(count));
  if (layer.sourceBlack == nullptr || layer.sourceWhite == nullptr || layer.destBlack == nullptr ||
      layer.destWhite == nullptr)
    return StatusOutOfMemory;
  layer.rangeCount = static_cast<int32_t>(count);
  for (int64_t i = 0; i < count; ++i) {
    layer.sourceBlack[i] = readI16(doc.stream);
    layer.sourceWhite[i] = readI16(doc.stream);
    layer.destBlack[i] = readI16(doc.stream);
    layer.destWhite[i] = readI16(doc.stream);
  }
  return StatusOk;
}

// Length byte L, then the name and the pad bytes that make 1 + L a multiple
// of 4; the pad bytes are kept in the (zero-filled, 264-byte) name too.
void readName(Document& doc, LayerRecord& layer) {
  const int32_t length = readU8(doc.stream);
  const int32_t stored = ((length + 4) & ~3) - 1;
  readBytes(doc.stream, stored, reinterpret_cast<uint8_t*>(layer.name));
}

StatusCode readRecord(Document& doc, LayerRecord& layer) {
  layer.top = readI32(doc.stream);
  layer.left = readI32(doc.stream);
  layer.bottom = readI32(doc.stream);
  layer.right = readI32(doc.stream);
  layer.width = usableExtent(doc, layer.left, layer.right);
  layer.height = usableExtent(doc, layer.top, layer.bottom);
  if (beyondDimensionLimit(doc, layer.left, layer.right, layer.top, layer.bottom)) return StatusLimitExceeded;

  const int16_t channelCount = readI16(doc.stream);
  if (channelCount < 0) return StatusOutOfMemory;
  // Each entry takes 6 bytes (10 in a large document); a count the data
  // cannot hold would only read zeros up to a missing signature.
  const int64_t channelBytes = int64_t{channelCount} * (doc.largeDocument ? 10 : 6);
  if (channelBytes > bytesLeft(doc.stream))
    return cutHolds(doc.stream, channelBytes) ? StatusTruncated : StatusBadLayerSignature;
  layer.channels = docAllocArray<ChannelInfo>(doc, static_cast<uint64_t>(channelCount));
  if (layer.channels == nullptr) return StatusOutOfMemory;
  layer.channelCount = channelCount;
  for (int32_t i = 0; i < channelCount; ++i) {
    layer.channels[i].id = readI16(doc.stream);
    layer.channels[i].length = readLength(doc.stream);
    if (layer.channels[i].length < 0) return StatusBadLength;
  }

  // A signature the cut took is the cut's, not a wrong one.
  uint32_t signature = 0;
  if (!tryReadU32(doc.stream, signature) && atEndOfInput(doc.stream)) return StatusTruncated;
  if (signature != fourCC("8BIM")) return StatusBadLayerSignature;
  layer.blendKey = readU32(doc.stream);
  layer.blendMode = blendModeFromKey(layer.blendKey);
  layer.opacity = readU8(doc.stream);
  layer.clipping = readU8(doc.stream) != 0 ? 1 : 0;
  const uint8_t flags = readU8(doc.stream);
  layer.transparencyProtected = (flags & 0x01) ? 1 : 0;
  layer.visible = (flags & 0x02) ? 0 : 1;
  layer.obsoleteFlag = (flags & 0x04) ? 1 : 0;
  layer.pixelDataIrrelevant = ((flags & 0x08) && (flags & 0x10)) ? 1 : 0;
  readU8(doc.stream);  // filler

  const int32_t extraLength = readI32(doc.stream);
  if (extraLength < 0) return StatusBadLength;
  // The next record starts at the end of the extra data, whatever its blocks
  // consumed.
  StreamRegion extra(doc.stream, extraLength);
  const StatusCode mask = readMaskData(doc, layer);
  if (mask != StatusOk) return mask;
  if (beyondDimensionLimit(doc, layer.maskLeft, layer.maskRight, layer.maskTop, layer.maskBottom))
    return StatusLimitExceeded;
  const StatusCode status = readBlendingRanges(doc, layer);
  if (status != StatusOk) return status;
  readName(doc, layer);
  return readLayerBlocks(doc, layer);
}

// Groups are flat in the file: a folder's divider lies below its members and
// its Group record above them. Walking down from the top, only the innermost
// open group is tracked.
void linkGroups(LayerList& list) {
  LayerRecord* current = nullptr;
  for (int32_t i = list.layerCount - 1; i >= 0; --i) {
    LayerRecord& layer = list.layers[i];
    switch (layer.type) {
      case LayerType::Group: current = &layer; break;
      case LayerType::SectionDivider: current = nullptr; break;
      default:
        if (listedAsPixelLayer(layer)) layer.enclosingGroup = current;
        break;
    }
  }
}

}  // namespace

StatusCode readLayerInfo(Document& doc, LayerList& list) {
  int64_t length = readLength(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  if (length & 1 && length < INT64_MAX) ++length;
  // An odd length rounded up never reaches past the enclosing section: the
  // region is cut at its parent's end.
  StreamRegion info(doc.stream, length);

  // A second list (16- and 32-bit documents) replaces the first: whatever
  // of the first still decodes is waited for, and its failure ends the load
  // as it would have before the second was reached.
  const StatusCode earlier = finishLayerChannels(doc, list);
  if (earlier != StatusOk) return earlier;
  const int16_t storedCount = readI16(doc.stream);
  // The list is replaced even when the new one fails part-way, so that the
  // records read so far are owned by the document.
  releaseLayers(list);
  if (storedCount == INT16_MIN) return StatusOutOfMemory;
  if (storedCount < 0) doc.negativeLayerCount = 1;
  const int16_t count = storedCount < 0 ? static_cast<int16_t>(-storedCount) : storedCount;
  const int64_t recordBytes = int64_t{count} * kMinRecordBytes;
  if (recordBytes > bytesLeft(doc.stream))
    return cutHolds(doc.stream, recordBytes) ? StatusTruncated : StatusBadLayerSignature;

  // An empty list holds no array: a layerless document gets its composite
  // layer later, which must not find a block to overwrite.
  if (count == 0) return StatusOk;
  list.layers = docAllocArray<LayerRecord>(doc, static_cast<uint64_t>(count));
  if (list.layers == nullptr) return StatusOutOfMemory;
  list.layerCount = count;

  for (int32_t i = 0; i < count; ++i) {
    setLayerDefaults(list.layers[i]);
    const StatusCode status = readRecord(doc, list.layers[i]);
    if (status != StatusOk) return status;
  }
  const StatusCode channels = readAllLayerChannels(doc, list);
  if (channels != StatusOk) return channels;
  linkGroups(list);
  return StatusOk;
}

}  // namespace radadi
