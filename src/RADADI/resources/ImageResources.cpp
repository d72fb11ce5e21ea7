// The image resources section.
//
// Section:
//   0  4  length L (signed); 0 or less: no resources
//   4  L  resource blocks
// Resource block:
//   0  4      signature "8BIM" (or "MeSa", "AgHg", "PHUT", "DCSR")  -400 otherwise
//   4  2      id
//   6  1+n    name: length byte n, n bytes, padded to an even total
//   .  4      data size S (signed)
//   .  S(+1)  data, padded to an even size
// Each block is read inside its own region, so a resource reader that stops
// short or runs on still leaves the stream at the next block.
#include "resources/ImageResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "composite/Color.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Limits.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

bool wantedUnder(int32_t loadMode, uint16_t id) {
  switch (loadMode) {
    case LoadMergedOnly:
      // The merged conversion needs the extra channel list and, for indexed
      // documents, the colour count and transparent index.
      return id == 1006 || id == 1045 || id == 1053 || id == 1046 || id == 1047;
    case LoadThumbnailOnly:
      return id == 1033 || id == 1036;
    case LoadExifOnly:
      return id == 1058 || id == 1059;
    case LoadLayers:
      return id != 1033 && id != 1036;
    default:
      return true;
  }
}

// The whole remaining block data, for the resources that walk their items
// twice (count, then fill). Never more than the file still holds.
struct BlockCopy {
  uint8_t* data = nullptr;
  int64_t length = 0;
  ~BlockCopy() { std::free(data); }
};

StatusCode copyBlock(Document& in, int64_t size, BlockCopy& copy) {
  const int64_t length = std::min<int64_t>(size, bytesLeft(in.stream));
  copy.data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 1, 1));
  if (copy.data == nullptr) return StatusOutOfMemory;
  copy.length = readBytes64(in.stream, length, copy.data);
  return StatusOk;
}

// Creates the extra channel list from the first resource that describes it.
StatusCode ensureExtraChannels(Document& doc, int64_t count) {
  doc.hasExtraChannelInfo = 1;
  if (doc.extraChannelCount != 0 || count <= 0) return StatusOk;
  // A document has at most maxChannels channels; entries beyond would
  // describe nothing.
  count = std::min<int64_t>(count, doc.limits.maxChannels);
  if (!docAllocInto(doc, doc.extraChannels, static_cast<uint64_t>(count))) return StatusOutOfMemory;
  doc.extraChannelCount = static_cast<int16_t>(count);
  doc.baseChannelCount = static_cast<int16_t>(int32_t{doc.channelCount} - count);
  return StatusOk;
}

// 1006: Pascal names one after another. An item that runs past the data is
// cut there; entries beyond the names present stay empty.
StatusCode readAlphaNames(Document& in, Document& doc, int64_t size) {
  BlockCopy copy;
  if (copyBlock(in, size, copy) != StatusOk) return StatusOutOfMemory;
  int64_t count = 0;
  for (int64_t p = 0; p + 1 < copy.length; p += int64_t{copy.data[p]} + 1) ++count;
  if (ensureExtraChannels(doc, count) != StatusOk) return StatusOutOfMemory;
  int64_t p = 0;
  for (int32_t i = 0; i < doc.extraChannelCount && p < copy.length; ++i) {
    const int64_t n = copy.data[p];
    const int64_t present = std::min<int64_t>({n, copy.length - p - 1, 255});
    ExtraChannel& channel = doc.extraChannels[i];
    std::memcpy(channel.name, copy.data + p + 1, static_cast<size_t>(present));
    channel.name[present] = '\0';
    p += n + 1;
  }
  return StatusOk;
}

// 1045: strings of (4-byte length n, n 16-bit code units).
StatusCode readUnicodeAlphaNames(Document& in, Document& doc, int64_t size) {
  BlockCopy copy;
  if (copyBlock(in, size, copy) != StatusOk) return StatusOutOfMemory;
  int64_t count = 0;
  for (int64_t p = 0; p < copy.length; ++count) {
    const int64_t n = p + 4 <= copy.length ? loadBE32(copy.data + p) : 0;
    p += 4 + 2 * n;
  }
  if (ensureExtraChannels(doc, count) != StatusOk) return StatusOutOfMemory;
  int64_t p = 0;
  for (int32_t i = 0; i < doc.extraChannelCount && p < copy.length; ++i) {
    const int64_t n = p + 4 <= copy.length ? loadBE32(copy.data + p) : 0;
    const int64_t start = std::min(p + 4, copy.length);
    const int64_t units = std::min(n, (copy.length - start) / 2);
    ExtraChannel& channel = doc.extraChannels[i];
    channel.unicodeNameLength = 0;
    if (!docAllocInto(doc, channel.unicodeName, static_cast<uint64_t>(units))) return StatusOutOfMemory;
    std::memcpy(channel.unicodeName.get(), copy.data + start, static_cast<size_t>(units * 2));
    channel.unicodeNameLength = static_cast<int32_t>(units);
    p += 4 + 2 * n;
  }
  return StatusOk;
}

// 1053: one 4-byte identifier per channel.
StatusCode readAlphaIdentifiers(Document& in, Document& doc, int64_t size) {
  const int64_t count = std::min(size, bytesLeft(in.stream)) / 4;
  if (ensureExtraChannels(doc, count) != StatusOk) return StatusOutOfMemory;
  for (int32_t i = 0; i < doc.extraChannelCount && i < count; ++i) {
    doc.extraChannels[i].identifier = readU32(in.stream);
  }
  return StatusOk;
}

// A 4-byte count of code units, then the units (file byte order). Only the
// units the block holds are kept.
StatusCode readUnits(Document& in, Document& doc, int32_t& length, DocArray<uint16_t>& units) {
  const int64_t n = readU32(in.stream);
  const int64_t present = std::min(n, bytesLeft(in.stream) / 2);
  length = 0;
  if (!docAllocInto(doc, units, static_cast<uint64_t>(present))) return StatusOutOfMemory;
  length = static_cast<int32_t>(readBytes64(in.stream, present * 2, reinterpret_cast<uint8_t*>(units.get())) / 2);
  return StatusOk;
}

StatusCode readResource(Document& in, Document& doc, uint16_t id, int64_t dataSize, int64_t paddedSize) {
  switch (id) {
    case 1005:  // resolution: 16.16 fixed, unit, width unit, twice
      doc.horizontalResolution = static_cast<float>(readI32(in.stream) / 65536.0);
      doc.horizontalResolutionUnit = readI16(in.stream);
      doc.widthUnit = readI16(in.stream);
      doc.verticalResolution = static_cast<float>(readI32(in.stream) / 65536.0);
      doc.verticalResolutionUnit = readI16(in.stream);
      doc.heightUnit = readI16(in.stream);
      doc.hasResolutionInfo = 1;
      return StatusOk;
    case 1006:
      return readAlphaNames(in, doc, paddedSize);
    case 1007:  // colour structure, opacity, kind, one byte dropped
      doc.displayColor = readColorSpec(in);
      doc.displayOpacity = readI16(in.stream);
      doc.displayKind = readU8(in.stream);
      readU8(in.stream);
      doc.hasDisplayInfo = 1;
      return StatusOk;
    case 1008: {  // Pascal caption
      const int32_t n = readU8(in.stream);
      const int32_t got = readBytes(in.stream, n, reinterpret_cast<uint8_t*>(doc.caption));
      doc.caption[std::min(got, 255)] = '\0';
      return StatusOk;
    }
    case 1024:
      doc.targetLayerIndex = readI16(in.stream);
      return StatusOk;
    case 1026: {  // one 16-bit group id per layer
      const int64_t count = std::min(paddedSize, bytesLeft(in.stream)) / 2;
      doc.layerGroupCount = 0;
      if (!docAllocInto(doc, doc.layerGroupIds, static_cast<uint64_t>(count))) return StatusOutOfMemory;
      for (int64_t i = 0; i < count; ++i) doc.layerGroupIds[i] = readI16(in.stream);
      doc.layerGroupCount = static_cast<int32_t>(count);
      doc.hasLayerGroups = 1;
      return StatusOk;
    }
    case 1033:
    case 1036: {  // thumbnail: 28-byte header, then the (JFIF) data as stored
      doc.thumbnailFormat = readI32(in.stream);
      doc.thumbnailWidth = readI32(in.stream);
      doc.thumbnailHeight = readI32(in.stream);
      doc.thumbnailRowBytes = readI32(in.stream);
      doc.thumbnailTotalSize = readI32(in.stream);
      doc.thumbnailCompressedSize = readI32(in.stream);
      doc.thumbnailBitsPerPixel = readI16(in.stream);
      doc.thumbnailPlanes = readI16(in.stream);
      const int64_t length = std::max<int64_t>(0, std::min(dataSize - 28, bytesLeft(in.stream)));
      doc.thumbnailDataLength = 0;
      if (!docAllocInto(doc, doc.thumbnailData, static_cast<uint64_t>(length))) return StatusOutOfMemory;
      doc.thumbnailDataLength = static_cast<int32_t>(readBytes64(in.stream, length, doc.thumbnailData.get()));
      doc.thumbnailResourceId = id;
      doc.hasThumbnail = 1;
      return StatusOk;
    }
    case 1034:
      doc.rightsFlag = readFlag(in.stream) ? 1 : 0;
      return StatusOk;
    case 1037:
      doc.globalAngle = readI32(in.stream);
      return StatusOk;
    case 1042:
      doc.effectsVisible = readFlag(in.stream) ? 1 : 0;
      return StatusOk;
    case 1045:
      return readUnicodeAlphaNames(in, doc, paddedSize);
    case 1046:
      doc.indexedColorCount = readI16(in.stream);
      doc.hasIndexedColorCount = 1;
      return StatusOk;
    case 1047:
      doc.transparentIndex = readI16(in.stream);
      doc.hasTransparentIndex = 1;
      return StatusOk;
    case 1049:
      doc.globalAltitude = readI32(in.stream);
      return StatusOk;
    case 1053:
      return readAlphaIdentifiers(in, doc, paddedSize);
    case 1057: {  // version, flag, writer name, reader name, file version
      doc.versionInfoVersion = readI32(in.stream);
      doc.hasRealMergedData = readFlag(in.stream) ? 1 : 0;
      if (readUnits(in, doc, doc.writerNameLength, doc.writerName) != StatusOk) return StatusOutOfMemory;
      if (readUnits(in, doc, doc.readerNameLength, doc.readerName) != StatusOk) return StatusOutOfMemory;
      doc.fileVersion = readI32(in.stream);
      doc.hasVersionInfo = 1;
      return StatusOk;
    }
    default:
      return StatusOk;
  }
}

// Image-ready editors sign their blocks "MeSa", and other writers use "AgHg",
// "PHUT" and "DCSR"; all of them are read by id like "8BIM" blocks.
bool isResourceSignature(uint32_t signature) {
  switch (signature) {
    case fourCC("8BIM"): case fourCC("MeSa"): case fourCC("AgHg"): case fourCC("PHUT"):
    case fourCC("DCSR"):
      return true;
    default:
      return false;
  }
}


// Every resource read is kept as stored, its name too, interpreted or not,
// for hosts that read it themselves: the bytes the file holds of it (never
// more), with one zero byte after them so that text resources (XMP) are
// strings as they stand. The interpreting readers then read these bytes
// through a stream of their own, so what they read and what is handed out
// are the same bytes.
StatusCode keepResource(Document& doc, uint16_t id, const uint8_t* name, int64_t nameLength, int64_t dataSize,
                        int64_t paddedSize, int64_t& held) {
  if (doc.storedResourceCount == doc.storedResourceCapacity) {
    if (doc.storedResourceCapacity >= (1 << 29)) return StatusOutOfMemory;
    const int64_t capacity = std::max<int64_t>(8, int64_t{doc.storedResourceCapacity} * 2);
    DocArray<StoredResource> grown;
    if (!docAllocInto(doc, grown, static_cast<uint64_t>(capacity))) return StatusOutOfMemory;
    for (int32_t i = 0; i < doc.storedResourceCount; ++i) grown[i] = std::move(doc.storedResources[i]);
    docFreeArray(doc, doc.storedResources);
    doc.storedResources = std::move(grown);
    doc.storedResourceCapacity = static_cast<int32_t>(capacity);
  }
  StoredResource& kept = doc.storedResources[doc.storedResourceCount++];
  kept.id = id;
  if (nameLength > 0) {
    if (!docAllocInto(doc, kept.name, static_cast<uint64_t>(nameLength) + 1)) return StatusOutOfMemory;
    std::memcpy(kept.name.get(), name, static_cast<size_t>(nameLength));
  }
  const int64_t present = std::max<int64_t>(0, std::min(paddedSize, bytesLeft(doc.stream)));
  held = 0;
  if (present > 0) {
    if (!docAllocInto(doc, kept.data, static_cast<uint64_t>(present) + 1)) return StatusOutOfMemory;
    held = readBytes64(doc.stream, present, kept.data.get());
  }
  kept.size = std::min(held, dataSize);
  return StatusOk;
}

// Reads a resource the document interprets from its kept bytes.
StatusCode interpretKept(Document& doc, const StoredResource& kept, int64_t held, int64_t dataSize,
                         int64_t paddedSize) {
  Document in{};
  in.limits = doc.limits;
  static const uint8_t kNothing[1] = {0};
  const uint8_t* bytes = held > 0 ? kept.data.get() : kNothing;
  if (openStream(in.stream, Source::memory(bytes, static_cast<size_t>(std::max<int64_t>(held, 1)))) != StatusOk) {
    return StatusOutOfMemory;
  }
  StreamRegion region(in.stream, held);
  return readResource(in, doc, kept.id, dataSize, paddedSize);
}

}  // namespace

StatusCode readImageResources(Document& doc) {
  const int64_t length = readI32(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  StreamRegion section(doc.stream, length);
  doc.globalAngle = 30;
  doc.globalAltitude = 30;
  int64_t remaining = length;
  for (;;) {
    // A signature cut short reads as 0, which is none of them.
    uint32_t signature = 0;
    if (!tryReadU32(doc.stream, signature) && atEndOfInput(doc.stream)) return StatusTruncated;
    if (!isResourceSignature(signature)) return StatusBadResourceSignature;
    const uint16_t id = readU16(doc.stream);
    const int64_t nameLength = readU8(doc.stream);
    const int64_t nameSkip = (nameLength % 2 == 0) ? nameLength + 1 : nameLength;
    uint8_t name[256] = {};
    const int64_t nameRead = readBytes(doc.stream, static_cast<int32_t>(nameSkip), name);
    const int64_t dataSize = readI32(doc.stream);
    if (dataSize < 0) return StatusBadLength;
    const int64_t paddedSize = dataSize + (dataSize & 1);
    remaining -= 4 + 2 + 1 + nameSkip + 4 + paddedSize;
    if (wantedUnder(doc.loadMode, id)) {
      StreamRegion block(doc.stream, paddedSize);
      int64_t held = 0;
      StatusCode status =
          keepResource(doc, id, name, std::min(nameLength, nameRead), dataSize, paddedSize, held);
      if (status != StatusOk) return status;
      StoredResource& kept = doc.storedResources[doc.storedResourceCount - 1];
      if (paddedSize > 0) status = interpretKept(doc, kept, held, dataSize, paddedSize);
      // The readers saw the pad byte as the file holds it; the bytes handed
      // out end in a zero there.
      if (kept.data) kept.data[kept.size] = 0;
      if (status != StatusOk) return status;
    } else if (paddedSize > 0) {
      StreamRegion block(doc.stream, paddedSize);
    }
    if (remaining <= 0) return StatusOk;
  }
}

void releaseImageResources(Document& doc) {
  doc.extraChannels.reset();
  doc.extraChannelCount = 0;
  doc.layerGroupIds.reset();
  doc.layerGroupCount = 0;
  doc.thumbnailData.reset();
  doc.thumbnailDataLength = 0;
  doc.writerName.reset();
  doc.writerNameLength = 0;
  doc.readerName.reset();
  doc.readerNameLength = 0;
  doc.storedResources.reset();
  doc.storedResourceCount = 0;
  doc.storedResourceCapacity = 0;
}

}  // namespace radadi
