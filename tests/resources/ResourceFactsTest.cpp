// The interpreted resources: layer comps, guides, slices and URLs read from
// the kept bytes, hostile counts bounded by the bytes that hold the items,
// and the comp settings chain a layer stores.
#include <gtest/gtest.h>

#include <cmath>

#include "layers/LayerRecord.h"
#include "layers/ResourceFacts.h"
#include "loader/LoadedDocument.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using namespace radadi;
using fixture::Bytes;
using fixture::Desc;
using fixture::DescList;
using fixture::Psd;
using fixture::textKey;

fixture::Loaded loadWith(std::vector<fixture::Resource> resources) {
  Psd psd;
  psd.resources = std::move(resources);
  return fixture::load(fixture::buildPsd(psd), LoadAll);
}

Desc comp(const std::u16string& name, int32_t id, int32_t captured) {
  Desc c("Comp");
  c.text("Nm  ", name + u'\0').integer(textKey("compID"), id).integer(textKey("capturedInfo"), captured);
  return c;
}

TEST(ResourceFacts, LayerCompsKeepNameCommentIdAndWhatTheyCapture) {
  Desc withComment = comp(u"B", 7, 5);
  withComment.text(textKey("comment"), u"second");
  Desc list;
  list.list(textKey("list"), DescList().object(comp(u"Version A", 3, 1)).object(withComment));
  fixture::Loaded l = loadWith({{1065, "", list.block()}});
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->compCount, 2);
  EXPECT_STREQ(l.doc->comps[0].name.c_str(), "Version A");  // its terminating zero dropped
  EXPECT_EQ(l.doc->comps[0].id, 3u);
  EXPECT_EQ(l.doc->comps[0].capturedInfo, 1u);
  EXPECT_STREQ(l.doc->comps[1].comment.c_str(), "second");
  EXPECT_EQ(l.doc->comps[1].capturedInfo, 5u);
}

// Counts of 2^32 - 1 over a few bytes: the arrays hold what the bytes hold.
TEST(ResourceFacts, HostileCountsAllocateNoMoreThanTheBlockHolds) {
  Desc list;
  list.list(textKey("list"), DescList().object(comp(u"only", 1, 1)).countOverride(0xFFFFFFFFu));
  const Bytes guides = Bytes().u32(1).u32(576).u32(576).u32(0xFFFFFFFFu).u32(32 * 10).u8(1);
  // Version 6 slices: bounds, an empty group name, a count far past the block.
  const Bytes slices = Bytes().u32(6).u32(0).u32(0).u32(10).u32(10).u32(0).u32(0xFFFFFFFFu).u32(0);
  const Bytes urls = Bytes().u32(0x7FFFFFFF).u32(0).u32(9).u32(0x7FFFFFFF);
  fixture::Loaded l = loadWith({{1065, "", list.block()}, {1032, "", guides}, {1050, "", slices}, {1054, "", urls}});
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->compCount, 1);
  ASSERT_EQ(l.doc->guideCount, 1);
  EXPECT_EQ(l.doc->guides[0].location, 320);
  EXPECT_EQ(l.doc->guides[0].horizontal, 1);
  EXPECT_EQ(l.doc->sliceCount, 0);
  EXPECT_LE(l.doc->urlCount, 1);
  EXPECT_LT(l.doc->bytesAllocated, uint64_t{1} << 20);
}

TEST(ResourceFacts, DescriptorSlicesKeepTheirRectangles) {
  Desc bounds("Rct1");
  bounds.integer("Top ", 1).integer("Left", 2).integer("Btom", 30).integer("Rght", 40);
  Desc slice(textKey("slice"));
  slice.integer(textKey("sliceID"), 5).integer(textKey("groupID"), 0).enumerated(textKey("origin"), textKey("ESliceOrigin"), textKey("userGenerated"));
  slice.object(textKey("bounds"), bounds).text(textKey("url"), u"http://x");
  Desc top;
  top.object(textKey("bounds"), bounds).list(textKey("slices"), DescList().object(slice));
  fixture::Loaded l = loadWith({{1050, "", Bytes().u32(7).raw(top.block())}});
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->sliceCount, 1);
  const Slice& s = l.doc->slices[0];
  EXPECT_EQ(s.id, 5);
  EXPECT_EQ(s.origin, 2);
  EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom}), (std::vector<int32_t>{2, 1, 40, 30}));
  EXPECT_STREQ(s.url.c_str(), "http://x");
}

// The editor's chain: an entry records only what differs from the entry
// before it, so a comp's state is the chain walked up to its entry.
TEST(ResourceFacts, CompStateWalksTheChainUpToTheCompsEntry) {
  LayerRecord layer{};
  CompSetting entries[3] = {};
  uint32_t ids[3] = {10, 20, 30};
  for (int i = 0; i < 3; ++i) {
    entries[i].firstId = i;
    entries[i].idCount = 1;
    entries[i].visible = -1;
  }
  entries[0].visible = 0;
  entries[1].visible = 1;
  entries[1].hasOffset = 1;
  entries[1].offsetX = 4;
  layer.compSettings = entries;
  layer.compSettingCount = 3;
  layer.compSettingIds = ids;
  layer.compSettingIdCount = 3;
  EXPECT_EQ(compStateOf(layer, 10).visible, 0);
  EXPECT_EQ(compStateOf(layer, 20).visible, 1);
  const CompState third = compStateOf(layer, 30);  // records nothing: the one before stands
  EXPECT_EQ(third.found, 1);
  EXPECT_EQ(third.visible, 1);
  EXPECT_EQ(third.hasOffset, 1);
  EXPECT_EQ(third.offsetX, 4);
  EXPECT_EQ(compStateOf(layer, 99).found, 0);
  layer.compSettings = nullptr;
  layer.compSettingIds = nullptr;
}

}  // namespace

namespace {

// Older files store their thumbnail as 1033, whose JPEG decodes with red and
// blue swapped: handed out as stored, and said so.
TEST(ResourceFacts, AnOlderThumbnailIsHandedOutAsStoredAndSaysItIsBgr) {
  Bytes thumbnail;
  thumbnail.u32(1).u32(3).u32(2).u32(12).u32(24).u32(4).u16(24).u16(1).u8(0xFF).u8(0xD8).u8(0xFF).u8(0xD9);
  Psd psd;
  psd.resources = {{1033, "", thumbnail}};
  const fixture::ByteVector file = fixture::buildPsd(psd);
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_memory(file.data(), file.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  tessarine_thumbnail t;
  tessarine_thumbnail_init(&t);
  ASSERT_EQ(tessarine_get_thumbnail(doc, &t), TESSARINE_OK);
  EXPECT_EQ(t.resource, 1033);
  EXPECT_EQ(t.bgr, 1);
  EXPECT_EQ((std::vector<int>{t.width, t.height}), (std::vector<int>{3, 2}));
  ASSERT_EQ(t.jpeg_size, 4u);
  EXPECT_EQ(t.jpeg[1], 0xD8);
  const char* json = nullptr;
  ASSERT_EQ(tessarine_document_json(doc, &json), TESSARINE_OK);
  EXPECT_NE(std::string(json).find("\"thumbnail\":{\"width\":3,\"height\":2,\"format\":1,\"bgr\":true,\"size\":4}"),
            std::string::npos)
      << json;
  tessarine_close(doc);
}

}  // namespace

namespace {

// An odd-sized resource is followed by a pad byte the writer may fill with
// anything: its readers see the byte, its bytes as handed out end in a zero.
TEST(ResourceFacts, KeptBytesEndInAZeroOverTheirPadByte) {
  Psd psd;
  psd.rawResources = Bytes().text("8BIM").u16(1060).u16(0).u32(3).text("abcZ");
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadAll);
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->storedResourceCount, 1);
  EXPECT_EQ(l.doc->storedResources[0].size, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(l.doc->storedResources[0].data.get()), "abc");
}

}  // namespace

namespace {

// Numbers where the comp's integers belong: doubles far out of range are
// taken as the descriptor reader takes any such double (truncated,
// saturated), an integer id as its 32 bits.
TEST(ResourceFacts, CompNumbersOutOfRangeAreSaturatedNotUndefined) {
  Desc c("Comp");
  c.text("Nm  ", u"x").dbl(textKey("compID"), -1073741824.0).dbl(textKey("capturedInfo"), 1e300);
  Desc odd("Comp");
  odd.integer(textKey("compID"), -2).dbl(textKey("capturedInfo"), std::nan(""));
  Desc list;
  list.list(textKey("list"), DescList().object(c).object(odd)).dbl(textKey("lastAppliedComp"), -1e300);
  fixture::Loaded l = loadWith({{1065, "", list.block()}});
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->compCount, 2);
  EXPECT_EQ(l.doc->comps[0].id, 0xC0000000u);
  EXPECT_EQ(l.doc->comps[0].capturedInfo, 0x7FFFFFFFu);
  EXPECT_EQ(l.doc->comps[1].id, 0xFFFFFFFEu);
  EXPECT_EQ(l.doc->comps[1].capturedInfo, 0u);
  EXPECT_EQ(l.doc->lastAppliedComp, INT32_MIN);
}

}  // namespace
