// The colour adjustments on known colours: each kind's block written into a
// one-layer document, read back, prepared and applied. Where a row's
// expected colour comes from is said beside it: measured from a corpus file
// that isolates the kind (the stored composite's pixel over the pixel the
// layers beneath give), or the editor's published behaviour.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "render/ColorAdjustments.h"
#include "render/Renderer.h"
#include "support/LayerBlocks.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::Desc;
using fixture::Layer;
using fixture::Psd;
using fixture::textKey;
using radadi::PixelAdjustment;
using Rgb = std::array<int, 3>;

Layer adjustmentLayer(const std::string& key, const Bytes& data) {
  Layer layer;
  layer.bottom = layer.right = 0;
  layer.blocks.push_back({.key = key, .data = data});
  return layer;
}

struct Prepared {
  fixture::Loaded loaded;
  std::unique_ptr<PixelAdjustment> adjustment;
  const char* approximation = nullptr;
};

Prepared prepare(const std::string& key, const Bytes& data, uint16_t colorMode = 3) {
  Psd psd;
  psd.colorMode = colorMode;
  psd.channels = colorMode == 1 ? 1 : 3;
  psd.layers = {adjustmentLayer(key, data)};
  Prepared p{fixture::load(fixture::buildPsd(psd)), nullptr, nullptr};
  EXPECT_EQ(p.loaded.status, 0);
  if (p.loaded.doc == nullptr || p.loaded.doc->layerCount != 1) return p;
  p.adjustment = radadi::prepareColorAdjustment(*p.loaded.doc, p.loaded.doc->layers[0]);
  p.approximation = radadi::colorAdjustmentApproximation(p.loaded.doc->layers[0]);
  return p;
}

struct Case {
  Rgb in;
  Rgb out;
};

// Each input through the adjustment, rounded once at the end, within one
// level of the expected colour; alpha untouched.
void expectColors(const PixelAdjustment& adjustment, const std::vector<Case>& cases) {
  std::vector<float> rgba;
  for (const Case& c : cases)
    for (int k = 0; k < 4; ++k) rgba.push_back(k < 3 ? c.in[k] / 255.0f : 0.25f);
  adjustment.apply(rgba.data(), static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    Rgb got;
    for (int k = 0; k < 3; ++k) got[k] = static_cast<int>(std::lround(rgba[4 * i + k] * 255));
    SCOPED_TRACE(testing::Message() << "in " << cases[i].in[0] << "," << cases[i].in[1] << "," << cases[i].in[2]
                                    << " got " << got[0] << "," << got[1] << "," << got[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], cases[i].out[k], 1);
    EXPECT_EQ(rgba[4 * i + 3], 0.25f);
  }
}

struct HueSaturationSettings {
  int colorize = 0;
  std::array<int, 3> colorizeHsl{0, 25, 0};
  std::array<int, 3> master{0, 0, 0};
  std::array<std::array<int, 4>, 6> ranges{{{315, 345, 15, 45}, {15, 45, 75, 105}, {75, 105, 135, 165},
                                            {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}}};
  std::array<std::array<int, 3>, 6> settings{};
};

Bytes hue2(const HueSaturationSettings& s) {
  Bytes b;
  b.u16(2).u8(static_cast<uint32_t>(s.colorize)).u8(0);
  for (int v : s.colorizeHsl) b.i16(v);
  for (int v : s.master) b.i16(v);
  for (int r = 0; r < 6; ++r) {
    for (int v : s.ranges[static_cast<size_t>(r)]) b.i16(v);
    for (int v : s.settings[static_cast<size_t>(r)]) b.i16(v);
  }
  return b;
}

TEST(ColorAdjustment, HueSaturation) {
  struct Row {
    const char* source;
    HueSaturationSettings settings;
    std::vector<Case> cases;
    bool approximate;
  };
  const Row rows[] = {
      // Published: saturation -100 leaves the HSL lightness, (max + min) / 2;
      // lightness mixes with white above 0 and with black below; the hue
      // turns the colour around the circle.
      {"published: desaturate",
       {.master = {0, -100, 0}},
       {{{200, 100, 50}, {125, 125, 125}}, {{10, 20, 30}, {20, 20, 20}}},
       false},
      {"published: lightness +40", {.master = {0, 0, 40}}, {{{200, 100, 40}, {222, 162, 126}}}, false},
      {"published: lightness -100", {.master = {0, 0, -100}}, {{{200, 100, 40}, {0, 0, 0}}}, false},
      {"published: hue +120", {.master = {120, 0, 0}}, {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 0, 0}}}, false},
      {"published: a grey has no hue to turn", {.master = {90, 0, 0}}, {{{128, 128, 128}, {128, 128, 128}}}, false},
      // Measured, psdtools__tests__psd_files__adjustments__huesaturation_rgb.psd,
      // layer "Hue/Saturation 4" (columns 0-49): hue 122, saturation +100,
      // lightness -37, its ranges unchanged.
      {"measured: master hue, raised saturation, lightness",
       {.master = {122, 100, -37},
        .ranges = {{{111, 191, 279, 8}, {15, 45, 75, 105}, {75, 105, 135, 165}, {135, 165, 195, 225},
                    {246, 277, 324, 336}, {214, 245, 275, 305}}}},
       {{{63, 28, 1}, {0, 41, 19}},
        {{176, 255, 78}, {0, 108, 210}},
        {{191, 0, 108}, {63, 121, 0}},
        {{0, 63, 48}, {31, 0, 40}},
        // Greyish: the hue comes from the lightened colour in whole levels
        // (209, 210, 219 becomes 132, 132, 138), darkened by 94 levels.
        {{209, 210, 219}, {255, 15, 47}},
        {{73, 58, 48}, {0, 76, 36}},
        {{188, 186, 191}, {238, 127, 0}}},
       false},
      // Measured, the same file, layer "Hue/Saturation 3" (columns 50-99):
      // saturation -97 with its ranges' own changes.
      {"measured: lowered saturation with ranges",
       {.master = {0, -97, 0},
        .ranges = {{{207, 239, 351, 37}, {15, 45, 75, 105}, {267, 315, 343, 27}, {279, 46, 107, 147},
                    {195, 225, 319, 8}, {82, 133, 151, 171}}},
        .settings = {{{32, 93, 0}, {0, 0, 0}, {-38, -83, 0}, {0, -61, 0}, {0, 0, 0}, {0, 100, 0}}}},
       {{{187, 244, 255}, {220, 222, 222}},
        {{69, 227, 237}, {150, 155, 155}},
        {{0, 64, 49}, {0, 64, 49}},
        // Greyish greens under the range at +100 %: a factor of 128 (not
        // full saturation) times the master's 3 %.
        {{239, 242, 239}, {236, 245, 236}},
        {{48, 51, 44}, {47, 48, 46}}},
       false},
      // Measured, the same file, layer "Hue/Saturation 1" (columns 100-149):
      // hue 66, lightness +28, ranges turning and lightening.
      {"measured: ranges' hue and lightness",
       {.master = {66, 0, 28},
        .ranges = {{{262, 322, 40, 133}, {15, 45, 75, 105}, {75, 105, 135, 165}, {135, 165, 195, 225},
                    {195, 225, 255, 285}, {255, 285, 315, 67}}},
        .settings = {{{180, 0, -59}, {16, 0, 100}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {26, 0, 46}}}},
       {{{110, 146, 171}, {172, 150, 194}}, {{1, 247, 157}, {72, 119, 249}}},
       false},
      // Measured, the same file, layer "Hue/Saturation 2" (columns 150-199):
      // three ranges over the reds, one of them at +93 % saturation, which
      // also lighten; the chroma the lightening leaves, in whole levels, is
      // what the saturation multiplies.
      {"measured: overlapping ranges that lighten and saturate",
       {.master = {-27, 0, 10},
        .ranges = {{{315, 345, 15, 90}, {330, 359, 29, 59}, {330, 359, 29, 57}, {135, 165, 195, 225},
                    {222, 260, 353, 23}, {275, 311, 50, 137}}},
        .settings = {{{19, 14, 26}, {-38, 93, 27}, {0, 0, 0}, {-17, 20, -91}, {38, -78, 43}, {36, 0, -26}}}},
       {{{47, 28, 29}, {98, 58, 29}}, {{27, 12, 11}, {85, 31, 7}}, {{86, 52, 52}, {175, 71, 19}},
        {{38, 20, 20}, {95, 43, 17}}},
       false},
      // Colorize on greys, whose lightness every measure agrees on: the
      // colour of the hue and saturation at that lightness.
      {"published: colorize",
       {.colorize = 1, .colorizeHsl = {0, 100, 0}},
       {{{128, 128, 128}, {255, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Prepared p = prepare("hue2", hue2(row.settings));
    ASSERT_NE(p.adjustment, nullptr);
    expectColors(*p.adjustment, row.cases);
    EXPECT_EQ(p.approximation != nullptr, row.approximate);
  }
}

TEST(ColorAdjustment, SelectiveColor) {
  // Measured, agpsd__read-write__adjustments__src.psd: the gradient map's
  // orange end under "Selective Color 1" (absolute; reds cyan +15, magenta
  // -14, yellow +33, black +6), where the stored composite is uniform.
  Bytes selc;
  selc.u16(1).u16(1);
  for (int r = 0; r < 10; ++r) {
    if (r == 1) selc.i16(15).i16(-14).i16(33).i16(6);
    else selc.zeros(8);
  }
  Prepared p = prepare("selc", selc);
  ASSERT_NE(p.adjustment, nullptr);
  expectColors(*p.adjustment,
               {{{255, 124, 0}, {226, 136, 0}}, {{0, 0, 255}, {0, 0, 255}}, {{128, 128, 128}, {128, 128, 128}}});
  EXPECT_EQ(p.approximation, nullptr);
}

TEST(ColorAdjustment, BlackAndWhite) {
  // Published: the default weights (red 40, yellow 60, green 40, cyan 60,
  // blue 20, magenta 80) make each primary and secondary its weight of
  // white; white and greys stay; a mixed colour takes both of its parts.
  Desc d;
  d.integer("Rd  ", 40).integer("Yllw", 60).integer("Grn ", 40).integer("Cyn ", 60).integer("Bl  ", 20)
      .integer("Mgnt", 80).boolean(textKey("useTint"), false);
  Prepared p = prepare("blwh", d.block());
  ASSERT_NE(p.adjustment, nullptr);
  expectColors(*p.adjustment, {{{255, 0, 0}, {102, 102, 102}},
                               {{255, 255, 0}, {153, 153, 153}},
                               {{0, 255, 0}, {102, 102, 102}},
                               {{0, 255, 255}, {153, 153, 153}},
                               {{0, 0, 255}, {51, 51, 51}},
                               {{255, 0, 255}, {204, 204, 204}},
                               {{255, 255, 255}, {255, 255, 255}},
                               {{90, 90, 90}, {90, 90, 90}},
                               {{255, 128, 0}, {128, 128, 128}}});
  EXPECT_EQ(p.approximation, nullptr);
  // Weights all different, so that each colour is seen to take its own.
  Desc mixed;
  mixed.integer("Rd  ", 60).integer("Yllw", 20).integer("Grn ", 100).integer("Cyn ", 0).integer("Bl  ", 80)
      .integer("Mgnt", 40);
  Prepared own = prepare("blwh", mixed.block());
  ASSERT_NE(own.adjustment, nullptr);
  expectColors(*own.adjustment, {{{255, 0, 0}, {153, 153, 153}},
                                 {{255, 255, 0}, {51, 51, 51}},
                                 {{0, 255, 0}, {255, 255, 255}},
                                 {{0, 255, 255}, {0, 0, 0}},
                                 {{0, 0, 255}, {204, 204, 204}},
                                 {{255, 0, 255}, {102, 102, 102}}});

  d.boolean(textKey("useTint"), true).object(textKey("tintColor"), fixture::rgbColor(255, 0, 0));
  Prepared tinted = prepare("blwh", d.block());
  ASSERT_NE(tinted.adjustment, nullptr);
  expectColors(*tinted.adjustment, {{{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}}});
  EXPECT_NE(tinted.approximation, nullptr);
}

TEST(ColorAdjustment, ChannelMixer) {
  // Published: each output is the sources by their percentages plus its
  // constant in percent of white; monochrome gives all three the first row.
  auto mixr = [](bool mono, const std::array<std::array<int, 5>, 4>& rows) {
    Bytes b;
    b.u16(1).u16(mono ? 1 : 0);
    for (const auto& row : rows)
      for (int v : row) b.i16(v);
    return b;
  };
  Prepared swap =
      prepare("mixr", mixr(false, {{{0, 0, 100, 0, 0}, {0, 100, 0, 0, 0}, {100, 0, 0, 0, 20}, {0, 0, 0, 100, 0}}}));
  ASSERT_NE(swap.adjustment, nullptr);
  expectColors(*swap.adjustment, {{{10, 200, 30}, {30, 200, 61}}, {{255, 0, 255}, {255, 0, 255}}});
  Prepared half =
      prepare("mixr", mixr(false, {{{50, 50, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 0, 200, 0, 0}, {0, 0, 0, 100, 0}}}));
  expectColors(*half.adjustment, {{{100, 200, 200}, {150, 200, 255}}});
  // As agpsd__read-write__adjustments__src.psd's "Black & White with Green Filter".
  Prepared mono = prepare("mixr", mixr(true, {{{0, 100, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}}));
  expectColors(*mono.adjustment, {{{10, 200, 30}, {200, 200, 200}}});
  EXPECT_EQ(mono.approximation, nullptr);
}

Bytes grdm(bool reverse, uint32_t method, const std::vector<std::pair<int32_t, Rgb>>& stops) {
  Bytes b;
  b.u16(3).u8(reverse ? 1 : 0).u8(0).key(method == 0 ? "Gcls" : "Lnr ").u32(0);
  b.i16(static_cast<int32_t>(stops.size()));
  for (const auto& [location, rgb] : stops) {
    b.i32(location).i32(50).u16(0);
    for (int v : rgb) b.u16(static_cast<uint32_t>(v * 257));
    b.u16(0).u16(0);
  }
  b.i16(2).i32(0).i32(50).u16(100).i32(4096).i32(50).u16(100);
  b.i16(2).i16(4096).i16(32).i16(0).i32(0).i16(0).i16(0).i32(2048);
  b.i16(3).zeros(16).u16(0);
  return b;
}

TEST(ColorAdjustment, GradientMap) {
  // Published: black takes the first stop's colour and white the last's
  // (the other way round reversed). Measured, agpsd__read-write__adjustments
  // __src.psd: its "Violet, Orange" map gives its orange (255, 124, 0)
  // where the threshold beneath leaves white.
  const std::vector<std::pair<int32_t, Rgb>> violetOrange = {{0, {41, 10, 89}}, {4096, {255, 124, 0}}};
  Prepared p = prepare("grdm", grdm(false, 0, violetOrange));
  ASSERT_NE(p.adjustment, nullptr);
  expectColors(*p.adjustment, {{{0, 0, 0}, {41, 10, 89}}, {{255, 255, 255}, {255, 124, 0}}});
  EXPECT_EQ(p.approximation, nullptr);
  Prepared reversed = prepare("grdm", grdm(true, 0, violetOrange));
  expectColors(*reversed.adjustment, {{{0, 0, 0}, {255, 124, 0}}, {{255, 255, 255}, {41, 10, 89}}});

  // Black to white, linear: the luminosity itself (0.3, 0.59, 0.11), and
  // named approximate (the editor mixes linear stops in its own way).
  Prepared linear = prepare("grdm", grdm(false, 1, {{0, {0, 0, 0}}, {4096, {255, 255, 255}}}));
  expectColors(*linear.adjustment,
               {{{255, 0, 0}, {77, 77, 77}}, {{0, 255, 0}, {150, 150, 150}}, {{60, 60, 60}, {60, 60, 60}}});
  EXPECT_NE(linear.approximation, nullptr);
}

Bytes cube(const std::string& text) {
  Desc d;
  d.enumerated(textKey("lookupType"), textKey("colorLookupType"), textKey("3DLUT"))
      .enumerated(textKey("LUTFormat"), textKey("LUTFormatType"), textKey("LUTFormatCUBE"))
      .item(textKey("LUT3DFileData"), "tdta", Bytes().u32(static_cast<uint32_t>(text.size())).text(text));
  return Bytes().u16(1).raw(d.block());
}

TEST(ColorLookupTable, ReadFromItsCubeText) {
  // A table that swaps red and blue (red changes fastest in the file) is
  // linear, so every colour between its entries is swapped exactly.
  const std::string swap =
      "TITLE \"swap\"\n# a comment\nLUT_3D_SIZE 2\n\n"
      "0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";
  Prepared p = prepare("clrL", cube(swap));
  ASSERT_NE(p.adjustment, nullptr);
  expectColors(*p.adjustment, {{{255, 128, 0}, {0, 128, 255}}, {{10, 20, 30}, {30, 20, 10}}});
  EXPECT_NE(p.approximation, nullptr);

  // A domain stretches the table over part of the scale, clamped outside.
  Prepared half = prepare("clrL", cube("LUT_3D_SIZE 2\r\nDOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 0.5 0.5 0.5\r\n"
                                       "0 0 0\r\n1 0 0\r\n0 1 0\r\n1 1 0\r\n0 0 1\r\n1 0 1\r\n0 1 1\r\n1 1 1\r\n"));
  ASSERT_NE(half.adjustment, nullptr);
  expectColors(*half.adjustment, {{{51, 255, 0}, {102, 255, 0}}});

  // Tables this reader cannot draw keep the layer undrawn.
  const char* refused[] = {
      "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n",
      "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n",                 // entries missing
      "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n0 0 0\n",  // one more
      "LUT_3D_SIZE 200\n0 0 0\n",                       // more entries than the text can hold
      "LUT_3D_SIZE 1\n0 0 0\n",
      "0 0 0\n",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(prepare("clrL", cube(text)).adjustment, nullptr);
  }
}

TEST(ColorAdjustment, UndrawnRecords) {
  // Grayscale documents are adjusted in their own channel, not drawn here;
  // a photo filter of version 3 states its colour in XYZ numbers whose
  // scale no file shows.
  Bytes mixer;
  mixer.u16(1).u16(0).zeros(40);
  EXPECT_EQ(prepare("mixr", mixer, 1).adjustment, nullptr);
  Bytes phfl3;
  phfl3.u16(3).i32(50 << 8).i32(0).i32(0).i32(25).u8(1).u8(0);
  EXPECT_EQ(prepare("phfl", phfl3).adjustment, nullptr);
  Bytes phfl2;
  phfl2.u16(2).u16(0).u16(0xFFFF).u16(0x8080).u16(0).u16(0).i32(0).u8(1).u8(0);
  Prepared none = prepare("phfl", phfl2);
  ASSERT_NE(none.adjustment, nullptr);
  expectColors(*none.adjustment, {{{10, 200, 30}, {10, 200, 30}}});
}

}  // namespace

namespace {

// A strip of opaque pixels under one adjustment, drawn by the library
// through its C interface: the pixels and what the report names.
struct Drawn {
  int status = -1;
  std::vector<uint8_t> rgba;
  std::vector<std::string> gaps;
};

Drawn drawUnder(const std::vector<Rgb>& pixels, const std::string& key, const Bytes& data, uint16_t colorMode = 3) {
  Layer strip;
  strip.right = static_cast<int32_t>(pixels.size());
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c) {
    if (colorMode == 1 && (c == 1 || c == 2)) continue;
    fixture::Channel ch;
    ch.id = ids[c];
    for (const Rgb& p : pixels) ch.plane.push_back(static_cast<uint8_t>(c < 3 ? p[static_cast<size_t>(c)] : 255));
    strip.channels.push_back(ch);
  }
  Psd psd;
  psd.width = static_cast<int32_t>(pixels.size());
  psd.colorMode = colorMode;
  psd.channels = colorMode == 1 ? 1 : 3;
  psd.layers = {strip, adjustmentLayer(key, data)};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  Drawn d;
  tessarine_document* doc = nullptr;
  d.status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr);
  if (d.status != TESSARINE_OK) return d;
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, psd.width, 1);
  d.rgba.assign(size, 0xEE);
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  d.status = tessarine_render(doc, nullptr, TESSARINE_RGBA8, d.rgba.data(), size, size, &report);
  for (int32_t k = 0; k < report.gap_count; ++k)
    d.gaps.push_back(std::to_string(report.gaps[k].layer) + ": " + report.gaps[k].features);
  tessarine_close(doc);
  return d;
}

// The renderer draws the colour kinds where they reach, and its report
// names exactly what it approximates or leaves undrawn.
TEST(ColorAdjustmentRendered, DrawnAndNamedAsPrepared) {
  Bytes mixer;
  mixer.u16(1).u16(0).i16(0).i16(0).i16(100).i16(0).i16(0).i16(0).i16(100).i16(0).i16(0).i16(0);
  mixer.i16(100).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).i16(100).i16(0);
  const Drawn swapped = drawUnder({{10, 200, 30}, {255, 0, 128}}, "mixr", mixer);
  ASSERT_EQ(swapped.status, TESSARINE_OK);
  const uint8_t want[8] = {30, 200, 10, 255, 128, 0, 255, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(swapped.rgba[static_cast<size_t>(i)], want[i]) << i;
  EXPECT_TRUE(swapped.gaps.empty());

  Bytes balance;
  balance.i16(0).i16(0).i16(0).i16(40).i16(0).i16(0).i16(0).i16(0).i16(0).u16(1);
  const Drawn balanced = drawUnder({{100, 100, 100}}, "blnc", balance);
  ASSERT_EQ(balanced.status, TESSARINE_OK);
  EXPECT_GT(balanced.rgba[0], 100);  // towards red in the midtones
  EXPECT_EQ(balanced.gaps, std::vector<std::string>{"1: color balance approximated"});

  // In a grayscale document the colour kinds are not drawn, and named so.
  const Drawn gray = drawUnder({{90, 90, 90}}, "hue2", hue2({.master = {0, -50, 40}}), 1);
  ASSERT_EQ(gray.status, TESSARINE_OK);
  EXPECT_EQ(gray.rgba[0], 90);
  EXPECT_EQ(gray.gaps, std::vector<std::string>{"1: hue/saturation adjustment"});
}

// Settings no editor writes draw without harm: alpha untouched, colours in
// range.
TEST(ColorAdjustmentRendered, HostileSettingsDrawSafely) {
  HueSaturationSettings wild{.colorize = 0, .colorizeHsl = {-32768, 32767, -32768}, .master = {32767, 32767, -32768}};
  for (auto& range : wild.ranges) range = {-32768, 32767, 0, 0};
  for (auto& setting : wild.settings) setting = {32767, -32768, 32767};
  HueSaturationSettings colorize = wild;
  colorize.colorize = 255;
  Bytes selc;
  selc.u16(1).u16(7);
  for (int r = 0; r < 10; ++r) selc.i16(-32768).i16(32767).i16(-32768).i16(32767);
  Bytes mixer;
  mixer.u16(1).u16(1);
  for (int k = 0; k < 20; ++k) mixer.i16(k % 2 == 0 ? 32767 : -32768);
  Bytes balance;
  for (int k = 0; k < 9; ++k) balance.i16(k % 2 == 0 ? 32767 : -32768);
  balance.u16(1);
  const std::pair<std::string, Bytes> cases[] = {
      {"hue2", hue2(wild)}, {"hue2", hue2(colorize)}, {"selc", selc}, {"mixr", mixer}, {"blnc", balance},
      {"clrL", cube("LUT_3D_SIZE 2\n-1e30 0 0\n1e30 0 0\nnan 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n")},
  };
  for (const auto& [key, data] : cases) {
    const Drawn d = drawUnder({{0, 0, 0}, {128, 64, 255}, {255, 255, 255}}, key, data);
    ASSERT_EQ(d.status, TESSARINE_OK) << key;
    for (size_t x = 0; x < 3; ++x) EXPECT_EQ(d.rgba[4 * x + 3], 255) << key;
  }
}

}  // namespace

namespace {

std::string corpusFile(const std::string& name) {
  const std::string root = TESSARINE_CORPUS_DIR;
  for (const char* folder : {"/files/", "/render/"})
    if (std::filesystem::is_regular_file(root + folder + name)) return root + folder + name;
  return {};
}

struct Rows {
  int32_t width = 0;
  std::vector<float> rgba;
};

void keepRow(void* context, int32_t y, const float* rgba) {
  auto* rows = static_cast<Rows*>(context);
  const size_t n = 4 * static_cast<size_t>(rows->width);
  std::copy(rgba, rgba + n, rows->rgba.begin() + static_cast<ptrdiff_t>(n * static_cast<size_t>(y)));
}

// The editor's file with four hue/saturation layers over a picture, each
// masked to a column of its own: the picture beneath (drawn with the four
// hidden) through each layer against the stored composite. The master's
// turn of hue, its raised saturation, its lightness and the ranges hold
// to the editor's own 8-bit rounding, which decides the hue of greyish
// pixels under +100 % saturation.
TEST(ColorAdjustmentCorpus, HueSaturationColumns) {
  const std::string path = corpusFile("psdtools__tests__psd_files__adjustments__huesaturation_rgb.psd");
  if (path.empty()) GTEST_SKIP() << "no corpus at " << TESSARINE_CORPUS_DIR;
  fixture::Loaded loaded = fixture::load(fixture::readWholeFile(path));
  ASSERT_EQ(loaded.status, 0);
  const radadi::LoadedDocument& doc = *loaded.doc;
  ASSERT_NE(doc.mergedPixels, nullptr);
  radadi::RenderOptions options;
  options.visibility.assign(static_cast<size_t>(doc.layerCount), radadi::Visibility::AsStored);
  std::vector<int32_t> adjustments;
  for (int32_t i = 0; i < doc.layerCount; ++i)
    if (doc.layers[i].type == radadi::LayerType::HueSaturation) {
      adjustments.push_back(i);
      options.visibility[static_cast<size_t>(i)] = radadi::Visibility::Hidden;
    }
  ASSERT_EQ(adjustments.size(), 4u);
  Rows beneath{doc.canvasWidth, std::vector<float>(4 * static_cast<size_t>(doc.canvasWidth) * doc.canvasHeight)};
  ASSERT_EQ(radadi::renderDocument(doc, options, keepRow, &beneath), 0);
  for (const int32_t record : adjustments) {
    const radadi::LayerRecord& layer = doc.layers[record];
    SCOPED_TRACE(layer.name);
    const auto adjustment = radadi::prepareColorAdjustment(doc, layer);
    ASSERT_NE(adjustment, nullptr);
    int colored = 0, coloredNear = 0, all = 0, allNear = 0;
    ASSERT_NE(layer.maskPixels, nullptr);
    for (int32_t y = std::max(layer.maskTop, 0); y < std::min(layer.maskBottom, doc.canvasHeight); ++y)
      for (int32_t x = std::max(layer.maskLeft, 0); x < std::min(layer.maskRight, doc.canvasWidth); ++x) {
        const size_t inMask = static_cast<size_t>(y - layer.maskTop) * static_cast<size_t>(layer.maskWidth) +
                              static_cast<size_t>(x - layer.maskLeft);
        if (layer.maskPixels[inMask] != 255) continue;  // where the layer reaches in full
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(doc.canvasWidth) + static_cast<size_t>(x);
        float c[4];
        std::copy_n(beneath.rgba.begin() + 4 * static_cast<ptrdiff_t>(at), 4, c);
        const float chroma = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
        adjustment->apply(c, 1);
        const uint8_t* stored = doc.mergedPixels + 4 * at;  // B, G, R, A
        int worst = 0;
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(static_cast<int>(std::lround(c[k] * 255)) - stored[2 - k]));
        ++all;
        allNear += worst <= 2;
        if (chroma > 60.0f / 255) {
          ++colored;
          coloredNear += worst <= 2;
        }
      }
    ASSERT_GT(colored, 0);
    std::printf("%s: %.1f %% of its column within 2, %.1f %% of its coloured pixels\n", layer.name,
                100.0 * allNear / all, 100.0 * coloredNear / colored);
    // What each column reaches today (within two levels, of all its pixels
    // and of its coloured ones): a fall is a fault.
    const struct {
      const char* name;
      double all, colored;
    } floors[] = {{"Hue/Saturation 4", 0.99, 0.99}, {"Hue/Saturation 3", 0.99, 0.97},
                  {"Hue/Saturation 1", 0.99, 0.98}, {"Hue/Saturation 2", 0.99, 0.97}};
    for (const auto& f : floors) {
      if (std::string(layer.name) != f.name) continue;
      EXPECT_GE(allNear, f.all * all);
      EXPECT_GE(coloredNear, f.colored * colored);
    }
  }
}

// The table the editor stored for its "Candlelight" preset is read and
// drawn, and it is not the identity.
TEST(ColorAdjustmentCorpus, StoredCubeTable) {
  const std::string path = corpusFile("agpsd__read-write__adjustments__src.psd");
  if (path.empty()) GTEST_SKIP() << "no corpus at " << TESSARINE_CORPUS_DIR;
  fixture::Loaded loaded = fixture::load(fixture::readWholeFile(path));
  ASSERT_EQ(loaded.status, 0);
  int found = 0;
  for (int32_t i = 0; i < loaded.doc->layerCount; ++i) {
    if (loaded.doc->layers[i].type != radadi::LayerType::ColorLookup) continue;
    ++found;
    const auto lookup = radadi::prepareColorAdjustment(*loaded.doc, loaded.doc->layers[i]);
    ASSERT_NE(lookup, nullptr);
    float c[8] = {0.5f, 0.5f, 0.5f, 1.0f, 0.9f, 0.2f, 0.1f, 1.0f};
    lookup->apply(c, 2);
    EXPECT_GT(std::abs(c[0] - 0.5f) + std::abs(c[2] - 0.5f), 0.02f);
    for (float v : c) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
