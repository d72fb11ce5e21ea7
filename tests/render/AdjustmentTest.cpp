// Adjustment layers in the renderer: each tone kind on a strip of known
// pixels, with the values the editor stored for those same pixels under
// those same settings in the corpus files that isolate the kind; how an
// adjustment is laid over what lies beneath it (opacity, fill, mask, blend
// mode, clipping, groups, alpha); hostile settings; and the corpus files
// themselves against their stored composites.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::ByteVector;
using fixture::Bytes;
using fixture::Desc;
using fixture::Layer;
using fixture::Psd;
using fixture::textKey;
using Rgba = std::array<int, 4>;

// A strip of pixels, one row, from x = left; a gray strip takes the first
// channel and alpha.
Layer strip(const std::vector<Rgba>& pixels, int32_t left = 0, bool gray = false) {
  Layer l;
  l.left = left;
  l.right = left + static_cast<int32_t>(pixels.size());
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c) {
    if (gray && (c == 1 || c == 2)) continue;
    fixture::Channel ch;
    ch.id = ids[c];
    for (const Rgba& p : pixels) ch.plane.push_back(static_cast<uint8_t>(p[static_cast<size_t>(c)]));
    l.channels.push_back(ch);
  }
  return l;
}

// An adjustment layer: no pixels, its block.
Layer adjustment(const std::string& key, const Bytes& data) {
  Layer l;
  l.name = key;
  l.bottom = 0;
  l.right = 0;
  l.blocks.push_back({.key = key, .data = data});
  return l;
}

Layer groupStart(const char* blend) {
  Layer l;
  l.bottom = 0;
  l.right = 0;
  l.blocks.push_back({.key = "lsct", .data = Bytes().u32(1).key("8BIM").key(blend)});
  return l;
}

Layer groupEnd() {
  Layer l;
  l.bottom = 0;
  l.right = 0;
  l.blocks.push_back({.key = "lsct", .data = Bytes().u32(3)});
  return l;
}

struct Rendered {
  int status = -1;
  std::vector<uint8_t> rgba;
  std::vector<std::string> gaps;  // "layer: features"
  Rgba at(size_t x) const { return {rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2], rgba[4 * x + 3]}; }
};

Rendered render(std::vector<Layer> layers, int32_t width, uint16_t colorMode = 3) {
  Psd psd;
  psd.width = width;
  psd.colorMode = colorMode;
  psd.channels = colorMode == 1 ? 1 : 3;
  psd.layers = std::move(layers);
  const ByteVector bytes = fixture::buildPsd(psd);
  Rendered r;
  tessarine_document* doc = nullptr;
  r.status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr);
  if (r.status != TESSARINE_OK) return r;
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, width, 1);
  r.rgba.assign(size, 0xEE);
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  r.status = tessarine_render(doc, nullptr, TESSARINE_RGBA8, r.rgba.data(), size, size, &report);
  for (int32_t k = 0; k < report.gap_count; ++k)
    r.gaps.push_back(std::to_string(report.gaps[k].layer) + ": " + report.gaps[k].features);
  tessarine_close(doc);
  return r;
}

void expectPixels(const Rendered& r, const std::vector<Rgba>& want, const std::string& what, int tolerance = 1) {
  ASSERT_EQ(r.status, TESSARINE_OK) << what;
  for (size_t x = 0; x < want.size(); ++x)
    for (size_t c = 0; c < 4; ++c)
      EXPECT_NEAR(r.at(x)[c], want[x][c], tolerance) << what << ": pixel " << x << " channel " << c;
}

Bytes levelsBlock(const std::vector<std::array<int, 5>>& records) {
  Bytes b;
  b.u16(2);
  for (size_t i = 0; i < 29; ++i) {
    const std::array<int, 5> r = i < records.size() ? records[i] : std::array<int, 5>{0, 255, 0, 255, 100};
    b.u16(static_cast<uint32_t>(r[0])).u16(static_cast<uint32_t>(r[1])).u16(static_cast<uint32_t>(r[2]));
    b.u16(static_cast<uint32_t>(r[3])).i16(r[4]);
  }
  return b;
}

// Curves by channel (0 the composite, 1..3 red, green, blue), each point
// (output, input).
Bytes curvesBlock(const std::vector<std::pair<int, std::vector<std::array<int, 2>>>>& curves) {
  uint32_t mask = 0;
  for (const auto& [channel, points] : curves) mask |= 1u << channel;
  Bytes b;
  b.u8(0).u16(1).u32(mask);
  for (const auto& [channel, points] : curves) {
    b.u16(static_cast<uint32_t>(points.size()));
    for (const auto& p : points) b.u16(static_cast<uint32_t>(p[0])).u16(static_cast<uint32_t>(p[1]));
  }
  return b;
}

Bytes exposureBlock(float exposure, float offset, float gamma) {
  return Bytes().u16(1).f32(exposure).f32(offset).f32(gamma).u16(0);
}

// The dark, middle and light pixels the corpus cases sample.
const std::vector<Rgba> kCorpusStrip = {{17, 3, 1, 255}, {30, 0, 246, 255}, {82, 72, 92, 255}, {78, 255, 85, 255}};

struct ToneCase {
  const char* name;
  Layer layer;
  std::vector<Rgba> backdrop;
  std::vector<Rgba> want;
};

TEST(RenderAdjustment, EachToneKindAsTheEditorStoredIt) {
  const ToneCase cases[] = {
      // levels_rgb "Levels 4": a composite record over three channel records,
      // the blue one with a gamma of 2.12.
      {"levels", adjustment("levl", levelsBlock({{48, 135, 74, 141, 100}, {81, 255, 99, 192, 100},
                                                  {0, 128, 0, 255, 100}, {0, 255, 78, 171, 212}})),
       kCorpusStrip,
       {{113, 74, 98, 255}, {113, 74, 141, 255}, {114, 141, 141, 255}, {113, 141, 139, 255}}},
      // curves_rgb "Curves 2": a composite curve flat below its first point,
      // after a blue curve of three points.
      {"curves",
       adjustment("curv", curvesBlock({{0, {{3, 26}, {84, 55}, {170, 171}, {255, 255}}},
                                       {3, {{0, 0}, {110, 167}, {166, 255}}}})),
       kCorpusStrip,
       {{3, 3, 3, 255}, {15, 3, 166, 255}, {130, 117, 97, 255}, {125, 255, 86, 255}}},
      // exposure_rgb "Exposure 1" and "Exposure 2".
      {"exposure up", adjustment("expA", exposureBlock(2.03f, 0.0775f, 1.52f)), kCorpusStrip,
       {{123, 119, 119, 255}, {133, 119, 255, 255}, {196, 183, 209, 255}, {191, 255, 200, 255}}},
      {"exposure with a gamma below 1", adjustment("expA", exposureBlock(-0.04f, 0.4144f, 0.44f)),
       {{22, 26, 15, 255}, {99, 86, 107, 255}, {131, 139, 168, 255}, {78, 255, 212, 255}},
       {{104, 104, 103, 255}, {134, 125, 140, 255}, {161, 169, 203, 255}, {121, 255, 255, 255}}},
      // posterize_rgb "Posterize 3" (7 levels, rounded down), "Posterize 4"
      // (3 levels: the bins break between 85 and 86, 170 and 171).
      {"posterize 7", adjustment("post", Bytes().u16(7).u16(0)),
       {{83, 0, 37, 255}, {111, 105, 103, 255}, {161, 167, 187, 255}, {235, 230, 232, 255}},
       {{85, 0, 42, 255}, {127, 85, 85, 255}, {170, 170, 212, 255}, {255, 255, 255, 255}}},
      {"posterize 3", adjustment("post", Bytes().u16(3).u16(0)), {{85, 86, 170, 255}, {171, 0, 255, 255}},
       {{0, 127, 127, 255}, {255, 0, 255, 255}}},
      // threshold_rgb "Threshold 3" (115); at the edge the luminance
      // 0.3 R + 0.59 G + 0.11 B is rounded to a level first.
      {"threshold", adjustment("thrs", Bytes().u16(115).u16(0)),
       {{83, 0, 37, 255}, {111, 105, 103, 255}, {161, 167, 187, 255}, {115, 114, 114, 255}, {115, 115, 112, 255}},
       {{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      // invert_rgb "Invert 1".
      {"invert", adjustment("nvrt", Bytes()), {{22, 2, 1, 255}, {166, 168, 205, 255}},
       {{233, 253, 254, 255}, {89, 87, 50, 255}}},
      // buttons.psd: the legacy brightness +33 shifts every level.
      {"legacy brightness", adjustment("brit", Bytes().i16(33).i16(0).i16(127).u8(0).u8(0)),
       {{0, 100, 230, 255}}, {{33, 133, 255, 255}}},
  };
  for (const ToneCase& c : cases) {
    const Rendered r = render({strip(c.backdrop), c.layer}, static_cast<int32_t>(c.backdrop.size()));
    expectPixels(r, c.want, c.name);
    EXPECT_TRUE(r.gaps.empty()) << c.name << ": " << (r.gaps.empty() ? "" : r.gaps[0]);
  }
}

TEST(RenderAdjustment, GrayscaleTakesTheCompositeCurveAlone) {
  // A curve of the first channel (gray) that raises the middle; a curve of
  // a second channel, which a grayscale document has not, is not drawn.
  const Layer curves = adjustment("curv", curvesBlock({{0, {{0, 0}, {128, 64}, {255, 255}}}, {1, {{0, 0}, {255, 0}}}}));
  const Rendered r = render({strip({{64, 64, 64, 255}}, 0, true), curves}, 1, 1);
  ASSERT_EQ(r.status, TESSARINE_OK);
  EXPECT_EQ(r.at(0)[0], r.at(0)[1]);
  EXPECT_EQ(r.at(0)[0], r.at(0)[2]);
  EXPECT_NEAR(r.at(0)[0], 128, 1);
}

// b + (s - b) t rounded.
int mix(int b, int s, double t) { return static_cast<int>(std::lround(b + (s - b) * t)); }

TEST(RenderAdjustment, LaidOverWhatLiesBeneathLikeALayer) {
  const Rgba backdrop = {200, 60, 120, 255};
  const Rgba inverted = {55, 195, 135, 255};
  const Layer invert = adjustment("nvrt", Bytes());
  const double half = 128.0 / 255.0;

  Layer faded = invert;
  faded.opacity = 128;
  expectPixels(render({strip({backdrop}), faded}, 1), {{mix(200, 55, half), mix(60, 195, half), mix(120, 135, half), 255}},
               "opacity");
  Layer filled = faded;
  filled.blocks.push_back({.key = "iOpa", .data = Bytes().u8(128).zeros(3)});
  const double quarter = half * half;
  expectPixels(render({strip({backdrop}), filled}, 1),
               {{mix(200, 55, quarter), mix(60, 195, quarter), mix(120, 135, quarter), 255}}, "opacity times fill");

  // The mask covers the first pixel at full, the second at half; beyond its
  // rectangle its default colour (black) keeps the third as it was.
  Layer masked = invert;
  masked.maskData = Bytes().i32(0).i32(0).i32(1).i32(2).u8(0).u8(0).zeros(2);
  masked.channels.push_back({.id = -2, .plane = {255, 128}});
  expectPixels(render({strip({backdrop, backdrop, backdrop}), masked}, 3),
               {inverted, {mix(200, 55, half), mix(60, 195, half), mix(120, 135, half), 255}, backdrop}, "mask");

  // Multiply: the backdrop times its own inverse.
  Layer multiplied = invert;
  multiplied.blendKey = "mul ";
  expectPixels(render({strip({backdrop}), multiplied}, 1),
               {{mix(0, 200 * 55, 1.0 / 255), mix(0, 60 * 195, 1.0 / 255), mix(0, 120 * 135, 1.0 / 255), 255}},
               "multiply");

  // Colour changes, alpha does not: a half-transparent pixel is inverted and
  // keeps its alpha, a transparent one stays transparent.
  const Rendered alpha = render({strip({{200, 60, 120, 128}, {0, 0, 0, 0}}), invert}, 2);
  ASSERT_EQ(alpha.status, TESSARINE_OK);
  expectPixels(alpha, {{55, 195, 135, 128}}, "half transparent");
  EXPECT_EQ(alpha.at(1)[3], 0);
}

TEST(RenderAdjustment, ClippedToItsBaseAndKeptInsideItsGroup) {
  const Rgba under = {200, 60, 120, 255};
  const Rgba base = {30, 240, 128, 255};
  const Layer invert = adjustment("nvrt", Bytes());
  Layer clipped = invert;
  clipped.clipping = 1;
  // The base covers the second pixel only: the first keeps its colour.
  expectPixels(render({strip({under, under}), strip({base}, 1), clipped}, 2), {under, {225, 15, 127, 255}}, "clipped");

  // In an isolated group the adjustment sees the group's members alone; in
  // a pass-through group it sees everything beneath.
  for (const char* blend : {"norm", "pass"}) {
    const bool through = std::string(blend) == "pass";
    const Rendered r = render({strip({under, under}), groupEnd(), strip({base}, 1), invert, groupStart(blend)}, 2);
    expectPixels(r, {through ? Rgba{55, 195, 135, 255} : under, {225, 15, 127, 255}}, blend);
  }
}

TEST(RenderAdjustment, WhatIsDrawnApproximatelyIsNamed) {
  // Dissolve at full strength is normal; faded, its pattern is the editor's.
  Layer dissolved = adjustment("nvrt", Bytes());
  dissolved.blendKey = "diss";
  const Rendered full = render({strip({{100, 100, 100, 255}}), dissolved}, 1);
  expectPixels(full, {{155, 155, 155, 255}}, "dissolve at full strength");
  EXPECT_TRUE(full.gaps.empty());
  dissolved.opacity = 128;
  const Rendered faded = render({strip({{100, 100, 100, 255}}), dissolved}, 1);
  ASSERT_EQ(faded.gaps.size(), 1u);
  EXPECT_EQ(faded.gaps[0], "1: dissolve (its random pattern is the editor's own)");


  Desc current;
  current.integer("Vrsn", 1).integer("Brgh", 40).integer("Cntr", 20).integer(textKey("means"), 127)
      .boolean("Lab ", false).boolean(textKey("useLegacy"), false).boolean("Auto", false);
  Layer bc = adjustment("brit", Bytes().zeros(8));
  bc.blocks.push_back({.key = "CgEd", .data = current.block()});
  const Rendered r = render({strip({{100, 100, 100, 255}}), bc}, 1);
  ASSERT_EQ(r.status, TESSARINE_OK);
  ASSERT_EQ(r.gaps.size(), 1u);
  EXPECT_EQ(r.gaps[0], "1: brightness/contrast approximated (its current form drawn as the legacy one)");

  // The same values in the legacy form are drawn as they are meant.
  Desc legacy;
  legacy.integer("Vrsn", 1).integer("Brgh", 40).integer("Cntr", 0).integer(textKey("means"), 127)
      .boolean("Lab ", false).boolean(textKey("useLegacy"), true).boolean("Auto", false);
  Layer old = adjustment("brit", Bytes().zeros(8));
  old.blocks.push_back({.key = "CgEd", .data = legacy.block()});
  const Rendered l = render({strip({{100, 100, 100, 255}}), old}, 1);
  expectPixels(l, {{140, 140, 140, 255}}, "legacy from the settings");
  EXPECT_TRUE(l.gaps.empty());
}

TEST(RenderAdjustment, HostileSettingsDrawSafely) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Layer layers[] = {
      adjustment("levl", levelsBlock({{255, 0, 255, 0, 0}, {10, 10, 0, 255, -100}, {0, 255, 0, 255, 32767}})),
      adjustment("curv", curvesBlock({{0, {{255, 0}}}, {1, {{0, 9}, {255, 9}, {9, 3}}}, {2, {}}})),
      adjustment("curv", curvesBlock({{31, {{0, 0}, {255, 255}}}})),
      adjustment("expA", exposureBlock(inf, nan, 0.0f)),
      adjustment("expA", exposureBlock(-inf, -inf, -1.0f)),
      adjustment("post", Bytes().u16(0).u16(0)),
      adjustment("post", Bytes().u16(65535).u16(0)),
      adjustment("thrs", Bytes().u16(0).u16(0)),
      adjustment("brit", Bytes().i16(-32768).i16(32767).i16(0).u8(1).u8(0)),
  };
  for (const Layer& layer : layers) {
    const Rendered r = render({strip({{0, 0, 0, 255}, {128, 64, 255, 255}}), layer}, 2);
    ASSERT_EQ(r.status, TESSARINE_OK) << layer.name;
    EXPECT_EQ(r.at(0)[3], 255) << layer.name;
    EXPECT_EQ(r.at(1)[3], 255) << layer.name;
  }
}

// The corpus files that isolate the tone kinds match their stored
// composites as the render check counts a match: 99 % of the pixels within
// 2 levels, over white.
TEST(RenderAdjustmentCorpus, FilesThatIsolateTheToneKinds) {
  const std::string root = TESSARINE_CORPUS_DIR;
  if (!std::filesystem::is_directory(root + "/render")) {
    std::printf("skipped: no corpus at %s\n", root.c_str());
    GTEST_SKIP() << "skipped: no corpus at " << root;
  }
  const std::string isolating = "render/psdtools__tests__psd_files__adjustments__";
  const std::string files[] = {
      isolating + "levels_rgb.psd",   isolating + "curves_rgb.psd",    isolating + "exposure_rgb.psd",
      isolating + "invert_rgb.psd",   isolating + "posterize_rgb.psd", isolating + "threshold_rgb.psd",
      isolating + "adjustment_nested_composition_1.psd",
      isolating + "adjustment_nested_composition_3.psd",
      "files/twelvemonkeys__psd__buttons.psd",
      "files/twelvemonkeys__psd__adobehq-5.5.psd",
  };
  for (const std::string& name : files) {
    const std::string path = root + "/" + name;
    SCOPED_TRACE(path);
    tessarine_document* doc = nullptr;
    ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, nullptr), TESSARINE_OK);
    tessarine_info info;
    tessarine_info_init(&info);
    tessarine_get_info(doc, &info);
    const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
    const size_t stride = static_cast<size_t>(info.width) * 4;
    std::vector<uint8_t> drawn(size), stored(size);
    tessarine_render_options o;
    tessarine_render_options_init(&o);
    o.flatten = 1;
    ASSERT_EQ(tessarine_render(doc, &o, TESSARINE_RGBA8, drawn.data(), size, stride, nullptr), TESSARINE_OK);
    ASSERT_EQ(tessarine_stored_composite_pixels(doc, TESSARINE_RGBA8, stored.data(), size, stride), TESSARINE_OK);
    tessarine_close(doc);
    size_t close = 0;
    const size_t pixels = size / 4;
    for (size_t i = 0; i < pixels; ++i) {
      const double a = stored[4 * i + 3] / 255.0;
      bool within = true;
      for (size_t c = 0; c < 3; ++c) {
        const double over = stored[4 * i + c] * a + 255.0 * (1.0 - a);
        within = within && std::abs(drawn[4 * i + c] - std::lround(over)) <= 2;
      }
      close += within ? 1 : 0;
    }
    EXPECT_GE(static_cast<double>(close) / static_cast<double>(pixels), 0.99);
  }
}

}  // namespace
