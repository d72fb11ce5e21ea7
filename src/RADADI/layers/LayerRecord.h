// One layer of a document, as the layer information holds it, with its
// channel list, picture, mask and the attachment records its tagged blocks
// produce (what those are is the block table's business, not the record's).
// Records are zero-filled, then given setLayerDefaults().
#ifndef RADADI_LAYERS_LAYERRECORD_H
#define RADADI_LAYERS_LAYERRECORD_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "reader/BlendMode.h"
#include "reader/Limits.h"
#include "composite/PixelConversion.h"
#include "reader/Status.h"

namespace radadi {

struct Document;
struct Attachment;  // layers/BlockTable.h
struct CompSetting;  // layers/ResourceFacts.h
struct LayerEffects;  // effects/LayerEffects.h

struct ChannelInfo {
  int16_t id;          // 0.. colour channels; -1 transparency; -2 user mask; -3 real user mask
  int64_t length;      // bytes in the file, the 2-byte compression code included
  int64_t offset;      // where in the input its compression code stands (for band reads)
  uint8_t restricted;  // set by "brst"
};

enum class LayerType : int32_t {
  Pixel = 0,
  SectionDivider = 1,
  Group = 2,
  SolidColorFill = 3,
  GradientFill = 4,
  Levels = 6,
  Curves = 7,
  BrightnessContrast = 8,
  ColorBalance = 9,
  HueSaturation = 10,
  SelectiveColor = 11,
  Threshold = 12,
  Invert = 13,
  Posterize = 14,
  ChannelMixer = 15,
  GradientMap = 16,
  PhotoFilter = 17,
  PatternFill = 19,
  // Adjustments that PSDFile's layer list held as pixel layers before they
  // were read: it still lists them (listedAsPixelLayer).
  Exposure = 20,
  Vibrance = 21,
  BlackAndWhite = 22,
  ColorLookup = 23,
};

inline constexpr int32_t kLayerNameSize = 264;

struct LayerRecord {
  LayerType type;
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  // right - left and bottom - top, clamped into 32 bits; a hostile rectangle
  // whose extent is negative or beyond the limits gets no picture.
  int32_t width;
  int32_t height;
  int16_t channelCount;
  ChannelInfo* channels;
  BlendMode blendMode;
  // The blend mode key as stored: the renderer knows keys the BlendMode
  // table reads as Normal (darker and lighter colour, subtract, divide).
  uint32_t blendKey;
  uint8_t opacity;
  uint8_t clipping;
  uint8_t transparencyProtected;
  uint8_t visible;
  uint8_t obsoleteFlag;
  uint8_t pixelDataIrrelevant;
  int32_t maskTop;
  int32_t maskLeft;
  int32_t maskBottom;
  int32_t maskRight;
  int32_t maskWidth;
  int32_t maskHeight;
  uint8_t maskDefaultColor;
  uint8_t maskRelative;
  uint8_t maskDisabled;
  uint8_t maskInvert;
  uint8_t* maskPixels;  // the pixel mask: channel -3 where the layer has one, else -2
  // When a layer holds both masks, the mask data's first rectangle and flags
  // are the vector mask's (its rendering, channel -2) and the later ones the
  // pixel mask's (-3, the mask* fields above). vectorMaskPresent is 0 when
  // the layer has no such pair.
  uint8_t vectorMaskPresent;
  int32_t vectorMaskTop;
  int32_t vectorMaskLeft;
  int32_t vectorMaskBottom;
  int32_t vectorMaskRight;
  int32_t vectorMaskWidth;
  int32_t vectorMaskHeight;
  uint8_t vectorMaskDefaultColor;
  uint8_t vectorMaskFlags;  // bit 0 relative, bit 1 disabled, bit 2 invert, as stored
  uint8_t* vectorMaskPixels;  // channel -2 then, vectorMaskWidth x vectorMaskHeight (8 and 16 bits)
  // The mask data's flags as stored (the pixel mask's when there are two):
  // bit 3 marks a mask that is the rendering of the vector mask, bit 4 the
  // parameters below.
  uint8_t maskFlags;
  // The masks' parameters: which were stored (bit 0 pixel mask density, 1
  // its feather, 2 vector mask density, 3 its feather), densities 0..255
  // (255 when not stored: the mask as it is) and feathers in pixels.
  uint8_t maskParameterFlags;
  uint8_t maskDensity;
  uint8_t vectorMaskDensity;
  double maskFeather;
  double vectorMaskFeather;
  uint16_t graySourceBlack;
  uint16_t graySourceWhite;
  uint16_t grayDestBlack;
  uint16_t grayDestWhite;
  int32_t rangeCount;
  int16_t* sourceBlack;
  int16_t* sourceWhite;
  int16_t* destBlack;
  int16_t* destWhite;
  char name[kLayerNameSize];
  uint8_t* pixels;  // BgraBuffer, width x height
  uint8_t pixelsShared;  // pixels are the document's mergedPixels: the document frees them
  uint16_t* widePixels;  // 16-bit R, G, B, A, when the document keeps them (shared alike)
  float* floatPixels;    // 32-bit documents: their floats, R, G, B, A (shared alike)
  // Documents that keep them (hasModeSamples: CMYK and Lab, 16-bit RGB and
  // gray converted through a profile): the colour channels in order (gray's
  // one three times) and the transparency, as stored (CMYK 0 = full ink),
  // 16-bit host-order values (8-bit samples x 257), interleaved.
  uint16_t* modeSamples;
  // 8-bit RGB and gray documents converted through a profile that keep
  // them (hasStoredPicture): the picture as stored, BgraBuffer.
  uint8_t* storedPixels;
  // The records its tagged blocks produced (layers/BlockTable.h), in file
  // order, every one of them: the list is made with the first and grows
  // through the document's budget (attachmentsOf() walks it).
  int32_t attachmentCount;
  int32_t attachmentCapacity;
  Attachment* attachments;
  // A group's object-based effects as "lfxs" holds them (owned; null
  // without): read for drawing, beside the legacy record, not listed among
  // the attachments (layers/GroupEffects.h).
  LayerEffects* groupEffects;
  uint8_t fillOpacity;
  int32_t unicodeNameLength;
  uint16_t* unicodeName;  // code units in file byte order
  uint32_t nameSource;
  uint32_t layerId;
  uint32_t layerVersion;
  uint8_t blendClippedElements;
  uint8_t blendInteriorElements;
  uint8_t knockout;  // "knko": 0 none, 1 shallow, 2 deep
  uint8_t protectTransparency;
  uint8_t protectComposite;
  uint8_t protectPosition;
  RgbColor sheetColor;
  uint16_t colorTag;         // "lclr"'s colour number: 0 none, 1 red ... 7 grey
  uint32_t protectionFlags;  // "lspf" as stored: bit 0 transparency, 1 composite, 2 position, 31 all
  int32_t referencePointX;
  int32_t referencePointY;
  uint8_t transparencyShapesLayer;
  uint8_t layerMaskAsGlobalMask;
  uint8_t vectorMaskAsGlobalMask;
  int32_t sectionType;
  BlendMode sectionBlendMode;
  uint32_t sectionBlendKey;  // "lsct"'s key as stored; 0 when it holds none
  LayerRecord* enclosingGroup;  // not owned
  // Its layer comp settings ("shmd"'s "cmls"), entries as stored, and the
  // comp ids they name (layers/ResourceFacts.h).
  int32_t compSettingCount;
  CompSetting* compSettings;
  int32_t compSettingIdCount;
  uint32_t* compSettingIds;

  // Diagnostics for the command-line tool: the tagged-block keys in file
  // order (the first kMaxBlockKeys of them) and how many there were.
  int32_t blockKeyCount;
  uint32_t blockKeys[32];
};

inline constexpr int32_t kMaxBlockKeys = 32;

// The channel whose bytes are the layer's pixel mask: -3 when the record
// lists it (the layer then has a vector mask too, rendered into -2), else -2.
inline int16_t pixelMaskChannelId(const LayerRecord& layer) {
  for (int32_t i = 0; i < layer.channelCount && layer.channels != nullptr; ++i)
    if (layer.channels[i].id == -3) return -3;
  return -2;
}

// The blend mode the layer is drawn with, as its key: a group's is the
// section divider's key where it holds one ("pass" for pass-through); a
// layer other than a group is never pass-through (it draws as "norm").
inline uint32_t effectiveBlendKey(const LayerRecord& layer) {
  constexpr uint32_t kPass = 0x70617373u, kNorm = 0x6E6F726Du;  // "pass", "norm"
  if (layer.type == LayerType::Group) return layer.sectionBlendKey != 0 ? layer.sectionBlendKey : layer.blendKey;
  return layer.blendKey == kPass ? kNorm : layer.blendKey;
}

// The layers PSDFile's list holds: pixel layers, and the adjustment kinds it
// held as such before the reader knew them (their list keeps its indices).
inline bool listedAsPixelLayer(const LayerRecord& layer) {
  switch (layer.type) {
    case LayerType::Pixel:
    case LayerType::Exposure:
    case LayerType::Vibrance:
    case LayerType::BlackAndWhite:
    case LayerType::ColorLookup: return true;
    default: return false;
  }
}

// The non-zero defaults every record receives before its file data is read.
inline void setLayerDefaults(LayerRecord& layer) {
  layer.opacity = 255;
  layer.fillOpacity = 255;
  layer.maskDefaultColor = 255;
  layer.maskDisabled = 1;
  layer.maskDensity = 255;
  layer.vectorMaskDensity = 255;
  layer.blendClippedElements = 1;
  layer.transparencyShapesLayer = 1;
  layer.sectionBlendMode = PassThrough;
}

struct LayerChannelJob;  // layers/ChannelData.cpp

// A document's layer records, and the decode of their channels on threads
// while the load reads on.
struct LayerList {
  int16_t layerCount = 0;
  LayerRecord* layers = nullptr;
  // Layers' channels still decoding on threads (layers/ChannelData.cpp);
  // null when none are.
  LayerChannelJob* layerJob = nullptr;
  // Their failure once joined, and the limit as it stood when they started:
  // the load ends with them, as it would have on one thread.
  StatusCode layerJobFailure = StatusOk;
  Limit layerJobLimit = Limit::None;
};

void releaseLayerRecord(LayerRecord& layer);
void releaseLayers(LayerList& list);

// Reads one layer information structure at the current position (the
// section's own, or the one inside an "Lr16" block) and, when it is not
// empty, replaces the list's records with it.
StatusCode readLayerInfo(Document& doc, LayerList& list);

// The one step from a layer's decoded rows of planes to its pictures (the
// merged image's is convertMergedRows): floats, then samples as bytes in
// place (planes are written only at 32 bits), then the conversion of the
// mode.
void convertLayerRows(const Document& doc, uint8_t* const byId[5], int64_t width, int64_t rows,
                      const PictureRows& out);

// Decodes the channel image data of one record into pixels and maskPixels.
StatusCode readLayerChannels(Document& doc, LayerRecord& layer);
// Every record's channel image data, in file order: one layer after the
// other, or side by side on doc.threads threads where the input is in
// memory, with the same pictures and the same failures.
StatusCode readAllLayerChannels(Document& doc, LayerList& list);
// Waits for the layers' channels that readAllLayerChannels left decoding on
// threads (nothing when it decoded them itself): their first failure, or
// StatusOk. Called before anything frees or hands out the layers.
StatusCode finishLayerChannels(Document& doc, LayerList& list);

// Runs the tagged-block loop of one record up to the end of the innermost
// region (the record's extra data).
StatusCode readLayerBlocks(Document& doc, LayerRecord& layer);

const char* layerTypeName(LayerType type);

}  // namespace radadi

#endif
