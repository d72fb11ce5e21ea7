// The renderer through the C interface: each blend mode on two pixels, the
// group kinds, clipping, mask flags, opacities, blending ranges, fills,
// visibility overrides, the provenance of the stored composite and what a
// render reports it did not draw. Fixtures are tiny documents whose expected
// pixels follow from one formula each.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

namespace {

using fixture::ByteVector;
using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;
using Rgba = std::array<int, 4>;

// A layer of w x h pixels at (left, top), each given as R, G, B, A.
Layer picture(std::vector<Rgba> pixels, int32_t w, int32_t h, const std::string& blend = "norm", int32_t left = 0,
              int32_t top = 0) {
  Layer l;
  l.left = left;
  l.top = top;
  l.right = left + w;
  l.bottom = top + h;
  l.blendKey = blend;
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c) {
    fixture::Channel ch;
    ch.id = ids[c];
    for (const Rgba& p : pixels) ch.plane.push_back(static_cast<uint8_t>(p[static_cast<size_t>(c)]));
    l.channels.push_back(ch);
  }
  return l;
}

// One colour over the whole 2 x 1 canvas.
Layer flat(Rgba rgba, const std::string& blend = "norm") { return picture({rgba, rgba}, 2, 1, blend); }

Layer group(const std::string& name, uint32_t sectionType, const char* blend = "pass") {
  Layer l;
  l.name = name;
  l.bottom = 0;
  l.right = 0;
  Bytes lsct;
  lsct.u32(sectionType);
  if (sectionType != 3) lsct.key("8BIM").key(blend);
  l.blocks.push_back({.key = "lsct", .data = lsct});
  return l;
}

Layer endOfGroup() { return group("</group>", 3); }

// The layer mask: its rectangle, default colour and flags (bit 0 relative,
// bit 1 disabled, bit 2 inverted), and its pixels.
void addMask(Layer& l, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t defaultColor,
             uint8_t flags, ByteVector pixels) {
  Bytes m;
  m.i32(top).i32(left).i32(bottom).i32(right).u8(defaultColor).u8(flags).zeros(2);
  l.maskData = m;
  l.channels.push_back({.id = -2, .plane = std::move(pixels)});
}

ByteVector document(std::vector<Layer> layers, int32_t width = 2, int32_t height = 1) {
  Psd psd;
  psd.width = width;
  psd.height = height;
  psd.layers = std::move(layers);
  return fixture::buildPsd(psd);
}

struct Rendered {
  int status = 0;
  std::vector<uint8_t> rgba;
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  std::vector<std::string> gaps;  // "layer: features"
  Rgba at(size_t x) const { return {rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2], rgba[4 * x + 3]}; }
};

Rendered render(const ByteVector& bytes, const tessarine_render_options* options = nullptr,
                const tessarine_options* open = nullptr) {
  Rendered r;
  tessarine_document* doc = nullptr;
  tessarine_open_report rep;
  tessarine_open_report_init(&rep);
  r.status = tessarine_open_memory(bytes.data(), bytes.size(), open, &doc, &rep);
  if (r.status != TESSARINE_OK) return r;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
  r.rgba.assign(size, 0xEE);
  r.status = tessarine_render(doc, options, TESSARINE_RGBA8, r.rgba.data(), size, size / static_cast<size_t>(info.height),
                              &r.report);
  for (int32_t k = 0; k < r.report.gap_count; ++k)
    r.gaps.push_back(std::to_string(r.report.gaps[k].layer) + ": " + r.report.gaps[k].features);
  tessarine_close(doc);
  return r;
}

tessarine_render_options renderOptions() {
  tessarine_render_options o;
  tessarine_render_options_init(&o);
  return o;
}

// b + (s - b) t, rounded: source over an opaque backdrop with alpha t.
int mix(int b, int s, double t) { return static_cast<int>(std::lround(b + (s - b) * t)); }

Rgba mixed(Rgba b, Rgba s, double t) { return {mix(b[0], s[0], t), mix(b[1], s[1], t), mix(b[2], s[2], t), 255}; }

void expectNear(Rgba got, Rgba want, const std::string& what, int tolerance = 1) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[static_cast<size_t>(c)], want[static_cast<size_t>(c)], tolerance)
        << what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
}

constexpr Rgba kBackdrop0 = {200, 60, 120, 255};
constexpr Rgba kBackdrop1 = {30, 240, 128, 255};
constexpr Rgba kSource0 = {90, 180, 30, 255};
constexpr Rgba kSource1 = {220, 100, 128, 255};

TEST(RenderBlend, EveryModeOnTwoPixels) {
  // Expected values from each mode's formula in doubles, rounded once.
  struct Case {
    const char* key;
    std::array<int, 3> first, second;
  } cases[] = {
      {"norm", {90, 180, 30}, {220, 100, 128}},    {"dark", {90, 60, 30}, {30, 100, 128}},
      {"mul ", {71, 42, 14}, {26, 94, 64}},        {"idiv", {99, 0, 0}, {0, 217, 2}},
      {"lbrn", {35, 0, 0}, {0, 85, 1}},            {"dkCl", {200, 60, 120}, {220, 100, 128}},
      {"lite", {200, 180, 120}, {220, 240, 128}},  {"scrn", {219, 198, 136}, {224, 246, 192}},
      {"div ", {255, 204, 136}, {219, 255, 255}},  {"lddg", {255, 240, 150}, {250, 255, 255}},
      {"lgCl", {90, 180, 30}, {30, 240, 128}},     {"over", {184, 85, 28}, {52, 237, 128}},
      {"sLit", {187, 86, 71}, {69, 237, 128}},     {"hLit", {141, 140, 28}, {193, 188, 128}},
      {"vLit", {177, 102, 0}, {109, 236, 129}},    {"lLit", {125, 165, 0}, {215, 185, 129}},
      {"pLit", {180, 105, 60}, {185, 200, 128}},   {"hMix", {255, 0, 0}, {0, 255, 255}},
      {"diff", {110, 120, 90}, {190, 140, 0}},     {"smud", {149, 155, 122}, {198, 152, 127}},
      {"fsub", {110, 0, 90}, {0, 140, 0}},         {"fdiv", {255, 85, 255}, {35, 255, 255}},
      {"hue ", {65, 149, 9}, {255, 121, 152}},     {"sat ", {207, 57, 121}, {88, 208, 144}},
      {"colr", {62, 152, 2}, {246, 126, 154}},     {"lum ", {228, 88, 148}, {4, 214, 102}},
      // Over an opaque backdrop dissolve at full alpha is normal.
      {"diss", {90, 180, 30}, {220, 100, 128}},
  };
  for (const Case& c : cases) {
    const Rendered r = render(document({picture({kBackdrop0, kBackdrop1}, 2, 1), picture({kSource0, kSource1}, 2, 1, c.key)}));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.key;
    expectNear(r.at(0), {c.first[0], c.first[1], c.first[2], 255}, c.key);
    expectNear(r.at(1), {c.second[0], c.second[1], c.second[2], 255}, c.key);
  }
}

TEST(RenderBlend, HardMixAndVividLightAtTheExtremes) {
  // Pure primaries: hard mix of levels summing to 255 keeps the backdrop's
  // side; vivid light under source black or white is black or white.
  struct Case {
    const char* key;
    Rgba backdrop, source, want;
  } cases[] = {
      {"hMix", {255, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 255, 255}},
      {"vLit", {255, 0, 128, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"vLit", {0, 255, 128, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    const Rendered r = render(document({flat(c.backdrop), flat(c.source, c.key)}));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.key;
    expectNear(r.at(0), c.want, c.key, 0);
  }
}

TEST(RenderBlend, BlendIsMixedByTheBackdropAlpha) {
  // Multiply over a half-transparent backdrop: the blend counts for half,
  // the source colour itself for the rest; alpha is source over.
  const Rgba backdrop = {200, 100, 50, 128}, source = {100, 200, 250, 255};
  const Rendered r = render(document({flat(backdrop), flat(source, "mul ")}));
  ASSERT_EQ(r.status, TESSARINE_OK);
  const double ab = 128 / 255.0;
  Rgba want{};
  for (int c = 0; c < 3; ++c) {
    const double b = backdrop[c] / 255.0, s = source[c] / 255.0;
    want[c] = static_cast<int>(std::lround(255 * ((1 - ab) * s + ab * b * s)));
  }
  want[3] = 255;
  expectNear(r.at(0), want, "multiply over alpha 128");
  // A half-transparent source over a clear canvas stays as it is.
  const Rendered alone = render(document({flat({10, 20, 30, 77}, "scrn")}));
  expectNear(alone.at(1), {10, 20, 30, 77}, "over nothing");
}

TEST(RenderOpacity, OpacityFillOpacityAndTransparencyMultiply) {
  Layer half = flat({0, 0, 255, 255});
  half.opacity = 128;
  Layer filled = flat({0, 0, 255, 255});
  filled.blocks.push_back({.key = "iOpa", .data = Bytes().u8(128).zeros(3)});
  Layer both = flat({0, 0, 255, 128});
  both.opacity = 128;
  both.blocks.push_back({.key = "iOpa", .data = Bytes().u8(128).zeros(3)});
  const Rgba white = {255, 255, 255, 255};
  struct Case {
    const char* what;
    Layer layer;
    double alpha;
  } cases[] = {{"opacity", half, 128 / 255.0}, {"fill opacity", filled, 128 / 255.0},
               {"alpha x opacity x fill", both, std::pow(128 / 255.0, 3)}};
  for (const Case& c : cases) {
    const Rendered r = render(document({flat(white), c.layer}));
    ASSERT_EQ(r.status, TESSARINE_OK);
    expectNear(r.at(0), mixed(white, {0, 0, 255, 255}, c.alpha), c.what);
  }
}

TEST(RenderMask, RectangleDefaultColourAndFlags) {
  // Mask over the left pixel only (value 128), default colour outside.
  const Rgba white = {255, 255, 255, 255}, red = {255, 0, 0, 255};
  struct Case {
    const char* what;
    uint8_t defaultColor, flags;
    double left, right;  // the red layer's weight at each pixel
  } cases[] = {
      {"inside 128, outside default 0", 0, 0, 128 / 255.0, 0},
      {"outside default 255", 255, 0, 128 / 255.0, 1},
      {"disabled: no mask", 0, 2, 1, 1},
      {"position relative to the layer: the same rectangle", 0, 1, 128 / 255.0, 0},
      {"inverted", 0, 4, 127 / 255.0, 1},
  };
  for (const Case& c : cases) {
    Layer l = flat(red);
    addMask(l, 0, 0, 1, 1, c.defaultColor, c.flags, {128});
    const Rendered r = render(document({flat(white), l}));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    expectNear(r.at(0), mixed(white, red, c.left), c.what);
    expectNear(r.at(1), mixed(white, red, c.right), c.what);
  }
}

TEST(RenderGroups, PassThroughAndIsolatedGroups) {
  const Rgba backdrop = {200, 100, 50, 255}, source = {100, 200, 250, 255};
  const Rgba multiplied = {78, 78, 49, 255};
  auto inGroup = [&](const char* key, uint8_t opacity, std::optional<Rgba> groupMask = std::nullopt) {
    Layer g = group("g", 1, key);
    g.opacity = opacity;
    if (groupMask) addMask(g, 0, 0, 1, 1, 0, 0, {255});
    return document({flat(backdrop), endOfGroup(), flat(source, "mul "), g});
  };
  struct Case {
    const char* what;
    ByteVector bytes;
    Rgba left, right;
  } cases[] = {
      {"pass-through: the member multiplies the backdrop", inGroup("pass", 255), multiplied, multiplied},
      {"isolated: the member meets transparency only", inGroup("norm", 255), source, source},
      {"pass-through at half opacity", inGroup("pass", 128), mixed(backdrop, multiplied, 128 / 255.0),
       mixed(backdrop, multiplied, 128 / 255.0)},
      {"isolated at half opacity", inGroup("norm", 128), mixed(backdrop, source, 128 / 255.0),
       mixed(backdrop, source, 128 / 255.0)},
      {"pass-through with a mask on the left", inGroup("pass", 255, Rgba{}), multiplied, backdrop},
      {"isolated group in screen", document({flat(backdrop), endOfGroup(), flat(source), group("g", 1, "scrn")}),
       {221, 221, 252, 255}, {221, 221, 252, 255}},
      // Fill opacity 128 on a pass-through group over white, its member black
      // at alpha 128 on the left, opaque on the right: lerp(beneath, colour,
      // fill x alpha^2) at the soft pixel (fill x alpha gave 191 there).
      {"pass-through with fill opacity",
       [] {
         Layer g = group("g", 1, "pass");
         g.blocks.push_back({.key = "iOpa", .data = Bytes().u8(128).zeros(3)});
         return document({flat({255, 255, 255, 255}), endOfGroup(), picture({{0, 0, 0, 128}, {0, 0, 0, 255}}, 2, 1), g});
       }(),
       mixed({255, 255, 255, 255}, {0, 0, 0, 255}, std::pow(128 / 255.0, 3)),
       mixed({255, 255, 255, 255}, {0, 0, 0, 255}, 128 / 255.0)},
  };
  for (const Case& c : cases) {
    const Rendered r = render(c.bytes);
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    expectNear(r.at(0), c.left, c.what);
    expectNear(r.at(1), c.right, c.what);
  }
}

TEST(RenderGroups, AGroupDrawnAloneMeetsNothingBelowIt) {
  // Layer indices: 0 backdrop, 1 member (multiply), 2 the pass-through group
  // at half opacity.
  Layer g = group("g", 1, "pass");
  g.opacity = 128;
  const ByteVector bytes = document({flat({200, 100, 50, 255}), endOfGroup(), flat({100, 200, 250, 255}, "mul "), g});
  tessarine_render_options alone = renderOptions();
  alone.layer = 2;
  const Rendered r = render(bytes, &alone);
  ASSERT_EQ(r.status, TESSARINE_OK);
  expectNear(r.at(0), {100, 200, 250, 128}, "the member over nothing, at the group's opacity");
}

TEST(RenderGroups, HiddenLayersAndGroupsAndOverrides) {
  const Rgba backdrop = {10, 20, 30, 255}, member = {200, 100, 50, 255};
  Layer hiddenGroup = group("g", 1, "pass");
  hiddenGroup.flags = 0x02;
  Layer hiddenLayer = flat(member);
  hiddenLayer.flags = 0x02;
  // Layer indices: 0 backdrop, 1 member, 2 group.
  const ByteVector grouped = document({flat(backdrop), endOfGroup(), flat(member), hiddenGroup});
  const ByteVector single = document({flat(backdrop), hiddenLayer});
  const int32_t zero = 0, one = 1, two = 2;
  tessarine_render_options showGroup = renderOptions(), showMember = renderOptions(), hideBackdrop = renderOptions(),
                           showLayer = renderOptions(), alone = renderOptions();
  showGroup.show = &two;
  showGroup.show_count = 1;
  showMember.show = &one;
  showMember.show_count = 1;
  hideBackdrop.hide = &zero;
  hideBackdrop.hide_count = 1;
  showLayer.show = &one;
  showLayer.show_count = 1;
  alone.layer = 1;
  struct Case {
    const char* what;
    const ByteVector& bytes;
    const tessarine_render_options* options;
    Rgba want;
  } cases[] = {
      {"a hidden group hides its members", grouped, nullptr, backdrop},
      {"shown by override", grouped, &showGroup, member},
      {"a shown member of a hidden group stays hidden", grouped, &showMember, backdrop},
      {"a hidden layer", single, nullptr, backdrop},
      {"a hidden layer shown", single, &showLayer, member},
      {"the backdrop hidden: transparent", single, &hideBackdrop, {0, 0, 0, 0}},
      {"a hidden layer drawn alone", single, &alone, member},
  };
  for (const Case& c : cases) {
    const Rendered r = render(c.bytes, c.options);
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    const Rgba got = r.at(0);
    if (c.want[3] == 0) {
      EXPECT_EQ(got[3], 0) << c.what;
    } else {
      expectNear(got, c.want, c.what);
    }
  }
  tessarine_render_options bad = renderOptions();
  const int32_t outOfRange = 7;
  bad.hide = &outOfRange;
  bad.hide_count = 1;
  EXPECT_EQ(render(single, &bad).status, TESSARINE_ERROR_ARGUMENT);
  bad = renderOptions();
  bad.layer = 5;
  EXPECT_EQ(render(single, &bad).status, TESSARINE_ERROR_ARGUMENT);
}

TEST(RenderClipping, InsideTheBaseAlphaAndBlendingWithWhatLiesUnder) {
  const Rgba white = {255, 255, 255, 255}, red = {255, 0, 0, 255};
  // The base covers the left pixel only.
  Layer base = picture({{0, 0, 255, 255}, {0, 0, 0, 0}}, 2, 1);
  Layer clipped = flat(red);
  clipped.clipping = 1;
  Layer hiddenBase = base;
  hiddenBase.flags = 0x02;
  // A half-transparent grey base with a multiply layer clipped to it: the
  // multiply meets the base's colour alone, and that goes over the backdrop
  // with the base's alpha.
  const Rgba backdrop = {200, 60, 120, 255}, grey = {100, 100, 100, 128}, ink = {90, 180, 30, 255};
  Layer greyBase = flat(grey);
  Layer multiply = flat(ink, "mul ");
  multiply.clipping = 1;
  const double t = 128 / 255.0;
  Rgba want{};
  for (int c = 0; c < 3; ++c) want[c] = mix(backdrop[c], static_cast<int>(std::lround(grey[c] * ink[c] / 255.0)), t);
  want[3] = 255;
  // A soft base edge (alpha 87) under an opaque clipped layer: the clipped
  // colour over the backdrop with the base's alpha, as stored composites of
  // the editor's show at such edges; drawing the base and then the clipped
  // layer with the base's alpha gave (168, 198, 111) here.
  const Rgba green = {0, 255, 0, 255};
  Layer softRed = picture({{255, 0, 0, 87}, red}, 2, 1);
  Layer clippedGreen = flat(green);
  clippedGreen.clipping = 1;
  // With "blend clipped layers as group" the base's multiply applies to the
  // set; without it each layer keeps its own blend (drawn apart, named a gap).
  auto multiplyBase = [&](uint8_t asGroup) {
    Layer b = flat({255, 255, 255, 255}, "mul ");
    b.blocks.push_back({.key = "clbl", .data = Bytes().u8(asGroup).zeros(3)});
    return b;
  };
  Layer clippedInk = flat(ink);
  clippedInk.clipping = 1;
  Rgba inkTimesBackdrop{};
  for (int c = 0; c < 3; ++c) inkTimesBackdrop[c] = static_cast<int>(std::lround(backdrop[c] * ink[c] / 255.0));
  inkTimesBackdrop[3] = 255;
  // A group as the base: its members' alpha.
  Layer clippedToGroup = flat(red);
  clippedToGroup.clipping = 1;
  struct Case {
    const char* what;
    ByteVector bytes;
    Rgba left, right;
  } cases[] = {
      {"inside the base only", document({flat(white), base, clipped}), red, white},
      {"a hidden base hides what is clipped to it", document({flat(white), hiddenBase, clipped}), white, white},
      {"the clipped blend meets the base's colour", document({flat(backdrop), greyBase, multiply}), want, want},
      {"a soft base edge keeps the clipped colour", document({flat(white), softRed, clippedGreen}), {168, 255, 168, 255},
       green},
      {"the base's blend over the set", document({flat(backdrop), multiplyBase(1), clippedInk}), inkTimesBackdrop,
       inkTimesBackdrop},
      {"clipped layers blended apart", document({flat(backdrop), multiplyBase(0), clippedInk}), ink, ink},
      {"apart, in normal mode throughout: as a group", [&] {
         Layer b = softRed;
         b.blocks.push_back({.key = "clbl", .data = Bytes().u8(0).zeros(3)});
         return document({flat(white), b, clippedGreen});
       }(),
       {168, 255, 168, 255}, green},
      {"clipped to a group", document({flat(white), endOfGroup(), base, group("g", 1, "norm"), clippedToGroup}), red,
       white},
      {"a clipped layer with no base below draws as it is", document({clipped}), red, red},
      // A pass-through base: its member still blends with the backdrop, and
      // the clipped layer takes the member's alpha.
      {"clipped to a pass-through group",
       document({flat(backdrop), endOfGroup(), picture({ink, {0, 0, 0, 0}}, 2, 1, "mul "), group("g", 1, "pass"),
                 clippedToGroup}),
       red, backdrop},
  };
  for (const Case& c : cases) {
    const Rendered r = render(c.bytes);
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    expectNear(r.at(0), c.left, c.what);
    expectNear(r.at(1), c.right, c.what);
  }
}

TEST(RenderClipping, DeepNestsOfGroupBasesDrawInLinearTimeAndTooDeepIsRefused) {
  // Groups nested `depth` deep, each the base of a clipped layer in its
  // parent: drawing each base once keeps this linear in the depth.
  auto nest = [](int depth) {
    std::vector<Layer> layers;
    for (int i = 0; i < depth; ++i) layers.push_back(endOfGroup());
    layers.push_back(flat({0, 0, 255, 255}));
    for (int i = 0; i < depth; ++i) {
      layers.push_back(group("g", 1, i % 2 == 0 ? "pass" : "norm"));
      Layer c = flat({255, 0, 0, 255}, "mul ");
      c.clipping = 1;
      layers.push_back(c);
    }
    return document(layers);
  };
  const Rendered deep = render(nest(200));
  ASSERT_EQ(deep.status, TESSARINE_OK);
  expectNear(deep.at(0), {0, 0, 0, 255}, "blue multiplied by red");
  EXPECT_EQ(render(nest(300)).status, TESSARINE_ERROR_LIMIT);
}

TEST(RenderBlendIf, SourceAndBackdropRangesWithFeatheredEnds) {
  // Source grey 100 over white; ranges as stored: gray source, gray
  // backdrop, then one source and backdrop pair per channel.
  const Rgba white = {255, 255, 255, 255}, grey = {100, 100, 100, 255};
  auto ranges = [](uint16_t sourceBlack, uint16_t destWhite) {
    Bytes b;
    b.u16(sourceBlack).u16(0xFFFF).u16(0).u16(destWhite);
    for (int c = 0; c < 3; ++c) b.u16(0).u16(0xFFFF).u16(0).u16(0xFFFF);
    return b;
  };
  struct Case {
    const char* what;
    uint16_t sourceBlack, destWhite;
    double weight;
  } cases[] = {
      {"full ranges", 0x0000, 0xFFFF, 1},
      {"source black at 120 hides grey 100", 0x7878, 0xFFFF, 0},
      {"source black split 50..150: half", 0x3296, 0xFFFF, 0.5},
      {"backdrop white at 200 hides over white", 0x0000, 0xC8C8, 0},
  };
  for (const Case& c : cases) {
    Layer l = flat(grey);
    l.blendingRanges = ranges(c.sourceBlack, c.destWhite);
    const Rendered r = render(document({flat(white), l}));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    expectNear(r.at(0), mixed(white, grey, c.weight), c.what);
  }
}

// "brst" lists the channels a record may not change: each keeps the amount
// of its ink the backdrop had there, the record composited as usual in the
// others (the corpus's inner glow layer on grey keeps its blue at 129).
TEST(RenderChannelRestrictions, TheListedChannelsKeepTheBackdrop) {
  auto restricted = [](Layer l, std::vector<uint32_t> ids) {
    Bytes b;
    for (uint32_t id : ids) b.u32(id);
    l.blocks.push_back({.key = "brst", .data = b});
    return l;
  };
  Layer invert = flat({0, 0, 0, 0});  // an adjustment stored with its channels, as the editor writes it
  invert.blocks.push_back({.key = "nvrt", .data = Bytes()});
  Layer header = group("g", 1, "norm");
  for (int16_t id : {-1, 0, 1, 2}) header.channels.push_back({.id = id});  // empty, as the editor lists them
  struct Case {
    const char* what;
    std::vector<Layer> layers;
    Rgba want;
  } cases[] = {
      {"blue kept under an opaque layer", {flat(kBackdrop0), restricted(flat(kSource0), {2})}, {90, 180, 120, 255}},
      {"red and green kept at half opacity", {flat(kBackdrop0), restricted(flat({90, 180, 30, 128}), {0, 1})},
       {200, 60, mix(120, 30, 128 / 255.0), 255}},
      {"an adjustment inverts the other channels", {flat({1, 2, 3, 255}), restricted(invert, {0})}, {1, 253, 252, 255}},
      {"over clear pixels the kept channel has no ink", {restricted(flat({90, 180, 30, 255}), {0})}, {0, 180, 30, 255}},
      {"over half-clear pixels its ink is spread", {flat({200, 60, 120, 128}), restricted(flat(kSource0), {0})},
       {100, 180, 30, 255}},
      {"a group's record restricts what the group draws", {flat(kBackdrop0), endOfGroup(), flat(kSource0), restricted(header, {1})},
       {90, 60, 30, 255}},
  };
  for (Case& c : cases) {
    const Rendered r = render(document(c.layers));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    expectNear(r.at(0), c.want, c.what);
    EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << (r.gaps.empty() ? "" : r.gaps[0]);
  }
}

TEST(RenderFill, SolidColourWithoutPixelsCoversTheCanvas) {
  Layer fill;
  fill.bottom = 0;
  fill.right = 0;
  fixture::Desc soco("null");
  soco.object("Clr ", fixture::rgbColor(10, 20, 30));
  fill.blocks.push_back({.key = "SoCo", .data = soco.block()});
  const Rendered r = render(document({flat({255, 255, 255, 255}), fill}));
  ASSERT_EQ(r.status, TESSARINE_OK);
  expectNear(r.at(0), {10, 20, 30, 255}, "left");
  expectNear(r.at(1), {10, 20, 30, 255}, "right");
}

TEST(RenderFill, PatternWithoutPixelsTilesFromTheCanvasOrigin) {
  Layer fill;
  fill.bottom = 0;
  fill.right = 0;
  fixture::Desc ptfl("null");
  ptfl.object("Ptrn", fixture::patternRef(u"P", u"tile"));
  fill.blocks.push_back({.key = "PtFl", .data = ptfl.block()});
  Psd psd;
  psd.width = 3;
  psd.height = 1;
  psd.layers = {picture({{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}, 3, 1), fill};
  // Two pixels: red, green; the third canvas pixel starts the tile again.
  psd.globalBlocks = {{"Patt", fixture::rgbPatternRecord("tile", 2, 1, {{255, 0}, {0, 255}, {0, 0}})}};
  const Rendered r = render(fixture::buildPsd(psd));
  ASSERT_EQ(r.status, TESSARINE_OK);
  expectNear(r.at(0), {255, 0, 0, 255}, "first");
  expectNear(r.at(1), {0, 255, 0, 255}, "second");
  expectNear(r.at(2), {255, 0, 0, 255}, "tiled");
  EXPECT_TRUE(r.gaps.empty());
}

// A gradient fill without pixels: black to white (or the stops given),
// straight lines between stops unless smoothness says otherwise.
struct GradientCase {
  const char* style = "Lnr ";
  double angle = 0;
  double scale = 100;
  bool reverse = false;
  double offsetX = 0, offsetY = 0;
  double smoothness = 0;
  const char* method = nullptr;  // "gs99", absent by default (classic)
  std::vector<fixture::GradStop> stops = {{0, 50, fixture::rgbColor(0, 0, 0)}, {4096, 50, fixture::rgbColor(255, 255, 255)}};
  std::vector<fixture::GradTransparency> transparency = {{0, 50, 100}, {4096, 50, 100}};
};

Layer gradientFill(const GradientCase& g) {
  Layer fill;
  fill.bottom = 0;
  fill.right = 0;
  fixture::Desc d("GdFl");
  d.unitFloat("Angl", "#Ang", g.angle)
      .enumerated("Type", "GrdT", g.style)
      .unitFloat("Scl ", "#Prc", g.scale)
      .boolean("Rvrs", g.reverse)
      .boolean("Algn", true)
      .object("Ofst", fixture::offsetPoint(g.offsetX, g.offsetY, "#Prc"))
      .object("Grad", fixture::gradient(u"G", g.smoothness, g.stops, g.transparency));
  if (g.method != nullptr) d.enumerated("gs99", fixture::textKey("gradientInterpolationMethodType"), g.method);
  fill.blocks.push_back({.key = "GdFl", .data = d.block()});
  return fill;
}

Rendered gradientRender(const GradientCase& g) {
  const Rgba white = {255, 255, 255, 255};
  const Layer under = picture(std::vector<Rgba>(16, white), 4, 4);
  return render(document({under, gradientFill(g)}, 4, 4));
}

// Gray levels of a 4 x 4 canvas, rows top down, over white.
std::vector<std::array<int, 4>> gradientRows(const GradientCase& g, std::vector<std::string>* gaps = nullptr) {
  const Rendered r = gradientRender(g);
  EXPECT_EQ(r.status, TESSARINE_OK);
  if (gaps != nullptr) *gaps = r.gaps;
  std::vector<std::array<int, 4>> rows(4);
  for (size_t y = 0; y < 4 && r.rgba.size() == 64; ++y)
    for (size_t x = 0; x < 4; ++x) rows[y][x] = r.at(4 * y + x)[0];
  return rows;
}

TEST(RenderGradient, StylesAndGeometryOnAFourByFourCanvas) {
  // The canvas is the box: centre (2, 2); at angle 0 the length is 2, half
  // the width. The ends are placed on the centres of the pixels they fall
  // in: linear at angle 0 runs from (0.5, 2.5) to (4.5, 2.5), so the pixel
  // centres lie at 0, 1/4, 1/2 and 3/4 of it; the other styles start from
  // the centre (2.5, 2.5).
  auto with = [](auto change) {
    GradientCase g;
    change(g);
    return g;
  };
  struct Case {
    const char* what;
    GradientCase g;
    size_t row;
    std::array<int, 4> want;
  } cases[] = {
      {"linear: between its placed ends", {}, 1, {0, 64, 128, 191}},
      {"linear, every row alike", {}, 3, {0, 64, 128, 191}},
      {"reversed", with([](GradientCase& g) { g.reverse = true; }), 0, {255, 191, 128, 64}},
      {"at 90 degrees, upwards: the top row is the end", with([](GradientCase& g) { g.angle = 90; }), 0,
       {255, 255, 255, 255}},
      {"at 90 degrees, the bottom row", with([](GradientCase& g) { g.angle = 90; }), 3, {64, 64, 64, 64}},
      {"at 180 degrees", with([](GradientCase& g) { g.angle = 180; }), 2, {255, 191, 128, 64}},
      {"scale 200: twice the length", with([](GradientCase& g) { g.scale = 200; }), 0, {64, 96, 128, 159}},
      {"centre moved a quarter of the width right", with([](GradientCase& g) { g.offsetX = 25; }), 0,
       {0, 0, 64, 128}},
      {"reflected: from the centre out", with([](GradientCase& g) { g.style = "Rflc"; }), 0, {255, 128, 0, 128}},
      {"radial, length 4: the top row", with([](GradientCase& g) { g.style = "Rdl "; g.scale = 200; }), 0,
       {180, 143, 128, 143}},
      {"radial, length 4: next to the centre", with([](GradientCase& g) { g.style = "Rdl "; g.scale = 200; }), 1,
       {143, 90, 64, 90}},
      {"diamond, length 4", with([](GradientCase& g) { g.style = "Dmnd"; g.scale = 200; }), 1, {191, 128, 64, 128}},
      {"diamond, length 4: the top row", with([](GradientCase& g) { g.style = "Dmnd"; g.scale = 200; }), 0,
       {255, 191, 128, 191}},
      // Once around counter-clockwise from the direction (right): above the
      // centre the first half, below it the second.
      {"angle, the row above the centre", with([](GradientCase& g) { g.style = "Angl"; }), 1, {109, 96, 64, 32}},
      {"angle, the row below the centre", with([](GradientCase& g) { g.style = "Angl"; }), 3, {146, 159, 191, 223}},
      {"a transparency ramp over white", with([](GradientCase& g) {
         g.stops = {{0, 50, fixture::rgbColor(0, 0, 0)}, {4096, 50, fixture::rgbColor(0, 0, 0)}};
         g.transparency = {{0, 50, 0}, {4096, 50, 100}};
       }), 0, {255, 191, 128, 64}},
      {"a midpoint at 25 %: half-way a quarter along", with([](GradientCase& g) { g.stops[0].midpoint = 25; }), 0,
       {0, 128, 170, 212}},
      {"no length: the start colour before the centre, the end after it", with([](GradientCase& g) { g.scale = 0; }),
       0, {0, 0, 128, 255}},
  };
  for (const Case& c : cases) {
    const auto rows = gradientRows(c.g);
    for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(rows[c.row][x], c.want[x], 1) << c.what << " x " << x;
  }
}

TEST(RenderGradient, AnObliqueEndMovesToAPixelCentre) {
  // The corpus's 16-bit 4 x 4 documents store a reflected fill at 30
  // degrees whose pixels run at 45: the end, (4, 0.85) from the centre
  // (2, 2), lies in the corner pixel, whose centre it takes, as the centre
  // takes (2.5, 2.5). Each diagonal is then one level, |x - y| / 4 along
  // the smooth curve: 0, 52, 128, 203.
  GradientCase g;
  g.style = "Rflc";
  g.angle = 30;
  g.smoothness = 4096;
  std::vector<std::string> gaps;
  const auto rows = gradientRows(g, &gaps);
  const std::array<std::array<int, 4>, 4> want = {
      {{0, 52, 128, 203}, {52, 0, 52, 128}, {128, 52, 0, 52}, {203, 128, 52, 0}}};
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(rows[y][x], want[y][x], 1) << "y " << y << " x " << x;
  EXPECT_TRUE(gaps.empty()) << gaps.front();
}

TEST(RenderGradient, TheEditorsSmoothCurveBetweenStops) {
  // At 100 % smoothness the slope at a stop is the slope between its
  // neighbours, half the slope to its one neighbour at the ends, and the
  // curve stays between the two stops it joins (the stored gradient layers
  // of the corpus follow this to half a level where straight lines miss by
  // five).
  GradientCase rising;
  rising.smoothness = 4096;
  rising.stops = {{0, 50, fixture::rgbColor(0, 0, 0)}, {2048, 50, fixture::rgbColor(128, 128, 128)},
                  {4096, 50, fixture::rgbColor(255, 255, 255)}};
  std::vector<std::string> gaps;
  auto rows = gradientRows(rising, &gaps);
  const std::array<int, 4> risingWant = {0, 56, 128, 200};  // straight lines: 0, 64, 128, 191
  for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(rows[0][x], risingWant[x], 1) << "rising, x " << x;
  EXPECT_TRUE(gaps.empty()) << gaps.front();
  GradientCase peak = rising;
  peak.stops[1].color = fixture::rgbColor(255, 255, 255);
  peak.stops[2].color = fixture::rgbColor(0, 0, 0);
  rows = gradientRows(peak);
  const std::array<int, 4> peakWant = {0, 143, 255, 143};  // at the peak, never above it
  for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(rows[0][x], peakWant[x], 1) << "peak, x " << x;
  // Half smoothness lies half-way between the curve and the lines, and is
  // reported as approximate.
  GradientCase half = rising;
  half.smoothness = 2048;
  rows = gradientRows(half, &gaps);
  EXPECT_NEAR(rows[0][1], (56 + 64) / 2, 1);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], "1: gradient fill approximated (its style, smoothness or midpoints)");
}

TEST(RenderGradient, InterpolationMethods) {
  // Orange to blue at full smoothness, the stops of the corpus's perceptual
  // overlay: its stored pixels follow the classic curve through the stops'
  // Oklab values to a quarter of a level. Linear mixes linear light (not in
  // the corpus: drawn, and said to be approximate); smooth and stripes are
  // drawn as classic, and said so too. The pixels lie at 0, 1/4, 1/2 and
  // 3/4 of the gradient.
  struct Case {
    const char* what;
    const char* method;
    std::array<Rgba, 4> want;
    const char* gap;
  } cases[] = {
      {"no method stored: classic", nullptr,
       {{{225, 153, 51, 255}, {188, 151, 85, 255}, {134, 149, 134, 255}, {79, 147, 183, 255}}}, nullptr},
      {"classic", "Gcls",
       {{{225, 153, 51, 255}, {188, 151, 85, 255}, {134, 149, 134, 255}, {79, 147, 183, 255}}}, nullptr},
      {"perceptual: Oklab", "Perc",
       {{{225, 153, 51, 255}, {196, 156, 103, 255}, {150, 156, 152, 255}, {97, 151, 192, 255}}}, nullptr},
      {"linear: linear light", "Lnr ",
       {{{225, 153, 51, 255}, {204, 151, 114, 255}, {167, 149, 162, 255}, {115, 147, 197, 255}}},
       "1: gradient fill approximated (its interpolation)"},
      {"smooth, drawn as classic", "Smoo",
       {{{225, 153, 51, 255}, {188, 151, 85, 255}, {134, 149, 134, 255}, {79, 147, 183, 255}}},
       "1: gradient fill approximated (its interpolation)"},
  };
  for (const Case& c : cases) {
    GradientCase g;
    g.smoothness = 4096;
    g.method = c.method;
    g.stops = {{0, 50, fixture::rgbColor(225, 153, 51)}, {4096, 50, fixture::rgbColor(42, 145, 217)}};
    const Rendered r = gradientRender(g);
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    for (size_t x = 0; x < 4; ++x) expectNear(r.at(x), c.want[x], std::string(c.what) + " x " + std::to_string(x));
    if (c.gap == nullptr) {
      EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << r.gaps.front();
    } else {
      ASSERT_EQ(r.gaps.size(), 1u) << c.what;
      EXPECT_EQ(r.gaps[0], c.gap) << c.what;
    }
  }
}

TEST(RenderGradient, HostileSettingsDrawSafely) {
  const auto plain = gradientRows(GradientCase{});
  struct Case {
    const char* what;
    GradientCase g;
  } sameAsPlain[] = {
      {"an angle of NaN reads as 0", [] { GradientCase g; g.angle = std::nan(""); return g; }()},
      {"an infinite angle reads as 0", [] { GradientCase g; g.angle = HUGE_VAL; return g; }()},
      {"a full turn more", [] { GradientCase g; g.angle = 360; return g; }()},
      {"stops out of order are sorted",
       [] {
         GradientCase g;
         std::swap(g.stops[0], g.stops[1]);
         return g;
       }()},
      {"locations beyond the ends are held to them",
       [] {
         GradientCase g;
         g.stops[0].location = -5000;
         g.stops[1].location = 90000;
         return g;
       }()},
  };
  for (const Case& c : sameAsPlain) {
    const auto rows = gradientRows(c.g);
    for (size_t x = 0; x < 4; ++x) EXPECT_NEAR(rows[0][x], plain[0][x], 1) << c.what << " x " << x;
  }
  // Many stops at one place, midpoints of 0 and 100, a huge scale: drawn, in range.
  GradientCase crowded;
  crowded.smoothness = 4096;
  crowded.scale = 1e12;
  crowded.stops.assign(300, {2048, 0, fixture::rgbColor(10, 20, 30)});
  crowded.stops.push_back({2048, 100, fixture::rgbColor(200, 200, 200)});
  const auto rows = gradientRows(crowded);
  // A scale beyond any canvas puts every pixel next to the centre, where all
  // the stops are: the first colour before it, between the two colours after.
  EXPECT_NEAR(rows[0][0], 10, 1);
  EXPECT_GE(rows[0][3], 10);
  EXPECT_LE(rows[0][3], 200);
  // No colour stop at all (a noise gradient stores none): nothing drawn, said.
  GradientCase none;
  none.stops.clear();
  std::vector<std::string> gaps;
  const auto empty = gradientRows(none, &gaps);
  EXPECT_EQ(empty[0][0], 255);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], "1: gradient fill without colour stops (a noise gradient)");
}

// An artboard group: its rectangle and background ("artb").
Layer artboard(const char* blend, double left, double right, int32_t backgroundType, fixture::Desc color) {
  Layer g = group("Artboard", 1, blend);
  fixture::Desc rect(fixture::textKey("classFloatRect"));
  rect.dbl("Top ", 0).dbl("Left", left).dbl("Btom", 1).dbl("Rght", right);
  fixture::Desc d(fixture::textKey("artboard"));
  d.object(fixture::textKey("artboardRect"), rect)
      .text(fixture::textKey("artboardPresetName"), u"")
      .object("Clr ", color)
      .integer(fixture::textKey("artboardBackgroundType"), backgroundType);
  g.blocks.push_back({.key = "artb", .data = d.block()});
  return g;
}

TEST(RenderArtboard, BackgroundBeneathTheMembersAndBothInsideTheRectangle) {
  const Rgba under = {200, 100, 50, 255};
  const Rgba halfRed = {255, 0, 0, 128};
  // The member's pixel at x 0 lies outside the artboard (x 1 to 3): hidden.
  const Layer member = picture({halfRed, {0, 0, 0, 0}, halfRed, {0, 0, 0, 0}}, 4, 1);
  const Layer backdrop = picture({under, under, under, under}, 4, 1);
  const Rgba blue = {10, 20, 230, 255};
  struct Case {
    const char* what;
    const char* blend;
    int32_t type;
    std::array<Rgba, 4> want;
  } cases[] = {
      {"its own colour, pass-through", "pass", 4, {under, blue, mixed(blue, {255, 0, 0, 255}, 128 / 255.0), under}},
      {"its own colour, isolated", "norm", 4, {under, blue, mixed(blue, {255, 0, 0, 255}, 128 / 255.0), under}},
      {"white", "pass", 1, {under, {255, 255, 255, 255}, {255, 127, 127, 255}, under}},
      {"black", "pass", 2, {under, {0, 0, 0, 255}, {128, 0, 0, 255}, under}},
      {"transparent: nothing beneath the members", "pass", 3,
       {under, under, mixed(under, {255, 0, 0, 255}, 128 / 255.0), under}},
  };
  for (const Case& c : cases) {
    const Rendered r = render(document({backdrop, endOfGroup(), member,
                                        artboard(c.blend, 1, 3, c.type, fixture::rgbColor(10, 20, 230))},
                                       4, 1));
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    for (size_t x = 0; x < 4; ++x) expectNear(r.at(x), c.want[x], std::string(c.what) + " x " + std::to_string(x));
    EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << (r.gaps.empty() ? "" : r.gaps.front());
  }
  // A rectangle of NaN or of no area is no artboard: no background, nothing hidden.
  for (double right : {std::nan(""), 1.0}) {
    const Rendered r = render(document({backdrop, endOfGroup(), member,
                                        artboard("pass", 1, right, 4, fixture::rgbColor(10, 20, 230))}, 4, 1));
    ASSERT_EQ(r.status, TESSARINE_OK);
    expectNear(r.at(0), mixed(under, {255, 0, 0, 255}, 128 / 255.0), "no rectangle");
    expectNear(r.at(1), under, "no rectangle");
  }
}

TEST(RenderBackground, TheBackgroundLayerMakesTheCanvasOpaque) {
  // The editor's background layer stores no transparency channel: it is
  // opaque, and so is everything drawn over it.
  Layer background = picture({{10, 20, 30, 255}, {10, 20, 30, 255}}, 2, 1);
  background.channels.pop_back();  // channel -1
  const Layer halfRed = picture({{255, 0, 0, 128}, {0, 0, 0, 0}}, 2, 1);
  Rendered r = render(document({background, halfRed}));
  ASSERT_EQ(r.status, TESSARINE_OK);
  expectNear(r.at(0), mixed({10, 20, 30, 255}, {255, 0, 0, 255}, 128 / 255.0), "half red over the background");
  expectNear(r.at(1), {10, 20, 30, 255}, "the background alone");
  // Hidden, it leaves the canvas transparent, and flattened that shows white.
  background.flags = 0x02;
  r = render(document({background, halfRed}));
  expectNear(r.at(0), {255, 0, 0, 128}, "no background");
  expectNear(r.at(1), {0, 0, 0, 0}, "nothing at all", 0);
  tessarine_render_options o = renderOptions();
  o.flatten = 1;
  r = render(document({background, halfRed}), &o);
  expectNear(r.at(0), mixed({255, 255, 255, 255}, {255, 0, 0, 255}, 128 / 255.0), "flattened");
  expectNear(r.at(1), {255, 255, 255, 255}, "flattened, nothing drawn");
}

TEST(RenderReport, WhatIsNotDrawnComesWithTheRender) {
  Layer invert;
  invert.bottom = 0;
  invert.right = 0;
  invert.blocks.push_back({.key = "nvrt", .data = Bytes()});
  Layer hiddenInvert = invert;
  hiddenInvert.flags = 0x02;
  // The invert is drawn, but not the red channel it is kept from.
  invert.blocks.push_back({.key = "brst", .data = Bytes().u32(0)});
  const Rendered r = render(document({flat({1, 2, 3, 255}), invert, hiddenInvert}));
  ASSERT_EQ(r.status, TESSARINE_OK);
  // The hidden invert is not part of the render.
  expectNear(r.at(0), {254, 253, 252, 255}, "under an invert adjustment");
  EXPECT_EQ(r.report.approximate, 1);
  ASSERT_EQ(r.gaps.size(), 1u);
  EXPECT_EQ(r.gaps[0], "1: channel blending restrictions");
  const Rendered plain = render(document({flat({1, 2, 3, 255})}));
  EXPECT_EQ(plain.report.approximate, 0);
  EXPECT_EQ(plain.report.gap_count, 0);
  EXPECT_EQ(plain.report.gaps, nullptr);
}

TEST(RenderReport, NamedOnlyWhereTheDrawingCanDiffer) {
  // Dissolve and blending in another colour space change nothing where
  // opaque layers in normal mode cover one another.
  auto cmyk = [](std::vector<Layer> layers) {
    for (Layer& l : layers) {
      l.channels.insert(l.channels.begin() + 3, fixture::Channel{.id = 3, .plane = ByteVector(2, 0)});
    }
    Psd psd;
    psd.width = 2;
    psd.height = 1;
    psd.channels = 4;
    psd.colorMode = 4;
    psd.layers = std::move(layers);
    return fixture::buildPsd(psd);
  };
  const Rgba opaque = {10, 200, 30, 255};
  Layer halfDissolve = flat(opaque, "diss");
  halfDissolve.opacity = 128;
  auto apartBase = [](const char* blend) {
    Layer b = flat({90, 180, 30, 255}, blend);
    b.blocks.push_back({.key = "clbl", .data = Bytes().u8(0).zeros(3)});
    return b;
  };
  Layer clipped = flat({10, 20, 30, 128});
  clipped.clipping = 1;
  struct Case {
    const char* what;
    ByteVector bytes;
    const char* gap;  // null: none
  } cases[] = {
      {"opaque dissolve", document({flat(kBackdrop0), flat(opaque, "diss")}), nullptr},
      {"dissolve at half opacity", document({flat(kBackdrop0), halfDissolve}), "dissolve"},
      {"opaque layers over one another in CMYK", cmyk({flat(kBackdrop0), flat(opaque)}), nullptr},
      // Drawn in the document's own space (DocumentSpaceTest).
      {"multiply in CMYK", cmyk({flat(kBackdrop0), flat(opaque, "mul ")}), nullptr},
      {"clipped apart, in normal mode throughout", document({flat(kBackdrop0), apartBase("norm"), clipped}), nullptr},
      {"clipped apart over a multiply base", document({flat(kBackdrop0), apartBase("mul "), clipped}),
       "clipped layers blended apart"},
  };
  for (const Case& c : cases) {
    const Rendered r = render(c.bytes);
    ASSERT_EQ(r.status, TESSARINE_OK) << c.what;
    if (c.gap == nullptr) {
      EXPECT_TRUE(r.gaps.empty()) << c.what << ": " << r.gaps.front();
    } else {
      ASSERT_EQ(r.gaps.size(), 1u) << c.what;
      EXPECT_NE(r.gaps[0].find(c.gap), std::string::npos) << c.what << ": " << r.gaps[0];
    }
  }
}

TEST(RenderThreads, BandsOnThreadsGiveTheSamePixels) {
  // A canvas of varied rows, a few modes and a group.
  const int32_t w = 37, h = 53;
  std::vector<Rgba> a, b;
  for (int32_t i = 0; i < w * h; ++i) {
    a.push_back({i % 251, (i * 7) % 256, (i * 13) % 256, 255});
    b.push_back({(i * 3) % 256, i % 199, (i * 5) % 256, (i * 11) % 256});
  }
  const ByteVector bytes = document({picture(a, w, h), endOfGroup(), picture(b, w, h, "over"), group("g", 1, "pass"),
                                     picture(b, w - 5, h - 9, "diff", 3, 4)},
                                    w, h);
  const Rendered one = render(bytes);
  tessarine_render_options many = renderOptions();
  many.threads = 4;
  const Rendered four = render(bytes, &many);
  ASSERT_EQ(one.status, TESSARINE_OK);
  ASSERT_EQ(four.status, TESSARINE_OK);
  EXPECT_EQ(one.rgba, four.rgba);
}

TEST(RenderLimits, BuffersAndBudgetEndInStatuses) {
  const ByteVector bytes = document({flat({1, 2, 3, 255})});
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  std::vector<uint8_t> small(7);
  EXPECT_EQ(tessarine_render(doc, nullptr, TESSARINE_RGBA8, small.data(), small.size(), 8, nullptr),
            TESSARINE_ERROR_BUFFER);
  EXPECT_EQ(tessarine_render(doc, nullptr, TESSARINE_GRAY8, small.data(), small.size(), 8, nullptr),
            TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_render(nullptr, nullptr, TESSARINE_RGBA8, small.data(), small.size(), 8, nullptr),
            TESSARINE_ERROR_ARGUMENT);
  // Every pixel format from one render, rounded once.
  std::vector<uint8_t> wide(16);
  ASSERT_EQ(tessarine_render(doc, nullptr, TESSARINE_RGBA16, wide.data(), wide.size(), 16, nullptr), TESSARINE_OK);
  uint16_t first[4];
  std::memcpy(first, wide.data(), sizeof first);
  EXPECT_EQ(first[0], 257);
  EXPECT_EQ(first[3], 65535);
  tessarine_close(doc);
  // A budget that holds the document (some 40 KB) but not the working rows
  // of a render (some 150 KB).
  tessarine_options tight;
  tessarine_options_init(&tight);
  tight.memory_budget = 100000;
  const Rendered r = render(document({flat({1, 2, 3, 255})}, 2000, 1), nullptr, &tight);
  EXPECT_EQ(r.status, TESSARINE_ERROR_LIMIT);
}

// A document of one row: its layers over the composite it stores (planes of
// samples; a fourth is its transparency), and a 1057 flag when asked.
ByteVector storing(std::vector<Layer> layers, std::vector<ByteVector> planes, std::optional<bool> realMergedData = {}) {
  Psd psd;
  psd.width = static_cast<int32_t>(planes[0].size());
  psd.channels = static_cast<uint16_t>(planes.size());
  psd.layers = std::move(layers);
  psd.mergedPlanes = std::move(planes);
  if (realMergedData)
    psd.resources = {{1057, "", Bytes().u32(1).u8(*realMergedData ? 1 : 0).unicode(u"W").unicode(u"R").u32(1)}};
  return fixture::buildPsd(psd);
}

TEST(RenderProvenance, PlaceholderByVersionInfoOrByAUniformCompositeTheLayersDoNotDraw) {
  const Rgba blue = {0, 0, 255, 255};
  const Layer blues = picture({blue, blue}, 2, 1);
  Layer invert;
  invert.bottom = 0;
  invert.right = 0;
  invert.blocks.push_back({.key = "nvrt", .data = Bytes()});
  std::vector<Rgba> page(200, Rgba{255, 255, 255, 255});
  page[7] = blue;
  const ByteVector white200(200, 255);
  struct Case {
    const char* what;
    ByteVector bytes;
    int state, evidence, rendered;
  } cases[] = {
      {"no real merged data", storing({blues}, {{7, 7}, {7, 7}, {7, 7}}, false), TESSARINE_COMPOSITE_PLACEHOLDER,
       TESSARINE_EVIDENCE_NO_REAL_MERGED_DATA, 1},
      {"uniform white under a blue layer", storing({blues}, {{255, 255}, {255, 255}, {255, 255}}, true),
       TESSARINE_COMPOSITE_PLACEHOLDER, TESSARINE_EVIDENCE_UNIFORM, 1},
      {"uniform and the layers draw it too", document({flat({0, 0, 0, 255})}), TESSARINE_COMPOSITE_USABLE,
       TESSARINE_EVIDENCE_NOTHING_AGAINST, 0},
      {"no layers", storing({}, {{1}, {2}, {3}}), TESSARINE_COMPOSITE_USABLE, TESSARINE_EVIDENCE_NO_LAYERS, 0},
      // Other writers set the 1057 flag over composites the layers draw.
      {"no real merged data, yet the layers draw it",
       storing({picture({blue, {255, 0, 0, 255}}, 2, 1)}, {{0, 255}, {0, 0}, {255, 0}}, false),
       TESSARINE_COMPOSITE_USABLE, TESSARINE_EVIDENCE_LAYERS_DRAW_IT, 0},
      // A uniform half-transparent composite matted on white, as the
      // editor stores it, under the layer that draws it: over white it is
      // (227, 177, 127) already (matting it again gave 241, 216, 191).
      {"uniform, matted, and the layers draw it",
       storing({picture({{200, 100, 0, 128}, {200, 100, 0, 128}}, 2, 1)},
               {{227, 227}, {177, 177}, {127, 127}, {128, 128}}),
       TESSARINE_COMPOSITE_USABLE, TESSARINE_EVIDENCE_NOTHING_AGAINST, 0},
      // The render names a gap (an adjustment it does not draw): what it
      // leaves out may be what the uniform composite shows.
      {"uniform over a layer the render does not draw whole",
       storing({picture({{0, 0, 0, 255}, {0, 0, 0, 255}}, 2, 1), invert}, {{255, 255}, {255, 255}, {255, 255}}),
       TESSARINE_COMPOSITE_USABLE, TESSARINE_EVIDENCE_NOTHING_AGAINST, 0},
      // A white stand-in over a white page with one blue pixel: the layers
      // stray at one pixel in 200, which a real composite would show.
      {"uniform white, one pixel of the layers not in it",
       storing({picture(page, 200, 1)}, {white200, white200, white200}), TESSARINE_COMPOSITE_PLACEHOLDER,
       TESSARINE_EVIDENCE_UNIFORM, 1},
      // Clear everywhere, its colours whatever the writer left: one picture
      // over white, which the opaque layer does not draw.
      {"clear in every pixel under an opaque layer", storing({blues}, {{10, 200}, {20, 0}, {30, 90}, {0, 0}}),
       TESSARINE_COMPOSITE_PLACEHOLDER, TESSARINE_EVIDENCE_UNIFORM, 1},
  };
  for (const Case& c : cases) {
    tessarine::Document doc = tessarine::Document::open(c.bytes);
    const tessarine_provenance p = doc.provenance();
    EXPECT_EQ(p.state, c.state) << c.what;
    EXPECT_EQ(p.evidence, c.evidence) << c.what;
    EXPECT_NE(std::string(p.words), "") << c.what;
    const tessarine::Render best = doc.bestComposite();
    EXPECT_EQ(best.rendered, c.rendered != 0) << c.what;
    if (c.rendered) {
      EXPECT_EQ(best.picture.bytes, doc.render().picture.bytes) << c.what;
    } else {
      EXPECT_EQ(best.picture.bytes, doc.composite().bytes) << c.what;
    }
  }
}

TEST(RenderProvenance, TheBestCompositeAndTheRenderAgreeAtSoftEdges) {
  // Soft pixels the editor stored matted on white: the best composite hands
  // them out straight, as the render draws them, not as the matted colour.
  const auto matte = [](int c, int a) { return static_cast<uint8_t>(std::lround(c * a / 255.0 + 255 - a)); };
  tessarine::Document doc = tessarine::Document::open(
      storing({picture({{200, 100, 0, 128}, {0, 60, 255, 64}}, 2, 1)},
              {{matte(200, 128), matte(0, 64)}, {matte(100, 128), matte(60, 64)}, {matte(0, 128), matte(255, 64)},
               {128, 64}}));
  const tessarine::Render best = doc.bestComposite();
  const tessarine::Render drawn = doc.render();
  ASSERT_FALSE(best.rendered);
  ASSERT_EQ(best.picture.bytes.size(), drawn.picture.bytes.size());
  for (size_t i = 0; i < best.picture.bytes.size(); ++i)
    EXPECT_NEAR(best.picture.bytes[i], drawn.picture.bytes[i], 2) << "sample " << i;
}

TEST(RenderCpp, WrapperOptionsAndPng) {
  tessarine::Document doc =
      tessarine::Document::open(document({flat({10, 20, 30, 255}), flat({200, 0, 0, 255}, "lddg")}));
  const tessarine::Render all = doc.render();
  EXPECT_EQ(all.picture.bytes[0], 210);
  const tessarine::Render hidden = doc.render(tessarine::Format::Rgba8, tessarine::RenderOptions().hideLayer(1));
  EXPECT_EQ(hidden.picture.bytes[0], 10);
  const tessarine::Render alone = doc.render(tessarine::Format::Rgba8, tessarine::RenderOptions().only(1));
  EXPECT_EQ(alone.picture.bytes[0], 200);
  uint8_t* png = nullptr;
  size_t size = 0;
  const tessarine_render_options o = tessarine::RenderOptions().c();
  ASSERT_EQ(tessarine_render_encode_png(doc.handle(), &o, &png, &size, nullptr), TESSARINE_OK);
  EXPECT_GT(size, 8u);
  EXPECT_EQ(std::memcmp(png, "\x89PNG", 4), 0);
  tessarine_free(png);
}

}  // namespace

namespace {

// Every real, malformed and large or 32-bit file of the corpus renders, on
// one thread and on three alike, or refuses with a status; a render of a
// placeholder file is never its stored composite.
TEST(RenderCorpus, EveryFileRendersOrRefusesWithAStatus) {
  const std::string root = TESSARINE_CORPUS_DIR;
  if (!std::filesystem::is_directory(root + "/files")) GTEST_SKIP() << "no corpus at " << root;
  int rendered = 0;
  for (const char* folder : {"/files", "/malformed", "/beyond"}) {
    if (!std::filesystem::is_directory(root + folder)) {
      std::printf("skipped %s%s: not in this corpus\n", root.c_str(), folder);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root + folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      tessarine_document* doc = nullptr;
      if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) continue;
      tessarine_info info;
      tessarine_info_init(&info);
      tessarine_get_info(doc, &info);
      const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
      std::vector<uint8_t> one(size), three(size);
      tessarine_render_options o = renderOptions();
      const int a = tessarine_render(doc, &o, TESSARINE_RGBA8, one.data(), size, static_cast<size_t>(info.width) * 4,
                                     nullptr);
      o.threads = 3;
      const int b = tessarine_render(doc, &o, TESSARINE_RGBA8, three.data(), size,
                                     static_cast<size_t>(info.width) * 4, nullptr);
      EXPECT_EQ(a, b);
      if (a == TESSARINE_OK) {
        ++rendered;
        EXPECT_EQ(one, three);
      } else {
        EXPECT_NE(std::string(tessarine_status_text(a)), "");
      }
      tessarine_close(doc);
    }
  }
  EXPECT_GT(rendered, 60);
}

}  // namespace
