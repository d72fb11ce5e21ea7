// Test-only PSD writer: builds document bytes from a description, so a test
// states only what its case is about. Every part has a raw escape hatch
// (rawX fields, length overrides) for malformed inputs.
#ifndef TESSARINE_TESTS_PSDBUILDER_H
#define TESSARINE_TESTS_PSDBUILDER_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loader/Loader.h"
#include "reader/Document.h"
#include "tessarine/win32.h"

// <windows.h> defines `pascal` as a calling convention; Bytes has a member of
// that name.
#if defined(_WIN32) && defined(pascal)
#undef pascal
#endif

namespace fixture {

using ByteVector = std::vector<uint8_t>;

// Big-endian byte writer.
class Bytes {
 public:
  ByteVector data;

  Bytes() = default;
  Bytes(std::initializer_list<uint8_t> init) : data(init) {}

  Bytes& u8(uint32_t v);
  Bytes& u16(uint32_t v);
  Bytes& u32(uint32_t v);
  Bytes& i16(int32_t v) { return u16(static_cast<uint16_t>(v)); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& f64(double v);
  Bytes& f32(float v);
  // Four characters as they stand ("mul " keeps its space).
  Bytes& key(const std::string& fourChars);
  Bytes& raw(const void* p, size_t n);
  Bytes& raw(const ByteVector& v) { return raw(v.data(), v.size()); }
  Bytes& raw(const Bytes& b) { return raw(b.data); }
  Bytes& text(const std::string& s) { return raw(s.data(), s.size()); }
  Bytes& zeros(size_t n);
  // Length byte, text, then padding so that the whole is a multiple of padTo.
  Bytes& pascal(const std::string& s, size_t padTo);
  // 4-byte count of UTF-16 code units, then the units big-endian.
  Bytes& unicode(const std::u16string& s);

  size_t size() const { return data.size(); }
  // Starts a 4-byte length field; finishLength32 writes the bytes since.
  size_t beginLength32();
  void finishLength32(size_t mark);
  // The same with 8 bytes when wide (the lengths of large documents).
  size_t beginLength(bool wide);
  void finishLength(size_t mark, bool wide);
  Bytes& u64(uint64_t v);
  void patchU32(size_t at, uint32_t v);
  void padTo(size_t multiple);
};

enum Compression : uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPredicted = 3 };

// PackBits of one row (literal and repeat runs, as editors write them).
ByteVector packBitsRow(const uint8_t* row, size_t n);
// zlib stream of the bytes.
ByteVector zlibCompress(const ByteVector& bytes);
// Row-wise delta prediction (depth 16: 16-bit big-endian samples; depth 32:
// bytewise over each row's four byte planes).
ByteVector predictRows(const ByteVector& plane, int32_t width, int32_t height, int depth);
// The data of planes (each rowBytes x rows) in the given compression, without
// the compression code; RLE: the row-count table of all planes, then rows.
// countBytes: the PackBits row counts, 4 in large documents.
ByteVector encodePlanes(const std::vector<ByteVector>& planes, int32_t rowBytes, int32_t rows,
                        Compression compression, int32_t widthInSamples, int depth, int countBytes = 2);

struct Channel {
  int16_t id = 0;
  // Decoded samples: rows of the layer (or mask) width, depth-sized samples.
  ByteVector plane;
  Compression compression = Raw;
  // Replaces everything after the 2-byte compression code.
  std::optional<ByteVector> rawData;
  // Replaces the length stored in the record's channel list.
  std::optional<int32_t> lengthOverride;
};

struct TaggedBlock {
  std::string key;
  Bytes data;
  std::string signature = "8BIM";
  std::optional<int32_t> lengthOverride;  // stored length (data is written as is)
  bool padToEven = true;
};

struct Layer {
  int32_t top = 0, left = 0, bottom = 1, right = 1;
  std::vector<Channel> channels;
  std::string signature = "8BIM";
  std::string blendKey = "norm";
  uint8_t opacity = 255;
  uint8_t clipping = 0;
  uint8_t flags = 0;
  // The layer mask data after its length field (length = size); none: length 0.
  std::optional<Bytes> maskData;
  // The blending ranges after their length field. None: composite gray pair
  // plus one range per channel, all 00 00 FF FF.
  std::optional<Bytes> blendingRanges;
  std::string name;
  std::vector<TaggedBlock> blocks;
  // Replaces the whole extra data after its length field.
  std::optional<Bytes> rawExtraData;
  std::optional<int32_t> extraLengthOverride;
};

struct Resource {
  uint16_t id = 0;
  std::string name;
  Bytes data;
  std::optional<uint32_t> sizeOverride;
  std::string signature = "8BIM";
};

struct Psd {
  std::string signature = "8BPS";
  uint16_t version = 1;
  uint16_t channels = 3;
  int32_t height = 1;
  int32_t width = 1;
  uint16_t depth = 8;
  uint16_t colorMode = 3;  // RGB
  Bytes colorModeData;
  std::vector<Resource> resources;
  std::optional<Bytes> rawResources;  // replaces the section after its length

  // Layer and mask information. With no layers and no global blocks the
  // section is empty (length 0) unless writeLayerInfo is set.
  std::vector<Layer> layers;
  bool negativeLayerCount = false;
  bool writeLayerInfo = false;
  int depthOfLayers = 0;            // 0: the document depth
  std::optional<Bytes> globalMask;  // after its length field
  std::vector<TaggedBlock> globalBlocks;
  std::optional<Bytes> rawLayerInfo;        // replaces the layer info after its length
  std::optional<Bytes> rawLayerAndMask;     // replaces the whole section after its length

  // Merged image: planes of width x height samples (missing planes are 0).
  Compression mergedCompression = Raw;
  std::vector<ByteVector> mergedPlanes;
  std::optional<Bytes> rawImageData;  // replaces everything after the header sections
};

// Layer information structure (length, count, records, channel data) as it
// stands in the section or in an "Lr16" block (without the outer length).
Bytes buildLayerInfoBody(const Psd& psd, const std::vector<Layer>& layers, bool negativeCount);
// One record of a "Patt" block: a w x h RGB pattern of identifier id with
// raw planes (red, green, blue).
Bytes rgbPatternRecord(const std::string& id, int16_t w, int16_t h, const std::vector<ByteVector>& planes);
ByteVector buildPsd(const Psd& psd);

// Bytes per row of a plane of width samples at a depth.
int32_t rowBytes(int32_t width, int depth);

// Loads bytes through the library, from memory.
struct Loaded {
  radadi::LoadedDocument* doc = nullptr;
  radadi::StatusCode status = 0;
  radadi::Limit limit = radadi::Limit::None;
  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  Loaded(Loaded&& o) noexcept : doc(o.doc), status(o.status), limit(o.limit) { o.doc = nullptr; }
  ~Loaded();
};
Loaded load(const ByteVector& bytes, const radadi::LoadOptions& options = {});

// A Document reading the given bytes from memory, as a load reads them: for
// testing stream primitives and single readers. The memory source reads in
// place, so the bytes are kept here for as long as the document lives; the
// document is released with this.
struct StreamOver {
  explicit StreamOver(ByteVector input);
  ~StreamOver();
  StreamOver(const StreamOver&) = delete;
  StreamOver& operator=(const StreamOver&) = delete;

  radadi::LoadedDocument& operator*() const { return *doc; }
  radadi::LoadedDocument* operator->() const { return doc; }

  const ByteVector bytes;
  radadi::LoadedDocument* const doc;
};

// Writes bytes to a file, replacing it; throws when it cannot.
void writeFile(const std::string& path, const ByteVector& bytes);
// Writes bytes to a fresh file in the test temporary folder; returns its path.
std::string writeTempFile(const ByteVector& bytes, const std::string& name);
std::string tempDir();

}  // namespace fixture

#endif
