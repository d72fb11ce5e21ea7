// Blending in the document's own space: CMYK layers blend their inks (as
// stored, 0 = full ink) and Lab layers L, a and b, and each finished pixel
// is converted as the library converts a picture; fills and layer effects
// in those documents take their colours as stored; knockout, shallow and deep. Each fixture is
// chosen where blending the converted RGB would give another picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "composite/PixelConversion.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.hpp"

namespace {

using fixture::ByteVector;
using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;
using Rgb = std::array<int, 3>;
using Samples = std::vector<int>;  // one pixel: the document's channels as stored (8-bit values)

constexpr int kCmyk = 4, kLab = 9, kRgb = 3;

// A layer over the whole canvas, one pixel per entry, opaque; at 16 bits
// each value v is stored as v x 257.
Layer samplesLayer(const std::vector<Samples>& pixels, int depth, const std::string& blend = "norm",
                   uint8_t opacity = 255) {
  Layer l;
  l.right = static_cast<int32_t>(pixels.size());
  l.blendKey = blend;
  l.opacity = opacity;
  const size_t colours = pixels.front().size();
  for (size_t c = 0; c <= colours; ++c) {
    fixture::Channel ch;
    ch.id = c == colours ? -1 : static_cast<int16_t>(c);
    for (const Samples& p : pixels) {
      const int v = c == colours ? 255 : p[c];
      ch.plane.push_back(static_cast<uint8_t>(v));
      if (depth == 16) ch.plane.push_back(static_cast<uint8_t>(v));
    }
    l.channels.push_back(ch);
  }
  return l;
}

ByteVector document(int mode, int depth, int32_t width, std::vector<Layer> layers) {
  Psd psd;
  psd.colorMode = static_cast<uint16_t>(mode);
  psd.channels = mode == kCmyk ? 4 : 3;
  psd.depth = static_cast<uint16_t>(depth);
  psd.width = width;
  psd.height = 1;
  psd.layers = std::move(layers);
  return fixture::buildPsd(psd);
}

tessarine::Render render(const ByteVector& bytes, bool keepSamples = true) {
  const tessarine::Document doc =
      tessarine::Document::open(std::span<const uint8_t>(bytes), tessarine::Options().keepModeSamples(keepSamples));
  return doc.render();
}

Rgb pixelOf(const tessarine::Render& r, int x) {
  const uint8_t* p = r.picture.bytes.data() + 4 * x;
  return {p[0], p[1], p[2]};
}

// The library's own conversion of one pixel of stored 8-bit samples.
Rgb converted(int mode, const Samples& s) {
  if (mode == kCmyk) {
    const auto k = static_cast<uint32_t>(s[3]);
    return {radadi::cmykChannel(static_cast<uint32_t>(s[0]), k), radadi::cmykChannel(static_cast<uint32_t>(s[1]), k),
            radadi::cmykChannel(static_cast<uint32_t>(s[2]), k)};
  }
  const radadi::RgbColor c = radadi::labPixel(static_cast<uint32_t>(s[0]), static_cast<uint32_t>(s[1]),
                                              static_cast<uint32_t>(s[2]), 255);
  return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
}

// The mode on one channel in [0, 1], then the layer's opacity over the backdrop.
double blendUnit(const std::string& mode, double b, double s, double opacity) {
  double v = s;
  if (mode == "mul ") v = b * s;
  if (mode == "scrn") v = b + s - b * s;
  return b + opacity * (v - b);
}

// What the document-space renderer should give: the samples blended, rounded
// to the depth (the conversion reads a 16-bit sample's high byte), converted.
Rgb inOwnSpace(int mode, int depth, const Samples& b, const Samples& s, const std::string& blend, uint8_t opacity) {
  Samples out;
  for (size_t c = 0; c < b.size(); ++c) {
    const double v = blendUnit(blend, b[c] / 255.0, s[c] / 255.0, opacity / 255.0);
    out.push_back(depth == 16 ? static_cast<int>(std::lround(v * 65535.0)) >> 8 : static_cast<int>(std::lround(v * 255.0)));
  }
  return converted(mode, out);
}

// What blending the layers' converted RGB gives instead.
Rgb inRgb(int mode, const Samples& b, const Samples& s, const std::string& blend, uint8_t opacity) {
  const Rgb cb = converted(mode, b), cs = converted(mode, s);
  Rgb out;
  for (size_t c = 0; c < 3; ++c)
    out[c] = static_cast<int>(std::lround(255.0 * blendUnit(blend, cb[c] / 255.0, cs[c] / 255.0, opacity / 255.0)));
  return out;
}

int farthest(const Rgb& a, const Rgb& b) {
  int d = 0;
  for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

TEST(DocumentSpace, CmykAndLabLayersBlendTheirOwnSamples) {
  // CMYK samples as stored: 255 no ink, 0 full ink.
  const std::vector<Samples> cmykBelow = {{60, 200, 255, 230}, {250, 30, 120, 180}};
  const std::vector<Samples> cmykAbove = {{180, 90, 40, 200}, {100, 220, 240, 60}};
  const std::vector<Samples> labBelow = {{200, 100, 170}, {90, 160, 60}};
  const std::vector<Samples> labAbove = {{60, 150, 90}, {230, 110, 140}};
  struct Case {
    const char* what;
    int mode, depth;
    std::string blend;
    uint8_t opacity;
    bool differsInRgb;  // the fixture tells the two apart
  } cases[] = {
      {"CMYK normal at half opacity", kCmyk, 8, "norm", 128, true},
      // Multiply darkens: it multiplies the stored form, adding ink (the
      // product of ink amounts would take ink away).
      {"CMYK multiply", kCmyk, 8, "mul ", 255, false},
      {"CMYK screen", kCmyk, 8, "scrn", 255, true},
      {"CMYK 16-bit screen at 200", kCmyk, 16, "scrn", 200, true},
      {"Lab normal at half opacity", kLab, 8, "norm", 128, true},
      {"Lab multiply", kLab, 8, "mul ", 255, true},
      {"Lab 16-bit screen", kLab, 16, "scrn", 255, true},
  };
  for (const Case& c : cases) {
    const auto& below = c.mode == kCmyk ? cmykBelow : labBelow;
    const auto& above = c.mode == kCmyk ? cmykAbove : labAbove;
    const ByteVector bytes = document(c.mode, c.depth, 2,
                                      {samplesLayer(below, c.depth), samplesLayer(above, c.depth, c.blend, c.opacity)});
    const tessarine::Render r = render(bytes);
    EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << (r.gaps.empty() ? "" : r.gaps[0].features);
    int apart = 0;
    for (int x = 0; x < 2; ++x) {
      const Rgb want = inOwnSpace(c.mode, c.depth, below[x], above[x], c.blend, c.opacity);
      const Rgb got = pixelOf(r, x);
      EXPECT_LE(farthest(got, want), 1) << c.what << " pixel " << x << ": " << got[0] << "," << got[1] << ","
                                        << got[2] << " want " << want[0] << "," << want[1] << "," << want[2];
      apart = std::max(apart, farthest(want, inRgb(c.mode, below[x], above[x], c.blend, c.opacity)));
    }
    if (c.differsInRgb) {
      EXPECT_GE(apart, 4) << c.what << ": the fixture does not tell the spaces apart";
    }
  }
}

TEST(DocumentSpace, WithoutTheSamplesTheRenderBlendsRgbAndSaysSo) {
  const std::vector<Samples> below = {{60, 200, 255, 230}}, above = {{180, 90, 40, 200}};
  const ByteVector bytes = document(kCmyk, 8, 1, {samplesLayer(below, 8), samplesLayer(above, 8, "scrn")});
  const tessarine::Render r = render(bytes, false);
  ASSERT_EQ(r.gaps.size(), 1u);
  EXPECT_EQ(r.gaps[0].layer, -1);
  EXPECT_EQ(r.gaps[0].features, "blending in CMYK (drawn in RGB)");
  EXPECT_LE(farthest(pixelOf(r, 0), inRgb(kCmyk, below[0], above[0], "scrn", 255)), 1);
}

// A layer's colour overlay ("lfx2") of that colour, mode and opacity.
Bytes colorOverlay(const fixture::Desc& color, const char* mode, double opacity) {
  fixture::Desc overlay("SoFi");
  overlay.boolean("enab", true).enumerated("Md  ", "BlnM", mode).unitFloat("Opct", "#Prc", opacity).object("Clr ", color);
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(fixture::textKey("masterFXSwitch"), true).object("SoFi", overlay);
  return Bytes().u32(0).raw(top.block(16));
}

// Layer effects in a CMYK or Lab document paint its channels: the effect's
// colour as the file stores it (or its RGB taken back), blended with the
// layer's samples, then converted with the rest.
TEST(DocumentSpace, EffectsPaintTheDocumentsChannels) {
  const std::vector<Samples> cmykLayer = {{60, 200, 255, 230}, {250, 30, 120, 180}};
  const std::vector<Samples> labLayer = {{200, 100, 170}, {90, 160, 60}};
  struct Case {
    const char* what;
    int mode, depth;
    fixture::Desc color;
    Samples stored;  // the colour as the document's samples
    const char *mode4, *blend;
    double opacity;
    bool differsInRgb;  // the fixture tells the two apart (multiply of CMYK cannot)
  } cases[] = {
      // 20 % cyan, 60 % magenta, 0 % yellow, 40 % black.
      {"CMYK multiply", kCmyk, 8, fixture::cmykColor(20, 60, 0, 40), {204, 102, 255, 153}, "Mltp", "mul ", 100, false},
      {"CMYK 16-bit screen", kCmyk, 16, fixture::cmykColor(20, 60, 0, 40), {204, 102, 255, 153}, "Scrn", "scrn", 100,
       true},
      {"CMYK normal at 40 %", kCmyk, 8, fixture::cmykColor(80, 0, 40, 20), {51, 255, 153, 204}, "Nrml", "norm", 40,
       true},
      // L 60, a 20, b -30.
      {"Lab multiply", kLab, 8, fixture::labColor(60, 20, -30), {153, 148, 98}, "Mltp", "mul ", 100, true},
  };
  for (const Case& c : cases) {
    std::vector<Samples> pixels = c.mode == kCmyk ? cmykLayer : labLayer;
    Layer layer = samplesLayer(pixels, c.depth);
    layer.blocks.push_back({.key = "lfx2", .data = colorOverlay(c.color, c.mode4, c.opacity)});
    const tessarine::Render r = render(document(c.mode, c.depth, 2, {layer}));
    EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << (r.gaps.empty() ? "" : r.gaps[0].features);
    const auto opacity = static_cast<uint8_t>(std::lround(c.opacity * 2.55));
    int apart = 0;
    for (int x = 0; x < 2; ++x) {
      const Rgb want = inOwnSpace(c.mode, c.depth, pixels[x], c.stored, c.blend, opacity);
      const Rgb got = pixelOf(r, x);
      EXPECT_LE(farthest(got, want), 1) << c.what << " pixel " << x << ": " << got[0] << "," << got[1] << ","
                                        << got[2] << " want " << want[0] << "," << want[1] << "," << want[2];
      apart = std::max(apart, farthest(want, inRgb(c.mode, pixels[x], c.stored, c.blend, opacity)));
    }
    if (c.differsInRgb) {
      EXPECT_GE(apart, 4) << c.what << ": the fixture does not tell the spaces apart";
    }
  }
  // An RGB colour is taken back through the conversion: normal at full
  // opacity it comes out as itself.
  Layer layer = samplesLayer(cmykLayer, 8);
  layer.blocks.push_back({.key = "lfx2", .data = colorOverlay(fixture::rgbColor(40, 160, 200), "Nrml", 100)});
  const tessarine::Render r = render(document(kCmyk, 8, 2, {layer}));
  EXPECT_TRUE(r.gaps.empty());
  EXPECT_LE(farthest(pixelOf(r, 1), {40, 160, 200}), 2);
}

// A pattern's picture is RGB: a CMYK document whose effect paints one it
// holds blends its RGB form, and says so.
TEST(DocumentSpace, AnEffectPaintingAPatternKeepsTheDocumentInRgb) {
  fixture::Desc pattern("Ptrn");
  pattern.text("Nm  ", u"P").text("Idnt", u"tile");
  fixture::Desc overlay(fixture::textKey("patternFill"));
  overlay.boolean("enab", true).enumerated("Md  ", "BlnM", "Nrml").unitFloat("Opct", "#Prc", 100).object("Ptrn", pattern);
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(fixture::textKey("masterFXSwitch"), true).object(fixture::textKey("patternFill"), overlay);
  const std::vector<Samples> below = {{60, 200, 255, 230}, {250, 30, 120, 180}};
  Layer layer = samplesLayer({{255, 255, 255, 255}, {255, 255, 255, 255}}, 8, "norm", 128);
  layer.blocks.push_back({.key = "lfx2", .data = Bytes().u32(0).raw(top.block(16))});
  Psd psd;
  psd.colorMode = kCmyk;
  psd.channels = 4;
  psd.width = 2;
  psd.height = 1;
  psd.layers = {samplesLayer(below, 8), layer};
  psd.globalBlocks = {{"Patt", fixture::rgbPatternRecord("tile", 2, 1, {{255, 0}, {0, 255}, {0, 0}})}};
  const tessarine::Render r = render(fixture::buildPsd(psd));
  ASSERT_EQ(r.gaps.size(), 1u);
  EXPECT_EQ(r.gaps[0].layer, -1);
  EXPECT_EQ(r.gaps[0].features, "blending in CMYK (drawn in RGB)");
  // The pattern's red at half opacity over the RGB of the samples beneath.
  const Rgb under = converted(kCmyk, below[0]);
  const double k = 128.0 / 255.0;
  const Rgb want{static_cast<int>(std::lround(under[0] + k * (255 - under[0]))),
                 static_cast<int>(std::lround(under[1] * (1 - k))), static_cast<int>(std::lround(under[2] * (1 - k)))};
  EXPECT_LE(farthest(pixelOf(r, 0), want), 1);
}

// A solid colour fill without pixels.
Layer solidFill(const fixture::Desc& color) {
  Layer fill;
  fill.bottom = 0;
  fill.right = 0;
  fixture::Desc soco("null");
  soco.object("Clr ", color);
  fill.blocks.push_back({.key = "SoCo", .data = soco.block()});
  return fill;
}

TEST(DocumentSpace, FillColoursAreTakenAsTheFileStoresThem) {
  const std::vector<Samples> below = {{255, 255, 255, 255}};
  struct Case {
    const char* what;
    int mode;
    fixture::Desc color;
    Rgb want;
  } cases[] = {
      // 20 % cyan, 70 % magenta, 0 % yellow, 10 % black: stored 204, 76.5, 255, 229.5.
      {"CMYK colour in a CMYK document", kCmyk, fixture::cmykColor(20, 70, 0, 10),
       converted(kCmyk, {204, 77, 255, 230})},
      {"RGB colour in a CMYK document", kCmyk, fixture::rgbColor(40, 160, 200), {40, 160, 200}},
      // L 50, a 20, b -30: stored 127.5, 148, 98.
      {"Lab colour in a Lab document", kLab, fixture::labColor(50, 20, -30), converted(kLab, {128, 148, 98})},
      {"RGB colour in a Lab document", kLab, fixture::rgbColor(200, 90, 40), {200, 90, 40}},
  };
  for (const Case& c : cases) {
    const std::vector<Samples> white = c.mode == kCmyk ? below : std::vector<Samples>{{255, 128, 128}};
    const tessarine::Render r = render(document(c.mode, 8, 1, {samplesLayer(white, 8), solidFill(c.color)}));
    EXPECT_TRUE(r.gaps.empty()) << c.what;
    const Rgb got = pixelOf(r, 0);
    EXPECT_LE(farthest(got, c.want), 2) << c.what << ": " << got[0] << "," << got[1] << "," << got[2];
  }
}

// RGB layers over three pixels.
Layer rgbLayer(std::vector<std::array<int, 4>> pixels, bool transparencyChannel = true) {
  Layer l;
  l.right = static_cast<int32_t>(pixels.size());
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < (transparencyChannel ? 4 : 3); ++c) {
    fixture::Channel ch;
    ch.id = ids[c];
    for (const auto& p : pixels) ch.plane.push_back(static_cast<uint8_t>(p[static_cast<size_t>(c)]));
    l.channels.push_back(ch);
  }
  return l;
}

Layer section(uint32_t type, const char* blend) {
  Layer l;
  l.bottom = 0;
  l.right = 0;
  Bytes lsct;
  lsct.u32(type);
  if (type != 3) lsct.key("8BIM").key(blend);
  l.blocks.push_back({.key = "lsct", .data = lsct});
  return l;
}

TEST(DocumentSpace, KnockoutCutsToTheGroupsBottomOrToTheBackground) {
  const std::array<int, 4> red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
  // Background red; green over it; a group of blue and a knocking-out layer
  // whose shape is full, half and none, at fill opacity 0 (it shows nothing
  // of itself) or 255 (white).
  auto knocking = [&](uint8_t how, uint8_t fill, const char* groupBlend) {
    Layer k = rgbLayer({{255, 255, 255, 255}, {255, 255, 255, 128}, {255, 255, 255, 0}});
    k.blocks.push_back({.key = "knko", .data = Bytes().u8(how).zeros(3)});
    k.blocks.push_back({.key = "iOpa", .data = Bytes().u8(fill).zeros(3)});
    Psd psd;
    psd.width = 3;
    psd.layers = {rgbLayer({red, red, red}, false), rgbLayer({green, green, green}), section(3, "norm"),
                  rgbLayer({blue, blue, blue}), k, section(1, groupBlend)};
    return fixture::buildPsd(psd);
  };
  const Rgb half = {0, 128, 128}, halfRed = {128, 0, 128}, white = {255, 255, 255};
  struct Case {
    const char* what;
    uint8_t how, fill;
    const char* groupBlend;
    Rgb want[3];
  } cases[] = {
      {"shallow: to what lay below the pass-through group", 1, 0, "pass", {{0, 255, 0}, half, {0, 0, 255}}},
      {"deep: to the background", 2, 0, "pass", {{255, 0, 0}, halfRed, {0, 0, 255}}},
      {"shallow in an isolated group: to its transparency", 1, 0, "norm", {{0, 255, 0}, half, {0, 0, 255}}},
      {"deep in an isolated group: no further than its row", 2, 0, "norm", {{0, 255, 0}, half, {0, 0, 255}}},
      // Half the pixel is the layer's shape, opaque white there; the rest blue.
      {"shallow at full fill: the layer itself in its shape", 1, 255, "pass", {white, {128, 128, 255}, {0, 0, 255}}},
  };
  // Clipped to a base: a shallow knockout stops at the base.
  auto clipped = [&](uint8_t how) {
    Layer k = rgbLayer({{255, 255, 255, 255}, {255, 255, 255, 128}, {255, 255, 255, 0}});
    k.clipping = 1;
    k.blocks.push_back({.key = "knko", .data = Bytes().u8(how).zeros(3)});
    k.blocks.push_back({.key = "iOpa", .data = Bytes().u8(0).zeros(3)});
    Psd psd;
    psd.width = 3;
    psd.layers = {rgbLayer({red, red, red}, false), rgbLayer({green, green, green}), rgbLayer({blue, blue, blue}), k};
    return fixture::buildPsd(psd);
  };
  struct ClipCase {
    const char* what;
    uint8_t how;
    Rgb want[3];
  } clipCases[] = {
      {"clipped, shallow: to its base", 1, {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}}},
      {"clipped, deep: to the background", 2, {{255, 0, 0}, halfRed, {0, 0, 255}}},
  };
  for (const ClipCase& c : clipCases) {
    const tessarine::Render r = render(clipped(c.how));
    for (int x = 0; x < 3; ++x) {
      const Rgb got = pixelOf(r, x);
      EXPECT_LE(farthest(got, c.want[x]), 1) << c.what << " pixel " << x << ": " << got[0] << "," << got[1] << ","
                                             << got[2];
    }
  }
  for (const Case& c : cases) {
    const tessarine::Render r = render(knocking(c.how, c.fill, c.groupBlend));
    EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << (r.gaps.empty() ? "" : r.gaps[0].features);
    for (int x = 0; x < 3; ++x) {
      const Rgb got = pixelOf(r, x);
      EXPECT_LE(farthest(got, c.want[x]), 1) << c.what << " pixel " << x << ": " << got[0] << "," << got[1] << ","
                                             << got[2];
    }
  }
}

// The corpus's CMYK and Lab files, drawn in their own space, against their
// stored composites converted by the library, by its formulas and through
// their profiles (within 2 levels on 99 % of the pixels, as the render check
// counts them).
TEST(DocumentSpace, CorpusFilesInTheirOwnSpaceMatchTheirComposites) {
  const std::filesystem::path files = std::filesystem::path(TESSARINE_CORPUS_DIR) / "files";
  if (!std::filesystem::is_directory(files)) GTEST_SKIP() << "skipped: no corpus at " << files.string();
  for (const int color : {TESSARINE_COLOR_STORED, TESSARINE_COLOR_SRGB})
  for (const char* name : {"gopsd__cmyk16bit.psd", "psdtools__colormodes__4x4_8bit_cmyk.psd",
                           "psdtools__descriptors__stroke-color-descriptors-lab.psd"}) {
    const std::filesystem::path path = files / name;
    if (!std::filesystem::exists(path)) continue;
    const tessarine::Document doc = tessarine::Document::open(path.string(), tessarine::Options().color(color));
    const tessarine::Render r = doc.render();
    // Blended in its own space: nothing said of the document as a whole.
    for (const tessarine::RenderGap& gap : r.gaps) EXPECT_NE(gap.layer, -1) << name << ": " << gap.features;
    const tessarine::Picture stored = doc.composite();
    ASSERT_EQ(stored.bytes.size(), r.picture.bytes.size()) << name;
    size_t close = 0;
    const size_t pixels = stored.bytes.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
      bool within = true;
      for (size_t c = 0; c < 4; ++c)
        within = within && std::abs(int{stored.bytes[4 * i + c]} - int{r.picture.bytes[4 * i + c]}) <= 2;
      close += within ? 1 : 0;
    }
    EXPECT_GE(static_cast<double>(close), 0.99 * static_cast<double>(pixels)) << name << " colour " << color;
  }
}

// A group's shadow ("lfxs", drawn around its members) paints the CMYK
// document's channels too: one pixel to the left of the group's one member,
// 40 % of its colour over the background's samples.
TEST(DocumentSpace, AGroupsShadowPaintsTheDocumentsChannels) {
  fixture::Desc shadow("DrSh");
  shadow.boolean("enab", true).enumerated("Md  ", "BlnM", "Nrml").unitFloat("Opct", "#Prc", 40)
      .object("Clr ", fixture::cmykColor(80, 0, 40, 20)).boolean("uglg", false).unitFloat("lagl", "#Ang", 0)
      .unitFloat("Dstn", "#Pxl", 1).unitFloat("Ckmt", "#Prc", 0).unitFloat("blur", "#Pxl", 0);
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(fixture::textKey("masterFXSwitch"), true).object("DrSh", shadow);
  const std::vector<Samples> below = {{250, 30, 120, 180}, {60, 200, 255, 230}, {250, 30, 120, 180}};
  Layer member = samplesLayer({{0, 0, 0, 0}}, 8);
  member.left = 1;
  member.right = 2;
  Layer group = section(1, "pass");
  group.blocks.push_back({.key = "lfxs", .data = Bytes().u32(0).raw(top.block(16))});
  const tessarine::Render r = render(document(kCmyk, 8, 3, {samplesLayer(below, 8), section(3, "norm"), member, group}));
  EXPECT_TRUE(r.gaps.empty()) << r.gaps.front().features;
  const Samples stored{51, 255, 153, 204};
  const Rgb want = inOwnSpace(kCmyk, 8, below[0], stored, "norm", 102);
  EXPECT_LE(farthest(pixelOf(r, 0), want), 1);
  EXPECT_GE(farthest(want, inRgb(kCmyk, below[0], stored, "norm", 102)), 4) << "the fixture does not tell the spaces apart";
  EXPECT_LE(farthest(pixelOf(r, 2), converted(kCmyk, below[2])), 1);
}

}  // namespace
