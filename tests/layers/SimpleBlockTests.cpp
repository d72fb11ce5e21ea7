// The small tagged blocks of a layer record, each through a whole document.
#include <gtest/gtest.h>

#include <functional>

#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "support/PsdBuilder.h"

using namespace fixture;
using radadi::LayerRecord;
using radadi::LayerType;

TEST(SimpleBlocks, EachBlock) {
  struct Case {
    const char* what;
    std::vector<TaggedBlock> blocks;
    // Receives the first loaded record. An ASSERT inside it leaves only the lambda, so the
    // remaining cases still run.
    std::function<void(const LayerRecord&)> check;
  };
  std::vector<Case> cases = {
      {"luni", {{.key = "luni", .data = Bytes().unicode(u"Ab")}},
       [](const LayerRecord& r) {
         // This must hold before the next line indexes the name.
         ASSERT_EQ(r.unicodeNameLength, 2);
         // 'A' is U+0041, stored as bytes 00 41. Read as a little-endian 16-bit unit that is
         // 0x4100, so the loader is expected to leave the units unswapped.
         EXPECT_EQ(r.unicodeName[0], 0x4100);  // file byte order
       }},
      {"luni empty", {{.key = "luni", .data = Bytes().u32(0)}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.unicodeNameLength, 0);
         // A name of zero units is still expected to have a non-null pointer.
         EXPECT_NE(r.unicodeName, nullptr);
       }},
      {"luni count beyond the block", {{.key = "luni", .data = Bytes().u32(1000).u16('x')}},
       [](const LayerRecord& r) { EXPECT_EQ(r.unicodeNameLength, 1); }},
      {"lsct 4: divider", {{.key = "lsct", .data = Bytes().i32(3)}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.type, LayerType::SectionDivider);
         // Four bytes hold the section type alone, so no blend key is there to replace
         // PassThrough.
         EXPECT_EQ(r.sectionBlendMode, radadi::PassThrough);
       }},
      {"lsct 12: blend mode", {{.key = "lsct", .data = Bytes().i32(1).key("8BIM").key("mul ")}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.type, LayerType::Group);
         EXPECT_EQ(r.sectionBlendMode, radadi::Multiply);
       }},
      {"lsct 16: type only", {{.key = "lsct", .data = Bytes().i32(2).key("8BIM").key("mul ").i32(1)}},
       [](const LayerRecord& r) {
         // Section types 1 and 2 both give Group; 3 gives SectionDivider.
         EXPECT_EQ(r.type, LayerType::Group);
         // The 16-byte form also carries "mul ", but its key is not taken: only the 12-byte case
         // expects Multiply.
         EXPECT_EQ(r.sectionBlendMode, radadi::PassThrough);
       }},
      {"lsct 0 leaves the type", {{.key = "nvrt"}, {.key = "lsct", .data = Bytes().i32(0)}},
       [](const LayerRecord& r) { EXPECT_EQ(r.type, LayerType::Invert); }},
      {"lspf 5", {{.key = "lspf", .data = Bytes().u32(5)}},
       [](const LayerRecord& r) {
         // 5 is binary 101: bit 0 sets transparency, bit 1 (composite) is clear and bit 2 sets
         // position. The next case sets only bit 31, which must touch none of the three.
         EXPECT_EQ(r.protectTransparency, 1);
         EXPECT_EQ(r.protectComposite, 0);
         EXPECT_EQ(r.protectPosition, 1);
       }},
      {"lspf high byte only", {{.key = "lspf", .data = Bytes().u32(0x80000000)}},
       [](const LayerRecord& r) { EXPECT_EQ(r.protectTransparency + r.protectComposite + r.protectPosition, 0); }},
      {"iOpa and clbl", {{.key = "iOpa", .data = Bytes().u8(0x80).zeros(3)}, {.key = "clbl", .data = Bytes().u8(2).zeros(3)}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.fillOpacity, 128);
         // The stored byte is 2, but the field is expected to be normalised to 1.
         EXPECT_EQ(r.blendClippedElements, 1);
       }},
      {"flags", {{.key = "infx", .data = Bytes().u8(1).zeros(3)}, {.key = "knko", .data = Bytes().u8(1).zeros(3)},
                 {.key = "tsly", .data = Bytes().u8(0).zeros(3)}, {.key = "vmgm", .data = Bytes().u8(9).zeros(3)}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.blendInteriorElements, 1);
         EXPECT_EQ(r.knockout, 1);
         EXPECT_EQ(r.transparencyShapesLayer, 0);
         // The stored 9 also becomes 1, so flags are compared as zero or non-zero, not copied.
         EXPECT_EQ(r.vectorMaskAsGlobalMask, 1);
       }},
      {"lclr", {{.key = "lclr", .data = Bytes().u8(0).u8(3).zeros(6)}},
       [](const LayerRecord& r) { EXPECT_EQ(r.sheetColor, 0xFF000300u); }},
      {"ids", {{.key = "lyid", .data = Bytes().u32(7)}, {.key = "lnsr", .data = Bytes().key("cont")},
               {.key = "lyvr", .data = Bytes().u32(70)}},
       [](const LayerRecord& r) {
         EXPECT_EQ(r.layerId, 7u);
         EXPECT_EQ(r.nameSource, radadi::fourCC("cont"));
         EXPECT_EQ(r.layerVersion, 70u);
       }},
      {"brst", {{.key = "brst", .data = Bytes().i32(0).i32(-1).i32(7)}},
       [](const LayerRecord& r) {
         // The block lists ids 0, -1 and 7. They are matched against channel ids, not positions,
         // and 7, which no channel has, is ignored.
         EXPECT_EQ(r.channels[0].restricted, 1);  // id -1
         EXPECT_EQ(r.channels[1].restricted, 1);  // id 0
         EXPECT_EQ(r.channels[2].restricted, 0);
       }},
  };
  for (Case& c : cases) {
    Layer layer;
    // The ids start at -1, so position and id differ by one for every channel; the "brst" case
    // depends on that to tell the two apart.
    layer.channels = {{.id = -1, .plane = {255}}, {.id = 0, .plane = {1}}, {.id = 1, .plane = {2}},
                      {.id = 2, .plane = {3}}};
    layer.blocks = c.blocks;
    Psd psd;
    psd.layers = {layer};
    Loaded l = load(buildPsd(psd));
    // A failed load ends the whole test here, before layers[0] is touched.
    ASSERT_EQ(l.status, 0) << c.what;
    SCOPED_TRACE(c.what);
    c.check(l.doc->layers[0]);
  }
}
