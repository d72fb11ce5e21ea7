/*
 * Builds small PSD files in memory, loads them and checks what the image resource blocks leave in
 * the document. loadWith takes a list of blocks, a load mode and a channel count, while
 * loadRawSection takes bytes that no list of whole blocks could give. Both go through buildPsd and
 * load and return a status with the loaded document, so the status is normally asserted before
 * fields are read. Expected values are often picked to differ from the default of 30 that the
 * angles take once the section holds a block, so that a skipped block shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "resources/ImageResources.h"
#include "support/PsdBuilder.h"

namespace {

using namespace radadi;
using fixture::ByteVector;
using fixture::Bytes;
using fixture::Psd;
using fixture::Resource;

// The channel count goes into the file header and matters for extra channels: the tests that pass
// 5 or 6 expect the listed extras to be taken off it, leaving 3 base channels.
fixture::Loaded loadWith(std::vector<Resource> resources, LoadMode mode = LoadAll,
                         uint16_t channels = 3) {
  Psd psd;
  psd.channels = channels;
  psd.resources = std::move(resources);
  return fixture::load(fixture::buildPsd(psd), mode);
}

// A resources section from raw bytes; followed by an empty layer section.
fixture::Loaded loadRawSection(const Bytes& section) {
  Psd psd;
  psd.rawResources = section;
  return fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
}

// An empty section leaves both angles at 0, while a section with a block gives 30 even if that
// block sets neither. Resource 1024 here carries only the target layer index.
TEST(ImageResources, SectionLengthSetsTheAngles) {
  fixture::Loaded none = loadWith({});
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.doc->globalAngle, 0);
  EXPECT_EQ(none.doc->globalAltitude, 0);
  fixture::Loaded some = loadWith({{1024, "", Bytes().u16(7)}});
  ASSERT_EQ(some.status, 0);
  EXPECT_EQ(some.doc->globalAngle, 30);
  EXPECT_EQ(some.doc->globalAltitude, 30);
  EXPECT_EQ(some.doc->targetLayerIndex, 7);
}

TEST(ImageResources, NamesAndOddSizesKeepBlocksInStep) {
  // Each case puts a block before resource 1037 and checks that 1037 is read.
  struct Case {
    const char* what;
    Resource first;
  } cases[] = {
      {"name length 0", {1000, "", Bytes().u32(1)}},
      {"name length 1", {1000, "a", Bytes().u32(1)}},
      {"name length 2", {1000, "ab", Bytes().u32(1)}},
      {"odd size", {1034, "", Bytes().u8(1)}},
      {"reader stops short", {1024, "", Bytes().u16(1).u32(0xDEADBEEF)}},
      {"reader would run on", {1005, "", Bytes().u16(0x48)}},
  };
  // The name cases cover padding: length byte plus name is padded to an even size, so lengths 0
  // and 1 both take 2 bytes and length 2 takes 4. In the last two cases the block's size, not the
  // reader's progress, must decide where the next block starts: 1024 uses 2 of its 6 bytes, and
  // 1005 has 2 of the 16 it would read.
  for (const Case& c : cases) {
    fixture::Loaded l = loadWith({c.first, {1037, "", Bytes().u32(120)}});
    ASSERT_EQ(l.status, 0) << c.what;
    EXPECT_EQ(l.doc->globalAngle, 120) << c.what;
  }
  // The one-byte block must also deliver its own value, not just be stepped over.
  fixture::Loaded flag = loadWith({{1034, "", Bytes().u8(1)}});
  EXPECT_EQ(flag.doc->rightsFlag, 1);
}

// One bad signature fails the whole load, even after a block that read well. A section of three
// bytes, too short for a four-byte signature, gives the same status.
TEST(ImageResources, BadSignatureFails) {
  fixture::Loaded last = loadWith({{1037, "", Bytes().u32(1)}, {1037, "", Bytes().u32(2), {}, "8BIX"}});
  EXPECT_EQ(last.status, StatusBadResourceSignature);
  fixture::Loaded cut = loadRawSection(Bytes().text("8BI"));
  EXPECT_EQ(cut.status, StatusBadResourceSignature);
}

// Other writers sign their blocks with their own codes; the blocks are read by
// id all the same.
TEST(ImageResources, OtherWritersSignaturesAreReadById) {
  for (const char* signature : {"MeSa", "AgHg", "PHUT", "DCSR"}) {
    fixture::Loaded l = loadWith({{1037, "", Bytes().u32(77), {}, signature}});
    ASSERT_EQ(l.status, 0) << signature;
    EXPECT_EQ(l.doc->globalAngle, 77) << signature;
  }
}

TEST(ImageResources, ScalarResources) {
  fixture::Loaded l = loadWith({
      {1005, "", Bytes().u32(0x00480000).u16(1).u16(2).u32(0x00960000).u16(2).u16(1)},
      {1007, "", Bytes().u16(0).u16(0xFF00).u16(0).u16(0x8000).u16(0).u16(50).u8(1).u8(0)},
      {1008, "", Bytes().pascal("hello", 1)},
      {1042, "", Bytes().u8(1)},
      {1046, "", Bytes().u16(16)},
      {1047, "", Bytes().u16(3)},
      {1049, "", Bytes().u32(45)},
  });
  ASSERT_EQ(l.status, 0);
  const LoadedDocument& d = *l.doc;
  EXPECT_EQ(d.hasResolutionInfo, 1);
  // Resolutions are 16.16 fixed point: 0x00480000 / 65536 = 72, and 0x00960000 gives 150.
  EXPECT_FLOAT_EQ(d.horizontalResolution, 72.0f);
  EXPECT_EQ(d.horizontalResolutionUnit, 1);
  EXPECT_EQ(d.widthUnit, 2);
  EXPECT_FLOAT_EQ(d.verticalResolution, 150.0f);
  EXPECT_EQ(d.heightUnit, 1);
  EXPECT_EQ(d.hasDisplayInfo, 1);
  // Each 16-bit component keeps its high byte, under an opaque top byte: FF00, 0000, 8000 become
  // FF, 00, 80.
  EXPECT_EQ(d.displayColor, 0xFFFF0080u);
  EXPECT_EQ(d.displayOpacity, 50);
  EXPECT_EQ(d.displayKind, 1);
  EXPECT_STREQ(d.caption, "hello");
  EXPECT_EQ(d.effectsVisible, 1);
  EXPECT_EQ(d.hasIndexedColorCount, 1);
  EXPECT_EQ(d.indexedColorCount, 16);
  EXPECT_EQ(d.hasTransparentIndex, 1);
  EXPECT_EQ(d.transparentIndex, 3);
  EXPECT_EQ(d.globalAltitude, 45);
}

TEST(ImageResources, OwnedArrays) {
  // A 28-byte header comes before the pixel data. Its fields agree with each other: 4 pixels of 24
  // bits make a 12-byte row, 3 rows make 36 bytes, and the sixth field gives the 5 data bytes that
  // follow.
  Bytes thumb = Bytes().u32(1).u32(4).u32(3).u32(12).u32(36).u32(5).u16(24).u16(1).raw(ByteVector{9, 8, 7, 6, 5});
  fixture::Loaded l = loadWith({
      {1026, "", Bytes().u16(1).u16(2).i16(-3)},
      {1033, "", thumb},
      {1057, "", Bytes().u32(1).u8(1).unicode(u"Wr").unicode(u"Rdr").u32(1)},
  });
  ASSERT_EQ(l.status, 0);
  const LoadedDocument& d = *l.doc;
  // The block stores no count; it follows from the size, 6 bytes at 2 per id. The ids are signed.
  ASSERT_EQ(d.layerGroupCount, 3);
  EXPECT_EQ(d.layerGroupIds[2], -3);
  EXPECT_EQ(d.hasThumbnail, 1);
  EXPECT_EQ(d.thumbnailWidth, 4);
  EXPECT_EQ(d.thumbnailBitsPerPixel, 24);
  ASSERT_EQ(d.thumbnailDataLength, 5);
  EXPECT_EQ(d.thumbnailData[4], 5);
  EXPECT_EQ(d.hasVersionInfo, 1);
  EXPECT_EQ(d.hasRealMergedData, 1);
  ASSERT_EQ(d.writerNameLength, 2);
  ASSERT_EQ(d.readerNameLength, 3);
  // Lengths count UTF-16 units, but the units stay big-endian as in the file. Looking at single
  // bytes keeps the check independent of the host's byte order.
  const uint8_t* r = reinterpret_cast<const uint8_t*>(d.readerName.get());
  EXPECT_EQ(r[0], 0);  // file byte order
  EXPECT_EQ(r[1], 'R');
  // Stored after both names, so it is found only if each was stepped over by its exact length.
  EXPECT_EQ(d.fileVersion, 1);
}

TEST(ImageResources, HostileCountsAllocateOnlyWhatTheBlockHolds) {
  // Claimed lengths far beyond the block: only the units present are kept.
  fixture::Loaded l = loadWith({
      {1057, "", Bytes().u32(1).u8(0).u32(0x7FFFFFFF).u16('a')},
      {1045, "", Bytes().u32(0x40000000).u16('x')},
  });
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->writerNameLength, 1);
  // The count comes from the names found in the block, although this file's header has just 3
  // channels.
  ASSERT_EQ(l.doc->extraChannelCount, 1);
  EXPECT_EQ(l.doc->extraChannels[0].unicodeNameLength, 1);
  // The claimed 0x7FFFFFFF units alone would need almost 4 GiB; the whole document must stay under
  // 1 MiB.
  EXPECT_LT(l.doc->bytesAllocated, uint64_t{1} << 20);
}

// Resources 1006 (names), 1053 (identifiers) and 1045 (Unicode names) fill one shared array by
// position, so item 1 of each describes the same channel.
TEST(ImageResources, ExtraChannelList) {
  {
    fixture::Loaded l = loadWith({{1006, "", Bytes().pascal("Alpha 1", 1).pascal("Spot", 1).u8(0)},
                                  {1053, "", Bytes().u32(11).u32(22)},
                                  {1045, "", Bytes().unicode(u"Al").unicode(u"Sp")}},
                                 LoadAll, 5);
    ASSERT_EQ(l.status, 0);
    const LoadedDocument& d = *l.doc;
    EXPECT_EQ(d.hasExtraChannelInfo, 1);
    ASSERT_EQ(d.extraChannelCount, 2) << "the pad byte is no name";
    // 5 channels in the header less 2 extras.
    EXPECT_EQ(d.baseChannelCount, 3);
    EXPECT_STREQ(d.extraChannels[0].name, "Alpha 1");
    EXPECT_STREQ(d.extraChannels[1].name, "Spot");
    EXPECT_EQ(d.extraChannels[0].identifier, 11u);
    EXPECT_EQ(d.extraChannels[1].identifier, 22u);
    EXPECT_EQ(d.extraChannels[1].unicodeNameLength, 2);
  }
  {
    fixture::Loaded l = loadWith({{1053, "", Bytes().u32(1).u32(2).u32(3)}}, LoadAll, 6);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.doc->extraChannelCount, 3);
    EXPECT_EQ(l.doc->baseChannelCount, 3);
    EXPECT_STREQ(l.doc->extraChannels[2].name, "");
  }
  {
    // A later resource with fewer items fills only what it holds; a name
    // longer than the data is cut at the block's end.
    fixture::Loaded l = loadWith({{1053, "", Bytes().u32(1).u32(2).u32(3)},
                                  {1006, "", Bytes().u8(200).text("abc")}},
                                 LoadAll, 6);
    ASSERT_EQ(l.status, 0);
    // The shorter 1006 must not shrink the list that 1053 has already set to 3.
    EXPECT_EQ(l.doc->extraChannelCount, 3);
    EXPECT_STREQ(l.doc->extraChannels[0].name, "abc");
    EXPECT_STREQ(l.doc->extraChannels[1].name, "");
  }
}

// The file has 4 channels and one of each kind of block, so each mode shows which kinds it reads.
// The load succeeds in every mode, whatever is filtered out.
TEST(ImageResources, LoadModeFilter) {
  Bytes thumb = Bytes().u32(1).u32(1).u32(1).u32(3).u32(3).u32(1).u16(24).u16(1).u8(0xEE);
  std::vector<Resource> all = {{1033, "", thumb}, {1037, "", Bytes().u32(90)},
                               {1053, "", Bytes().u32(5)}};
  struct Case {
    LoadMode mode;
    bool thumbnail, angle, extra;
  } cases[] = {{LoadAll, true, true, true},
               {LoadLayers, false, true, true},
               {LoadMergedOnly, false, false, true},
               {LoadThumbnailOnly, true, false, false},
               {LoadExifOnly, false, false, false}};
  for (const Case& c : cases) {
    fixture::Loaded l = loadWith(all, c.mode, 4);
    ASSERT_EQ(l.status, 0) << c.mode;
    EXPECT_EQ(l.doc->hasThumbnail, c.thumbnail) << c.mode;
    // A filtered 1037 still counts as section content, so the angle falls back to 30, not 0.
    EXPECT_EQ(l.doc->globalAngle, c.angle ? 90 : 30) << c.mode;
    EXPECT_EQ(l.doc->extraChannelCount, c.extra ? 1 : 0) << c.mode;
  }
}

TEST(ImageResources, ReleaseResetsAndIsRepeatable) {
  fixture::Loaded l = loadWith({{1045, "", Bytes().unicode(u"A")}, {1026, "", Bytes().u16(1)}},
                               LoadAll, 4);
  ASSERT_EQ(l.status, 0);
  releaseImageResources(*l.doc);
  EXPECT_EQ(l.doc->extraChannels, nullptr);
  EXPECT_EQ(l.doc->extraChannelCount, 0);
  EXPECT_EQ(l.doc->layerGroupIds, nullptr);
  // The second call meets null pointers and zero counts; it passes by returning without freeing
  // anything twice.
  releaseImageResources(*l.doc);
}

}  // namespace


// Resources the reader does not interpret are kept as stored, in file order;
// the ones it reads are not kept twice.
// Interpreted or not, every resource is kept as stored, with its own name;
// the bytes end in a zero beyond their size, so a text resource is a string.
TEST(ImageResources, EveryResourceIsKeptAsStoredWithItsName) {
  fixture::Loaded l = loadWith({{1039, "", Bytes().text("ICCbytes!")},
                                {1037, "", Bytes().u32(45)},
                                {1060, "x", Bytes().text("<xmp/>")},
                                {1058, "", Bytes()}});
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.doc->storedResourceCount, 4);
  const StoredResource& icc = l.doc->storedResources[0];
  EXPECT_EQ(icc.id, 1039);
  // Compared by size, since a profile is binary data and may hold zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc.data.get()), static_cast<size_t>(icc.size)), "ICCbytes!");
  // An empty stored name is kept as null, not as an empty string.
  EXPECT_EQ(icc.name, nullptr);
  EXPECT_EQ(l.doc->storedResources[1].id, 1037);
  EXPECT_EQ(l.doc->storedResources[1].size, 4);
  EXPECT_EQ(l.doc->storedResources[2].id, 1060);
  EXPECT_EQ(l.doc->storedResources[2].size, 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(l.doc->storedResources[2].data.get()), "<xmp/>");
  EXPECT_STREQ(l.doc->storedResources[2].name.get(), "x");
  EXPECT_EQ(l.doc->storedResources[3].size, 0);  // an empty block is listed too
  // Keeping the raw bytes of 1037 does not replace reading it: the angle is 45, not the default
  // 30.
  EXPECT_EQ(l.doc->globalAngle, 45);
}
