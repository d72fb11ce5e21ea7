// Layer effects as the renderer draws them: the plane primitives' key
// properties (the blur keeps mass and reaches its size, distances and
// spreads land where they should, contours map levels), then a table of
// small documents with one effect on a known backdrop, and the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "layerfx/EffectPlanes.h"
#include "support/DescriptorBuilder.h"
#include "support/EffectsBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using radadi::Plane;
using radadi::PlaneRect;

Plane square(int32_t size, int32_t from, int32_t to) {
  Plane p;
  radadi::resetPlane(p, {0, 0, size, size});
  for (int32_t y = from; y < to; ++y)
    for (int32_t x = from; x < to; ++x) p.values[static_cast<size_t>(y) * size + x] = 1.0f;
  return p;
}

double sum(const Plane& p) { return std::accumulate(p.values.begin(), p.values.end(), 0.0); }

TEST(EffectPlanes, BlurKeepsMassAndReachesItsSizeNoFurther) {
  for (double size : {2.0, 3.0, 5.0, 7.5, 20.0}) {
    SCOPED_TRACE(size);
    Plane p = square(80, 30, 50);
    radadi::blurPlane(p, size);
    EXPECT_NEAR(sum(p), 400.0, 1e-2);
    // Two boxes the size wide each, their fractional taps rounded up.
    const int32_t reach = 2 * static_cast<int32_t>(std::ceil((size - 1) / 2));
    EXPECT_EQ(p.at(30 - reach - 1, 40), 0.0f);
    EXPECT_GT(p.at(30 - reach, 40), 0.0f);
    // Symmetric about the square's centre; half-way at an edge the blur
    // does not reach across the square from.
    EXPECT_NEAR(p.at(29, 40), p.at(50, 40), 1e-5f);
    if (size < 10) {
      EXPECT_NEAR(p.at(29, 40), 1.0f - p.at(30, 40), 0.02f);
    }
  }
}

TEST(EffectPlanes, DistancesAreEuclideanFromTheShape) {
  Plane p = square(40, 10, 20);
  Plane out, in;
  radadi::distancePlane(p, out, false);
  radadi::distancePlane(p, in, true);
  EXPECT_EQ(out.at(15, 15), 0.0f);
  // The square's edge lies half a pixel beyond its last pixels' centres.
  EXPECT_FLOAT_EQ(out.at(25, 15), 5.5f);                           // straight out from the right edge (x 19)
  EXPECT_FLOAT_EQ(out.at(22, 23), std::hypot(3.0f, 4.0f) - 0.5f);  // off the corner (19, 19)
  EXPECT_EQ(in.at(5, 5), 0.0f);
  EXPECT_FLOAT_EQ(in.at(10, 15), 0.5f);
  EXPECT_FLOAT_EQ(in.at(14, 15), 4.5f);
  // Off the rectangle counts as off the shape.
  Plane full = square(8, 0, 8);
  radadi::distancePlane(full, in, true);
  EXPECT_FLOAT_EQ(in.at(0, 4), 0.5f);
  EXPECT_FLOAT_EQ(in.at(3, 3), 3.5f);
  // A half-covered pixel holds the edge at its centre: the distance from
  // there is whole pixels.
  Plane soft = square(40, 10, 20);
  for (int32_t y = 10; y < 20; ++y) soft.values[static_cast<size_t>(y) * 40 + 19] = 0.5f;
  radadi::distancePlane(soft, out, false);
  EXPECT_FLOAT_EQ(out.at(25, 15), 6.0f);
}

// The short-reach transform agrees with the exact one within its reach and
// says "farther" beyond it, both ways: to the pixel on hard shapes; on soft
// ones it takes the seed whose edge is nearest, which the exact transform
// (the nearest seed's centre) may miss by up to a pixel.
TEST(EffectPlanes, ShortReachDistancesMatchTheExactOnes) {
  for (bool soft : {false, true}) {
    Plane blobs;
    radadi::resetPlane(blobs, {5, 7, 65, 47});
    uint32_t seed = 12345;
    for (float& v : blobs.values) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 16) % 100;
      v = r < 3 ? 1.0f : !soft ? 0.0f : r < 5 ? 0.5f : r < 6 ? 0.2f : 0.0f;
    }
    for (bool inside : {false, true}) {
      SCOPED_TRACE(std::string(soft ? "soft" : "hard") + (inside ? " inside" : " outside"));
      Plane exact, fast;
      radadi::distancePlane(blobs, exact, inside);
      radadi::distancePlane(blobs, fast, inside, 4);
      for (size_t i = 0; i < exact.values.size(); ++i) {
        const float e = exact.values[i], n = fast.values[i];
        if (!soft) {
          if (e > 4.0f) {
            ASSERT_GT(n, 4.0f) << i;
          } else {
            ASSERT_FLOAT_EQ(n, e) << i;
          }
        } else {
          // Beyond the reach the short transform reads reach + 1.
          if (e <= 4.0f) {
            ASSERT_LE(n, e + 1e-5f) << i;
          }
          ASSERT_GE(n, std::min(e, 5.0f) - 1.0f) << i;
        }
      }
    }
  }
}

TEST(EffectPlanes, SpreadGrowsAndShrinksByItsRadius) {
  const struct {
    double radius;
    int32_t firstFull, firstEmpty;  // along row 20, leftwards from the square at 10..30
  } cases[] = {{3.0, 7, 6}, {1.0, 9, 8}, {2.5, 8, 6}, {-3.0, 13, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    Plane p = square(40, 10, 30);
    radadi::spreadPlane(p, c.radius);
    EXPECT_FLOAT_EQ(p.at(c.firstFull, 20), 1.0f);
    EXPECT_FLOAT_EQ(p.at(c.firstEmpty, 20), 0.0f);
  }
  Plane half = square(40, 10, 30);
  radadi::spreadPlane(half, 2.5);
  EXPECT_FLOAT_EQ(half.at(7, 20), 0.5f);  // the anti-aliased edge of a half-pixel radius
}

TEST(EffectPlanes, ContourMapsLevelsAndIdentityIsFree) {
  uint8_t identity[256], inverted[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i), inverted[i] = static_cast<uint8_t>(255 - i);
  EXPECT_TRUE(radadi::isIdentityContour(identity));
  EXPECT_FALSE(radadi::isIdentityContour(inverted));
  EXPECT_FLOAT_EQ(radadi::contourAt(identity, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(radadi::contourAt(inverted, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(radadi::contourAt(inverted, 1.0f), 0.0f);
}

TEST(EffectPlanes, ShadowFallsAwayFromTheLight) {
  const struct {
    int32_t angle, distance, dx, dy;
  } cases[] = {{90, 5, 0, 5}, {0, 4, -4, 0}, {180, 4, 4, 0}, {120, 10, 5, 9}, {-90, 3, 0, -3}, {30, 0, 0, 0}};
  for (const auto& c : cases) {
    int32_t dx = 0, dy = 0;
    radadi::shadowOffset(c.angle, c.distance, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.angle;
    EXPECT_EQ(dy, c.dy) << c.angle;
  }
}

// Documents of one opaque backdrop layer and one layer with effects.
using fixture::Bytes;
using fixture::Descriptor;
using fixture::Layer;
using Rgba = std::array<int, 4>;

Layer picture(const std::vector<Rgba>& pixels, int32_t left, int32_t top, int32_t w, int32_t h) {
  Layer l;
  l.left = left, l.top = top, l.right = left + w, l.bottom = top + h;
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c) {
    fixture::Channel ch;
    ch.id = ids[c];
    for (const Rgba& px : pixels) ch.plane.push_back(static_cast<uint8_t>(px[static_cast<size_t>(c)]));
    l.channels.push_back(ch);
  }
  return l;
}

Layer flatLayer(Rgba rgba, int32_t left, int32_t top, int32_t w, int32_t h) {
  return picture(std::vector<Rgba>(static_cast<size_t>(w) * static_cast<size_t>(h), rgba), left, top, w, h);
}

// The "lfx2" block of one effect descriptor under its key.
Bytes effectsOf(const std::string& key, const Descriptor& effect) {
  Descriptor top;
  top.unit("Scl ", 100).flag("masterFXSwitch", true, true).object(key, effect, key.size() != 4);
  return fixture::objectEffectsBlock(top);
}

Descriptor withMode(Descriptor d, const std::string& mode, double opacity) {
  return d.flag("enab", true).enumCode("Md  ", "BlnM", mode).unit("Opct", opacity);
}

struct Canvas {
  int status = -1;
  bool opened = false;
  int32_t width = 0;
  std::vector<uint8_t> rgba;
  std::vector<std::string> gaps;
  Rgba at(int32_t x, int32_t y) const {
    const size_t i = 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

Canvas draw(std::vector<Layer> layers, int32_t width, int32_t height, uint64_t budget = 0, int32_t threads = 0) {
  fixture::Psd psd;
  psd.width = width;
  psd.height = height;
  psd.layers = std::move(layers);
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  Canvas out;
  out.width = width;
  tessarine_options options;
  tessarine_options_init(&options);
  if (budget != 0) options.memory_budget = budget;
  tessarine_document* doc = nullptr;
  tessarine_open_report rep;
  tessarine_open_report_init(&rep);
  out.status = tessarine_open_memory(bytes.data(), bytes.size(), &options, &doc, &rep);
  if (out.status != TESSARINE_OK) return out;
  out.opened = true;
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, width, height);
  out.rgba.assign(size, 0);
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  tessarine_render_options render;
  tessarine_render_options_init(&render);
  render.threads = threads;
  out.status = tessarine_render(doc, threads != 0 ? &render : nullptr, TESSARINE_RGBA8, out.rgba.data(), size,
                                size / static_cast<size_t>(height), &report);
  for (int32_t k = 0; k < report.gap_count; ++k)
    out.gaps.push_back(std::to_string(report.gaps[k].layer) + ": " + report.gaps[k].features);
  tessarine_close(doc);
  return out;
}

void expectNear(const Rgba& got, const Rgba& want, const std::string& where) {
  for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << where << " channel " << c;
}

// One effect on a red square (2..5 of an 8 x 8 canvas) over white: the
// expected pixels follow from the effect's formula at that point.
TEST(Effects, OverlaysOnAKnownBackdrop) {
  const struct {
    const char* name;
    std::string key;
    Descriptor effect;
    uint8_t fill;
    uint8_t opacity;
    std::vector<std::pair<std::array<int32_t, 2>, Rgba>> expect;
  } cases[] = {
      {"colour overlay replaces the colour", "SoFi", withMode(Descriptor("SoFi"), "Nrml", 100).rgb("Clr ", 0, 0, 255),
       255, 255, {{{3, 3}, {0, 0, 255, 255}}, {{1, 3}, {255, 255, 255, 255}}}},
      {"fill opacity leaves the overlay whole", "SoFi",
       withMode(Descriptor("SoFi"), "Nrml", 100).rgb("Clr ", 0, 0, 255), 0, 255, {{{3, 3}, {0, 0, 255, 255}}}},
      {"overlay at half over the layer", "SoFi", withMode(Descriptor("SoFi"), "Nrml", 50).rgb("Clr ", 0, 0, 255), 255,
       255, {{{3, 3}, {128, 0, 127, 255}}}},
      {"overlay at half, fill none: over the backdrop", "SoFi",
       withMode(Descriptor("SoFi"), "Nrml", 50).rgb("Clr ", 0, 0, 255), 0, 255, {{{3, 3}, {128, 128, 255, 255}}}},
      {"layer opacity fades layer and overlay as one", "SoFi",
       withMode(Descriptor("SoFi"), "Nrml", 100).rgb("Clr ", 0, 0, 255), 255, 128, {{{3, 3}, {127, 127, 255, 255}}}},
      {"multiply overlay", "SoFi", withMode(Descriptor("SoFi"), "Mltp", 100).rgb("Clr ", 128, 255, 0), 255, 255,
       {{{3, 3}, {128, 0, 0, 255}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layer shape = flatLayer({255, 0, 0, 255}, 2, 2, 4, 4);
    shape.opacity = c.opacity;
    shape.blocks.push_back({.key = "lfx2", .data = effectsOf(c.key, c.effect)});
    if (c.fill != 255) shape.blocks.push_back({.key = "iOpa", .data = Bytes().u8(c.fill).zeros(3)});
    const Canvas out = draw({flatLayer({255, 255, 255, 255}, 0, 0, 8, 8), shape}, 8, 8);
    ASSERT_EQ(out.status, TESSARINE_OK);
    EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    for (const auto& [xy, want] : c.expect) expectNear(out.at(xy[0], xy[1]), want, std::to_string(xy[0]));
  }
}

Descriptor stroke(const std::string& position, double size) {
  return withMode(Descriptor("FrFX"), "Nrml", 100)
      .enumCode("Styl", "FStl", position)
      .enumCode("PntT", "FrFl", "SClr")
      .unit("Sz  ", size, "#Pxl")
      .rgb("Clr ", 0, 0, 255);
}

Descriptor shadow(double distance, double size, bool knockOut) {
  return withMode(Descriptor("DrSh"), "Mltp", 50)
      .rgb("Clr ", 0, 0, 0)
      .flag("uglg", false)
      .unit("lagl", 90, "#Ang")
      .unit("Dstn", distance, "#Pxl")
      .unit("Ckmt", 0)
      .unit("blur", size, "#Pxl")
      .flag("layerConceals", knockOut, true);
}

// A red 4 x 4 square at (6, 6) of a 16 x 16 white canvas, with one effect.
Canvas square(const std::string& key, const Descriptor& effect, uint8_t fill = 255) {
  Layer shape = flatLayer({255, 0, 0, 255}, 6, 6, 4, 4);
  shape.blocks.push_back({.key = "lfx2", .data = effectsOf(key, effect)});
  if (fill != 255) shape.blocks.push_back({.key = "iOpa", .data = Bytes().u8(fill).zeros(3)});
  return draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), shape}, 16, 16);
}

TEST(Effects, AGradientOverlaySpansTheHalfOpaqueShapeInItsMethod) {
  // A 4 x 4 square at (6, 6) in a faint ring (alpha 64): the overlay's box
  // is the square, as the editor fits it to the pixels at least half
  // opaque. Black to white at angle 0 and full smoothness from (6.5, 8.5)
  // to (10.5, 8.5): the square's columns at 0, 1/4, 1/2, 3/4 along.
  // Perceptual mixes Oklab, where black to white is a straight run of
  // lightness.
  std::vector<Rgba> pixels(36, {255, 0, 0, 64});
  for (int32_t y = 1; y < 5; ++y)
    for (int32_t x = 1; x < 5; ++x) pixels[static_cast<size_t>(6 * y + x)] = {255, 0, 0, 255};
  const fixture::Bytes stops =
      fixture::gradient(u"G", 4096, {{0, 50, fixture::rgbColor(0, 0, 0)}, {4096, 50, fixture::rgbColor(255, 255, 255)}},
                        {{0, 50, 100}, {4096, 50, 100}})
          .bytes();
  const struct {
    const char* name;
    const char* method;
    std::array<int, 4> want;
    const char* gap;
  } cases[] = {
      {"classic", nullptr, {0, 52, 128, 203}, nullptr},
      {"perceptual", "Perc", {0, 23, 99, 189}, nullptr},
      {"linear, not in the corpus", "Lnr ", {0, 124, 188, 231}, "1: gradient overlay approximated (its interpolation)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor overlay = withMode(Descriptor(), "Nrml", 100)
                             .item("Grad", "Objc", stops)
                             .enumCode("Type", "GrdT", "Lnr ")
                             .unit("Angl", 0, "#Ang")
                             .flag("Algn", true)
                             .unit("Scl ", 100);
    if (c.method != nullptr) overlay.enumCode("gs99", "gradientInterpolationMethodType", c.method);
    Layer shape = picture(pixels, 5, 5, 6, 6);
    shape.blocks.push_back({.key = "lfx2", .data = effectsOf("GrFl", overlay)});
    const Canvas out = draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), shape}, 16, 16);
    ASSERT_EQ(out.status, TESSARINE_OK);
    for (int32_t x = 0; x < 4; ++x)
      expectNear(out.at(6 + x, 7), {c.want[static_cast<size_t>(x)], c.want[static_cast<size_t>(x)],
                                    c.want[static_cast<size_t>(x)], 255}, "x " + std::to_string(6 + x));
    if (c.gap == nullptr) {
      EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    } else {
      ASSERT_EQ(out.gaps.size(), 1u);
      EXPECT_EQ(out.gaps[0], c.gap);
    }
  }
}

TEST(Effects, StrokesAndShadowsLandWhereTheirSizesSay) {
  const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255}, half{128, 128, 128, 255};
  const struct {
    const char* name;
    std::string key;
    Descriptor effect;
    uint8_t fill;
    std::vector<std::pair<std::array<int32_t, 2>, Rgba>> expect;
  } cases[] = {
      {"outside stroke of 2", "FrFX", stroke("OutF", 2), 255,
       {{{3, 7}, white}, {{4, 7}, blue}, {{5, 7}, blue}, {{6, 7}, red}, {{7, 11}, blue}, {{7, 12}, white}}},
      // Rounded at the corner: (4, 4) lies 2.83 from the corner pixel's
      // centre, 2.33 from its edge: a sixth of it inside the band.
      {"outside stroke rounds its corners", "FrFX", stroke("OutF", 2), 255, {{{4, 4}, {212, 212, 255, 255}}}},
      {"outside stroke without fill shows nothing inside", "FrFX", stroke("OutF", 2), 0,
       {{{5, 7}, blue}, {{6, 7}, white}, {{8, 8}, white}}},
      {"inside stroke of 1", "FrFX", stroke("InsF", 1), 255, {{{5, 7}, white}, {{6, 7}, blue}, {{7, 7}, red}}},
      {"centre stroke of 2", "FrFX", stroke("CtrF", 2), 255,
       {{{4, 7}, white}, {{5, 7}, blue}, {{6, 7}, blue}, {{7, 7}, red}}},
      // Size 0: the shape itself, moved 3 down (a light from above).
      {"hard shadow below the layer", "DrSh", shadow(3, 0, false), 255,
       {{{7, 11}, half}, {{7, 12}, half}, {{7, 13}, white}, {{7, 8}, red}, {{4, 11}, white}}},
      {"shadow seen through a layer without fill", "DrSh", shadow(3, 0, false), 0, {{{7, 9}, half}, {{7, 8}, white}}},
      {"shadow knocked out by the layer", "DrSh", shadow(3, 0, true), 0, {{{7, 9}, white}, {{7, 11}, half}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas out = square(c.key, c.effect, c.fill);
    ASSERT_EQ(out.status, TESSARINE_OK);
    EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    for (const auto& [xy, want] : c.expect)
      expectNear(out.at(xy[0], xy[1]), want, std::to_string(xy[0]) + "," + std::to_string(xy[1]));
  }
}

// A soft shadow: the blur keeps the shadow's mass and symmetry about its
// edge, and reaches exactly its size.
TEST(Effects, SoftShadowFallsOffOverItsSize) {
  Layer shape = flatLayer({255, 0, 0, 255}, 10, 10, 20, 20);
  shape.blocks.push_back({.key = "lfx2", .data = effectsOf("DrSh", shadow(12, 8, false))});
  const Canvas out = draw({flatLayer({255, 255, 255, 255}, 0, 0, 40, 56), shape}, 40, 56);
  ASSERT_EQ(out.status, TESSARINE_OK);
  // The shadow's own edge runs between rows 41 and 42 (30 + 12).
  const int darkness41 = 255 - out.at(20, 41)[0], darkness42 = 255 - out.at(20, 42)[0];
  EXPECT_NEAR(darkness41 + darkness42, 128, 2);
  EXPECT_EQ(out.at(20, 33), (Rgba{128, 128, 128, 255}));  // deep in it: the full half
  EXPECT_LT(out.at(20, 47)[0], 255);  // still inside the size
  EXPECT_EQ(out.at(20, 50)[0], 255);  // beyond it
}

// A group's shadow follows its members as one shape, beneath all of them;
// it is named as drawn approximately where the members' pixels do not hold
// the group's alpha (here a member clipped to another).
TEST(Effects, GroupShadowFollowsItsMembers) {
  auto section = [](uint32_t type) {
    Layer l;
    l.right = l.bottom = 0;
    Bytes lsct;
    lsct.u32(type);
    if (type != 3) lsct.key("8BIM").key("norm");
    l.blocks.push_back({.key = "lsct", .data = lsct});
    return l;
  };
  Layer group = section(1);
  group.name = "group";
  group.blocks.push_back({.key = "lfx2", .data = effectsOf("DrSh", shadow(3, 0, false))});
  const Canvas out = draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), section(3), flatLayer({255, 0, 0, 255}, 2, 2, 4, 4),
                           flatLayer({0, 255, 0, 255}, 8, 2, 4, 4), group},
                          16, 16);
  ASSERT_EQ(out.status, TESSARINE_OK);
  expectNear(out.at(3, 7), {128, 128, 128, 255}, "under the first member");
  expectNear(out.at(9, 7), {128, 128, 128, 255}, "under the second");
  expectNear(out.at(7, 7), {255, 255, 255, 255}, "between them");
  expectNear(out.at(3, 4), {255, 0, 0, 255}, "the member over it");
  EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
  Layer clipped = flatLayer({0, 0, 255, 255}, 2, 2, 6, 4);
  clipped.clipping = 1;
  const Canvas withClip = draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), section(3),
                                flatLayer({255, 0, 0, 255}, 2, 2, 4, 4), clipped, group},
                               16, 16);
  ASSERT_EQ(withClip.status, TESSARINE_OK);
  ASSERT_EQ(withClip.gaps.size(), 1u);
  EXPECT_NE(withClip.gaps[0].find("drop shadow approximated"), std::string::npos) << withClip.gaps[0];

  // The editor keeps a group's object-based effects in "lfxs", of the same
  // layout, beside its legacy record: drawn from there; one that does not
  // read is dropped and the document opens as without it.
  for (const bool readable : {true, false}) {
    Layer other = section(1);
    other.blocks.push_back({.key = "lfxs", .data = readable ? effectsOf("DrSh", shadow(3, 0, false)) : Bytes().u32(1)});
    const Canvas drawn = draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), section(3),
                               flatLayer({255, 0, 0, 255}, 2, 2, 4, 4), other},
                              16, 16);
    ASSERT_EQ(drawn.status, TESSARINE_OK) << readable;
    expectNear(drawn.at(3, 7), readable ? Rgba{128, 128, 128, 255} : Rgba{255, 255, 255, 255}, "lfxs");
  }
}

// The softer outer glow at half range: twice the shape blurred by the
// size (two boxes of 5: a triangle of weights 5 - |k| in 25ths), as the
// corpus's glows of 41 and 5 pixels show. Beside a straight edge the first
// pixels out hold 10, 6, 3 and 1 of those 25ths of the shape; screened white
// over black they read 255 x twice that. Other ranges are named.
TEST(Effects, SofterOuterGlowOverHalfItsRange) {
  auto glow = [](int32_t range) {
    return withMode(Descriptor("OrGl"), "Scrn", 100)
        .rgb("Clr ", 255, 255, 255)
        .enumCode("GlwT", "BETE", "SfBL")
        .unit("Ckmt", 0)
        .unit("blur", 5, "#Pxl")
        .unit("Inpr", range);
  };
  for (const int32_t range : {50, 100}) {
    SCOPED_TRACE(range);
    Layer shape = flatLayer({0, 0, 0, 255}, 4, 0, 8, 24);  // columns 4..11, the canvas's height
    shape.blocks.push_back({.key = "lfx2", .data = effectsOf("OrGl", glow(range))});
    const Canvas out = draw({flatLayer({0, 0, 0, 255}, 0, 0, 24, 24), shape}, 24, 24);
    ASSERT_EQ(out.status, TESSARINE_OK);
    const double level[] = {10, 6, 3, 1, 0};
    for (int32_t k = 0; k < 5; ++k) {
      const int v = static_cast<int>(std::lround(std::min(1.0, level[k] / 25 * 100.0 / range) * 255));
      expectNear(out.at(12 + k, 12), {v, v, v, 255}, std::to_string(12 + k));
    }
    if (range == 50) EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    else EXPECT_EQ(out.gaps, std::vector<std::string>{"1: outer glow approximated (its range or contour)"});
  }
}

// A shadow the layer knocks out, under the layer's anti-aliased edge (alpha
// a = 128 / 255): the shape hides it in the share a of the pixel, where the
// layer at its fill lies over the backdrop; in the rest, 1 - a, it shows.
// So at full fill the edge is the layer over the whole shadow, as the
// editor's text and shape edges over their shadows are.
TEST(Effects, KnockedOutShadowUnderAnAntiAliasedEdge) {
  const double a = 128 / 255.0, shadowed = 127.5, white = 255;
  const struct {
    const char* name;
    bool knockOut;
    uint8_t fill;
    double red, green;  // at the edge
  } cases[] = {
      {"full fill", true, 255, a * 255 + (1 - a) * shadowed, (1 - a) * shadowed},
      {"no fill", true, 0, a * white + (1 - a) * shadowed, a * white + (1 - a) * shadowed},
      {"half fill", true, 128, a * (a * 255 + (1 - a) * white) + (1 - a) * shadowed,
       a * (1 - a) * white + (1 - a) * shadowed},
      {"not knocked out, no fill", false, 0, shadowed, shadowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rgba> pixels(16, Rgba{255, 0, 0, 255});
    for (size_t x = 0; x < 4; ++x) pixels[12 + x] = {255, 0, 0, 128};  // the bottom row, over the full shadow of the row above
    Layer shape = picture(pixels, 6, 6, 4, 4);
    shape.blocks.push_back({.key = "lfx2", .data = effectsOf("DrSh", shadow(1, 0, c.knockOut))});
    if (c.fill != 255) shape.blocks.push_back({.key = "iOpa", .data = Bytes().u8(c.fill).zeros(3)});
    const Canvas out = draw({flatLayer({255, 255, 255, 255}, 0, 0, 16, 16), shape}, 16, 16);
    ASSERT_EQ(out.status, TESSARINE_OK);
    const int red = static_cast<int>(std::lround(c.red)), green = static_cast<int>(std::lround(c.green));
    expectNear(out.at(7, 9), {red, green, green, 255}, "edge");
  }
}

// The planes count against the document's memory budget: at the least
// budget the plain document renders in, its twin with a large shadow fails
// with the limit, drawing nothing; hostile sizes are held to the editor's.
TEST(Effects, PlanesStayInsideTheBudget) {
  Layer plain = flatLayer({255, 0, 0, 255}, 0, 0, 400, 400);
  Layer shadowed = plain;
  shadowed.blocks.push_back({.key = "lfx2", .data = effectsOf("DrSh", shadow(10, 50, false))});
  uint64_t budget = 0;
  for (uint64_t b = 256 * 1024; b < 64 * 1024 * 1024 && budget == 0; b += 32 * 1024)
    if (draw({plain}, 400, 400, b).status == TESSARINE_OK) budget = b;
  ASSERT_NE(budget, 0u);
  const Canvas tight = draw({shadowed}, 400, 400, budget);
  EXPECT_TRUE(tight.opened);
  EXPECT_EQ(tight.status, TESSARINE_ERROR_LIMIT);
  EXPECT_EQ(draw({shadowed}, 400, 400).status, TESSARINE_OK);

  Layer hostile = flatLayer({255, 0, 0, 255}, 2, 2, 4, 4);
  hostile.blocks.push_back({.key = "lfx2", .data = effectsOf("DrSh", shadow(1e9, 1e7, true))});
  Layer wide = flatLayer({255, 0, 0, 255}, 2, 2, 4, 4);
  wide.blocks.push_back({.key = "lfx2", .data = effectsOf("FrFX", stroke("OutF", 1e7))});
  for (Layer* l : {&hostile, &wide}) {
    const Canvas out = draw({*l}, 16, 16, 8 * 1024 * 1024);
    EXPECT_EQ(out.status, TESSARINE_OK);
  }
}

// Effects prepared on threads: the pixels and the budget of one thread.
// At the least budget four threads draw in, the planes the threads could
// not fit are prepared in order after them; a little less and the render
// stops at the limit, as it does on one thread.
TEST(Effects, EffectsOnThreadsDrawAsOnOne) {
  std::vector<Layer> layers = {flatLayer({255, 255, 255, 255}, 0, 0, 96, 96)};
  Descriptor top;
  top.unit("Scl ", 100).flag("masterFXSwitch", true, true);
  top.object("DrSh", shadow(4, 6, false)).object("FrFX", stroke("OutF", 2));
  top.object("SoFi", withMode(Descriptor("SoFi"), "Mltp", 40).rgb("Clr ", 200, 40, 40));
  for (int k = 0; k < 5; ++k) {
    Layer l = flatLayer({static_cast<int>(40 * k), 120, 255 - 40 * k, 200}, 6 + 14 * k, 4 + 16 * k, 20 + 6 * k, 18);
    l.blocks.push_back({.key = "lfx2", .data = fixture::objectEffectsBlock(top)});
    layers.push_back(l);
  }
  const Canvas one = draw(layers, 96, 96, 0, 1);
  ASSERT_EQ(one.status, TESSARINE_OK);
  uint64_t least = 0;
  constexpr uint64_t kStep = 4 * 1024;
  for (uint64_t b = 64 * 1024; b < 16 * 1024 * 1024 && least == 0; b += kStep)
    if (draw(layers, 96, 96, b, 4).status == TESSARINE_OK) least = b;
  ASSERT_NE(least, 0u);
  const Canvas four = draw(layers, 96, 96, least, 4);
  ASSERT_EQ(four.status, TESSARINE_OK);
  EXPECT_EQ(four.rgba, one.rgba);
  EXPECT_EQ(draw(layers, 96, 96, 0, 4).rgba, one.rgba);
  EXPECT_EQ(draw(layers, 96, 96, least - kStep, 4).status, TESSARINE_ERROR_LIMIT);
}

// A pattern overlay of a red, green tile over a white row: from the canvas
// origin, from the layer's reference point when linked, resampled between
// tile pixels when enlarged. (Its pattern reference is written out here:
// the support headers' two patternRef builders share one symbol.)
TEST(Effects, PatternOverlayTilesFromItsOrigin) {
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, mixed{128, 128, 0, 255};
  const struct {
    const char* name;
    bool linked;
    double scale;
    std::vector<Rgba> expect;  // x = 0, 1, ...
  } cases[] = {
      {"from the canvas origin", false, 100, {red, green, red, green}},
      {"from the reference point", true, 100, {green, red, green, red}},
      {"at 200 %", false, 200, {red, mixed, green, mixed, red}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layer row = flatLayer({255, 255, 255, 255}, 0, 0, 8, 1);
    const Descriptor overlay = withMode(Descriptor("patternFill"), "Nrml", 100)
                                   .object("Ptrn", Descriptor("Ptrn")
                                                       .item("Nm  ", "TEXT", Bytes().unicode(u"P"))
                                                       .item("Idnt", "TEXT", Bytes().unicode(u"tile")))
                                   .unit("Scl ", c.scale)
                                   .flag("Algn", c.linked);
    row.blocks.push_back({.key = "lfx2", .data = effectsOf("patternFill", overlay)});
    row.blocks.push_back({.key = "fxrp", .data = Bytes().f64(1).f64(0)});
    fixture::Psd psd;
    psd.width = 8;
    psd.height = 1;
    psd.layers = {row};
    psd.globalBlocks = {{"Patt", fixture::rgbPatternRecord("tile", 2, 1, {{255, 0}, {0, 255}, {0, 0}})}};
    tessarine_document* doc = nullptr;
    const fixture::ByteVector bytes = fixture::buildPsd(psd);
    ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
    std::vector<uint8_t> px(8 * 4);
    tessarine_render_report report{.size = sizeof(tessarine_render_report)};
    ASSERT_EQ(tessarine_render(doc, nullptr, TESSARINE_RGBA8, px.data(), px.size(), px.size(), &report), TESSARINE_OK);
    EXPECT_EQ(report.gap_count, 0);
    tessarine_close(doc);
    for (size_t x = 0; x < c.expect.size(); ++x)
      expectNear({px[4 * x], px[4 * x + 1], px[4 * x + 2], px[4 * x + 3]}, c.expect[x], std::to_string(x));
  }
}

// Several strokes of one layer ("lmfx", drawn in place of the "lfx2"
// beside it): the first entry lies on top and covers those beneath it,
// whatever its mode, which acts on the layer's backdrop only. A red square
// at (6, 6) over grey, strokes at distances 1 (yellow) and 2..3 (blue).
TEST(Effects, SeveralStrokesStackAsTheEditorDrawsThem) {
  auto strokeIn = [](const std::string& mode, const std::string& position, double size, double r, double g, double b) {
    return withMode(Descriptor("FrFX"), mode, 100)
        .enumCode("Styl", "FStl", position)
        .enumCode("PntT", "FrFl", "SClr")
        .unit("Sz  ", size, "#Pxl")
        .rgb("Clr ", r, g, b);
  };
  const Rgba grey{200, 200, 200, 255}, blue{0, 0, 255, 255}, yellowOverGrey{200, 200, 0, 255};
  const struct {
    const char* name;
    std::vector<Descriptor> strokes;  // the list, top first
    std::vector<std::pair<std::array<int32_t, 2>, Rgba>> expect;
    const char* gap;
  } cases[] = {
      {"multiply over normal",
       {strokeIn("Mltp", "OutF", 1, 255, 255, 0), strokeIn("Nrml", "OutF", 3, 0, 0, 255)},
       {{{5, 7}, yellowOverGrey}, {{4, 7}, blue}, {{3, 7}, blue}, {{2, 7}, grey}, {{7, 7}, {255, 0, 0, 255}}},
       nullptr},
      {"a lone multiply stroke blends with the backdrop", {strokeIn("Mltp", "OutF", 2, 255, 255, 0)},
       {{{5, 7}, yellowOverGrey}, {{4, 7}, yellowOverGrey}, {{3, 7}, grey}}, nullptr},
      {"inside strokes in other modes are named", {strokeIn("Mltp", "InsF", 1, 255, 255, 0), strokeIn("Nrml", "InsF", 2, 0, 0, 255)},
       {{{6, 7}, {0, 0, 0, 255}}, {{7, 7}, blue}}, "1: stroke approximated (several of a kind in other blend modes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes list;
    list.u32(static_cast<uint32_t>(c.strokes.size()));
    for (const Descriptor& d : c.strokes) list.key("Objc").raw(d.bytes());
    Descriptor multi;
    multi.unit("Scl ", 100).flag("masterFXSwitch", true, true).item("frameFXMulti", "VlLs", list, true);
    Layer shape = flatLayer({255, 0, 0, 255}, 6, 6, 4, 4);
    // The older block beside it, for older readers, holds a stroke of 5.
    shape.blocks.push_back({.key = "lfx2", .data = effectsOf("FrFX", strokeIn("Nrml", "OutF", 5, 0, 255, 0))});
    shape.blocks.push_back({.key = "lmfx", .data = fixture::objectEffectsBlock(multi)});
    const Canvas out = draw({flatLayer(grey, 0, 0, 16, 16), shape}, 16, 16);
    ASSERT_EQ(out.status, TESSARINE_OK);
    if (c.strokes.size() == 2) {
      // The listings name every stroke: stored (the older block's too) and shown.
      fixture::Psd psd;
      psd.width = psd.height = 16;
      psd.layers = {flatLayer(grey, 0, 0, 16, 16), shape};
      const fixture::ByteVector bytes = fixture::buildPsd(psd);
      tessarine_document* doc = nullptr;
      ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
      tessarine_layer layer;
      tessarine_layer_init(&layer);
      ASSERT_EQ(tessarine_get_layer(doc, 1, &layer), TESSARINE_OK);
      EXPECT_STREQ(layer.effects, "stroke, stroke, stroke");
      const char* shown = nullptr;
      ASSERT_EQ(tessarine_layer_enabled_effects(doc, 1, &shown), TESSARINE_OK);
      EXPECT_STREQ(shown, "stroke (2)");
      tessarine_close(doc);
    }
    if (c.gap == nullptr) EXPECT_TRUE(out.gaps.empty()) << out.gaps.front();
    else EXPECT_EQ(out.gaps, std::vector<std::string>{c.gap});
    for (const auto& [xy, want] : c.expect)
      expectNear(out.at(xy[0], xy[1]), want, std::to_string(xy[0]) + "," + std::to_string(xy[1]));
  }
}

}  // namespace
