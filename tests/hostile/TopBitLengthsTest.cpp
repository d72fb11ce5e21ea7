// Lengths with their top bit set. Read as signed they would run backwards or
// vanish (a section taken as empty reads what follows as the next part);
// every one is a damaged file, said in words, never an offset that wrapped.
// The value just below stays what it was: a cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "loader/Loader.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

using namespace radadi;
using fixture::Bytes;

namespace {

// The length fields of a small document, one of which a row poisons.
enum class Field {
  None,
  Resources,        // image resources section
  ResourceBlock,    // one resource's data size
  LayerAndMask,     // layer and mask information section
  LayerInfo,        // layer information
  Channel,          // a channel's data length in the record
  ExtraData,        // the record's extra data
  MaskData,         // the record's layer mask data
  BlendingRanges,   // the record's blending ranges
  LayerBlock,       // a tagged block of the record
  WideLayerBlock,   // a tagged block with an 8-byte length (large documents)
  GlobalMask,       // global layer mask information
  GlobalBlock,      // a tagged block after the layer information
};

// One 2 x 2 RGB document with one layer (one channel, one "lyid" block and
// one 8-byte block in a large document), a kept resource and one global
// block, every length as its writer would set it but the poisoned one.
fixture::ByteVector document(bool large, Field poisoned, uint64_t value) {
  Bytes b;
  // Overwrites the length field at `at` when it is the poisoned one.
  auto poison = [&](Field field, size_t at, bool wide) {
    if (field != poisoned) return;
    if (!wide) return b.patchU32(at, static_cast<uint32_t>(value));
    for (int k = 0; k < 8; ++k) b.data[at + k] = static_cast<uint8_t>(value >> (56 - 8 * k));
  };
  auto length = [&](bool wide, size_t& mark) { mark = b.beginLength(wide); };
  auto finish = [&](Field field, bool wide, size_t mark) {
    b.finishLength(mark, wide);
    poison(field, mark, wide);
  };
  b.key("8BPS").u16(large ? 2 : 1).zeros(6).u16(3).u32(2).u32(2).u16(8).u16(3);
  b.u32(0);  // colour mode data

  size_t resources = 0;
  length(false, resources);
  b.key("8BIM").u16(1039).u16(0);
  size_t block = 0;
  length(false, block);
  b.text("icc!");
  finish(Field::ResourceBlock, false, block);
  finish(Field::Resources, false, resources);

  size_t section = 0;
  length(large, section);
  size_t info = 0;
  length(large, info);
  b.i16(1);
  b.i32(0).i32(0).i32(2).i32(2).u16(1);
  b.i16(0);
  // The channel's data (its code and four samples) follows the records.
  const size_t channel = b.size();
  if (large) {
    b.u64(6);
  } else {
    b.u32(6);
  }
  poison(Field::Channel, channel, large);
  b.key("8BIM").key("norm").u8(255).u8(0).u8(0).u8(0);
  size_t extra = 0;
  length(false, extra);
  size_t maskData = 0;
  length(false, maskData);
  finish(Field::MaskData, false, maskData);
  size_t ranges = 0;
  length(false, ranges);
  finish(Field::BlendingRanges, false, ranges);
  b.pascal("", 4);
  b.key("8BIM").key("lyid");
  size_t lyid = 0;
  length(false, lyid);
  b.u32(7);
  finish(Field::LayerBlock, false, lyid);
  if (large) {
    b.key("8B64").key("FMsk");
    size_t wide = 0;
    length(true, wide);
    b.zeros(4);
    finish(Field::WideLayerBlock, true, wide);
  }
  finish(Field::ExtraData, false, extra);
  b.u16(0).u8(10).u8(20).u8(30).u8(40);  // the channel: raw, four samples
  finish(Field::LayerInfo, large, info);
  size_t globalMask = 0;
  length(false, globalMask);
  finish(Field::GlobalMask, false, globalMask);
  b.key("8BIM").key("Txt2");
  size_t global = 0;
  length(false, global);
  b.zeros(4);
  finish(Field::GlobalBlock, false, global);
  finish(Field::LayerAndMask, large, section);

  b.u16(0).zeros(3 * 4);  // the composite: raw
  return b.data;
}

LoadResult loadOf(const fixture::ByteVector& bytes) {
  LoadedDocument* doc = nullptr;
  LoadOptions options;
  options.largeAndFloat = true;
  const LoadResult r = loadDocument(Source::memory(bytes), &doc, options);
  releaseDocument(doc);
  return r;
}

struct Row {
  Field field;
  bool large;
  const char* what;
};

const Row kRows[] = {
    {Field::Resources, false, "image resources section"},
    {Field::ResourceBlock, false, "a resource's data size"},
    {Field::LayerAndMask, false, "layer and mask section"},
    {Field::LayerAndMask, true, "layer and mask section, large document"},
    {Field::LayerInfo, false, "layer information"},
    {Field::LayerInfo, true, "layer information, large document"},
    {Field::Channel, false, "channel length"},
    {Field::Channel, true, "channel length, large document"},
    {Field::ExtraData, false, "record's extra data"},
    {Field::MaskData, false, "layer mask data"},
    {Field::BlendingRanges, false, "blending ranges"},
    {Field::LayerBlock, false, "a layer's tagged block"},
    {Field::WideLayerBlock, true, "an 8-byte tagged block length"},
    {Field::GlobalMask, false, "global layer mask"},
    {Field::GlobalBlock, false, "a global tagged block"},
};

TEST(TopBitLengths, TheFixtureReadsWhole) {
  for (bool large : {false, true}) {
    const fixture::ByteVector bytes = document(large, Field::None, 0);
    LoadedDocument* doc = nullptr;
    LoadOptions options;
    options.largeAndFloat = true;
    ASSERT_EQ(loadDocument(Source::memory(bytes), &doc, options).status, StatusOk) << large;
    ASSERT_EQ(doc->layerCount, 1);
    EXPECT_EQ(doc->layers[0].layerId, 7u);
    EXPECT_EQ(doc->layers[0].channels[0].length, 6);
    EXPECT_EQ(doc->storedResourceCount, 1);
    releaseDocument(doc);
  }
}

TEST(TopBitLengths, AreADamagedFileNeverAWrappedOffset) {
  for (const Row& row : kRows) {
    // 2^31 in a 4-byte field, 2^63 in an 8-byte one.
    const bool wideField = row.large && (row.field == Field::LayerAndMask || row.field == Field::LayerInfo ||
                                         row.field == Field::Channel || row.field == Field::WideLayerBlock);
    const uint64_t topBit = wideField ? uint64_t{1} << 63 : uint64_t{1} << 31;
    EXPECT_EQ(loadOf(document(row.large, row.field, topBit)).status, StatusBadLength) << row.what;
    EXPECT_EQ(loadOf(document(row.large, row.field, UINT64_MAX >> (wideField ? 0 : 32))).status, StatusBadLength)
        << row.what << ", all bits set";
    // Just below: a length the input cannot hold is a cut, as before.
    EXPECT_NE(loadOf(document(row.large, row.field, topBit - 1)).status, StatusBadLength) << row.what;
  }
}

TEST(TopBitLengths, TheHostIsToldInWords) {
  // A damaged layer section leaves the composite, and the report says why.
  const fixture::ByteVector channel = document(false, Field::Channel, uint64_t{1} << 31);
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  ASSERT_EQ(tessarine_open_memory(channel.data(), channel.size(), nullptr, &doc, &report), TESSARINE_OK);
  EXPECT_EQ(report.composite_only, 1);
  EXPECT_EQ(report.layers_status, StatusBadLength);
  EXPECT_NE(std::string(report.message).find("2 GiB or more"), std::string::npos) << report.message;
  tessarine_close(doc);
  // A layer and mask section whose length ran backwards hides where the
  // composite starts: nothing can be read, and the open says so.
  const fixture::ByteVector section = document(false, Field::LayerAndMask, uint64_t{1} << 31);
  EXPECT_EQ(tessarine_open_memory(section.data(), section.size(), nullptr, &doc, &report), StatusBadLength);
  EXPECT_EQ(doc, nullptr);
  EXPECT_NE(std::string(report.message).find("the file is damaged"), std::string::npos) << report.message;
}

}  // namespace
