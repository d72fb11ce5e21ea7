/*
 * Checks the adjustment layer readers on blocks built in memory. A test writes a block with the
 * Bytes builder, runs it through BlockRun under its four-character key, and then looks at the
 * status, the attached record or the number of bytes consumed. Small helpers build well-formed
 * Levels and gradient map blocks, which the tests lengthen, cut or contradict. Field values are
 * mostly chosen to differ by position, so that a value read from the wrong place shows up as a
 * wrong number.
 */
#include <gtest/gtest.h>

#include "layers/BlockTable.h"
#include "support/BlockRun.h"
#include "adjustments/AdjustmentLayers.h"
#include "reader/CheckedMath.h"

using namespace radadi;
using fixture::BlockRun;
using fixture::Bytes;

namespace {

// A block key, and the block length the reader is told (the bytes' own size
// when negative).
struct Reader {
  const char* key;
  int64_t length = -1;
  // Left implicit so that a case table can give a plain key such as "hue2" and get a Reader with
  // length -1.
  Reader(const char* k, int64_t n = -1) : key(k), length(n) {}
};

Reader levels(int32_t rounded) { return {"levl", rounded}; }
// The curves cases state 8 for a body of 7 bytes, as for a block padded to an even length.
Reader curves(int32_t rounded) { return {"curv", rounded}; }

// 29 levels records; record 0 carries the given gamma field.
Bytes levelsBody(uint16_t gamma0 = 100) {
  Bytes b;
  b.u16(2);
  // Ten bytes a record after the 2-byte version make 292 in all. The first field holds the
  // record's index, which lets a test recognise record 28.
  for (int i = 0; i < 29; ++i) b.u16(i).u16(255).u16(0).u16(255).u16(i == 0 ? gamma0 : 100);
  return b;
}

// The total is the record count the section claims, the 29 of the body included, while records is
// how many are written, so the two can disagree. The section takes 8 bytes plus 10 for each record
// written.
Bytes levelsExtra(uint16_t total, int records, const char* sig = "Lvls", uint16_t version = 3) {
  Bytes b;
  b.key(sig).u16(version).u16(total);
  for (int i = 0; i < records; ++i) b.u16(7).u16(8).u16(9).u16(10).u16(50);
  return b;
}

}  // namespace

// A refused version must still leave the layer with its type and one attached record, so the last
// checks are the same for failing and accepted blocks.
TEST(AdjustmentVersions, EachReaderChecksItsVersionAndKeepsItsAttachment) {
  struct Case {
    const char* name;
    Reader reader;
    Bytes block;
    StatusCode status;
    LayerType type;
  };
  // The refused hue2, selc and mixr blocks have their full size of 100, 84 and 44 bytes, which
  // leaves the version as the one thing wrong with them. The four accepted blocks at the end are
  // all zeros and have no version to fail.
  const Case cases[] = {
      {"levl 3", levels(292), Bytes().u16(3).zeros(290), -503, LayerType::Levels},
      {"levl short", levels(292), Bytes{0}, -503, LayerType::Levels},
      {"curv 3", curves(8), Bytes().u8(0).u16(3).u32(0), -508, LayerType::Curves},
      {"curv -1", curves(8), Bytes().u8(0).u16(0xFFFF).u32(0), -508, LayerType::Curves},
      {"curv 4", curves(8), Bytes().u8(0).u16(4).u32(0), 0, LayerType::Curves},
      {"hue2 1", "hue2", Bytes().u16(1).zeros(98), -511, LayerType::HueSaturation},
      {"selc 2", "selc", Bytes().u16(2).zeros(82), -512, LayerType::SelectiveColor},
      {"mixr 2", "mixr", Bytes().u16(2).zeros(42), -513, LayerType::ChannelMixer},
      {"phfl 4", "phfl", Bytes().u16(4).zeros(18), -514, LayerType::PhotoFilter},
      {"phfl 1", "phfl", Bytes().u16(1).zeros(18), -514, LayerType::PhotoFilter},
      {"phfl empty", "phfl", Bytes(), -514, LayerType::PhotoFilter},
      {"grdm 2", "grdm", Bytes().u16(2).zeros(40), -515, LayerType::GradientMap},
      {"grdm 4", "grdm", Bytes().u16(4).zeros(40), -515, LayerType::GradientMap},
      {"brit", "brit", Bytes().zeros(7), 0, LayerType::BrightnessContrast},
      {"thrs", "thrs", Bytes().zeros(4), 0, LayerType::Threshold},
      {"post", "post", Bytes().zeros(4), 0, LayerType::Posterize},
      {"blnc", "blnc", Bytes().zeros(20), 0, LayerType::ColorBalance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRun run(c.block.data, c.reader.key, c.reader.length);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.layer.type, c.type);
    // Stops the test here when the count is wrong, since the next line indexes the first
    // attachment.
    ASSERT_EQ(run.layer.attachmentCount, 1);
    EXPECT_NE(run.layer.attachments[0].record, nullptr);
  }
}

// The stated length decides the outcome: padding is accepted, while records that the length cannot
// hold give -506.
TEST(Levels, FailsOnlyWhenItWouldReadPastTheBlock) {
  struct Case {
    const char* name;
    Bytes block;
    int32_t rounded;
    StatusCode status;
    uint16_t extraCount;
  };
  // The extra count is the stored total less 29. A total of 31 needs 292 + 8 + 20 = 320 bytes, so
  // 310 is one record short; a total of 62 needs 630 and is padded to 632. A total of 28 gives -1,
  // which is 65535 in 16 bits.
  const Case cases[] = {
      {"records only", levelsBody(), 292, 0, 0},
      {"padded by 2, no extra section", Bytes(levelsBody()).zeros(2), 294, 0, 0},
      {"shorter than the records", levelsBody(), 290, -506, 0},
      {"K 31 fills 320", Bytes(levelsBody()).raw(levelsExtra(31, 2)), 320, 0, 2},
      {"K 62 padded to 632", Bytes(levelsBody()).raw(levelsExtra(62, 33)).zeros(2), 632, 0, 33},
      {"K 31 in 310", Bytes(levelsBody()).raw(levelsExtra(31, 1)), 310, -506, 2},
      {"K 28 wraps", Bytes(levelsBody()).raw(levelsExtra(28, 0)).zeros(20), 320, -506, 65535},
      {"bad signature", Bytes(levelsBody()).raw(levelsExtra(31, 2, "Lvlz")), 320, -505, 0},
      {"bad extra version", Bytes(levelsBody()).raw(levelsExtra(31, 2, "Lvls", 2)), 320, -507, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRun run(c.block.data, "levl", c.rounded);
    EXPECT_EQ(run.status, c.status);
    const auto& r = run.record<LevelsAdjustment>();
    EXPECT_EQ(r.extraRecordCount, c.extraCount);
    // The last extra record shows that the whole array was filled, and the stored gamma of 50
    // hundredths must read as 0.5.
    if (c.status == 0 && c.extraCount > 0) {
      ASSERT_NE(r.extraRecords, nullptr);
      EXPECT_EQ(r.extraRecords[c.extraCount - 1].outputCeiling, 10);
      EXPECT_FLOAT_EQ(r.extraRecords[0].gamma, 0.5f);
    }
    // The wrapped count remains visible in the record, but no array may stand behind it.
    if (c.extraCount == 65535) {
      EXPECT_EQ(r.extraRecords, nullptr);
    }
  }
}

TEST(Levels, GammaIsSignedHundredths) {
  // 0xFF9C is -100 as a signed 16-bit number and so gives -1.0; read unsigned it would give
  // 654.36. 0x00FA is 250, or 2.5.
  for (auto [stored, gamma] : {std::pair<uint16_t, float>{0x0064, 1.0f}, {0xFF9C, -1.0f}, {0x00FA, 2.5f}}) {
    BlockRun run(levelsBody(stored).data, "levl", 292);
    ASSERT_EQ(run.status, 0);
    EXPECT_FLOAT_EQ(run.record<LevelsAdjustment>().records[0].gamma, gamma);
    // The floor of record 28 equals its index only if the reader kept to ten bytes a record.
    EXPECT_EQ(run.record<LevelsAdjustment>().records[28].inputFloor, 28);
  }
}

TEST(Curves, ChannelsComeFromTheMaskAndLongCurvesStayInStep) {
  // Bits 0 and 2: channels 0 and 2. Curve 0 stores 21 points; the two beyond
  // the record's 19 are consumed so that curve 2 is read from its place.
  Bytes b;
  b.u8(0).u16(1).u32(0x5);
  b.u16(21);
  // Each point stores its output before its input, so point 18 is expected as output 18 and input
  // 118.
  for (int j = 0; j < 21; ++j) b.u16(j).u16(100 + j);
  // If the two surplus points were left unread, the count of this curve would be taken from the
  // first of them and come out as 19, not 2.
  b.u16(2).u16(0).u16(0).u16(255).u16(250);
  BlockRun run(b.data, "curv");
  ASSERT_EQ(run.status, 0);
  const auto& r = run.record<CurvesAdjustment>();
  ASSERT_EQ(r.curveCount, 2);
  EXPECT_EQ(r.curves[0].channel, 0);
  EXPECT_EQ(r.curves[0].pointCount, 19);
  EXPECT_EQ(r.curves[0].output[18], 18);
  EXPECT_EQ(r.curves[0].input[18], 118);
  // Curves are stored without gaps: the second entry belongs to channel 2, because bit 1 of the
  // mask is clear.
  EXPECT_EQ(r.curves[1].channel, 2);
  EXPECT_EQ(r.curves[1].pointCount, 2);
  EXPECT_EQ(r.curves[1].output[1], 255);
  EXPECT_EQ(r.curves[1].input[1], 250);
}

// The extra section repeats the curves with channel numbers of its own, and these replace the ones
// from the mask as long as the two sections agree.
TEST(Curves, ExtraSectionRelabelsUntilItDisagrees) {
  auto body = [] {
    Bytes b;
    b.u8(0).u16(1).u32(0x7);
    for (int i = 0; i < 3; ++i) b.u16(1).u16(10 * i).u16(20 * i);
    return b;
  };
  struct Case {
    const char* name;
    uint16_t curve1Count;
    uint32_t declaredCurves;
    uint16_t expectedChannels[3];
  };
  // The section offers channels 7, 8 and 9. When curve 1 has two points there against one in the
  // body, it still takes its label 8, but curve 2 keeps 2 from the mask. A different number of
  // curves leaves the mask's labels untouched.
  const Case cases[] = {
      {"all agree", 1, 3, {7, 8, 9}},
      {"curve 1 disagrees", 2, 3, {7, 8, 2}},
      {"curve count differs", 1, 2, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = body();
    b.key("Crv ").u16(4).u32(c.declaredCurves);
    for (int i = 0; i < 3; ++i) {
      b.u16(7 + i).u16(i == 1 ? c.curve1Count : 1).u16(10 * i).u16(20 * i);
      // Writes the second point that the count of 2 promises, so the section is consistent in
      // itself and disagrees only with the body.
      if (i == 1 && c.curve1Count == 2) b.u16(0).u16(0);
    }
    BlockRun run(b.data, "curv");
    EXPECT_EQ(run.status, 0);
    const auto& r = run.record<CurvesAdjustment>();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.curves[i].channel, c.expectedChannels[i]) << i;
  }
  // The body is the valid one from above in both blocks, so the statuses -509 for the signature
  // and -510 for the version come from the extra section.
  Bytes bad = body();
  bad.key("Crv!").u16(4).u32(3).zeros(20);
  EXPECT_EQ(BlockRun(bad.data, "curv").status, -509);
  Bytes badVersion = body();
  badVersion.key("Crv ").u16(3).u32(3).zeros(20);
  EXPECT_EQ(BlockRun(badVersion.data, "curv").status, -510);
}

// The mask names 32 curves and the first claims 65535 points, yet the block holds a single point.
// The reader must finish with status 0, keep the one point, still label the 32 curves and consume
// no more than the block's bytes.
TEST(Curves, HugePointCountInAShortBlockStops) {
  Bytes b;
  b.u8(0).u16(1).u32(0xFFFFFFFF).u16(0xFFFF).u16(1).u16(2);
  BlockRun run(b.data, "curv");
  EXPECT_EQ(run.status, 0);
  const auto& r = run.record<CurvesAdjustment>();
  EXPECT_EQ(r.curveCount, 32);
  EXPECT_EQ(r.curves[31].channel, 31);
  EXPECT_EQ(r.curves[0].output[0], 1);
  EXPECT_EQ(run.consumed, static_cast<int64_t>(b.size()));
}

TEST(OnOffFields, ColorBalanceAnyNonZeroChannelMixerLowByte) {
  struct Case {
    uint16_t field;
    uint8_t preserve;
    uint8_t monochrome;
  };
  // 0x0100 separates the two rules: the whole word is not zero, so colour balance reads 1, but its
  // low byte is zero, so the channel mixer reads 0.
  for (const Case& c : {Case{0x0001, 1, 1}, Case{0x0100, 1, 0}, Case{0x0000, 0, 0}}) {
    SCOPED_TRACE(c.field);
    Bytes blnc;
    // Writes -4 to 4; the three values checked below are the first, the middle and the last of the
    // nine.
    for (int i = 0; i < 9; ++i) blnc.i16(i - 4);
    blnc.u16(c.field);
    BlockRun balance(blnc.data, "blnc");
    ASSERT_EQ(balance.status, 0);
    const auto& cb = balance.record<ColorBalanceAdjustment>();
    EXPECT_EQ(cb.preserveLuminosity, c.preserve);
    EXPECT_EQ(cb.cyanRed[0], -4);
    EXPECT_EQ(cb.magentaGreen[1], 0);
    EXPECT_EQ(cb.yellowBlue[2], 4);

    Bytes mixr;
    mixr.u16(1).u16(c.field);
    // The value 10k + v names its place: k is the output channel, v 0 to 3 a source and v 4 the
    // constant. Source 1 of channel 2 is therefore 21, and the constant of channel 3 is 34.
    for (int k = 0; k < 4; ++k)
      for (int v = 0; v < 5; ++v) mixr.i16(10 * k + v);
    BlockRun mixer(mixr.data, "mixr");
    ASSERT_EQ(mixer.status, 0);
    const auto& m = mixer.record<ChannelMixerAdjustment>();
    EXPECT_EQ(m.monochrome, c.monochrome);
    EXPECT_EQ(m.weights[1][2], 21);  // source 1 of output channel 2
    EXPECT_EQ(m.constants[3], 34);
  }
}

TEST(HueSaturation, RangesAndSettingsInterleavePerRange) {
  Bytes b;
  // The 0xEE after the colorize byte belongs to no checked field; the hue of 66 must be read from
  // the bytes just after it.
  b.u16(2).u8(1).u8(0xEE).i16(66).i16(25).i16(0).i16(0).i16(-40).i16(5);
  // Seven values a range, four of the range and then three settings, each holding 100r + v. In
  // range 2 the fourth value is 203 and the first setting 204; reading the ranges first and the
  // settings afterwards would give other numbers.
  for (int r = 0; r < 6; ++r)
    for (int v = 0; v < 7; ++v) b.i16(100 * r + v);
  BlockRun run(b.data, "hue2");
  ASSERT_EQ(run.status, 0);
  const auto& h = run.record<HueSaturationAdjustment>();
  EXPECT_EQ(h.colorize, 1);
  EXPECT_EQ(h.colorizeHue, 66);
  EXPECT_EQ(h.masterSaturation, -40);
  EXPECT_EQ(h.ranges[2][3], 203);
  EXPECT_EQ(h.settings[2][0], 204);
  EXPECT_EQ(h.settings[5][2], 506);
}

TEST(PhotoFilter, Version3ShiftsXYZVersion2KeepsItsColour) {
  Bytes v3;
  // Each coordinate loses its low 8 bits with the sign kept: 0x00012345 becomes 0x123, or 291,
  // 0xFFFFFF00 becomes -1 and 0x80000000 becomes -8388608. The preserve byte of 7 must come out as
  // 1.
  v3.u16(3).u32(0x00012345).u32(0xFFFFFF00).u32(0x80000000).i32(25).u8(7).u8(0);
  BlockRun three(v3.data, "phfl");
  ASSERT_EQ(three.status, 0);
  const auto& p3 = three.record<PhotoFilterAdjustment>();
  EXPECT_EQ(p3.version, 3);
  EXPECT_EQ(p3.x, 291);
  EXPECT_EQ(p3.y, -1);
  EXPECT_EQ(p3.z, -8388608);
  EXPECT_EQ(p3.density, 25);
  EXPECT_EQ(p3.preserveLuminosity, 1);

  Bytes v2;
  // The colour keeps the high byte of each 16-bit component, so 0xEC00, 0x8A00 and 0 give EC8A00
  // under an alpha of FF. The fields add up to the 18 bytes that must be consumed.
  v2.u16(2).u16(0).u16(0xEC00).u16(0x8A00).u16(0x0000).u16(0).i32(60).u8(0).u8(0);
  BlockRun two(v2.data, "phfl");
  ASSERT_EQ(two.status, 0);
  const auto& p2 = two.record<PhotoFilterAdjustment>();
  EXPECT_EQ(p2.version, 2);
  EXPECT_EQ(p2.color, 0xFFEC8A00u);
  EXPECT_EQ(p2.density, 60);
  EXPECT_EQ(p2.preserveLuminosity, 0);
  EXPECT_EQ(two.consumed, 18);
}

namespace {

// A gradient map block up to and including the transparency stops.
Bytes gradientMapHead(int16_t colorStops, int16_t transparencyStops, int writtenColorStops = -1,
                      int writtenTransparencyStops = -1) {
  Bytes b;
  b.u16(1).u8(0).u8(3).unicode(u"Grey");
  b.i16(colorStops);
  // The stated count and the number of stops written part only when a test passes both, which is
  // how a block claims more stops than it has, or a negative number.
  if (writtenColorStops < 0) writtenColorStops = colorStops;
  // A colour stop takes 20 bytes. Its first component grows with the index, so stop 1 holds 0x2400
  // and is expected as 0xFF243456.
  for (int i = 0; i < writtenColorStops; ++i)
    b.i32(4096 * i).i32(50).u16(0).u16(0x1200 * (i + 1)).u16(0x3400).u16(0x5600).u16(0).u16(0);
  b.i16(transparencyStops);
  if (writtenTransparencyStops < 0) writtenTransparencyStops = transparencyStops;
  for (int i = 0; i < writtenTransparencyStops; ++i) b.i32(4096 * i).i32(50).i16(100);
  return b;
}

}  // namespace

TEST(GradientMap, StopsAndTheOptionalTail) {
  Bytes full = gradientMapHead(2, 2);
  // Expansion 2 and, two words on, length 32 are the values that let the seed, roughness and the
  // two colours follow.
  full.i16(2).i16(4096).i16(32).i16(0).i32(25325999).i16(1).i16(0).i32(2048);
  // One model word serves both colours, with four components for each. The high bytes count: 0,
  // 0x80 and 0xFF give 0xFF0080FF.
  full.i16(0).u16(0x0000).u16(0x8000).u16(0xFFFF).u16(0);  // minimum, model 0
  full.u16(0x1200).u16(0x3400).u16(0x5600).u16(0);         // maximum
  full.u16(0);
  BlockRun run(full.data, "grdm");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.consumed, static_cast<int64_t>(full.size()));
  const auto& g = run.record<GradientMapAdjustment>();
  EXPECT_EQ(g.dither, 1);
  EXPECT_EQ(g.nameLength, 4);
  ASSERT_EQ(g.colorStopCount, 2);
  EXPECT_EQ(g.colorStops[1].location, 4096);
  EXPECT_EQ(g.colorStops[1].color, 0xFF243456u);
  // No 2 is written in the stop, so kind is worked out by the reader and not copied from a stored
  // word.
  EXPECT_EQ(g.colorStops[1].kind, 2);
  ASSERT_EQ(g.transparencyStopCount, 2);
  EXPECT_EQ(g.transparencyStops[1].opacity, 100);
  EXPECT_EQ(g.length, 32);
  EXPECT_EQ(g.randomSeed, 25325999);
  EXPECT_EQ(g.roughness, 2048);
  EXPECT_EQ(g.minimumColor, 0xFF0080FFu);
  EXPECT_EQ(g.maximumColor, 0xFF123456u);

  // Model 9 has no conversion; expansion 0 and length 31 end the block early.
  Bytes model9 = gradientMapHead(0, 0);
  // The 14 zero bytes stand for the fields between the length and the model word, and the 16 after
  // it for the components of both colours.
  model9.i16(2).i16(0).i16(32).zeros(14).i16(9).zeros(16).u16(0);
  EXPECT_EQ(BlockRun(model9.data, "grdm").record<GradientMapAdjustment>().minimumColor,
            0x00FFFFFFu);
  for (auto [expansion, length] : {std::pair<int16_t, int16_t>{0, 32}, {1, 31}}) {
    Bytes tail = gradientMapHead(1, 1);
    tail.i16(expansion);
    if (expansion > 0) tail.i16(7).i16(length);
    tail.u16(0);
    const size_t used = tail.size();
    // These bytes lie past the expected end. The size was taken before them, so the consumed count
    // shows whether the reader stopped in time, and a seed of 0 shows that it took nothing from
    // the tail.
    tail.u32(0xDEADBEEF);
    BlockRun early(tail.data, "grdm");
    EXPECT_EQ(early.status, 0);
    EXPECT_EQ(early.consumed, static_cast<int64_t>(used));
    EXPECT_EQ(early.record<GradientMapAdjustment>().randomSeed, 0);
  }
}

// Version 3 puts the interpolation method key after the dither byte; the rest
// is version 1's layout, which always meant the classic method.
TEST(GradientMap, VersionThreeCarriesItsMethod) {
  for (uint32_t method : {radadi::fourCC("Perc"), radadi::fourCC("Smoo")}) {
    Bytes v3;
    // Reverse is 1 and dither 0, the opposite of the version 1 helper, and the empty stop lists
    // and expansion 0 bring the block to its end quickly.
    v3.u16(3).u8(1).u8(0).u32(method).unicode(u"Grey").i16(0).i16(0).i16(0).u16(0);
    BlockRun run(v3.data, "grdm");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.consumed, static_cast<int64_t>(v3.size()));
    const auto& g = run.record<GradientMapAdjustment>();
    EXPECT_EQ(g.version, 3);
    EXPECT_EQ(g.method, method);
    EXPECT_EQ(g.reverse, 1);
    EXPECT_EQ(g.nameLength, 4);
  }
  BlockRun v1run(gradientMapHead(0, 0).u16(0).data, "grdm");
  const auto& v1 = v1run.record<GradientMapAdjustment>();
  EXPECT_EQ(v1.version, 1);
  EXPECT_EQ(v1.method, radadi::fourCC("Gcls"));
}

TEST(GradientMap, CountsAreCheckedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes block;
    StatusCode status;
  };
  // A negative count is expected to give -4 and one that the remaining bytes cannot hold -5. For
  // instance, 30000 colour stops would take 600000 bytes where only two stops are written, and the
  // name claims 0x40000000 characters with 8 bytes behind it.
  const Case cases[] = {
      {"negative colour stops", gradientMapHead(-1, 0, 0, 0), -4},
      {"negative transparency stops", gradientMapHead(1, -2, 1, 0), -4},
      {"colour stops beyond the block", gradientMapHead(30000, 0, 2, 0), -5},
      {"transparency stops beyond the block", gradientMapHead(0, 20000, 0, 1), -5},
      {"name beyond the block", Bytes().u16(1).u8(0).u8(0).u32(0x40000000).zeros(8), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRun run(c.block.data, "grdm");
    EXPECT_EQ(run.status, c.status);
    // The record is attached even when the counts are refused.
    EXPECT_EQ(run.layer.attachmentCount, 1);
  }
}

// These blocks have no optional parts, so it is enough to write distinct values in file order and
// look for each in its field.
TEST(FixedLayouts, FieldsInFileOrder) {
  BlockRun brit(Bytes().i16(-20).i16(35).i16(127).u8(1).data, "brit");
  const auto& bc = brit.record<BrightnessContrastAdjustment>();
  EXPECT_EQ(bc.brightness, -20);
  EXPECT_EQ(bc.contrast, 35);
  EXPECT_EQ(bc.meanValue, 127);
  EXPECT_EQ(bc.labOnly, 1);

  Bytes selc;
  selc.u16(1).u16(1);
  // The four inks of a range are stored together, as r, -r, 10 + r and 20 + r. Black of range 9 is
  // therefore 29 and magenta of range 3 is -3; a reader that took each ink's ten values in one run
  // would miss them.
  for (int r = 0; r < 10; ++r) selc.i16(r).i16(-r).i16(10 + r).i16(20 + r);
  BlockRun sel(selc.data, "selc");
  const auto& s = sel.record<SelectiveColorAdjustment>();
  EXPECT_EQ(s.method, 1);
  EXPECT_EQ(s.cyan[9], 9);
  EXPECT_EQ(s.magenta[3], -3);
  EXPECT_EQ(s.yellow[0], 10);
  EXPECT_EQ(s.black[9], 29);

  BlockRun thrs(Bytes().u16(182).u16(0).data, "thrs");
  EXPECT_EQ(thrs.record<ThresholdAdjustment>().level, 182);
  BlockRun post(Bytes().u16(16).u16(0).data, "post");
  EXPECT_EQ(post.record<PosterizeAdjustment>().levels, 16);
}
