// The facts of a PSD document that the readers below the layers fill: its
// input stream while it loads, the header, the colour mode data, the
// resources, the composite, the limits and the memory it holds. A loaded
// document is this with its layers and patterns beside it
// (loader/LoadedDocument.h), each part filled by readers of its own floor;
// every pointer here is owned by the document.
#ifndef RADADI_READER_DOCUMENT_H
#define RADADI_READER_DOCUMENT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "color/SrgbTransform.h"
#include "reader/ColorTypes.h"
#include "reader/DocArray.h"
#include "reader/Limits.h"
#include "reader/Source.h"
#include "reader/Status.h"
#include "reader/Stream.h"

namespace radadi {


// An extra (alpha or spot) channel; the first describes document channel
// baseChannelCount. The image resources name it, the merged-image reader
// fills its plane.
struct ExtraChannel {
  char name[256] = {};         // resource 1006, NUL-terminated
  int32_t unicodeNameLength = 0;  // resource 1045
  DocArray<uint16_t> unicodeName;  // code units in file byte order, no terminator
  uint32_t identifier = 0;     // resource 1053
  DocArray<uint8_t> plane;     // canvasWidth x canvasHeight

  ExtraChannel() = default;
  ExtraChannel(ExtraChannel&&) = default;
  ExtraChannel& operator=(ExtraChannel&&) = default;
};

// An image resource as stored, every one a load reads. data holds size
// bytes and a zero after them (null when size is 0); name is the block's
// own Pascal name, NUL-terminated, null when it has none.
struct StoredResource {
  uint16_t id = 0;
  int64_t size = 0;
  DocArray<uint8_t> data;
  DocArray<char> name;
};

enum LoadMode : int32_t {
  LoadAll = 0,
  LoadHeaderOnly = 1,
  LoadLayers = 2,
  LoadMergedOnly = 3,
  LoadThumbnailOnly = 4,
  LoadExifOnly = 5,
  // Header, every image resource and the composite; the layer section is
  // passed over (LoadMergedOnly reads only the resources the composite needs).
  LoadComposite = 6,
  // Everything but pixels: the header, every resource, the layer records
  // with their blocks, patterns; no channel data and no merged image. What a
  // document too large for its memory budget still opens with.
  LoadStructure = 7,
  // LoadStructure and the composite: what a document whose layers' pixels
  // do not fit its memory budget opens with when its composite does.
  LoadStructureAndComposite = 8,
};

// Whether a load in this mode decodes the layers' channels; the others
// note only where each channel stands, for reads in bands.
inline bool decodesLayerPixels(int32_t mode) { return mode != LoadStructure && mode != LoadStructureAndComposite; }

enum ParseState : int32_t {
  ReadHeader = 0,
  ReadColorModeData = 1,
  ReadImageResources = 2,
  ReadLayerAndMask = 3,
  ReadImageData = 4,
  Done = 5,
};

struct Document {
  // The input and where the load stands in it (reader/Stream.h).
  Stream stream;

  int32_t parseState;
  int32_t loadMode;

  // File header. A large document (version 2) has 8-byte section and channel
  // lengths and 4-byte PackBits row counts; both it and 32-bit samples are
  // read only when the load asks for them (LoadOptions::largeAndFloat).
  bool readsLargeAndFloat;
  uint8_t largeDocument;
  int32_t canvasWidth;
  int32_t canvasHeight;
  uint16_t channelCount;
  uint16_t depth;
  int32_t colorMode;

  // Colour mode data.
  int32_t paletteCount;
  DocArray<RgbColor> palette;

  // Image resources.
  char caption[256];
  uint8_t hasResolutionInfo;
  float horizontalResolution;
  int16_t horizontalResolutionUnit;
  int16_t widthUnit;
  float verticalResolution;
  int16_t verticalResolutionUnit;
  int16_t heightUnit;
  uint8_t hasDisplayInfo;
  RgbColor displayColor;
  int16_t displayOpacity;
  uint8_t displayKind;
  uint8_t hasExtraChannelInfo;
  int16_t extraChannelCount;
  int16_t baseChannelCount;
  DocArray<ExtraChannel> extraChannels;
  int16_t targetLayerIndex;
  uint8_t hasLayerGroups;
  int32_t layerGroupCount;
  DocArray<int16_t> layerGroupIds;
  uint8_t hasThumbnail;
  int32_t thumbnailFormat;
  int32_t thumbnailWidth;
  int32_t thumbnailHeight;
  int32_t thumbnailRowBytes;
  int32_t thumbnailTotalSize;
  int32_t thumbnailCompressedSize;
  int16_t thumbnailBitsPerPixel;
  int16_t thumbnailPlanes;
  DocArray<uint8_t> thumbnailData;
  int32_t thumbnailDataLength;
  // The id it came from: 1033 (older files) stores its JPEG with red and
  // blue swapped, 1036 as it is.
  uint16_t thumbnailResourceId;
  uint8_t hasVersionInfo;
  int32_t versionInfoVersion;
  uint8_t hasRealMergedData;
  int32_t writerNameLength;
  DocArray<uint16_t> writerName;
  int32_t readerNameLength;
  DocArray<uint16_t> readerName;
  int32_t fileVersion;
  uint8_t rightsFlag;
  int32_t globalAngle;
  int32_t globalAltitude;
  uint8_t effectsVisible;
  DocArray<StoredResource> storedResources;
  int32_t storedResourceCount;
  int32_t storedResourceCapacity;
  uint8_t hasIndexedColorCount;
  int16_t indexedColorCount;
  uint8_t hasTransparentIndex;
  int16_t transparentIndex;

  // The layer and mask section (its records are the LayerList's, layers/).
  // The layer count as stored was negative: the first extra channel of the
  // merged image holds the merged transparency.
  uint8_t negativeLayerCount;
  RgbColor globalMaskColor;
  int16_t globalMaskOpacity;
  uint8_t globalMaskKind;

  // Where the merged image data's compression code stands in the input
  // (-1 before it is reached), for reads of its rows in bands.
  int64_t mergedDataOffset;
  // The composite, canvasWidth x canvasHeight BgraBuffer pixels.
  uint8_t* mergedPixels;
  // Whether 16-bit pictures keep their whole samples too (LoadOptions), and
  // the composite's: R, G, B, A 16-bit values per pixel, or null.
  bool keepWidePixels;
  uint16_t* mergedWidePixels;
  // 32-bit gray and RGB documents keep their floats likewise: R, G, B, A.
  float* mergedFloatPixels;
  // Whether CMYK and Lab layers keep their samples as stored (LoadOptions).
  bool keepModeSamples;

  // Colours through the document's profile (LoadOptions::srgb): the table
  // every picture is converted with, empty when its samples are kept; and
  // in words what was done and why.
  bool srgbAsked;
  bool srgbForInks;  // asked for CMYK and Lab documents only
  RenderingIntent intent;
  SrgbTransform srgb;
  std::string colorNote;

  // Scratch buffers shared by the merged-image, layer and pattern readers.
  DocArray<uint8_t> planeData;
  DocArray<uint8_t> packedData;
  int64_t planeSize;
  int64_t layerPlaneSize;

  // Threads the layers' channels may be decoded on (1: this one only).
  int32_t threads;

  // What the host lets this load do, and the limit it ran into, if any.
  Limits limits;
  Limit limitHit;
  // Heap bytes this document holds through docAlloc (see reader/Memory.h).
  uint64_t bytesAllocated;
};

// The first two section readers (the state machine is in loader/Loader.h).
StatusCode readFileHeader(Document& doc);
StatusCode readColorModeData(Document& doc);

// Colour channels of a mode (RGB and Lab 3, CMYK 4, grayscale and duotone 1,
// others 0 meaning "no transparency rule").
int32_t colorChannelsOfMode(int32_t colorMode);

const char* colorModeName(int32_t colorMode);

}  // namespace radadi

#endif
