// The effects drawn into a layer's shape: inner shadow, inner glow, satin,
// bevel and emboss. Hard-edged settings (no blur) on a square give pixels
// that follow from the effect's definition alone; blurred ones are held by
// their shape (which edge, which side) and by the corpus's files that
// isolate each effect, against the editor's own composite.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/EffectsBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::Descriptor;
using fixture::Layer;
using Rgba = std::array<int, 4>;

Layer square(Rgba rgba, int32_t left, int32_t top, int32_t w, int32_t h) {
  Layer l;
  l.left = left, l.top = top, l.right = left + w, l.bottom = top + h;
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c)
    l.channels.push_back({.id = ids[c], .plane = fixture::ByteVector(static_cast<size_t>(w) * static_cast<size_t>(h),
                                                                     static_cast<uint8_t>(rgba[static_cast<size_t>(c)]))});
  return l;
}

Bytes effectsOf(const std::string& key, const Descriptor& effect) {
  Descriptor top;
  top.unit("Scl ", 100).flag("masterFXSwitch", true, true).object(key, effect);
  return fixture::objectEffectsBlock(top);
}

// An effect switched on, in a mode, at an opacity (percent), of a colour.
Descriptor effect(const std::string& cls, const std::string& mode, double opacity, Rgba color) {
  return Descriptor(cls).flag("enab", true).enumCode("Md  ", "BlnM", mode).unit("Opct", opacity).rgb(
      "Clr ", color[0], color[1], color[2]);
}

Descriptor innerShadow(int32_t angle, int32_t distance, int32_t size, int32_t choke = 0) {
  return effect("IrSh", "Nrml", 100, {0, 0, 0, 255})
      .flag("uglg", false)
      .unit("lagl", angle, "#Ang")
      .unit("Dstn", distance, "#Pxl")
      .unit("Ckmt", choke)
      .unit("blur", size, "#Pxl");
}

Descriptor satin(int32_t angle, int32_t distance, int32_t size, bool invert) {
  return effect("ChFX", "Nrml", 100, {0, 0, 0, 255})
      .unit("lagl", angle, "#Ang")
      .unit("Dstn", distance, "#Pxl")
      .unit("blur", size, "#Pxl")
      .flag("Invr", invert);
}

Descriptor innerGlow(const std::string& source, int32_t size, int32_t range) {
  return effect("IrGl", "Nrml", 100, {255, 255, 255, 255})
      .enumCode("GlwT", "BETE", "SfBL")
      .enumCode("glwS", "IGSr", source)
      .unit("blur", size, "#Pxl")
      .unit("Inpr", range);
}

Descriptor bevel(const std::string& style, const std::string& direction, int32_t size,
                 const std::string& technique = "SfBL") {
  return Descriptor("ebbl")
      .flag("enab", true)
      .enumCode("bvlS", "BESl", style)
      .enumCode("bvlT", "bvlT", technique)
      .enumCode("bvlD", "BESs", direction)
      .unit("srgR", 100)
      .unit("blur", size, "#Pxl")
      .flag("uglg", false)
      .unit("lagl", 90, "#Ang")
      .unit("Lald", 30, "#Ang")
      .enumCode("hglM", "BlnM", "Scrn")
      .rgb("hglC", 255, 255, 255)
      .unit("hglO", 100)
      .enumCode("sdwM", "BlnM", "Mltp")
      .rgb("sdwC", 0, 0, 0)
      .unit("sdwO", 100);
}

struct Canvas {
  int status = -1;
  int32_t width = 0;
  std::vector<uint8_t> rgba;
  std::vector<std::string> gaps;
  Rgba at(int32_t x, int32_t y) const {
    const size_t i = 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  int gray(int32_t x, int32_t y) const { return at(x, y)[1]; }
};

// A backdrop filling the canvas and a square carrying one effect.
Canvas draw(Rgba backdrop, Layer shape, const std::string& key, const Descriptor& fx, int32_t size,
            uint64_t budget = 0) {
  shape.blocks.push_back({.key = "lfx2", .data = effectsOf(key, fx)});
  fixture::Psd psd;
  psd.width = psd.height = size;
  psd.layers = {square(backdrop, 0, 0, size, size), std::move(shape)};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  Canvas out;
  out.width = size;
  tessarine_options options;
  tessarine_options_init(&options);
  if (budget != 0) options.memory_budget = budget;
  tessarine_document* doc = nullptr;
  out.status = tessarine_open_memory(bytes.data(), bytes.size(), &options, &doc, nullptr);
  if (out.status != TESSARINE_OK) return out;
  const size_t bytesNeeded = tessarine_buffer_size(TESSARINE_RGBA8, size, size);
  out.rgba.assign(bytesNeeded, 0);
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  out.status = tessarine_render(doc, nullptr, TESSARINE_RGBA8, out.rgba.data(), bytesNeeded,
                                static_cast<size_t>(size) * 4, &report);
  for (int32_t k = 0; k < report.gap_count; ++k)
    out.gaps.push_back(std::to_string(report.gaps[k].layer) + ": " + report.gaps[k].features);
  tessarine_close(doc);
  return out;
}

constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlack = {0, 0, 0, 255};

void expectNear(const Rgba& got, const Rgba& want, const std::string& where) {
  for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << where << " channel " << c;
}

// A red 6 x 6 square at (2, 2) of a 10 x 10 white canvas; each row gives
// the pixels of row 4 (columns 2..7) and, where it matters, of column 4.
TEST(InnerEffects, HardEdgedCasesOnASquare) {
  const struct {
    const char* name;
    std::string key;
    Descriptor fx;
    std::array<Rgba, 6> row;     // x = 2..7 at y = 4
    std::array<Rgba, 2> column;  // (4, 2) and (4, 3)
  } cases[] = {
      // Light from the right (0 degrees): the outside moved 2 pixels left
      // covers the two rightmost columns.
      {"inner shadow, light from the right", "IrSh", innerShadow(0, 2, 0),
       {kRed, kRed, kRed, kRed, kBlack, kBlack}, {kRed, kRed}},
      // From the top, 1 pixel: the top row only.
      {"inner shadow, light from the top", "IrSh", innerShadow(90, 1, 0),
       {kRed, kRed, kRed, kRed, kRed, kRed}, {kBlack, kRed}},
      // A choke of 100 % of 2 pixels: a ring 2 pixels wide, no blur.
      {"inner shadow choked to a ring", "IrSh", innerShadow(90, 0, 2, 100),
       {kBlack, kBlack, kRed, kRed, kBlack, kBlack}, {kBlack, kBlack}},
      // Further than the layer is wide: the whole shape in shadow.
      {"inner shadow past the layer", "IrSh", innerShadow(45, 1000, 0),
       {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack}, {kBlack, kBlack}},
      // | a(x + 1) - a(x - 1) |: 1 at the left and right edges only.
      {"satin", "ChFX", satin(0, 1, 0, false), {kBlack, kRed, kRed, kRed, kRed, kBlack}, {kRed, kRed}},
      {"satin inverted", "ChFX", satin(0, 1, 0, true), {kRed, kBlack, kBlack, kBlack, kBlack, kRed},
       {kBlack, kBlack}},
      // Both copies moved off the layer: no difference anywhere, inverted to all.
      {"satin moved past the layer", "ChFX", satin(30, 30000, 3, true),
       {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack}, {kBlack, kBlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas out = draw(kWhite, square(kRed, 2, 2, 6, 6), c.key, c.fx, 10);
    ASSERT_EQ(out.status, TESSARINE_OK);
    EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    for (int32_t x = 2; x < 8; ++x) expectNear(out.at(x, 4), c.row[static_cast<size_t>(x - 2)], "x " + std::to_string(x));
    expectNear(out.at(4, 2), c.column[0], "(4, 2)");
    expectNear(out.at(4, 3), c.column[1], "(4, 3)");
    expectNear(out.at(0, 0), kWhite, "outside");
  }
}

TEST(InnerEffects, ShadowOpacityAndModeMixOverTheLayer) {
  // Multiply black at 50 %: half the red where the shadow is whole.
  Descriptor fx = innerShadow(0, 2, 0);
  fx.enumCode("Md  ", "BlnM", "Mltp").unit("Opct", 50);  // later items win
  const Canvas out = draw(kWhite, square(kRed, 2, 2, 6, 6), "IrSh", fx, 10);
  ASSERT_EQ(out.status, TESSARINE_OK);
  expectNear(out.at(7, 4), {128, 0, 0, 255}, "shadowed");
  expectNear(out.at(3, 4), kRed, "clear");
}

// Blurred glows: an edge glow is brightest at the edge, a centre glow at
// the centre; a narrower range reaches full strength sooner.
TEST(InnerEffects, GlowSourcesAndRange) {
  const Layer black = square({0, 0, 0, 255}, 2, 2, 12, 12);
  const Canvas edge = draw(kWhite, black, "IrGl", innerGlow("SrcE", 4, 100), 16);
  const Canvas narrow = draw(kWhite, black, "IrGl", innerGlow("SrcE", 4, 50), 16);
  const Canvas centre = draw(kWhite, black, "IrGl", innerGlow("SrcC", 4, 50), 16);
  for (const Canvas* c : {&edge, &narrow, &centre}) ASSERT_EQ(c->status, TESSARINE_OK);
  EXPECT_GT(edge.gray(2, 8), edge.gray(4, 8));
  EXPECT_GT(edge.gray(4, 8), edge.gray(8, 8));
  EXPECT_LE(edge.gray(8, 8), 1);  // beyond the blur's reach: the layer alone
  EXPECT_GT(narrow.gray(4, 8), edge.gray(4, 8));
  EXPECT_LT(centre.gray(2, 8), centre.gray(8, 8));
  EXPECT_GE(centre.gray(8, 8), 254);
  EXPECT_TRUE(edge.gaps.empty()) << edge.gaps.front();
  ASSERT_EQ(centre.gaps.size(), 1u);
  EXPECT_EQ(centre.gaps[0], "1: inner glow approximated (its centre source)");
}

// What the corpus does not hold is named; what it holds is not.
TEST(InnerEffects, ApproximationsAreNamed) {
  const struct {
    std::string key;
    Descriptor fx;
    const char* gap;  // "" for none
  } cases[] = {
      {"IrSh", innerShadow(90, 2, 3), ""},
      {"IrSh", innerShadow(90, 2, 3).unit("Nose", 10), "1: inner shadow approximated (its noise)"},
      {"ChFX", satin(30, 2, 3, true), ""},
      {"ChFX", satin(30, 2, 3, true).object("MpgS", fixture::contour({{0, 0}, {128, 200}, {255, 255}})),
       "1: satin approximated (its contour)"},
      {"IrGl", innerGlow("SrcE", 3, 50), ""},
      {"IrGl", innerGlow("SrcE", 3, 50).enumCode("GlwT", "BETE", "PrBL"),
       "1: inner glow approximated (its precise technique)"},
      {"ebbl", bevel("InrB", "In  ", 3).flag("useTexture", true, true),
       "1: bevel and emboss approximated (its texture left out)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    const Canvas out = draw(kWhite, square(kRed, 2, 2, 6, 6), c.key, c.fx, 10);
    ASSERT_EQ(out.status, TESSARINE_OK);
    if (*c.gap == 0) {
      EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    } else {
      ASSERT_EQ(out.gaps.size(), 1u);
      EXPECT_EQ(out.gaps[0], c.gap);
    }
  }
}

// A grey 20 x 20 square lit from the top over a grey backdrop: the top
// edge takes the highlight and the bottom the shadow (the other way round
// for the direction down), flat ground keeps its colour, and each style
// draws on its own side of the edge.
TEST(InnerEffects, BevelLightsTheEdgeFacingTheLight) {
  constexpr Rgba kGray = {128, 128, 128, 255}, kBackdrop = {100, 100, 100, 255};
  const struct {
    const char* style;
    const char* direction;
    const char* technique;
    int top, bottom;           // inside the edge: +1 brighter, -1 darker, 0 unchanged
    int above, below;          // outside the edge, as above
  } cases[] = {
      {"InrB", "In  ", "SfBL", +1, -1, 0, 0},
      {"InrB", "Out ", "SfBL", -1, +1, 0, 0},
      {"InrB", "In  ", "PrBL", +1, -1, 0, 0},  // chisel hard
      {"InrB", "In  ", "Slmt", +1, -1, 0, 0},  // chisel soft
      {"OtrB", "In  ", "SfBL", 0, 0, +1, -1},
      {"OtrB", "In  ", "PrBL", 0, 0, +1, -1},
      {"Embs", "In  ", "SfBL", +1, -1, +1, -1},
      {"PlEb", "In  ", "SfBL", +1, -1, -1, +1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + c.direction + " " + c.technique);
    const Canvas out =
        draw(kBackdrop, square(kGray, 6, 6, 20, 20), "ebbl", bevel(c.style, c.direction, 4, c.technique), 32);
    ASSERT_EQ(out.status, TESSARINE_OK);
    auto sign = [](int v, int base) { return v > base + 2 ? 1 : v < base - 2 ? -1 : 0; };
    EXPECT_EQ(sign(out.gray(16, 6), 128), c.top);
    EXPECT_EQ(sign(out.gray(16, 25), 128), c.bottom);
    EXPECT_EQ(sign(out.gray(16, 5), 100), c.above);
    EXPECT_EQ(sign(out.gray(16, 26), 100), c.below);
    EXPECT_EQ(out.gray(16, 16), 128);  // flat ground
    const std::string style = c.style;
    if ((style == "InrB" || style == "Embs") && std::string(c.technique) == "SfBL") {
      EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    } else {
      ASSERT_EQ(out.gaps.size(), 1u);
      EXPECT_EQ(out.gaps[0], "1: bevel and emboss approximated (its relief)");
    }
  }
  // A stroke emboss follows a stroke the layer does not have: not drawn, and said so.
  const Canvas stroke = draw(kBackdrop, square(kGray, 6, 6, 20, 20), "ebbl",
                             bevel("x", "In  ", 4).enumText("bvlS", "BESl", "strokeEmboss"), 32);
  ASSERT_EQ(stroke.status, TESSARINE_OK);
  EXPECT_EQ(stroke.gray(16, 6), 128);
  ASSERT_EQ(stroke.gaps.size(), 1u);
  EXPECT_EQ(stroke.gaps[0], "1: bevel and emboss (stroke emboss)");
}

// A bevel of the legacy block alone is drawn from it: its style byte counts
// from 1 (2, an inner bevel), its technique is smooth.
TEST(InnerEffects, LegacyBevelIsDrawnAsItsStyleSays) {
  auto color = [](int r, int g, int b) {
    return Bytes().u16(0).u16(static_cast<uint16_t>(r << 8)).u16(static_cast<uint16_t>(g << 8))
        .u16(static_cast<uint16_t>(b << 8)).u16(0);
  };
  auto entry = [](const std::string& key, const Bytes& data) {
    return Bytes().key("8BIM").key(key).u32(static_cast<uint32_t>(data.size())).raw(data);
  };
  Bytes bevelEntry;
  bevelEntry.u32(2).i32(90 * 65536).i32(4 * 65536).i32(0);
  bevelEntry.key("8BIM").key("scrn").key("8BIM").key("mul ").raw(color(255, 255, 255)).raw(color(0, 0, 0));
  bevelEntry.u8(2).u8(255).u8(255).u8(1).u8(0).u8(0).raw(color(255, 255, 255)).raw(color(0, 0, 0));
  const Bytes block = Bytes().u16(0).i16(2).raw(entry("cmnS", Bytes().u32(0).u8(1).u16(0))).raw(entry("bevl", bevelEntry));
  Layer shape = square({128, 128, 128, 255}, 6, 6, 20, 20);
  shape.blocks.push_back({.key = "lrFX", .data = block});
  fixture::Psd psd;
  psd.width = psd.height = 32;
  psd.layers = {square({100, 100, 100, 255}, 0, 0, 32, 32), shape};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  std::vector<uint8_t> rgba(tessarine_buffer_size(TESSARINE_RGBA8, 32, 32));
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  ASSERT_EQ(tessarine_render(doc, nullptr, TESSARINE_RGBA8, rgba.data(), rgba.size(), 32 * 4, &report), TESSARINE_OK);
  EXPECT_EQ(report.gap_count, 0);
  auto gray = [&](int x, int y) { return rgba[4 * static_cast<size_t>(y * 32 + x) + 1]; };
  EXPECT_GT(gray(16, 6), 130);  // the top edge, facing the light
  EXPECT_LT(gray(16, 25), 126);
  EXPECT_EQ(gray(16, 5), 100);  // an inner bevel leaves the outside alone
  EXPECT_EQ(gray(16, 16), 128);
  tessarine_close(doc);
}

// Settings past what the editor offers draw something bounded, never
// outside a plane: sizes and distances are held to the editor's range.
TEST(InnerEffects, HostileSettingsStayBounded) {
  const std::pair<std::string, Descriptor> cases[] = {
      {"IrSh", innerShadow(-720, -5, 100000, 250)},
      {"IrSh", innerShadow(45, 2147483647, 3, -20)},
      {"ChFX", satin(1000, 2147483647, -4, false)},
      {"IrGl", innerGlow("SrcC", 100000, 0).unit("Ckmt", 400)},
      {"IrGl", innerGlow("SrcE", 7, 100).enumCode("GlwT", "BETE", "PrBL").unit("Ckmt", 100)},
      {"ebbl", bevel("PlEb", "Out ", 100000).unit("srgR", -300).unit("Lald", 400).unit("Sftn", 9999)},
      {"ebbl", bevel("OtrB", "In  ", 3, "Slmt").unit("Lald", -90).unit("lagl", 1e9, "#Ang")},
  };
  for (const auto& [key, fx] : cases) {
    SCOPED_TRACE(key);
    const Canvas out = draw(kWhite, square(kRed, 2, 2, 6, 6), key, fx, 10);
    EXPECT_EQ(out.status, TESSARINE_OK);
  }
}

TEST(InnerEffects, PlanesCountAgainstTheBudget) {
  // A budget that holds the document and its rows but not the planes of a
  // large blurred inner shadow: the render refuses, it does not overrun.
  const Canvas fits = draw(kWhite, square(kRed, 0, 0, 600, 600), "IrSh", innerShadow(90, 5, 200), 600);
  ASSERT_EQ(fits.status, TESSARINE_OK);
  const Canvas sharp = draw(kWhite, square(kRed, 0, 0, 600, 600), "IrSh", innerShadow(90, 5, 0), 600, 8u << 20);
  EXPECT_EQ(sharp.status, TESSARINE_OK);
  const Canvas tight = draw(kWhite, square(kRed, 0, 0, 600, 600), "IrSh", innerShadow(90, 5, 200), 600, 8u << 20);
  EXPECT_EQ(tight.status, TESSARINE_ERROR_LIMIT);
}

// The corpus's files that isolate each effect, against the editor's
// composite: the share of the layer's opaque pixels within 2 levels.
TEST(InnerEffects, CorpusLayersThatIsolateOneEffect) {
  const std::string root = std::string(TESSARINE_CORPUS_DIR);
  if (!std::filesystem::is_directory(root + "/files")) GTEST_SKIP() << "no corpus at " << root;
  const struct {
    const char* file;
    int layer;
    int channels;  // compared: psd-tools' inner glow layer keeps its blue channel out of the blend
    double share;
  } cases[] = {
      {"files/psdtools__layer_effects.psd", 5, 3, 0.99},   // inner shadow, size 41
      {"files/psdtools__layer_effects.psd", 11, 3, 0.99},  // satin, size 35
      {"files/psdtools__layer_effects.psd", 4, 2, 0.99},   // inner glow, size 18
      {"files/psdtools__layer_effects.psd", 1, 3, 0.99},   // smooth inner bevel, size 41
      {"files/psdtools__layer_effects.psd", 2, 3, 0.99},   // smooth emboss, size 41 (21 a side)
      {"render/agpsd__test__read__effects__src.psd", 3, 3, 0.99},  // inner shadow, size 4
      {"render/agpsd__test__read__effects__src.psd", 5, 3, 0.95},  // smooth inner bevel, size 5
  };
  for (const auto& c : cases) {
    const std::string path = root + "/" + c.file;
    SCOPED_TRACE(path + " layer " + std::to_string(c.layer));
    tessarine_document* doc = nullptr;
    ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, nullptr), TESSARINE_OK);
    tessarine_info info;
    tessarine_info_init(&info);
    tessarine_get_info(doc, &info);
    const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
    const size_t stride = static_cast<size_t>(info.width) * 4;
    std::vector<uint8_t> drawn(size), stored(size);
    ASSERT_EQ(tessarine_render(doc, nullptr, TESSARINE_RGBA8, drawn.data(), size, stride, nullptr), TESSARINE_OK);
    ASSERT_EQ(tessarine_stored_composite_pixels(doc, TESSARINE_RGBA8, stored.data(), size, stride), TESSARINE_OK);
    tessarine_layer layer{.size = sizeof(tessarine_layer)};
    ASSERT_EQ(tessarine_get_layer(doc, c.layer, &layer), TESSARINE_OK);
    std::vector<uint8_t> own(tessarine_buffer_size(TESSARINE_RGBA8, layer.width, layer.height));
    ASSERT_EQ(tessarine_layer_pixels(doc, c.layer, TESSARINE_RGBA8, own.data(), own.size(),
                                     static_cast<size_t>(layer.width) * 4),
              TESSARINE_OK);
    int64_t inside = 0, close = 0;
    for (int32_t y = 0; y < layer.height; ++y)
      for (int32_t x = 0; x < layer.width; ++x) {
        if (own[4 * (static_cast<size_t>(y) * layer.width + x) + 3] != 255) continue;
        const int32_t cx = layer.bounds.left + x, cy = layer.bounds.top + y;
        if (cx < 0 || cy < 0 || cx >= info.width || cy >= info.height) continue;
        const size_t i = static_cast<size_t>(cy) * stride + 4 * static_cast<size_t>(cx);
        bool within = true;
        for (int k = 0; k < c.channels; ++k) within = within && std::abs(drawn[i + k] - stored[i + k]) <= 2;
        ++inside;
        close += within ? 1 : 0;
      }
    ASSERT_GT(inside, 0);
    const double share = static_cast<double>(close) / static_cast<double>(inside);
    std::printf("%s layer %d: %.1f %% within 2 levels\n", c.file, c.layer, 100.0 * share);
    EXPECT_GE(share, c.share);
    tessarine_close(doc);
  }
}

}  // namespace
