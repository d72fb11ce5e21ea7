/*
 * Checks how tySh block bodies become a TypeToolRecord: each test assembles a body, runs it
 * through BlockRun and then inspects the status, the stopping position and the layer's attachment.
 * Two tests cover well-formed bodies, with empty and with filled lists; the third feeds counts
 * that are negative or larger than the remaining bytes.
 */
#include <gtest/gtest.h>

#include "layers/BlockTable.h"
#include "support/BlockRun.h"
#include "TypeToolBodies.h"
#include "adjustments/TypeTool.h"

using namespace radadi;
using fixture::BlockRun;
using fixture::Bytes;

using fixture::typeHead;
using fixture::typeTail;

TEST(TypeTool, EmptyListsReadTheFixedPartAndKeepTheLayerPixel) {
  Bytes b = typeHead(0);
  b.i16(0).raw(typeTail(0));
  // 54 bytes of head, 2 of style count and 39 of tail; the four bytes added next must stay unread.
  ASSERT_EQ(b.size(), 95u);
  b.u32(0xDEADBEEF);
  BlockRun run(b.data, "tySh");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.consumed, 95);
  EXPECT_EQ(run.layer.type, LayerType::Pixel);
  ASSERT_EQ(run.layer.attachments[0].kind, AttachmentKind::TypeTool);
  const auto& t = run.record<TypeToolRecord>();
  EXPECT_DOUBLE_EQ(t.transform[4], 123.0);
  EXPECT_DOUBLE_EQ(t.transform[5], 58.0);
  EXPECT_EQ(t.selectEnd, 6);
  // Each 16-bit colour component keeps its high byte: 0x1234, 0x5678 and 0x9ABC give 12, 56 and 9A
  // under an opaque alpha.
  EXPECT_EQ(t.color, 0xFF12569Au);
  EXPECT_EQ(t.antiAlias, 1);
}

TEST(TypeTool, FacesStylesAndLines) {
  const Bytes b = fixture::typeToolBody();
  BlockRun run(b.data, "tySh");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.consumed, static_cast<int64_t>(b.size()));
  const auto& t = run.record<TypeToolRecord>();
  ASSERT_EQ(t.faceCount, 1);
  EXPECT_STREQ(t.faces[0].fontName, "Hoefl");
  EXPECT_STREQ(t.faces[0].familyName, "Fam");
  EXPECT_EQ(t.faces[0].styleName[0], 0);
  EXPECT_EQ(t.faces[0].script, 2);
  ASSERT_EQ(t.faces[0].designAxisCount, 2);
  EXPECT_EQ(t.faces[0].designVector[0], -7);
  ASSERT_EQ(t.styleCount, 2);
  EXPECT_EQ(t.styles[1].mark, 2);
  EXPECT_EQ(t.styles[1].kerning, -8847);
  EXPECT_EQ(t.styles[0].autoKern, 1);
  EXPECT_EQ(t.styles[0].rotate, 0);
  EXPECT_EQ(t.styles[1].rotate, 1);
  ASSERT_EQ(t.lineCount, 1);
  EXPECT_EQ(t.lines[0].characterCount, 22);
  EXPECT_EQ(t.lines[0].character, 'T');
  EXPECT_EQ(t.color, 0xFF12569Au);
}

TEST(TypeTool, CountsAreCheckedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes block;
    StatusCode status;
  };
  // Negative counts expect -4, counts the bytes cannot hold -5: 5000 lines of 12 bytes cannot fit
  // in the 11 left.
  const Case cases[] = {
      {"face count -1", typeHead(-1).zeros(40), -4},
      {"faces beyond the block", typeHead(30000).zeros(40), -5},
      {"design axes beyond the block",
       Bytes(typeHead(1)).i16(0).i32(0).u8(0).u8(0).u8(0).i16(0).i32(0x10000000).zeros(8), -5},
      {"style count -2", Bytes(typeHead(0)).i16(-2).zeros(40), -4},
      {"lines beyond the block", Bytes(typeHead(0)).i16(0).i16(0).zeros(24).i16(5000).zeros(11), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRun run(c.block.data, "tySh");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.layer.attachmentCount, 1);  // released with the layer
  }
}
