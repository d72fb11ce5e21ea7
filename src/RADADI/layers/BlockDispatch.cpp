// The tagged-block loop of a layer record and the dispatcher that hands each
// block to its reader.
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
#include <cstdint>

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/FillLayers.h"
#include "adjustments/TypeTool.h"
#include "effects/LayerEffects.h"
#include "layers/LayerRecord.h"
#include "layers/SimpleBlocks.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// Keys whose readers add an entry to the layer's attachment list.
bool createsAttachment(uint32_t key) {
  switch (key) {
    case fourCC("SoCo"): case fourCC("GdFl"): case fourCC("PtFl"):
    case fourCC("levl"): case fourCC("curv"): case fourCC("brit"):
    case fourCC("blnc"): case fourCC("hue2"): case fourCC("selc"):
    case fourCC("thrs"): case fourCC("post"): case fourCC("mixr"):
    case fourCC("grdm"): case fourCC("phfl"): case fourCC("tySh"):
    case fourCC("lrFX"): case fourCC("lfx2"): case fourCC("nvrt"):
      return true;
    default:
      return false;
  }
}

// "lmgm": layer mask used as global mask; a flag and 3 bytes of padding.
StatusCode readLayerMaskAsGlobal(Document& doc, LayerRecord& layer) {
  layer.layerMaskAsGlobalMask = readFlag(doc) ? 1 : 0;
  skipBytes(doc, 3);
  return StatusOk;
}

int32_t truncateToInt32(double v) {
  // NaN and values outside 32 bits have no integer meaning; keep them at 0
  // or at the nearest bound instead of invoking an undefined conversion.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// "fxrp": the reference point of the effects, two doubles.
StatusCode readReferencePoint(Document& doc, LayerRecord& layer) {
  layer.referencePointX = truncateToInt32(readDouble(doc));
  layer.referencePointY = truncateToInt32(readDouble(doc));
  return StatusOk;
}

// "nvrt" holds no data; the Invert attachment has no record.
StatusCode readInvert(Document& doc, LayerRecord& layer) {
  layer.type = LayerType::Invert;
  StatusCode status = StatusOk;
  appendAttachment(doc, layer, AttachmentKind::Invert, 0, &status);
  return status;
}

StatusCode dispatchBlock(Document& doc, LayerRecord& layer, uint32_t key, int64_t rounded) {
  const int32_t rounded32 = clampToInt32(rounded);
  switch (key) {
    case fourCC("SoCo"): return readSolidColorFill(doc, layer);
    case fourCC("GdFl"): return readGradientFill(doc, layer);
    case fourCC("PtFl"): return readPatternFill(doc, layer);
    case fourCC("levl"): return readLevels(doc, layer, rounded32);
    case fourCC("curv"): return readCurves(doc, layer, rounded32);
    case fourCC("brit"): return readBrightnessContrast(doc, layer);
    case fourCC("blnc"): return readColorBalance(doc, layer);
    case fourCC("hue2"): return readHueSaturation(doc, layer);
    case fourCC("selc"): return readSelectiveColor(doc, layer);
    case fourCC("thrs"): return readThreshold(doc, layer);
    case fourCC("post"): return readPosterize(doc, layer);
    case fourCC("mixr"): return readChannelMixer(doc, layer);
    case fourCC("grdm"): return readGradientMap(doc, layer);
    case fourCC("phfl"): return readPhotoFilter(doc, layer);
    case fourCC("tySh"): return readTypeTool(doc, layer);
    case fourCC("lrFX"): return readLegacyEffectsBlock(doc, layer);
    case fourCC("lfx2"): return readObjectEffectsBlock(doc, layer);
    case fourCC("luni"): return readUnicodeName(doc, layer);
    case fourCC("lyid"): return readLayerId(doc, layer);
    case fourCC("lnsr"): return readNameSource(doc, layer);
    case fourCC("clbl"): return readBlendClipped(doc, layer);
    case fourCC("infx"): return readBlendInterior(doc, layer);
    case fourCC("knko"): return readKnockout(doc, layer);
    case fourCC("lspf"): return readProtection(doc, layer);
    case fourCC("lclr"): return readSheetColor(doc, layer);
    case fourCC("lyvr"): return readLayerVersion(doc, layer);
    case fourCC("tsly"): return readTransparencyShapes(doc, layer);
    case fourCC("vmgm"): return readVectorMaskAsGlobal(doc, layer);
    case fourCC("iOpa"): return readFillOpacity(doc, layer);
    case fourCC("lsct"): return readSectionDivider(doc, layer, rounded);
    case fourCC("brst"): return readBlendRestrictions(doc, layer, rounded);
    case fourCC("lmgm"): return readLayerMaskAsGlobal(doc, layer);
    case fourCC("fxrp"): return readReferencePoint(doc, layer);
    case fourCC("nvrt"): return readInvert(doc, layer);
    default: return StatusOk;
  }
}

}  // namespace

StatusCode readLayerBlocks(Document& doc, LayerRecord& layer) {
  // The caller's region is the record's extra data; blocks run to its end.
  while (bytesLeft(doc) > 0) {
    if (readU32(doc) != fourCC("8BIM")) return StatusBadBlockSignature;
    const uint32_t key = readU32(doc);
    const int64_t length = static_cast<int32_t>(readU32(doc));
    const int64_t rounded = length > 0 ? (length + 1) & ~int64_t{1} : 0;

    if (layer.blockKeyCount < kMaxBlockKeys) layer.blockKeys[layer.blockKeyCount] = key;
    if (layer.blockKeyCount < INT32_MAX) ++layer.blockKeyCount;

    StreamRegion block(doc, rounded);
    // A layer holds at most kMaxAttachments; further attachment blocks are
    // passed over rather than failing the whole document.
    if (createsAttachment(key) && layer.attachmentCount >= kMaxAttachments) continue;
    const StatusCode status = dispatchBlock(doc, layer, key, rounded);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

}  // namespace radadi
