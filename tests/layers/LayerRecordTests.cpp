// Layer information: records, mask data, blending ranges, names, tagged
// blocks, the group pass, "Lr16" and the failure statuses.
#include <gtest/gtest.h>

#include <cstring>

#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

using namespace fixture;
using radadi::LayerRecord;
using radadi::LayerType;

namespace {

Layer pixelLayer(const std::string& name = "L") {
  Layer layer;
  layer.name = name;
  layer.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  return layer;
}

Layer sectionLayer(int32_t sectionType, const std::string& name) {
  Layer layer;
  layer.bottom = 0;
  layer.right = 0;
  layer.name = name;
  layer.blocks.push_back({.key = "lsct", .data = Bytes().i32(sectionType)});
  return layer;
}

Psd withLayers(std::vector<Layer> layers) {
  Psd psd;
  psd.layers = std::move(layers);
  return psd;
}

const LayerRecord& record(const Loaded& l, int i) { return l.doc->layers[i]; }

}  // namespace

TEST(LayerRecords, FieldsFlagsAndNames) {
  struct Case {
    uint8_t flags;
    uint8_t visible, pixelDataIrrelevant, protectedAlpha;
  } cases[] = {{0x00, 1, 0, 0}, {0x02, 0, 0, 0}, {0x10, 1, 0, 0}, {0x18, 1, 1, 0}, {0x01, 1, 0, 1}};
  for (const Case& c : cases) {
    Layer layer = pixelLayer("abcd");  // length 4: 3 pad bytes follow the text
    layer.flags = c.flags;
    layer.opacity = 128;
    layer.clipping = 7;
    layer.blendKey = "mul ";
    Loaded l = load(buildPsd(withLayers({layer})));
    ASSERT_EQ(l.status, 0) << int(c.flags);
    const LayerRecord& r = record(l, 0);
    EXPECT_EQ(r.visible, c.visible) << int(c.flags);
    EXPECT_EQ(r.pixelDataIrrelevant, c.pixelDataIrrelevant) << int(c.flags);
    EXPECT_EQ(r.transparencyProtected, c.protectedAlpha) << int(c.flags);
    EXPECT_EQ(r.opacity, 128);
    EXPECT_EQ(r.clipping, 1);
    EXPECT_EQ(r.blendMode, radadi::Multiply);
    EXPECT_STREQ(r.name, "abcd");
  }
}

// Mask data is read to its declared length whatever the writer put in it,
// so the blending ranges and the name after it stay in place.
TEST(LayerRecords, MaskDataOfEveryLength) {
  auto rect = [](Bytes& b, int32_t t, int32_t l, int32_t bo, int32_t r) { b.i32(t).i32(l).i32(bo).i32(r); };
  struct Case {
    const char* what;
    Bytes data;
    int32_t maskWidth, maskHeight;
    uint8_t defaultColor, disabled;
  };
  Bytes short20; rect(short20, 0, 0, 2, 3); short20.u8(255).u8(0x02).zeros(2);
  Bytes long36; rect(long36, 0, 0, 2, 3); long36.u8(0).u8(0).u8(0x00).u8(255); rect(long36, 0, 0, 4, 5);
  Bytes odd28; rect(odd28, 0, 0, 2, 3); odd28.u8(0).u8(0x02).zeros(10);
  Bytes long52; rect(long52, 0, 0, 2, 3); long52.u8(0).u8(0x10).u8(0x02).u8(255); rect(long52, 1, 1, 3, 4); long52.zeros(16);
  Case cases[] = {
      {"20", short20, 3, 2, 255, 1},
      {"36: the real rectangle is kept", long36, 5, 4, 255, 0},
      {"28: between the forms", odd28, 3, 2, 0, 1},
      {"52: parameters after the long form", long52, 3, 2, 255, 1},
  };
  for (const Case& c : cases) {
    Layer layer = pixelLayer("after");
    layer.maskData = c.data;
    Loaded l = load(buildPsd(withLayers({layer})));
    ASSERT_EQ(l.status, 0) << c.what;
    const LayerRecord& r = record(l, 0);
    EXPECT_EQ(r.maskWidth, c.maskWidth) << c.what;
    EXPECT_EQ(r.maskHeight, c.maskHeight) << c.what;
    EXPECT_EQ(r.maskDefaultColor, c.defaultColor) << c.what;
    EXPECT_EQ(r.maskDisabled, c.disabled) << c.what;
    EXPECT_EQ(r.rangeCount, 3) << c.what;
    EXPECT_STREQ(r.name, "after") << c.what;
  }
}

TEST(LayerRecords, BlendingRangesOfEveryLength) {
  struct Case {
    size_t length;
    int32_t rangeCount;
  } cases[] = {{0, 0}, {8, 0}, {12, 0}, {40, 4}, {44, 4}};
  for (const Case& c : cases) {
    Layer layer = pixelLayer("name");
    Bytes ranges;
    for (size_t i = 0; i < c.length / 2; ++i) ranges.u16(static_cast<uint32_t>(i + 1));
    layer.blendingRanges = ranges;
    Loaded l = load(buildPsd(withLayers({layer})));
    ASSERT_EQ(l.status, 0) << c.length;
    const LayerRecord& r = record(l, 0);
    EXPECT_EQ(r.rangeCount, c.rangeCount) << c.length;
    EXPECT_STREQ(r.name, "name") << c.length;
    if (c.length >= 8) {
      EXPECT_EQ(r.grayDestWhite, 4);
    }
    if (c.rangeCount > 0) {
      EXPECT_EQ(r.sourceBlack[0], 5);
      EXPECT_EQ(r.destWhite[c.rangeCount - 1], static_cast<int16_t>(4 * c.rangeCount + 4));
    }
    ASSERT_NE(l.doc->layers[0].pixels, nullptr);
  }
}

TEST(LayerRecords, NegativeCountKeepsItsSign) {
  Psd psd = withLayers({pixelLayer(), pixelLayer(), pixelLayer()});
  psd.negativeLayerCount = true;
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->layerCount, 3);
  EXPECT_EQ(l.doc->negativeLayerCount, 1);

  Loaded positive = load(buildPsd(withLayers({pixelLayer()})));
  EXPECT_EQ(positive.doc->negativeLayerCount, 0);
}

TEST(LayerRecords, GroupPass) {
  {
    // bottom to top: divider, P1, group G, P2
    Loaded l = load(buildPsd(withLayers(
        {sectionLayer(3, "D"), pixelLayer("P1"), sectionLayer(1, "G"), pixelLayer("P2")})));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(record(l, 0).type, LayerType::SectionDivider);
    EXPECT_EQ(record(l, 2).type, LayerType::Group);
    EXPECT_EQ(record(l, 1).enclosingGroup, &l.doc->layers[2]);
    EXPECT_EQ(record(l, 3).enclosingGroup, nullptr);
    EXPECT_EQ(record(l, 0).enclosingGroup, nullptr);
  }
  {
    // D1, P1, D2, P2, G2, P3, G1: only the innermost group is tracked.
    Loaded l = load(buildPsd(withLayers({sectionLayer(3, "D1"), pixelLayer("P1"),
                                         sectionLayer(3, "D2"), pixelLayer("P2"),
                                         sectionLayer(2, "G2"), pixelLayer("P3"),
                                         sectionLayer(1, "G1")})));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(record(l, 5).enclosingGroup, &l.doc->layers[6]);
    EXPECT_EQ(record(l, 3).enclosingGroup, &l.doc->layers[4]);
    EXPECT_EQ(record(l, 1).enclosingGroup, nullptr);
  }
}

TEST(LayerRecords, BlockKeysAndSkippedBlocks) {
  Layer layer = pixelLayer("k");
  layer.blocks.push_back({.key = "abcd", .data = Bytes().zeros(5)});  // skipped as 6 bytes
  layer.blocks.push_back({.key = "lyid", .data = Bytes().u32(77)});
  // A reader that would read past its block sees zeros and the next block
  // still starts at the declared end.
  layer.blocks.push_back({.key = "fxrp", .data = Bytes().f64(12.9)});
  layer.blocks.push_back({.key = "lmgm", .data = Bytes().u8(1).zeros(3)});
  Loaded l = load(buildPsd(withLayers({layer, pixelLayer("next")})));
  ASSERT_EQ(l.status, 0);
  const LayerRecord& r = record(l, 0);
  ASSERT_EQ(r.blockKeyCount, 4);
  EXPECT_EQ(r.blockKeys[0], radadi::fourCC("abcd"));
  EXPECT_EQ(r.blockKeys[3], radadi::fourCC("lmgm"));
  EXPECT_EQ(r.layerId, 77u);
  EXPECT_EQ(r.referencePointX, 12);
  EXPECT_EQ(r.referencePointY, 0);
  EXPECT_EQ(r.layerMaskAsGlobalMask, 1);
  EXPECT_STREQ(record(l, 1).name, "next");
}

// Extra data longer than its blocks: the next record still starts at the
// declared end of the extra data.
TEST(LayerRecords, NextRecordStartsAtEndOfExtraData) {
  Layer first = pixelLayer("first");
  Bytes extra;
  extra.u32(0).u32(0).pascal("first", 4).key("8BIM").key("lyid").u32(4).u32(9);
  extra.zeros(0);
  first.rawExtraData = extra;
  Loaded l = load(buildPsd(withLayers({first, pixelLayer("second")})));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(record(l, 0).layerId, 9u);
  EXPECT_STREQ(record(l, 1).name, "second");
}

// However many attachment blocks a layer holds, each one is kept, in file
// order, records and all, as its list grows past its first allocations.
TEST(LayerRecords, EveryAttachmentIsKept) {
  Layer layer = pixelLayer("many");
  for (int i = 0; i < 50; ++i) {
    layer.blocks.push_back({.key = "nvrt"});
    layer.blocks.push_back({.key = "thrs", .data = Bytes().u16(static_cast<uint16_t>(i)).u16(0)});
  }
  layer.blocks.push_back({.key = "lyid", .data = Bytes().u32(5)});
  Loaded l = load(buildPsd(withLayers({layer})));
  ASSERT_EQ(l.status, 0);
  const LayerRecord& r = record(l, 0);
  ASSERT_EQ(r.attachmentCount, 100);
  EXPECT_EQ(radadi::attachmentsOf(r).size(), 100u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(r.attachments[2 * i].kind, radadi::AttachmentKind::Invert) << i;
    EXPECT_EQ(r.attachments[2 * i].record, nullptr) << i;
    const auto* threshold = r.attachments[2 * i + 1].as<radadi::ThresholdAdjustment>();
    ASSERT_NE(threshold, nullptr) << i;
    EXPECT_EQ(threshold->level, i) << i;
  }
  EXPECT_EQ(r.type, LayerType::Threshold);
  EXPECT_EQ(r.layerId, 5u);
}

// The list's growth is counted in the document's budget: a budget that holds
// the document but not the list fails the load on that limit, rather than
// passing over the attachments that do not fit.
TEST(LayerRecords, AttachmentListGrowsInsideTheBudget) {
  Layer few = pixelLayer("few");
  few.blocks.push_back({.key = "nvrt"});
  Layer many = pixelLayer("many");
  for (int i = 0; i < 20000; ++i) many.blocks.push_back({.key = "nvrt"});
  Loaded small = load(buildPsd(withLayers({few})));
  ASSERT_EQ(small.status, 0);
  // 20000 attachments take more than 400 KiB; everything else, what the
  // document with one of them took.
  radadi::LoadOptions options;
  options.limits.memoryBudget = small.doc->bytesAllocated + (uint64_t{64} << 10);
  Loaded l = load(buildPsd(withLayers({many})), options);
  EXPECT_NE(l.status, 0);
  EXPECT_EQ(l.limit, radadi::Limit::MemoryBudget);
  Loaded unlimited = load(buildPsd(withLayers({many})));
  ASSERT_EQ(unlimited.status, 0);
  EXPECT_EQ(record(unlimited, 0).attachmentCount, 20000);
}

TEST(LayerRecords, Failures) {
  struct Case {
    const char* what;
    Psd psd;
    radadi::StatusCode status;
  };
  std::vector<Case> cases;
  {
    Layer layer = pixelLayer();
    layer.signature = "8BIX";
    cases.push_back({"layer signature", withLayers({layer}), radadi::StatusBadLayerSignature});
  }
  {
    Layer layer = pixelLayer();
    layer.blocks.push_back({.key = "lyid", .data = Bytes().u32(1), .signature = "8B64"});
    cases.push_back({"block signature", withLayers({layer}), radadi::StatusBadBlockSignature});
  }
  {
    Layer layer = pixelLayer();
    layer.blocks.push_back({.key = "lsct", .data = Bytes().i32(1).key("8BIX").key("norm")});
    cases.push_back({"section divider signature", withLayers({layer}), radadi::StatusBadSectionDivider});
  }
  {
    Layer layer = pixelLayer();
    layer.channels[0].rawData = ByteVector{7};
    layer.channels[0].compression = static_cast<Compression>(4);
    cases.push_back({"compression 4", withLayers({layer}), radadi::StatusBadCompression});
  }
  {
    Layer layer = pixelLayer();
    layer.channels[2].lengthOverride = 4000;
    cases.push_back({"channel data beyond the file", withLayers({layer}), radadi::StatusTruncated});
  }
  {
    Psd psd;
    psd.rawLayerInfo = Bytes().i16(INT16_MIN).zeros(64);
    cases.push_back({"smallest layer count", psd, radadi::StatusOutOfMemory});
  }
  {
    // A count no data backs must not allocate 32767 records.
    Psd psd;
    psd.rawLayerInfo = Bytes().i16(32767).zeros(64);
    cases.push_back({"count beyond the data", psd, radadi::StatusBadLayerSignature});
  }
  {
    Psd psd;
    psd.rawLayerInfo = Bytes().i16(1).zeros(16).i16(-1).zeros(40);
    cases.push_back({"negative channel count", psd, radadi::StatusOutOfMemory});
  }
  {
    // The last 2 bytes of the extra data hold no block.
    Layer layer = pixelLayer();
    layer.blocks.push_back({.key = "lyid", .data = Bytes().u32(1)});
    Layer next = pixelLayer();
    Psd psd = withLayers({layer, next});
    // mask length, ranges (4 + 32), name (4), the block (12 + 4), then 2 more
    psd.layers[0].extraLengthOverride = 4 + 36 + 4 + 16 + 2;
    cases.push_back({"extra data 2 bytes past its blocks", psd, radadi::StatusBadBlockSignature});
  }
  for (Case& c : cases) {
    Loaded l = load(buildPsd(c.psd));
    EXPECT_EQ(l.status, c.status) << c.what;
  }
}

TEST(LayerRecords, DamagedLayerSectionOpensWithCompositeOnly) {
  Psd psd = withLayers({pixelLayer()});
  psd.layers[0].signature = "XXXX";
  psd.mergedPlanes = {{1}, {2}, {3}};
  const std::string path = writeTempFile(buildPsd(psd), "damaged-layers.psd");
  PSDFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  EXPECT_EQ(file.layerCount(), 0);
  HBITMAP merged = file.merged();
  EXPECT_NE(merged, nullptr);
  if (merged != nullptr) DeleteObject(merged);
}

TEST(LayerAndMask, Lr16ReplacesTheList) {
  Psd psd;
  psd.depth = 16;
  psd.writeLayerInfo = true;  // the section's own layer information is empty
  std::vector<Layer> layers = {pixelLayer("a"), pixelLayer("b")};
  for (Layer& layer : layers)
    for (Channel& c : layer.channels) c.plane = {0x12, 0x34};
  const Bytes body = buildLayerInfoBody(psd, layers, true);
  Bytes lr16;
  lr16.raw(body);
  if (lr16.size() % 2) lr16.u8(0);
  psd.globalBlocks.push_back({.key = "Lr16", .data = lr16});
  psd.globalBlocks.push_back({.key = "zzzz", .data = Bytes().zeros(3), .padToEven = false});
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->layerCount, 2);
  EXPECT_STREQ(record(l, 1).name, "b");
  EXPECT_EQ(l.doc->negativeLayerCount, 1);
  ASSERT_NE(record(l, 0).pixels, nullptr);
  EXPECT_EQ(record(l, 0).pixels[2], 0x12);  // R: the high byte of the sample

  // An empty "Lr16" leaves the list read before.
  Psd keep = withLayers({pixelLayer("kept")});
  keep.globalBlocks.push_back({.key = "Lr16", .data = Bytes()});
  Loaded k = load(buildPsd(keep));
  ASSERT_EQ(k.status, 0);
  ASSERT_EQ(k.doc->layerCount, 1);
  EXPECT_STREQ(record(k, 0).name, "kept");
}

TEST(LayerAndMask, OddLayerInfoLengthAtTheSectionEnd) {
  // The layer information's odd length ends exactly at the section's end,
  // with no global mask information: the merged image must start right there.
  Psd psd = withLayers({pixelLayer()});
  Bytes body = buildLayerInfoBody(psd, psd.layers, false);
  if (body.size() % 2 == 0) body.u8(0);  // filler makes an odd length
  ASSERT_EQ(body.size() % 2, 1u);
  Bytes section;
  section.u32(static_cast<uint32_t>(body.size())).raw(body);
  psd.rawLayerAndMask = section;
  psd.mergedPlanes = {{11}, {22}, {33}};
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->layerCount, 1);
  if (l.doc->mergedPixels != nullptr) {
    EXPECT_EQ(l.doc->mergedPixels[2], 11);
  }
}

TEST(LayerAndMask, LoadModesAndEmptySections) {
  Loaded merged = load(buildPsd(withLayers({pixelLayer()})), radadi::LoadMergedOnly);
  ASSERT_EQ(merged.status, 0);
  EXPECT_EQ(merged.doc->layerCount, 0);

  Psd negative;
  negative.rawLayerAndMask = Bytes();  // section length 0
  Loaded empty = load(buildPsd(negative));
  EXPECT_EQ(empty.status, 0);

  // A global mask of length 16 and a trailing 12-byte empty block.
  Psd psd = withLayers({pixelLayer()});
  psd.globalMask = Bytes().u16(0).u16(0xFFFF).u16(0).u16(0).u16(0).u16(50).u8(1).zeros(3);
  psd.globalBlocks.push_back({.key = "Patt", .data = Bytes().zeros(3), .padToEven = false});
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->globalMaskOpacity, 50);
  EXPECT_EQ(l.doc->globalMaskKind, 1);
}
