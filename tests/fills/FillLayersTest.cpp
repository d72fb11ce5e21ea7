// Fill layers read from whole documents: their typed attachments, the
// gradient and pattern fields, and the descriptor oddities real files hold.
#include <gtest/gtest.h>

#include <cstring>

#include "layers/BlockTable.h"
#include "adjustments/FillLayers.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

using namespace radadi;
using fixture::Bytes;
using fixture::Desc;

namespace {

// The three channels are 0, 1 and 2 with one sample byte each and no transparency channel, so the
// fills under test come from the blocks alone. The name matters only to the test that lists layers
// by name.
fixture::Layer layerWith(std::vector<fixture::TaggedBlock> blocks, const std::string& name = "fill") {
  fixture::Layer layer;
  layer.channels = {{0, {1}}, {1, {2}}, {2, {3}}};
  layer.name = name;
  layer.blocks = std::move(blocks);
  return layer;
}

// Loads a document of one layer holding the blocks; the test owns the result.
fixture::Loaded loadLayer(std::vector<fixture::TaggedBlock> blocks) {
  fixture::Psd psd;
  psd.layers = {layerWith(std::move(blocks))};
  return fixture::load(fixture::buildPsd(psd));
}

// "SoCo": one "Clr " item holding the colour object.
Bytes solidColor(const Desc& colour) {
  // The outer class is "null", while the colour object inside carries its own class. The record's
  // classId is checked against this outer one.
  Desc d("null");
  d.object("Clr ", colour);
  return d.block();
}

// Neither the index nor the result of as<Record>() is checked before the dereference, so a test
// must first establish that the load worked and that the attachment exists with this record type.
// The reference points into the loaded document, so the Loaded object has to outlive it.
template <typename Record>
const Record& attachment(const fixture::Loaded& l, int index = 0) {
  return *l.doc->layers[0].attachments[index].as<Record>();
}

}  // namespace

// Each row sends one colour class through the same "SoCo" path. Gray 100 must come out black, so
// the gray value counts as ink rather than light. HSB 120, 100, 50 is pure green at half
// brightness: 0.5 * 255 = 127.5, and the expected 0x7F shows the fraction is dropped. A book
// colour has no conversion and must yield the marker constant instead of a guess.
TEST(SolidColorFill, ColourObjectsOfEveryClass) {
  struct Row {
    const char* what;
    Desc colour;
    // Packed as alpha, red, green, blue from the top byte down: 10, 20, 30 becomes 0xFF0A141E,
    // with alpha at full.
    RgbColor want;
  } rows[] = {
      {"rgb", fixture::rgbColor(10, 20, 30), 0xFF0A141Eu},
      {"gray", fixture::grayColor(100), 0xFF000000u},
      {"cmyk", fixture::cmykColor(0, 100, 0, 0), 0xFFFF00FFu},
      {"hsb", fixture::hsbColor(120, 100, 50), 0xFF007F00u},
      {"book colour", [] { Desc d("BkCl"); d.text("Bk  ", u"Book").integer("Cd  ", 7); return d; }(), kUnconvertedColor},
  };
  for (Row& row : rows) {
    auto l = loadLayer({{"SoCo", solidColor(row.colour)}});
    ASSERT_EQ(l.status, StatusOk) << row.what;
    const LayerRecord& layer = l.doc->layers[0];
    EXPECT_EQ(layer.type, LayerType::SolidColorFill);
    ASSERT_EQ(layer.attachmentCount, 1);
    EXPECT_EQ(layer.attachments[0].kind, AttachmentKind::SolidColorFill);
    EXPECT_EQ(attachment<SolidColorFillRecord>(l).color, row.want) << row.what;
    EXPECT_EQ(attachment<SolidColorFillRecord>(l).classId, fourCC("null"));
  }
}

TEST(GradientFill, EveryKeyAndTheGradient) {
  Desc d("GdFl");
  // The values are picked to differ from what an absent key leaves behind, as the defaults row of
  // the next test shows: angle 0, scale 100, align 1. A key that was skipped therefore fails its
  // check.
  d.unitFloat("Angl", "#Ang", -37.5)
      .enumerated("Type", "GrdT", "Rdl ")
      .unitFloat("Scl ", "#Prc", 150.9)
      .boolean("Rvrs", true)
      .boolean("Dthr", true)
      .boolean("Algn", false)
      .object("Grad", fixture::gradient(u"Two", 4096, {{0, 50, fixture::rgbColor(0, 0, 255), "UsrS"},
                                                       {4096, 25, fixture::labColor(100, 0, 0), "BckC"}},
                                        {{0, 50, 100}, {4096, 50, 0}}));
  auto l = loadLayer({{"GdFl", d.block()}});
  ASSERT_EQ(l.status, StatusOk);
  EXPECT_EQ(l.doc->layers[0].type, LayerType::GradientFill);
  const auto& g = attachment<GradientFillRecord>(l);
  EXPECT_EQ(g.classId, fourCC("GdFl"));
  EXPECT_EQ(g.angle, -37.5);
  EXPECT_EQ(g.style, GradientRadial);
  // The scale is stored as a whole number and cut, not rounded: 150.9 gives 150. The angle above
  // keeps its fraction.
  EXPECT_EQ(g.scale, 150);
  EXPECT_EQ(g.reverse, 1);
  EXPECT_EQ(g.dither, 1);
  EXPECT_EQ(g.align, 0);
  EXPECT_EQ(g.gradient.interpolation, 4096);
  // Counts the characters of "Two" without a terminator.
  EXPECT_EQ(g.gradient.nameLength, 3);
  ASSERT_EQ(g.gradient.colorStopCount, 2);
  EXPECT_EQ(g.gradient.colorStops[0].color, 0xFF0000FFu);
  // Lab 100, 0, 0 is full lightness with no tint, hence white.
  EXPECT_EQ(g.gradient.colorStops[1].color, 0xFFFFFFFFu);
  // "BckC" maps to kind 1; the first stop uses "UsrS".
  EXPECT_EQ(g.gradient.colorStops[1].kind, 1);
  EXPECT_EQ(g.gradient.colorStops[1].midpoint, 25);
  ASSERT_EQ(g.gradient.transparencyStopCount, 2);
  EXPECT_EQ(g.gradient.transparencyStops[0].opacity, 100);
}

TEST(GradientFill, DescriptorOddities) {
  struct Row {
    // The label is streamed into the checks, since a failure inside the loop would not otherwise
    // say which row it came from.
    const char* what;
    Desc desc;
    double angle;
    int32_t scale;
    // A class ID written as text has no four-character code, so that row expects 0 here. Align has
    // no column because no row sets it: it must stay 1 throughout.
    uint32_t classId;
  } rows[] = {
      // Neither "Scl " nor "Algn": the defaults stay.
      {"defaults", Desc("GdFl"), 0.0, 100, fourCC("GdFl")},
      {"class ID in text form", [] { Desc d(fixture::textKey("GradientFill")); d.unitFloat("Scl ", "#Prc", 50); return d; }(),
       0.0, 50, 0},
      {"text key never matches", [] { Desc d("GdFl"); d.unitFloat(fixture::textKey("Angl"), "#Ang", 45).unitFloat("Scl ", "#Prc", 7); return d; }(),
       0.0, 7, fourCC("GdFl")},
      {"text key longer than the buffer", [] {
         Desc d("GdFl");
         // "Angl" comes straight after the 300-character key, so reading 12 proves that the whole
         // key and its value were stepped over. Stopping at the buffer's size would leave the
         // reader in the middle of the key.
         d.unitFloat(fixture::textKey(std::string(300, 'k')), "#Ang", 45).unitFloat("Angl", "#Ang", 12);
         return d;
       }(), 12.0, 100, fourCC("GdFl")},
      // A value type the skipper does not know carries nothing: the next
      // item follows the type directly.
      {"unknown value type", [] { Desc d("GdFl"); d.item("Junk", "zzzz", Bytes()).unitFloat("Scl ", "#Prc", 120); return d; }(),
       0.0, 120, fourCC("GdFl")},
      {"last occurrence wins", [] {
         // Both a plain number and an object that owns a name are repeated. The second "Scl " must
         // replace 10 with 20, and the second gradient must replace the first one completely.
         Desc d("GdFl");
         d.unitFloat("Scl ", "#Prc", 10).object("Grad", fixture::gradient(u"A", 1, {}, {}))
             .unitFloat("Scl ", "#Prc", 20).object("Grad", fixture::gradient(u"BB", 2, {}, {}));
         return d;
       }(), 0.0, 20, fourCC("GdFl")},
  };
  for (Row& row : rows) {
    auto l = loadLayer({{"GdFl", row.desc.block()}});
    ASSERT_EQ(l.status, StatusOk) << row.what;
    const auto& g = attachment<GradientFillRecord>(l);
    EXPECT_EQ(g.angle, row.angle) << row.what;
    EXPECT_EQ(g.scale, row.scale) << row.what;
    EXPECT_EQ(g.align, 1) << row.what;
    EXPECT_EQ(g.classId, row.classId) << row.what;
  }
  // Index 5 is the "last occurrence wins" row, so a row inserted above it shifts this lookup. It
  // is loaded again because the table has no columns for the gradient's own fields.
  auto l = loadLayer({{"GdFl", rows[5].desc.block()}});
  EXPECT_EQ(attachment<GradientFillRecord>(l).gradient.nameLength, 2);  // the first name is freed
  EXPECT_EQ(attachment<GradientFillRecord>(l).gradient.interpolation, 2);
}

TEST(PatternFill, ReferenceAndScale) {
  Desc d("PtFl");
  d.object("Ptrn", fixture::patternRef(u"Stripes", u"abc-123")).unitFloat("Scl ", "#Prc", 75.9);
  auto l = loadLayer({{"PtFl", d.block()}});
  ASSERT_EQ(l.status, StatusOk);
  EXPECT_EQ(l.doc->layers[0].type, LayerType::PatternFill);
  const auto& p = attachment<PatternFillRecord>(l);
  EXPECT_EQ(p.classId, fourCC("PtFl"));
  // Cut to a whole number like the gradient's scale: 75.9 gives 75.
  EXPECT_EQ(p.scale, 75);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.pattern.id), "abc-123");
  EXPECT_EQ(p.pattern.nameLength, 7);

  // Without "Scl " a pattern fill's scale stays 0, unlike a gradient fill, which starts at 100.
  auto bare = loadLayer({{"PtFl", Desc("PtFl").block()}});
  ASSERT_EQ(bare.status, StatusOk);
  EXPECT_EQ(attachment<PatternFillRecord>(bare).scale, 0);
}

TEST(FillLayers, TwoFillBlocksMakeTwoAttachmentsAndTheLaterTypeWins) {
  Desc pattern("PtFl");
  pattern.object("Ptrn", fixture::patternRef(u"P", u"id"));
  // Block order decides both results below: attachments keep the order of the blocks, and the
  // layer type is overwritten by each fill block in turn.
  auto l = loadLayer({{"SoCo", solidColor(fixture::rgbColor(1, 2, 3))}, {"PtFl", pattern.block()}});
  ASSERT_EQ(l.status, StatusOk);
  const LayerRecord& layer = l.doc->layers[0];
  ASSERT_EQ(layer.attachmentCount, 2);
  EXPECT_EQ(layer.attachments[0].kind, AttachmentKind::SolidColorFill);
  EXPECT_EQ(layer.attachments[1].kind, AttachmentKind::PatternFill);
  EXPECT_EQ(layer.type, LayerType::PatternFill);
}

TEST(FillLayers, AFillThatRunsPastItsBlockLeavesTheNextBlockIntact) {
  // A gradient list whose count promises far more than the block holds,
  // followed by a solid colour block that must still be read.
  fixture::DescList stops;
  // The list promises 32767 stops and holds none, so a reader that trusts the count would run on
  // into the "SoCo" block.
  stops.countOverride(0x7FFF);
  Desc grad("Grdn");
  grad.list("Clrs", stops);
  Desc d("GdFl");
  // The outer item count is overstated as well, so the reading has to be stopped by the block's
  // length at both levels.
  d.object("Grad", grad).countOverride(0xFFFFFFFFu);
  auto l = loadLayer({{"GdFl", d.block()}, {"SoCo", solidColor(fixture::rgbColor(4, 5, 6))}});
  ASSERT_EQ(l.status, StatusOk);
  // The damaged gradient still counts as an attachment, which puts the solid colour at index 1.
  ASSERT_EQ(l.doc->layers[0].attachmentCount, 2);
  EXPECT_EQ(attachment<SolidColorFillRecord>(l, 1).color, 0xFF040506u);
}

TEST(FillLayers, NotOfferedAmongThePixelLayers) {
  fixture::Psd psd;
  psd.layers = {layerWith({}, "paint"), layerWith({{"SoCo", solidColor(fixture::rgbColor(1, 2, 3))}}, "solid"),
                layerWith({{"GdFl", Desc("GdFl").block()}}, "gradient"),
                layerWith({{"PtFl", Desc("PtFl").block()}}, "pattern")};
  // PSDFile opens by path, so the document goes through a temporary file here instead of
  // fixture::load.
  const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "fills.psd");
  PSDFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  // Four layers go in and only the one without a fill block is listed, so index 0 counts listed
  // layers, not layers in the file.
  ASSERT_EQ(file.layerCount(), 1);
  EXPECT_STREQ(file.layerName(0), "paint");
}
