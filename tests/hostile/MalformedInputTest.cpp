// Malformed input: one good document per area of the format, and a table of
// byte mutations of it. Each row names the bytes it expects at its offset, so
// a fixture that changes shape fails the row instead of silently testing
// something else; the outcome is what a sound reader must do with the file:
// the status of the full load, whether PSDFile::open still succeeds (through
// its composite-only fallback), how many public layers it then lists, and,
// where a row says so, the pixels of the last layer.
//
// Rows marked pending describe readers that are not finished yet: they print
// PENDING instead of failing, and must be unmarked as the readers land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "HostileFixtures.h"
#include "layers/LayerRecord.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::ByteVector;
using namespace hostile;

// Where a mutation lands: `delta` bytes after the first occurrence of
// `anchor` in the fixture (or after the file start when anchor is empty).
struct Where {
  ByteVector anchor;
  int64_t delta = 0;
};

struct Outcome {
  std::optional<radadi::StatusCode> status;  // of the LoadAll load; unset: any
  bool fails = false;                        // LoadAll must fail (any status)
  std::optional<radadi::Limit> limit;        // the limit named for a -6
  std::optional<bool> opens;                 // PSDFile::open
  int layers = -1;                           // PSDFile::layerCount() when open; -1: any
  // The B, G, R, A bytes of the last layer record after the full load.
  std::optional<ByteVector> lastLayerPixels;
};

struct Row {
  const char* name;
  FixtureId fixture;
  Where where;
  ByteVector expect;  // bytes the fixture must hold at the offset
  ByteVector write;   // bytes written there
  Outcome outcome;
  std::optional<size_t> truncateTo;  // then cut the file to this many bytes
  bool pending = false;
};

ByteVector be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
ByteVector be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
ByteVector text(const char* s) { return ByteVector(s, s + std::strlen(s)); }
ByteVector cat(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// B, G, R, A bytes of pixels from their planes.
ByteVector bgra(const ByteVector& r, const ByteVector& g, const ByteVector& b, const ByteVector& a) {
  ByteVector out;
  for (size_t i = 0; i < r.size(); ++i) out.insert(out.end(), {b[i], g[i], r[i], a[i]});
  return out;
}

const Where kStart{};
Where at(int64_t offset) { return Where{{}, offset}; }
Where after(ByteVector anchor, int64_t delta) { return Where{std::move(anchor), delta}; }

// The layer record of the layer fixtures: 2 x 2 at (0, 0), channels -1, 0, 1,
// 2; kBlend points at its "8BIMnorm".
const ByteVector kBlend = text("8BIMnorm");
constexpr int64_t kChannelList = -24;          // first channel entry (id, length)
constexpr int64_t kChannelCount = -26;
constexpr int64_t kRect = -42;                 // top, left, bottom, right
constexpr int64_t kLayerCount = -44;
constexpr int64_t kExtraLength = 12;           // after the key, opacity, flags
constexpr int64_t kSectionLength = kLayerCount - 8;  // layer and mask section length

// The second layer of the two-layer fixture, as stored; its last channel
// (transparency, raw) has its length at kLastChannelLength from kSecondBlend.
const ByteVector kSecondRed = {0x81, 0x82, 0x81, 0x82};
const ByteVector kSecondGreen = {0xC1, 0xC2, 0xC3, 0xC4};
const ByteVector kSecondBlueSamples = {0x91, 0x92, 0x93, 0x94};
const ByteVector kSecondAlpha = {0x71, 0x72, 0x73, 0x74};
constexpr int64_t kLastChannelLength = -4;

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // --- header -----------------------------------------------------------
      {"empty file", Header, kStart, text("8BPS"), {}, {radadi::StatusTruncated, false, {}, false}, 0},
      {"25-byte file", Header, kStart, text("8BPS"), {}, {radadi::StatusTruncated, false, {}, false}, 25},
      {"wrong signature", Header, kStart, text("8BPS"), text("8BPX"),
       {radadi::StatusBadSignature, false, {}, false}},
      {"version 2", Header, at(4), be16(1), be16(2), {radadi::StatusBadVersion, false, {}, false}},
      {"channel count 0", Header, at(12), be16(3), be16(0),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Channels, false}},
      {"channel count 57", Header, at(12), be16(3), be16(57),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Channels, false}},
      {"channel count 56 is the largest accepted", Header, at(12), be16(3), be16(56),
       {radadi::StatusOk, false, {}, true}},
      // An empty canvas is taken as it stands: nothing to decode, nothing to export.
      {"height 0", Header, at(14), be32(2), be32(0), {radadi::StatusOk, false, {}, true, 1}},
      {"width 0", Header, at(18), be32(2), be32(0), {radadi::StatusOk, false, {}, true, 1}},
      {"height 30001", Header, at(14), be32(2), be32(30001),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, false}},
      {"width 30001", Header, at(18), be32(2), be32(30001),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, false}},
      {"height 2^31-1", Header, at(14), be32(2), be32(0x7FFFFFFF),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, false}},
      {"width 2^31-1", Header, at(18), be32(2), be32(0x7FFFFFFF),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, false}},
      {"width as a negative number", Header, at(18), be32(2), be32(0x80000000),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, false}},
      // 30000 x 30000 is within the limits: the truncated merged image is
      // then decoded into what the budget allows (or refused by it), never a crash.
      {"30000 x 30000 canvas in a tiny file", Header, at(14), cat(be32(2), be32(2)),
       cat(be32(30000), be32(30000)), {}},
      {"depth 32", Header, at(22), be16(8), be16(32), {radadi::StatusBadDepth, false, {}, false}},
      {"colour mode 5", Header, at(24), be16(3), be16(5), {radadi::StatusBadColorMode, false, {}, false}},
      // A section longer than the file cannot be followed by the rest of a
      // document: a truncated file, and the fallback reads the same section.
      {"colour mode data length beyond the file", Header, at(26), be32(0), be32(0x7FFFFFF0),
       {radadi::StatusTruncated, false, {}, false}},
      {"colour mode data length negative", Header, at(26), be32(0), be32(0x80000000),
       {radadi::StatusOk, false, {}, true}},

      // --- image resources --------------------------------------------------
      {"resource size runs past the section", Resources, after(text("8BIM\x03\xED"), 8), be32(16),
       be32(0x7FFFFFF0), {radadi::StatusOk, false, {}, true}},
      {"resource without its signature", Resources, after(text("8BIM\x03\xED"), 0), text("8BIM"),
       text("8BIX"), {radadi::StatusBadResourceSignature, false, {}, false}},
      {"thumbnail below its 28-byte header", ShortThumbnail, kStart, {}, {},
       {radadi::StatusOk, false, {}, true}},
      {"thumbnail claiming a huge picture", Resources, after(text("8BIM\x04\x0C"), 16),
       be32(2), be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true}},
      {"resource section length beyond the file", Resources, at(30), {}, be32(0x7FFFFFF0), {}},

      // --- interpreted resources and comp settings: counts far past their bytes
      {"layer comp list of 2^32-1 entries", Comps, after(text("listVlLs"), 8), be32(1), be32(0xFFFFFFFF),
       {radadi::StatusOk, false, {}, true, 1}},
      {"comp name longer than its resource", Comps, after(text("Nm  TEXT"), 8), be32(2), be32(0x7FFFFFFF),
       {radadi::StatusOk, false, {}, true, 1}},
      {"guide count 2^32-1", Comps, after(cat(be32(0x1234), be32(0x1234)), 8), be32(1), be32(0xFFFFFFFF),
       {radadi::StatusOk, false, {}, true, 1}},
      {"slice count past the block", Comps, after(cat(be32(0x0BAD), be32(0x0BEE)), 12), be32(1),
       be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"slice url longer than the block", Comps, after(cat(be32(0x0C0D), be32(0x0C0E)), 8), be32(8), be32(0xFFFFFFF0),
       {radadi::StatusOk, false, {}, true, 1}},
      {"layer settings of 2^32-1 entries", Comps, after(text("layerSettingsVlLs"), 17), be32(1),
       be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"comp list of a setting of 2^32-1 ids", Comps, after(text("compListVlLs"), 12), be32(1),
       be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"metadata item longer than its block", Comps, after(text("8BIMcmls"), 12), {}, be32(0x7FFFFFF0),
       {radadi::StatusOk, false, {}, true, 1}},

      // --- layer and mask section, layer records ----------------------------
      {"layer section length beyond the file", LayerRecord, after(kBlend, kSectionLength),
       {}, be32(0x7FFFFFF0), {std::nullopt, false, {}, true}},
      {"layer count -32768", LayerRecord, after(kBlend, kLayerCount), be16(1), be16(0x8000),
       {radadi::StatusOutOfMemory, false, {}, true, 0}},
      {"layer count 32767 in a tiny section", LayerRecord, after(kBlend, kLayerCount), be16(1),
       be16(0x7FFF), {std::nullopt, true, {}, true, 0}},
      {"layer count -1 is one layer", LayerRecord, after(kBlend, kLayerCount), be16(1), be16(0xFFFF),
       {radadi::StatusOk, false, {}, true, 1}},
      {"layer rectangle with top > bottom", LayerRecord, after(kBlend, kRect), be32(0), be32(5),
       {radadi::StatusOk, false, {}, true, 1}},
      // A layer or mask beyond the dimension limit fails the load, naming it.
      {"layer rectangle INT32_MIN..INT32_MAX", LayerRecord, after(kBlend, kRect),
       cat(cat(be32(0), be32(0)), be32(2)),
       cat(cat(be32(0x80000000), be32(0)), be32(0x7FFFFFFF)),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, true, 0}},
      {"layer 30001 wide", LayerRecord, after(kBlend, kRect + 12), be32(2), be32(30001),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, true, 0}},
      {"channel count -1", LayerRecord, after(kBlend, kChannelCount), be16(4), be16(0xFFFF),
       {radadi::StatusOutOfMemory, false, {}, true, 0}},
      {"channel count 1000", LayerRecord, after(kBlend, kChannelCount), be16(4), be16(1000),
       {std::nullopt, true, {}, true, 0}},
      {"channel length beyond the section", LayerRecord, after(kBlend, kChannelList + 2), be32(6),
       be32(0x7FFFFFF0), {radadi::StatusTruncated, false, {}, true, 0}},
      {"record without 8BIM before its blend key", LayerRecord, after(kBlend, 0), text("8BIM"),
       text("8BIX"), {radadi::StatusBadLayerSignature, false, {}, true, 0}},
      {"blending ranges length beyond the record", LayerRecord,
       after({0, 0, 0, 0x28, 0, 0, 0xFF, 0xFF}, 0), be32(40), be32(0x7FFFFFF0),
       {std::nullopt, false, {}, true}},
      // Mask data is read whatever the extra length says; the file must open.
      {"extra length smaller than the mask data", LayerMask, after(kBlend, kExtraLength), {},
       be32(4), {std::nullopt, false, {}, true}},
      {"extra length 0xFFFFFFFF", LayerRecord, after(kBlend, kExtraLength), {}, be32(0xFFFFFFFF),
       {std::nullopt, false, {}, true}},
      {"mask rectangle 30001 high", LayerMask, after({0, 0, 0, 0x14}, 4), be32(0),
       be32(0xFFFF8ACF), {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, true, 0}},

      // --- channel data -------------------------------------------------------
      {"layer compression 4", ChannelData, after(kRawPlane, -2), be16(0), be16(4),
       {radadi::StatusBadCompression, false, {}, true, 0}},
      {"layer compression 0x8000", ChannelData, after(kRawPlane, -2), be16(0), be16(0x8000),
       {radadi::StatusBadCompression, false, {}, true, 0}},
      {"layer compression 0xFFFF", ChannelData, after(kRawPlane, -2), be16(0), be16(0xFFFF),
       {radadi::StatusBadCompression, false, {}, true, 0}},
      {"RLE row table larger than the channel data", ChannelData, after(kRleRows, 0),
       kRleRows, cat(be16(0x7FFF), be16(0x7FFF)), {std::nullopt, false, {}, true}},
      {"PackBits literal run overrunning the row", ChannelData, after(kRleRows, 4), be16(0x01B1),
       be16(0x7FB1), {std::nullopt, false, {}, true, 1}},
      {"PackBits repeat run overrunning the plane", ChannelData, after(kRleRows, 4), be16(0x01B1),
       be16(0x81B1), {std::nullopt, false, {}, true, 1}},
      {"PackBits row count pointing past the input", ChannelData, after(kRleRows, 2), be16(3),
       be16(0xFFFF), {std::nullopt, false, {}, true}},
      {"ZIP stream with a corrupt header", ChannelData, after(kZipStream, 2), be16(0x789C),
       be16(0x0000), {radadi::StatusBadZip, false, {}, true, 0}},
      {"ZIP stream with corrupt deflate data", ChannelData, after(kZipStream, 2), be16(0x789C),
       {0x78, 0x9C, 0xFF, 0xFF, 0xFF}, {radadi::StatusBadZip, false, {}, true, 0}},
      {"ZIP stream cut short", ZipCutShort, kStart, {}, {}, {radadi::StatusBadZip, false, {}, true, 0}},
      {"ZIP stream inflating far beyond its plane", ZipBomb, kStart, {}, {},
       {radadi::StatusOk, false, {}, true, 1}},
      // The second layer decodes into the planes the first one filled: what its
      // data does not reach reads as colour 0 and opaque, never as the first
      // layer's samples.
      {"second layer's transparency channel holds no data", TwoLayers,
       after(kSecondBlend, kLastChannelLength), be32(6), be32(2),
       {radadi::StatusOk, false, {}, true, 2,
        bgra(kSecondRed, kSecondGreen, kSecondBlueSamples, {255, 255, 255, 255})}},
      {"second layer's transparency channel shorter than its plane", TwoLayers,
       after(kSecondBlend, kLastChannelLength), be32(6), be32(4),
       {radadi::StatusOk, false, {}, true, 2,
        bgra(kSecondRed, kSecondGreen, kSecondBlueSamples, {0x71, 0x72, 255, 255})}},
      {"second layer's RLE rows all empty", TwoLayers, after(kSecondRows, 0), be32(0x00030003),
       be32(0), {radadi::StatusOk, false, {}, true, 2,
                 bgra({0, 0, 0, 0}, kSecondGreen, kSecondBlueSamples, kSecondAlpha)}},
      {"second layer's RLE second row empty", TwoLayers, after(kSecondRows, 2), be16(3), be16(0),
       {radadi::StatusOk, false, {}, true, 2,
        bgra({0x81, 0x82, 0, 0}, kSecondGreen, kSecondBlueSamples, kSecondAlpha)}},
      {"second layer's raw plane read as an RLE row table", TwoLayers, after(kSecondBlue, 0),
       kSecondBlue, be16(1),
       {radadi::StatusOk, false, {}, true, 2, bgra(kSecondRed, kSecondGreen, {0, 0, 0, 0}, kSecondAlpha)}},

      // --- tagged blocks ------------------------------------------------------
      {"tagged block length 0xFFFFFFFF", TaggedBlocks, after(text("8BIMabcd"), 8), be32(4),
       be32(0xFFFFFFFF), {std::nullopt, false, {}, true}},
      {"tagged block without its signature", TaggedBlocks, after(text("8BIMabcd"), 0), text("8BIM"),
       text("8BIX"), {radadi::StatusBadBlockSignature, false, {}, true, 0}},
      {"Unicode name count beyond the block", TaggedBlocks, after(text("8BIMluni"), 8),
       cat(be32(8), be32(2)), cat(be32(8), be32(0x7FFFFFFF)), {radadi::StatusOk, false, {}, true, 1}},
      // A negative count is malformed data, not an allocation the machine refused.
      {"Unicode name count negative", TaggedBlocks, after(text("8BIMluni"), 8),
       cat(be32(8), be32(2)), cat(be32(8), be32(0xFFFFFFFE)),
       {radadi::StatusBadUnicodeName, false, {}, true, 0}},
      {"lsct without 8BIM in its long form", TaggedBlocks, after(text("8BIMlsct"), 16), text("8BIM"),
       text("8BIX"), {radadi::StatusBadSectionDivider, false, {}, true, 0}},

      // --- descriptors (a solid colour fill: not a pixel layer) ---------------
      // Descriptor readers report nothing: malformed values are read as they
      // come, and the walk stops with the block.
      {"descriptor item count 0xFFFFFFFF in a few bytes", Descriptors, after(text("8BIMSoCo"), 28),
       be32(1), be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 0}},
      {"descriptor class name count beyond the block", Descriptors, after(text("8BIMSoCo"), 16),
       be32(0), be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true, 0}},
      {"descriptor identifier length beyond the block", Descriptors, after(text("8BIMSoCo"), 20),
       be32(0), be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true, 0}},
      {"nested colour descriptor item count 0xFFFFFFFF", Descriptors, after(text("RGBC"), 4), be32(3),
       be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 0}},
      {"SoCo descriptor version 15", Descriptors, after(text("8BIMSoCo"), 12), be32(16), be32(15),
       {-525, false, {}, true, 0}},
      {"descriptor nested 100 000 levels deep", DeepDescriptor, kStart, {}, {},
       {radadi::StatusOk, false, {}, true, 0}},

      // --- effects ------------------------------------------------------------
      {"lrFX effect count 32767", Effects, after(text("8BIMlrFX"), 14), be16(1), be16(0x7FFF),
       {-517, false, {}, true, 0}},
      {"lrFX effect count -1", Effects, after(text("8BIMlrFX"), 14), be16(1), be16(0xFFFF),
       {std::nullopt, false, {}, true}},
      {"lrFX version 1", Effects, after(text("8BIMlrFX"), 12), be16(0), be16(1),
       {-516, false, {}, true, 0}},
      {"lrFX entry key outside its table", Effects, after(text("8BIMcmnS"), 4), text("cmnS"),
       text("zzzz"), {-518, false, {}, true, 0}},

      // --- patterns (a global "Patt" block) ---------------------------------
      {"pattern array length beyond the record", Patterns, after(text("8BIMPatt"), 65), be32(24),
       be32(0x7FFFFFF0), {radadi::StatusTruncated, false, {}, true, 0}},
      {"pattern array length below its 23-byte header", Patterns, after(text("8BIMPatt"), 65),
       be32(24), be32(3), {std::nullopt, false, {}, true}},
      {"pattern array count 0x7FFFFFFF", Patterns, after(text("8BIMPatt"), 57), be32(3),
       be32(0x7FFFFFFF), {std::nullopt, false, {}, true}},
      {"pattern record length beyond the block", Patterns, after(text("8BIMPatt"), 12), {},
       be32(0x7FFFFFF0), {std::nullopt, false, {}, true}},
      {"pattern version 2", Patterns, after(text("8BIMPatt"), 16), be32(1), be32(2),
       {-531, false, {}, true, 0}},
      {"pattern mode 5", Patterns, after(text("8BIMPatt"), 20), be32(3), be32(5),
       {radadi::StatusBadColorMode, false, {}, true, 0}},
      {"pattern 30001 high", Patterns, after(text("8BIMPatt"), 24), be16(1), be16(30001),
       {radadi::StatusLimitExceeded, false, radadi::Limit::Dimension, true, 0}},
      {"pattern array compression 4", Patterns, after(text("8BIMPatt"), 61 + 30), be16(0x0040),
       be16(0x0440), {radadi::StatusBadCompression, false, {}, true, 0}},

      // --- smart objects (PlLd, SoLd, and a global lnk2 block) ----------------
      // Their readers keep what they can and never fail the document: the
      // layer stays, with what its blocks held.
      {"linked record length 2^64 - 1", SmartObjects, after(text("8BIMlnk2"), 12), be32(0),
       cat(be32(0xFFFFFFFF), be32(0xFFFFFFFF)), {radadi::StatusOk, false, {}, true, 1}},
      {"linked file data length beyond the block", SmartObjects, after(text("liFD"), 48), be32(0),
       cat(be32(0x7FFFFFFF), be32(0xFFFFFFFF)), {radadi::StatusOk, false, {}, true, 1}},
      {"linked file name count beyond the record", SmartObjects, after(text("liFD"), 20), be32(8),
       be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"linked file id length 255", SmartObjects, after(text("liFD"), 8), {11}, {255},
       {radadi::StatusOk, false, {}, true, 1}},
      {"lnk2 block length beyond the section", SmartObjects, after(text("8BIMlnk2"), 8), {},
       be32(0x7FFFFFF0), {std::nullopt, false, {}, true, 1}},
      {"file cut inside the embedded file", SmartObjects, after(kEmbeddedPng, 4), {}, {},
       {std::nullopt, false, {}, std::nullopt}, kTruncateHere},
      {"smart object descriptor item count 0xFFFFFFFF", SmartObjects, after(text("soLD"), 24), be32(9),
       be32(0xFFFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"smart object id count beyond the block", SmartObjects, after(text("IdntTEXT"), 8), be32(12),
       be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"smart object corner list count 0x7FFFFFFF", SmartObjects, after(text("TrnfVlLs"), 8), be32(8),
       be32(0x7FFFFFFF), {radadi::StatusOk, false, {}, true, 1}},
      {"smart object version 3", SmartObjects, after(text("soLD"), 4), be32(4), be32(3),
       {radadi::StatusOk, false, {}, true, 1}},
      {"placed layer id length 255", SmartObjects, after(text("plcL"), 8), {11}, {255},
       {radadi::StatusOk, false, {}, true, 1}},

      // --- merged image -------------------------------------------------------
      {"merged compression 4", MergedRle, after(kMergedRows, -2), be16(1), be16(4),
       {radadi::StatusBadCompression, false, {}, false}},
      {"merged compression 0xFFFF", MergedRle, after(kMergedRows, -2), be16(1), be16(0xFFFF),
       {radadi::StatusBadCompression, false, {}, false}},
      {"merged RLE row table larger than the data", MergedRle, after(kMergedRows, 0), kMergedRows,
       cat(be16(0x7FFF), be16(0x7FFF)), {radadi::StatusOk, false, {}, true}},
      {"merged image cut in its row table", MergedRle, after(kMergedRows, 1), {}, {},
       {radadi::StatusOk, false, {}, true}, kTruncateHere},
  };
  return table;
}

// ---------------------------------------------------------------------------

int64_t find(const ByteVector& bytes, const ByteVector& needle) {
  if (needle.empty()) return 0;
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? -1 : static_cast<int64_t>(it - bytes.begin());
}

struct Observed {
  radadi::StatusCode status = 0;
  radadi::Limit limit = radadi::Limit::None;
  bool opens = false;
  int layers = 0;
  double cSeconds = 0;
  bool cOpens = false;
  bool cWithoutPixels = false;  // opened with what fits the budget
  int cLayers = 0;
  ByteVector lastLayerPixels;  // of the full load, when it succeeded
  int64_t smartObjectBytes = 0;  // bytes the interface handed out, each read
  double seconds = 0;
};

// The C interface, from memory, timed on its own.
void observeInterface(const ByteVector& bytes, Observed& o) {
  const auto start = std::chrono::steady_clock::now();
  // The C interface, from memory, ends as PSDFile does: it opens when PSDFile
  // opens, with the same pixel layers, and every picture is safe.
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  o.cOpens = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &report) == TESSARINE_OK;
  o.cWithoutPixels = report.without_pixels != 0;
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    if (tessarine_get_layer(doc, i, &layer) != TESSARINE_OK) continue;
    o.cLayers += layer.kind == TESSARINE_LAYER_PIXEL || layer.kind == TESSARINE_LAYER_TYPE ||
                 layer.kind == TESSARINE_LAYER_SMART_OBJECT;
    std::vector<uint8_t> pixels(tessarine_buffer_size(TESSARINE_RGBA8, layer.width, layer.height));
    if (!pixels.empty())
      (void)tessarine_layer_pixels(doc, i, TESSARINE_RGBA8, pixels.data(), pixels.size(),
                                   static_cast<size_t>(layer.width) * 4);
    const char* json = nullptr;
    (void)tessarine_layer_attachments_json(doc, i, &json);
    // A smart object's bytes are the document's: every one of them readable.
    tessarine_smart_object so;
    tessarine_smart_object_init(&so);
    if (tessarine_layer_smart_object(doc, i, &so) == TESSARINE_OK && so.data != nullptr)
      o.smartObjectBytes += std::count(so.data, so.data + so.data_size, uint8_t{0x89});
  }
  for (int i = 0; i < tessarine_linked_file_count(doc); ++i) {
    tessarine_linked_file file;
    tessarine_linked_file_init(&file);
    if (tessarine_get_linked_file(doc, i, &file) == TESSARINE_OK && file.data != nullptr)
      o.smartObjectBytes += std::count(file.data, file.data + file.data_size, uint8_t{0x89});
  }
  const char* json = nullptr;
  if (doc != nullptr) (void)tessarine_document_json(doc, &json);
  tessarine_close(doc);
  o.cSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Observed observe(const ByteVector& bytes, const std::string& fileName) {
  Observed o;
  const auto start = std::chrono::steady_clock::now();
  {
    fixture::Loaded loaded = fixture::load(bytes, radadi::LoadAll);
    o.status = loaded.status;
    o.limit = loaded.limit;
    const radadi::LoadedDocument* doc = loaded.doc;
    if (doc != nullptr && doc->layerCount > 0) {
      const radadi::LayerRecord& last = doc->layers[doc->layerCount - 1];
      if (last.pixels != nullptr)
        o.lastLayerPixels.assign(last.pixels, last.pixels + int64_t{last.width} * last.height * 4);
    }
  }
  PSDFile file;
  o.opens = file.open(fixture::writeTempFile(bytes, fileName).c_str());
  o.layers = file.layerCount();
  // Every output must be safe on whatever opened.
  for (int k = 0; k < o.layers; ++k) {
    if (HBITMAP b = file.layerBitmap(k)) DeleteObject(b);
    (void)file.saveAsPNG(k, (fixture::tempDir() + "/hostile-layer.png").c_str());
  }
  if (HBITMAP m = file.merged()) DeleteObject(m);
  (void)file.saveAsPNG((fixture::tempDir() + "/hostile-merged.png").c_str());
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

Observed observeAll(const ByteVector& bytes, const std::string& fileName) {
  Observed o = observe(bytes, fileName);
  observeInterface(bytes, o);
  return o;
}

// Collects the row's disagreements as text; empty when it behaved.
std::string judge(const Outcome& want, const Observed& got) {
  std::string faults;
  auto add = [&](const std::string& s) { faults += (faults.empty() ? "" : "; ") + s; };
  if (want.status && got.status != *want.status)
    add("status " + std::to_string(got.status) + ", want " + std::to_string(*want.status));
  if (want.fails && got.status == radadi::StatusOk) add("the load succeeded, want a failure");
  if (want.limit && got.limit != *want.limit)
    add("limit " + std::to_string(static_cast<int>(got.limit)) + ", want " +
        std::to_string(static_cast<int>(*want.limit)));
  if (want.opens && got.opens != *want.opens)
    add(std::string("open ") + (got.opens ? "succeeded" : "failed"));
  // Large and 32-bit documents, which PSDFile refuses, the C interface reads.
  // Documents too large for the budget, the C interface opens without pixels.
  const bool beyondPSDFile = got.status == radadi::StatusBadVersion || got.status == radadi::StatusBadDepth ||
                             got.cWithoutPixels;
  if ((got.cOpens != got.opens && !(beyondPSDFile && got.cOpens)) ||
      (got.opens && !got.cWithoutPixels && got.cLayers != got.layers))
    add("the C interface " + std::string(got.cOpens ? "opened" : "did not open") + " with " +
        std::to_string(got.cLayers) + " pixel layers, PSDFile " + (got.opens ? "opened" : "did not open") +
        " with " + std::to_string(got.layers));
  if (want.opens.value_or(false) && want.layers >= 0 && got.layers != want.layers)
    add("layerCount " + std::to_string(got.layers) + ", want " + std::to_string(want.layers));
  if (want.lastLayerPixels && got.lastLayerPixels != *want.lastLayerPixels) {
    std::string bytes = "last layer's pixels";
    if (got.lastLayerPixels.empty()) bytes += " missing";
    for (uint8_t b : got.lastLayerPixels) {
      bytes += ' ';
      bytes += std::to_string(b);
    }
    add(bytes);
  }
  // Time linear in the bytes: a few KB must never take long, sanitizers included.
  if (got.seconds > 5.0) add("took " + std::to_string(got.seconds) + " s");
  if (got.cSeconds > 5.0) add("the C interface took " + std::to_string(got.cSeconds) + " s");
  return faults;
}

class Mutation : public ::testing::TestWithParam<size_t> {};

TEST_P(Mutation, EndsAsTheRowSays) {
  const Row& row = rows()[GetParam()];
  ByteVector bytes = buildFixture(row.fixture);
  ASSERT_FALSE(bytes.empty()) << row.name;
  // The unmutated fixture is a good document: it opens without failure.
  if (!isHostileAsBuilt(row.fixture)) {
    ASSERT_EQ(fixture::load(bytes).status, radadi::StatusOk) << "fixture of " << row.name;
  }

  const int64_t base = find(bytes, row.where.anchor);
  ASSERT_GE(base, 0) << row.name << ": anchor not in the fixture";
  const int64_t offset = base + row.where.delta;
  ASSERT_GE(offset, 0);
  ASSERT_LE(offset + static_cast<int64_t>(std::max(row.expect.size(), row.write.size())),
            static_cast<int64_t>(bytes.size()))
      << row.name;
  for (size_t i = 0; i < row.expect.size(); ++i)
    ASSERT_EQ(bytes[static_cast<size_t>(offset) + i], row.expect[i])
        << row.name << ": fixture changed at offset " << offset + static_cast<int64_t>(i);
  std::copy(row.write.begin(), row.write.end(), bytes.begin() + offset);
  if (row.truncateTo) {
    const size_t cut = *row.truncateTo == kTruncateHere ? static_cast<size_t>(offset) : *row.truncateTo;
    bytes.resize(std::min(bytes.size(), cut));
  }

  const std::string faults = judge(row.outcome, observeAll(bytes, "mutation.psd"));
  if (row.pending) {
    std::printf("PENDING %s%s%s\n", row.name, faults.empty() ? " (now passes: unmark it)" : ": ",
                faults.c_str());
    return;
  }
  EXPECT_TRUE(faults.empty()) << row.name << ": " << faults;
}

std::string rowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string s = rows()[info.param].name;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Hostile, Mutation, ::testing::Range<size_t>(0, rows().size()), rowName);

}  // namespace
