// Descriptor skipping, the typed values, and the fill layers built on them.
#include <gtest/gtest.h>

#include <cstring>

#include "layers/BlockTable.h"
#include "adjustments/FillLayers.h"
#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;
using fixture::Bytes;

namespace {

// Descriptor readers are fed bytes built by hand, and the tests check both the value that comes
// back and how far the stream moved. Over joins the bytes to a stream and a document, since the
// readers take the document and advance the stream inside it. Items follow each other directly, so
// a wrong byte count would spoil whatever is read next. The later tests put descriptors into fill
// blocks, build a whole PSD and load it, which runs the readers behind the loader.
struct Over {
  fixture::StreamOver stream;
  LoadedDocument* doc;
  // Members are initialised in declaration order, so stream has to stay above doc, whose
  // initialiser reads stream.doc.
  explicit Over(const Bytes& b) : stream(b.data), doc(stream.doc) {}
  LoadedDocument& d() { return *doc; }
};

// A four-character code, or a longer key in its text form.
Bytes codeId(const std::string& code) {
  // A length of 0 announces a four-byte code, so codeId("null") takes 8 bytes, while "redFloat"
  // becomes the length 8 and its 8 characters, 12 bytes.
  return code.size() == 4 ? Bytes().u32(0).key(code) : Bytes().u32(static_cast<uint32_t>(code.size())).text(code);
}

// A colour object of a class with (key, double) items.
Bytes colour(const std::string& cls, std::initializer_list<std::pair<std::string, double>> items,
             const std::string& unitKey = "") {
  Bytes b;
  // An empty name (4 bytes, just its count), the class, then the item count, which has to match
  // the items appended below.
  b.unicode(u"").raw(codeId(cls)).u32(static_cast<uint32_t>(items.size()));
  for (const auto& [k, v] : items) {
    b.raw(codeId(k));
    if (k == unitKey) b.key("UntF").key("#Ang").f64(v);
    else b.key("doub").f64(v);
  }
  return b;
}

}  // namespace

TEST(DescriptorSkip, EachValueTypeConsumesItsBytes) {
  struct Row {
    const char* type;
    Bytes value;
    // Bytes after the type code, which is passed in separately. The list row, for example, is a
    // 4-byte count and three items of 4 + 8 bytes, 40 in all.
    int64_t consumed;
  } rows[] = {
      {"bool", Bytes().u8(1), 1},
      {"long", Bytes().u32(7), 4},
      {"doub", Bytes().f64(1.5), 8},
      {"UntF", Bytes().key("#Pxl").f64(2), 12},
      {"TEXT", Bytes().unicode(u"abc"), 4 + 6},
      {"alis", Bytes().u32(5).zeros(5), 9},
      {"enum", Bytes().u32(0).key("Type").u32(5).text("hello"), 8 + 9},
      {"type", Bytes().unicode(u"x").u32(0).key("Clss"), 6 + 8},
      {"Objc", Bytes().unicode(u"").raw(codeId("null")).u32(0), 4 + 8 + 4},
      {"VlLs", Bytes().u32(3).key("doub").f64(1).key("doub").f64(2).key("doub").f64(3), 40},
      {"obj ", Bytes().u32(3).key("name").unicode(u"ab").key("Idnt").u32(1).key("zzzz"), 4 + 12 + 8 + 4},
      {"tdta", Bytes().u32(3).text("abc"), 4 + 3},  // raw data: its length, then the bytes
      {"zzzz", Bytes().u32(100), 0},  // unknown types carry nothing we know
      {"\0\0\0\0", Bytes().u32(1), 0},
  };
  for (const Row& row : rows) {
    Bytes b = row.value;
    b.zeros(16);  // trailing bytes show nothing more is consumed
    Over o(b);
    uint32_t type = 0;
    // Packs exactly four characters, the first one highest, so the row of four zero bytes gives
    // type 0. The cast keeps a negative char from sign-extending over the bytes already packed.
    for (int i = 0; i < 4; ++i) type = (type << 8) | static_cast<uint8_t>(row.type[i]);
    skipDescriptorValue(type, o.d());
    EXPECT_EQ(o.d().stream.position, row.consumed) << row.type;
  }
}

TEST(DescriptorSkip, IdentifiersAndUnicodeCounts) {
  {
    Over o(Bytes().u32(0).key("abcd").zeros(8));
    skipDescriptorId(o.d());
    EXPECT_EQ(o.d().stream.position, 8);
  }
  {
    Over o(Bytes().u32(5).text("hello").zeros(8));
    skipDescriptorId(o.d());
    EXPECT_EQ(o.d().stream.position, 9);
  }
  // 2n taken in 32 bits: n = 2^31 or 2^30 + 1 consume only the count.
  for (uint32_t n : {0x80000000u, 0x40000001u}) {
    // Doubling 0x80000000 wraps to 0, and doubling 0x40000001 gives 0x80000002, which is negative
    // as a signed 32-bit number.
    Over o(Bytes().u32(n).zeros(16));
    skipUnicodeText(o.d());
    EXPECT_EQ(o.d().stream.position, 4) << n;
  }
  // Here the doubled count wraps to 2, so two bytes of text follow the 4-byte count.
  Over o(Bytes().u32(0x80000001u).zeros(16));
  skipUnicodeText(o.d());
  EXPECT_EQ(o.d().stream.position, 6);
}

TEST(DescriptorSkip, HostileCountsAndNestingEndWithTheData) {
  // An item count of 0xFFFFFFFF in a few bytes stops when the data does.
  {
    Bytes b;
    // The single item ends at byte 32 (4 + 8 + 4 for the header, 8 + 4 + 4 for the item), and the
    // position must rest there, neither short of the data nor past it.
    b.unicode(u"").raw(codeId("null")).u32(0xFFFFFFFFu).raw(codeId("abcd")).key("long").u32(1);
    Over o(b);
    skipDescriptor(o.d());
    EXPECT_EQ(o.d().stream.position, static_cast<int64_t>(b.size()));
  }
  // 100000 nested lists: bounded depth, no deep recursion.
  {
    Bytes b;
    // Each round is 8 bytes: a list of one item whose type is again a list. The check below sets
    // only an upper limit, so it doesn't pin the depth at which skipping gives up.
    for (int i = 0; i < 100000; ++i) b.u32(1).key("VlLs");
    Over o(b);
    skipDescriptorList(o.d());
    EXPECT_LE(o.d().stream.position, static_cast<int64_t>(b.size()));
  }
}

TEST(DescriptorKey, TextKeysLongerThanTheBufferAreConsumedWhole) {
  std::string longKey(400, 'k');
  Over o(Bytes().u32(400).text(longKey).key("long"));
  char text[16];
  // A key in text form returns 0 and is told apart by its text, cut here to 15 characters and a
  // terminator.
  EXPECT_EQ(readDescriptorKey(o.d(), false, text, sizeof text), 0u);
  EXPECT_EQ(std::strlen(text), 15u);
  EXPECT_EQ(o.d().stream.position, 404);
  EXPECT_EQ(readU32(o.d().stream), fourCC("long"));
  // A text key "Scl " never matches the code "Scl ".
  Over p(Bytes().u32(4).text("Scl "));
  EXPECT_EQ(readDescriptorKey(p.d(), false, text, sizeof text), 0u);
  EXPECT_STREQ(text, "Scl ");
}

// Levels are truncated and keep their low byte: 128.7 gives 128 and 256 gives 0. Fractions are
// scaled by 255 and rounded, so 0.5 gives 128 and 0.01 gives 3. One fractional key switches the
// whole colour to fractions: with only redFloat 0.2 set, red is 51 and the other two are 0
// although their levels say 9. Gray and CMYK values count ink, so 0 is white.
TEST(ColorDescriptor, ReadByClass) {
  struct Row {
    const char* what;
    Bytes bytes;
    RgbColor want;
  } rows[] = {
      {"rgb", colour("RGBC", {{"Rd  ", 255.0}, {"Grn ", 128.7}, {"Bl  ", 0.2}}), 0xFFFF8000u},
      {"rgb 256 wraps", colour("RGBC", {{"Rd  ", 256.0}, {"Grn ", 0}, {"Bl  ", 0}}), 0xFF000000u},
      {"rgb by key", colour("RGBC", {{"Bl  ", 3}, {"Rd  ", 1}, {"Grn ", 2}}), 0xFF010203u},
      {"rgb as fractions", colour("RGBC", {{"redFloat", 1.0}, {"greenFloat", 0.5}, {"blueFloat", 0.01}}), 0xFFFF8003u},
      {"fractions over levels", colour("RGBC", {{"Rd  ", 9}, {"Grn ", 9}, {"Bl  ", 9}, {"redFloat", 0.2}}),
       0xFF330000u},
      {"gray 0 is white", colour("Grsc", {{"Gry ", 0}}), 0xFFFFFFFFu},
      {"gray 100 is black", colour("Grsc", {{"Gry ", 100}}), 0xFF000000u},
      {"cmyk no ink", colour("CMYC", {{"Cyn ", 0}, {"Mgnt", 0}, {"Ylw ", 0}, {"Blck", 0}}), 0xFFFFFFFFu},
      {"cmyk cyan", colour("CMYC", {{"Cyn ", 100}, {"Mgnt", 0}, {"Ylw ", 0}, {"Blck", 0}}), 0xFF00FFFFu},
      {"lab white", colour("LbCl", {{"Lmnc", 100}, {"A   ", 0}, {"B   ", 0}}), 0xFFFFFFFFu},
      {"hsb red", colour("HSBC", {{"H   ", 0}, {"Strt", 100}, {"Brgh", 100}}, "H   "), 0xFFFF0000u},
      {"hsb green", colour("HSBC", {{"H   ", 120}, {"Strt", 100}, {"Brgh", 100}}, "H   "), 0xFF00FF00u},
      {"unknown class", colour("BkCl", {{"Bk  ", 1}}), kUnconvertedColor},
  };
  for (Row& row : rows) {
    row.bytes.u32(0xC0FFEE00u);  // the next item starts right after the colour
    Over o(row.bytes);
    EXPECT_EQ(readColorDescriptor(o.d()), row.want) << row.what;
    // Even a class that can't be converted must be consumed whole, or the next item would be read
    // from inside the colour.
    EXPECT_EQ(readU32(o.d().stream), 0xC0FFEE00u) << row.what;
  }
}

TEST(Enumerations, BevelTechniqueAndGradientStyle) {
  EXPECT_EQ(readBevelTechnique(*Over(Bytes().u32(0).key("Slmt")).doc), BevelChiselSoft);
  EXPECT_EQ(readBevelTechnique(*Over(Bytes().u32(0).key("PrBL")).doc), BevelChiselHard);
  {
    Over o(Bytes().u32(8).text("SomeText"));
    // An identifier in text form selects no technique and falls back to BevelSmooth.
    EXPECT_EQ(readBevelTechnique(o.d()), BevelSmooth);
    EXPECT_EQ(o.d().stream.position, 4);  // the text is not consumed
  }
  EXPECT_EQ(readGradientStyle(*Over(Bytes().u32(0).key("Dmnd")).doc), GradientDiamond);
  EXPECT_EQ(readGradientStyle(*Over(Bytes().u32(0).key("Rflc")).doc), GradientReflected);
  EXPECT_EQ(readGradientStyle(*Over(Bytes().u32(0).key("Lnr ")).doc), GradientLinear);
}

TEST(ContourTable, Construction) {
  ContourTable t;
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  {
    const uint8_t x[] = {0, 255}, y[] = {0, 255}, c[] = {0, 0};
    ContourTable u;
    std::memset(u, 7, sizeof u);
    buildContourTable(x, y, c, 2, u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(u[i], i) << i;
  }
  {
    // One point has no segment to draw; its output value fills the whole table.
    const uint8_t x[] = {128}, y[] = {40}, c[] = {0};
    ContourTable u;
    buildContourTable(x, y, c, 1, u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(u[i], 40) << i;
  }
  {
    const uint8_t x[] = {0, 128, 255}, y[] = {0, 200, 255}, c[] = {0, 1, 0};
    ContourTable u;
    std::memset(u, 7, sizeof u);
    buildContourTable(x, y, c, 3, u);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[128], 200);
    EXPECT_EQ(u[255], 255);
    for (int i = 1; i < 128; ++i) EXPECT_GT(u[i], 0) << i;  // every entry written by the curve
  }
  ContourTable unchanged;
  std::memcpy(unchanged, t, sizeof t);
  // With no points the table keeps what it held, and the null arrays must not be read.
  buildContourTable(nullptr, nullptr, nullptr, 0, unchanged);
  EXPECT_EQ(0, std::memcmp(unchanged, t, sizeof t));
}

TEST(OffsetPoint, UnitFloatsTruncateAndMissingKeysLeaveOutputs) {
  Bytes b;
  // Only the vertical key is present, and -3.7 must lose its fraction toward zero: rounding down
  // would give -4.
  b.unicode(u"").raw(codeId("Pnt ")).u32(1).raw(codeId("Vrtc")).key("UntF").key("#Pxl").f64(-3.7);
  Over o(b);
  int32_t h = 99, v = 0;
  readOffsetPoint(o.d(), &h, &v);
  EXPECT_EQ(h, 99);
  EXPECT_EQ(v, -3);
}

namespace {

fixture::Layer fillLayer(const std::string& key, const Bytes& data) {
  fixture::Layer layer;
  // The layers of these tests share the same three channels, so their types can differ only
  // through the block.
  layer.channels = {{0, {1}}, {1, {2}}, {2, {3}}};
  layer.blocks.push_back({key, data});
  return layer;
}

Bytes gradientFill(bool withScale) {
  Bytes b;
  // 16 is the version the loader accepts. The item count has to follow withScale, as the scale
  // item is appended only then.
  b.u32(16).unicode(u"").raw(codeId("GdFl")).u32(withScale ? 3 : 2);
  b.raw(codeId("Type")).key("enum").u32(0).key("GrdT").u32(0).key("Rflc");
  b.u32(4).text("Angl").key("UntF").key("#Ang").f64(45);  // a text key never matches
  if (withScale) b.raw(codeId("Scl ")).key("UntF").key("#Prc").f64(150.9);
  return b;
}

}  // namespace

TEST(FillLayers, TypesAndFields) {
  fixture::Psd psd;
  Bytes soco;
  soco.u32(16).unicode(u"").raw(codeId("null")).u32(1).raw(codeId("Clr ")).key("Objc");
  soco.raw(colour("RGBC", {{"Rd  ", 10}, {"Grn ", 20}, {"Bl  ", 30}}));
  Bytes ptfl;
  ptfl.u32(16).unicode(u"").raw(codeId("null")).u32(0);
  psd.layers = {fillLayer("SoCo", soco), fillLayer("GdFl", gradientFill(true)),
                fillLayer("GdFl", gradientFill(false)), fillLayer("PtFl", ptfl)};
  auto loaded = fixture::load(fixture::buildPsd(psd));
  // Stops here on a failed load, before the document and its layers are dereferenced.
  ASSERT_EQ(loaded.status, StatusOk);
  ASSERT_EQ(loaded.doc->layerCount, 4);
  const LayerRecord* L = loaded.doc->layers;
  EXPECT_EQ(L[0].type, LayerType::SolidColorFill);
  EXPECT_EQ(L[0].attachments[0].as<SolidColorFillRecord>()->color, 0xFF0A141Eu);
  EXPECT_EQ(L[1].type, LayerType::GradientFill);
  const auto* g = L[1].attachments[0].as<GradientFillRecord>();
  EXPECT_EQ(g->style, GradientReflected);
  EXPECT_EQ(g->scale, 150);
  // The descriptor does say 45, but under a text key, so the default remains.
  EXPECT_EQ(g->angle, 0.0);
  EXPECT_EQ(g->align, 1);
  // Without a scale item a gradient fill has 100, while the pattern fill below has 0.
  EXPECT_EQ(L[2].attachments[0].as<GradientFillRecord>()->scale, 100);
  EXPECT_EQ(L[3].type, LayerType::PatternFill);
  EXPECT_EQ(L[3].attachments[0].as<PatternFillRecord>()->scale, 0);
}

TEST(FillLayers, WrongVersionFailsAndKeepsTheAttachment) {
  struct Row {
    const char* key;
    StatusCode status;
  } rows[] = {{"SoCo", -525}, {"GdFl", -526}, {"PtFl", -530}};
  for (const Row& row : rows) {
    fixture::Psd psd;
    // Version 15 stands where the other test has 16, and each of the three keys answers with its
    // own status.
    psd.layers = {fillLayer(row.key, Bytes().u32(15).zeros(8))};
    auto loaded = fixture::load(fixture::buildPsd(psd));
    EXPECT_EQ(loaded.status, row.status) << row.key;  // released without a leak
  }
}
