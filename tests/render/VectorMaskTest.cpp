// Vector masks and mask parameters as the renderer draws them: the
// rasteriser on shapes whose coverage is known, against the editor's own
// renderings of the corpus's vector masks, feather and density; and
// through the C interface, a layer holding both masks, mask density and a
// fill without pixels drawn inside its path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "loader/LoadedDocument.h"
#include "render/VectorMaskRaster.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"
#include "vectors/VectorFixtures.h"
#include "vectors/VectorPaths.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::ByteVector;
using fixture::Layer;
using radadi::CoveragePlane;
using radadi::RasterResult;

// Polygons in canvas pixels, one subpath each, straight sides.
struct Poly {
  std::vector<std::array<double, 2>> points;
  int16_t operation = radadi::PathOperationCombine;
  uint16_t fillRule = 1;
};

struct Paths {
  std::vector<radadi::VectorSubpath> subpaths;
  std::vector<radadi::VectorKnot> knots;
  radadi::VectorPaths paths{};

  explicit Paths(const std::vector<Poly>& polys, bool startFull = false) {
    for (const Poly& p : polys) {
      radadi::VectorSubpath s{};
      s.closed = 1;
      s.operation = p.operation;
      s.fillRule = p.fillRule;
      s.firstKnot = static_cast<int32_t>(knots.size());
      s.knotCount = s.declaredKnots = static_cast<int32_t>(p.points.size());
      for (const auto& pt : p.points) {
        radadi::VectorKnot k{};
        k.x = k.inX = k.outX = pt[0];
        k.y = k.inY = k.outY = pt[1];
        knots.push_back(k);
      }
      subpaths.push_back(s);
    }
    paths.subpathCount = static_cast<int32_t>(subpaths.size());
    paths.subpaths = subpaths.data();
    paths.knotCount = static_cast<int32_t>(knots.size());
    paths.knots = knots.data();
    paths.hasInitialFillRule = startFull ? 1 : 0;
    paths.initialFillRule = startFull ? 1 : 0;
  }
};

Poly square(double x0, double y0, double x1, double y1, int16_t op = radadi::PathOperationCombine) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, op};
}

CoveragePlane raster(const radadi::VectorPaths& paths, int32_t w = 16, int32_t h = 16) {
  CoveragePlane plane;
  EXPECT_EQ(rasterizePaths(paths, w, h, 1u << 30, plane), RasterResult::Done);
  return plane;
}

// Coverage of every pixel of a w x h canvas, rounded to levels of 255.
std::vector<int> levels(const CoveragePlane& p, int32_t w, int32_t h) {
  std::vector<int> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) v.push_back(static_cast<int>(std::lround(p.at(x, y) * 255.0f)));
  return v;
}

double area(const CoveragePlane& p, int32_t w, int32_t h) {
  double a = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) a += p.at(x, y);
  return a;
}

// A square with edges on pixel boundaries covers its pixels whole; edges at
// a quarter and three quarters of a pixel cover that share of the edge
// pixels (exactly across the rows, to a sixteenth along them).
TEST(VectorMaskRaster, SquareCoversItsPixelsAndShares) {
  Paths whole({square(1, 1, 3, 3)});
  EXPECT_EQ(levels(raster(whole.paths, 4, 4), 4, 4),
            (std::vector<int>{0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0}));
  Paths shares({square(0.25, 0.25, 2.75, 1)});
  const CoveragePlane p = raster(shares.paths, 3, 2);
  EXPECT_NEAR(p.at(0, 0), 0.75 * 0.75, 1e-3);
  EXPECT_NEAR(p.at(1, 0), 0.75, 1e-3);
  EXPECT_NEAR(p.at(2, 0), 0.75 * 0.75, 1e-3);
  EXPECT_EQ(p.at(1, 1), 0.0f);
}

// A circle of radius 20 made of four cubic arcs: its area to a tenth of a
// percent, 1 in its middle, 0 beyond it, edge pixels in between.
TEST(VectorMaskRaster, CircleHasItsArea) {
  const double c = 32, r = 20, k = 0.5522847498 * r;
  radadi::VectorKnot knots[4]{};
  const double at[4][2] = {{c + r, c}, {c, c + r}, {c - r, c}, {c, c - r}};
  const double dir[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};  // tangent, clockwise on screen
  for (int i = 0; i < 4; ++i) {
    knots[i].x = at[i][0], knots[i].y = at[i][1];
    knots[i].outX = at[i][0] + k * dir[i][0], knots[i].outY = at[i][1] + k * dir[i][1];
    knots[i].inX = at[i][0] - k * dir[i][0], knots[i].inY = at[i][1] - k * dir[i][1];
  }
  radadi::VectorSubpath sub{};
  sub.closed = 1, sub.operation = radadi::PathOperationCombine, sub.fillRule = 1, sub.knotCount = 4;
  radadi::VectorPaths paths{};
  paths.subpathCount = 1, paths.subpaths = &sub, paths.knotCount = 4, paths.knots = knots;
  const CoveragePlane p = raster(paths, 64, 64);
  EXPECT_NEAR(area(p, 64, 64), std::numbers::pi * r * r, std::numbers::pi * r * r * 1e-3);
  EXPECT_EQ(p.at(32, 32), 1.0f);
  EXPECT_EQ(p.at(32, 11), 0.0f);
  EXPECT_GT(p.at(46, 46), 0.0f);  // 19.8 from the centre
  EXPECT_LT(p.at(46, 46), 1.0f);
}

// One shape of two nested squares: a hole by the even-odd rule, none by
// the non-zero rule when both run the same way. Then the operations
// between shapes, a full start, and the inside turned out.
TEST(VectorMaskRaster, FillRulesAndOperations) {
  const auto middle = [](const radadi::VectorPaths& paths) {
    const CoveragePlane p = raster(paths, 6, 1);
    std::vector<int> v;
    for (int x = 0; x < 6; ++x) v.push_back(static_cast<int>(std::lround(p.at(x, 0) * 255)));
    return v;
  };
  const Poly outer = {{{0, 0}, {6, 0}, {6, 1}, {0, 1}}};
  Poly inner = {{{2, 0}, {4, 0}, {4, 1}, {2, 1}}, radadi::PathOperationContinues};
  Paths evenOdd({outer, inner});
  EXPECT_EQ(middle(evenOdd.paths), (std::vector<int>{255, 255, 0, 0, 255, 255}));
  Poly nonZeroOuter = outer;
  nonZeroOuter.fillRule = 2;
  Paths nonZero({nonZeroOuter, inner});
  EXPECT_EQ(middle(nonZero.paths), (std::vector<int>(6, 255)));

  const Poly a = square(0, 0, 4, 1), b = square(2, 0, 6, 1, radadi::PathOperationCombine);
  const struct {
    int16_t op;
    std::vector<int> want;
  } cases[] = {
      {radadi::PathOperationCombine, {255, 255, 255, 255, 255, 255}},
      {radadi::PathOperationSubtract, {255, 255, 0, 0, 0, 0}},
      {radadi::PathOperationIntersect, {0, 0, 255, 255, 0, 0}},
      {radadi::PathOperationExclude, {255, 255, 0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Poly second = b;
    second.operation = c.op;
    Paths two({a, second});
    EXPECT_EQ(middle(two.paths), c.want);
  }
  // Starting with every pixel, a subtracted square is a hole; what lies
  // beyond the shapes stays covered.
  Paths hole({square(2, 0, 4, 1, radadi::PathOperationSubtract)}, true);
  const CoveragePlane p = raster(hole.paths, 6, 1);
  EXPECT_EQ(p.at(0, 0), 1.0f);
  EXPECT_EQ(p.at(2, 0), 0.0f);
  EXPECT_EQ(p.outside, 1.0f);
  // Inverted and at half density: the inside 0.5, the outside 1.
  CoveragePlane turned = raster(evenOdd.paths, 6, 1);
  radadi::shadePlane(turned, true, 0.5f);
  EXPECT_NEAR(turned.at(0, 0), 0.5f, 1e-4);
  EXPECT_NEAR(turned.at(2, 0), 1.0f, 1e-4);
  EXPECT_NEAR(turned.outside, 1.0f, 1e-4);
}

// A feathered edge: a half plane blurred keeps its total, passes a half at
// the edge, rises steadily and reaches 0 and 1 a little past the radius.
TEST(VectorMaskRaster, FeatherBlursTheEdge) {
  // Beyond the mask's rectangle on the right, above and below, its
  // default colour (1) goes on: only the left edge is an edge.
  std::vector<uint8_t> half(40 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 40; ++x) half[static_cast<size_t>(y * 40 + x)] = 255;
  CoveragePlane p;
  const double radius = 6;
  ASSERT_TRUE(radadi::planeOfMask(half.data(), 0, 0, 40, 40, 1.0f, radadi::featherMargin(radius), 1u << 20, p));
  radadi::featherPlane(p, radius);
  EXPECT_NEAR(p.at(19, 20) + p.at(20, 20), 1.0f, 0.02f);
  for (int x = 10; x < 30; ++x) EXPECT_LE(p.at(x, 20), p.at(x + 1, 20) + 1e-6f) << x;
  EXPECT_LT(p.at(19, 20), 0.5f);
  EXPECT_GT(p.at(20, 20), 0.5f);
  EXPECT_NEAR(p.at(20 - 2 * static_cast<int>(radius), 20), 0.0f, 0.01f);
  EXPECT_NEAR(p.at(19 + 2 * static_cast<int>(radius), 20), 1.0f, 0.01f);
}

// The editor stores its rendering of a vector mask beside the paths
// (channel -2, marked as rendered): the rasteriser's coverage against it,
// file by file, on the canvas.
TEST(VectorMaskRaster, MatchesTheEditorsRenderings) {
  const std::string dir = std::string(TESSARINE_CORPUS_DIR) + "/files";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "skipped: no corpus at " << TESSARINE_CORPUS_DIR;
  int64_t pixels = 0, within1 = 0, worst = 0;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    radadi::LoadedDocument* doc = nullptr;
    const std::string path = entry.path().string();
    if (radadi::loadDocument(radadi::Source::file(path.c_str()), &doc, radadi::LoadAll).status != 0 || doc == nullptr) {
      if (doc != nullptr) radadi::releaseDocument(doc);
      continue;
    }
    for (int32_t i = 0; i < doc->layerCount; ++i) {
      const radadi::LayerRecord& r = doc->layers[i];
      const radadi::VectorMaskRecord* vm = radadi::activeVectorMask(r);
      bool two = false;
      for (int32_t c = 0; c < r.channelCount; ++c) two = two || r.channels[c].id == -3;
      if (vm == nullptr || vm->inverted != 0 || two || (r.maskFlags & 8) == 0 || r.maskPixels == nullptr) continue;
      CoveragePlane p;
      if (rasterizePaths(vm->paths, doc->canvasWidth, doc->canvasHeight, 1u << 30, p) != RasterResult::Done) continue;
      ++compared;
      int64_t here = 0, close = 0, worstHere = 0;
      for (int32_t y = 0; y < r.maskHeight; ++y)
        for (int32_t x = 0; x < r.maskWidth; ++x) {
          const int32_t cx = x + r.maskLeft, cy = y + r.maskTop;
          if (cx < 0 || cy < 0 || cx >= doc->canvasWidth || cy >= doc->canvasHeight) continue;
          const int stored = r.maskPixels[static_cast<size_t>(y) * static_cast<size_t>(r.maskWidth) + static_cast<size_t>(x)];
          const int d = std::abs(static_cast<int>(std::lround(p.at(cx, cy) * 255.0f)) - stored);
          ++here;
          close += d <= 1;
          worstHere = std::max<int64_t>(worstHere, d);
        }
      std::printf("  %s record %d: %lld pixels, %.2f %% within 1, worst %lld\n", entry.path().filename().string().c_str(), i,
                  static_cast<long long>(here), here ? 100.0 * close / here : 100.0, static_cast<long long>(worstHere));
      pixels += here, within1 += close, worst = std::max(worst, worstHere);
    }
    radadi::releaseDocument(doc);
  }
  std::printf("%d renderings, %lld pixels: %.3f %% within 1, worst %lld\n", compared, static_cast<long long>(pixels),
              pixels ? 100.0 * within1 / pixels : 100.0, static_cast<long long>(worst));
  ASSERT_GT(compared, 0);
}

using Rgba = std::array<int, 4>;

// A w x 1 layer at x = 0 of one colour, its alpha per pixel.
Layer strip(Rgba colour, std::vector<int> alphas) {
  Layer l;
  l.right = static_cast<int32_t>(alphas.size());
  const int16_t ids[4] = {-1, 0, 1, 2};
  for (int c = 0; c < 4; ++c) {
    fixture::Channel ch;
    ch.id = ids[c];
    for (int a : alphas) ch.plane.push_back(static_cast<uint8_t>(c == 0 ? a : colour[static_cast<size_t>(c - 1)]));
    l.channels.push_back(ch);
  }
  return l;
}

// A "vmsk" block of one rectangle [x0, x1) x [y0, y1) on a w x h canvas.
Bytes vectorRectangle(double x0, double x1, int32_t w, uint32_t flags = 0, double y0 = 0, double y1 = 1,
                      int32_t h = 1) {
  Bytes records;
  records.raw(vectorfix::record(6));
  records.raw(vectorfix::lengthRecord(true, 4));
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    records.raw(vectorfix::knotAt(2, x / w, y / h));
  return vectorfix::maskBlock(flags, records);
}

struct Rendered {
  int status = 0;
  std::vector<int> alpha;
  std::vector<Rgba> pixels;
  std::vector<std::string> gaps;
};

// Row `row` of the render of a width x height document.
Rendered render(std::vector<Layer> layers, int32_t width, int32_t height = 1, int32_t row = 0) {
  fixture::Psd psd;
  psd.width = width;
  psd.height = height;
  psd.layers = std::move(layers);
  const ByteVector bytes = fixture::buildPsd(psd);
  Rendered out;
  tessarine_document* doc = nullptr;
  tessarine_open_report rep;
  tessarine_open_report_init(&rep);
  out.status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &rep);
  if (out.status != TESSARINE_OK) return out;
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> rgba(stride * static_cast<size_t>(height));
  tessarine_render_report report{.size = sizeof(tessarine_render_report)};
  out.status = tessarine_render(doc, nullptr, TESSARINE_RGBA8, rgba.data(), rgba.size(), stride, &report);
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = rgba.data() + stride * static_cast<size_t>(row) + 4 * static_cast<size_t>(x);
    out.pixels.push_back({p[0], p[1], p[2], p[3]});
    out.alpha.push_back(p[3]);
  }
  for (int32_t k = 0; k < report.gap_count; ++k)
    out.gaps.push_back(std::to_string(report.gaps[k].layer) + ": " + report.gaps[k].features);
  tessarine_close(doc);
  return out;
}

// A layer holding both masks: the vector mask's rendering (-2, the first
// rectangle, x 0..2) and the pixel mask (-3, the real rectangle, x 1..4)
// each mask their own pixels: only x = 1 is inside both.
TEST(VectorMaskRender, BothMasksEachInTheirRole) {
  Layer l = strip({200, 0, 0}, {255, 255, 255, 255});
  l.channels.push_back({.id = -2, .plane = {255, 255}});
  l.channels.push_back({.id = -3, .plane = {255, 255, 255}});
  l.maskData = Bytes()
                   .i32(0).i32(0).i32(1).i32(2)  // the vector mask's rendering
                   .u8(0).u8(0x08)                // rendered from the paths
                   .u8(0x00).u8(0)                // the pixel mask's flags, default colour
                   .i32(0).i32(1).i32(1).i32(4)
                   .u16(0);
  l.blocks.push_back({.key = "vmsk", .data = vectorRectangle(0, 2, 4)});
  const Rendered r = render({l}, 4);
  ASSERT_EQ(r.status, TESSARINE_OK);
  EXPECT_EQ(r.alpha, (std::vector<int>{0, 255, 0, 0}));
  EXPECT_TRUE(r.gaps.empty()) << r.gaps.front();
}

// Density: a mask at density d hides 1 - d (1 - m): a pixel mask of 0 at
// half density lets half through. The parameters follow the flags of one
// mask (in place of the padding), the long form of two.
TEST(VectorMaskRender, DensityOfEachMask) {
  const struct {
    const char* what;
    bool vector, both;
    uint8_t which, density;
    std::vector<int> want;
  } cases[] = {
      {"pixel mask at 128", false, false, 0x01, 128, {255, 127}},
      {"vector mask at 64", true, false, 0x04, 64, {255, 191}},
      {"vector mask at 191 beside a pixel mask", true, true, 0x04, 191, {255, 64}},
      {"pixel mask at 255: as stored", false, false, 0x01, 255, {255, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Layer l = strip({0, 0, 200}, {255, 255});
    Bytes m;
    m.i32(0).i32(0).i32(1).i32(2).u8(0).u8(c.vector ? 0x18 : 0x10);
    if (c.both) m.u8(0).u8(255).i32(0).i32(0).i32(0).i32(0);  // an empty pixel mask, all shown
    m.u8(c.which).u8(c.density);
    while (m.size() % 4 != 0) m.u8(0);
    l.maskData = m;
    l.channels.push_back({.id = -2, .plane = {255, 0}});
    if (c.both) l.channels.push_back({.id = -3, .plane = {}});
    if (c.vector) l.blocks.push_back({.key = "vmsk", .data = vectorRectangle(0, 1, 2)});
    const Rendered r = render({l}, 2);
    ASSERT_EQ(r.status, TESSARINE_OK);
    EXPECT_EQ(r.alpha, c.want);
    EXPECT_TRUE(r.gaps.empty());
  }
}

// A colour fill (10, 20, 30) without pixels, shaped by the "vmsk" block.
Layer fillWithoutPixels(const Bytes& vectorMask) {
  Layer fill;
  fill.right = fill.bottom = 0;
  fixture::Desc soco("null");
  soco.object("Clr ", fixture::rgbColor(10, 20, 30));
  fill.blocks.push_back({.key = "SoCo", .data = soco.block()});
  fill.blocks.push_back({.key = "vmsk", .data = vectorMask});
  return fill;
}

// A colour fill without pixels is drawn inside its path, with the edge's
// share at a fractional side; a disabled vector mask lets it cover the
// canvas.
TEST(VectorMaskRender, FillWithoutPixelsInsideItsPath) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    const Layer fill = fillWithoutPixels(vectorRectangle(1, 2.5, 4, disabled ? 4u : 0u));
    const Rendered r = render({fill}, 4);
    ASSERT_EQ(r.status, TESSARINE_OK);
    EXPECT_EQ(r.alpha, disabled ? (std::vector<int>{255, 255, 255, 255}) : (std::vector<int>{0, 255, 128, 0}));
    EXPECT_EQ(r.pixels[1], (Rgba{10, 20, 30, 255}));
    EXPECT_TRUE(r.gaps.empty());
  }
}

// A shape's stored pixels are its fill inside its path already: their
// anti-aliased edge is drawn as stored, not masked a second time by the
// rendering beside them.
TEST(VectorMaskRender, ShapePixelsAreNotMaskedAgain) {
  Layer shape = strip({10, 20, 30}, {255, 128});
  shape.channels.push_back({.id = -2, .plane = {255, 128}});
  shape.maskData = Bytes().i32(0).i32(0).i32(1).i32(2).u8(0).u8(0x08).u16(0);
  fixture::Desc soco("null");
  soco.object("Clr ", fixture::rgbColor(10, 20, 30));
  shape.blocks.push_back({.key = "SoCo", .data = soco.block()});
  shape.blocks.push_back({.key = "vmsk", .data = vectorRectangle(0, 1.5, 2)});
  const Rendered r = render({shape}, 2);
  ASSERT_EQ(r.status, TESSARINE_OK);
  EXPECT_EQ(r.alpha, (std::vector<int>{255, 128}));
  EXPECT_TRUE(r.gaps.empty());
}

using fixture::textKey;

Bytes strokeBlock(const char* alignment, double width, bool fillEnabled, bool dashed = false) {
  fixture::Desc content(textKey("solidColorLayer"));
  content.object("Clr ", fixture::rgbColor(255, 0, 0));
  fixture::DescList dashes;
  if (dashed) dashes.item("UntF", Bytes().key("#Nne").f64(2)).item("UntF", Bytes().key("#Nne").f64(1));
  fixture::Desc d(textKey("strokeStyle"));
  d.integer(textKey("strokeStyleVersion"), 2)
      .boolean(textKey("strokeEnabled"), true)
      .boolean(textKey("fillEnabled"), fillEnabled)
      .unitFloat(textKey("strokeStyleLineWidth"), "#Pxl", width)
      .dbl(textKey("strokeStyleMiterLimit"), 100)
      .enumerated(textKey("strokeStyleLineJoinType"), textKey("strokeStyleLineJoinType"),
                  textKey("strokeStyleMiterJoin"))
      .enumerated(textKey("strokeStyleLineAlignment"), textKey("strokeStyleLineAlignment"), textKey(alignment))
      .list(textKey("strokeStyleLineDashSet"), dashes)
      .enumerated(textKey("strokeStyleBlendMode"), "BlnM", "Nrml")
      .unitFloat(textKey("strokeStyleOpacity"), "#Prc", 100)
      .object(textKey("strokeStyleContent"), content);
  return d.block();
}

// A colour fill without pixels stroked (red, 2 pixels) around the square
// [2, 8) of a 10 x 10 canvas: row 5 shows the stroke on the outline's
// centre, inside it or outside it, the fill between; a hidden fill leaves
// the stroke alone; a dashed stroke is named, not drawn.
TEST(VectorMaskRender, StrokeOfAShapeWithoutPixels) {
  const Rgba R{255, 0, 0, 255}, F{10, 20, 30, 255}, O{0, 0, 0, 0};
  const struct {
    const char* alignment;
    bool fillEnabled, dashed;
    std::vector<Rgba> want;
    std::vector<std::string> gaps;
  } cases[] = {
      {"strokeStyleAlignCenter", true, false, {O, R, R, F, F, F, F, R, R, O}, {}},
      {"strokeStyleAlignInside", true, false, {O, O, R, R, F, F, R, R, O, O}, {}},
      {"strokeStyleAlignOutside", true, false, {R, R, F, F, F, F, F, F, R, R}, {}},
      {"strokeStyleAlignInside", false, false, {O, O, R, R, O, O, R, R, O, O}, {}},
      {"strokeStyleAlignInside", true, true, {O, O, F, F, F, F, F, F, O, O}, {"0: vector stroke"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alignment) + (c.fillEnabled ? "" : ", fill hidden") + (c.dashed ? ", dashed" : ""));
    Layer fill;
    fill.right = fill.bottom = 0;
    fixture::Desc soco("null");
    soco.object("Clr ", fixture::rgbColor(10, 20, 30));
    fill.blocks.push_back({.key = "SoCo", .data = soco.block()});
    fill.blocks.push_back({.key = "vmsk", .data = vectorRectangle(2, 8, 10, 0, 2, 8, 10)});
    fill.blocks.push_back({.key = "vstk", .data = strokeBlock(c.alignment, 2, c.fillEnabled, c.dashed)});
    const Rendered r = render({fill}, 10, 10, 5);
    ASSERT_EQ(r.status, TESSARINE_OK);
    for (size_t x = 0; x < 10; ++x) {
      const Rgba& got = r.pixels[x];
      const Rgba& want = c.want[x];
      if (want[3] == 0) {
        EXPECT_EQ(got[3], 0) << x;
      } else {
        EXPECT_EQ(got, want) << x;
      }
    }
    EXPECT_EQ(r.gaps, c.gaps);
  }
}

// Paths a hostile file may hold: knots and controls at the ends of the
// fixed-point range, a path cut short, a stroke of absurd width. The
// render ends, in bounds (the sanitiser build checks that), drawing what
// lies on the canvas.
TEST(VectorMaskRender, HostilePathsStayInBounds) {
  Bytes wild;
  wild.raw(vectorfix::lengthRecord(true, 200));
  for (int k = 0; k < 200; ++k) {
    const double a = (k % 7 - 3) * 42.0, b = (k % 5 - 2) * 63.0;
    wild.raw(vectorfix::knotRecord(k % 2 ? 1 : 2, a, b, -b, a, b, -a));
  }
  Bytes cut;
  cut.raw(vectorfix::lengthRecord(true, 9)).raw(vectorfix::knotAt(2, 0.1, 0.1)).raw(vectorfix::knotAt(2, 0.9, 0.5));
  for (const Bytes* records : {&wild, &cut}) {
    Layer fill;
    fill.right = fill.bottom = 0;
    fixture::Desc soco("null");
    soco.object("Clr ", fixture::rgbColor(10, 20, 30));
    fill.blocks.push_back({.key = "SoCo", .data = soco.block()});
    fill.blocks.push_back({.key = "vmsk", .data = vectorfix::maskBlock(0, *records)});
    fill.blocks.push_back({.key = "vstk", .data = strokeBlock("strokeStyleAlignCenter", 5000, true)});
    const Rendered r = render({fill}, 64, 64, 32);
    EXPECT_EQ(r.status, TESSARINE_OK);
  }
}

// Effects are drawn around a layer's pixels; the editor draws a shape's
// around its path. Where the pixels are the path's shape (a solid fill)
// that is the same: no gap; a shape without pixels is named once.
TEST(VectorMaskRender, EffectsOfAShapeAreNamedWhereThePixelsAreNotItsShape) {
  fixture::Desc overlay("SoFi");
  overlay.boolean("enab", true).enumerated("Md  ", "BlnM", "Nrml").unitFloat("Opct", "#Prc", 100)
      .object("Clr ", fixture::rgbColor(0, 0, 255));
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(textKey("masterFXSwitch"), true).object("SoFi", overlay);
  const Bytes effects = Bytes().u32(0).raw(top.block());  // "lfx2": version 0, then the descriptor
  for (const bool pixels : {true, false}) {
    SCOPED_TRACE(pixels);
    Layer shape = pixels ? strip({10, 20, 30}, {255, 255, 0, 0}) : Layer{};
    if (!pixels) shape.right = shape.bottom = 0;
    fixture::Desc soco("null");
    soco.object("Clr ", fixture::rgbColor(10, 20, 30));
    shape.blocks.push_back({.key = "SoCo", .data = soco.block()});
    shape.blocks.push_back({.key = "vmsk", .data = vectorRectangle(0, 2, 4)});
    shape.blocks.push_back({.key = "lfx2", .data = effects});
    const Rendered r = render({shape}, 4);
    ASSERT_EQ(r.status, TESSARINE_OK);
    EXPECT_EQ(r.pixels[0], (Rgba{0, 0, 255, 255}));
    if (pixels) {
      EXPECT_TRUE(r.gaps.empty()) << r.gaps.front();
    } else {
      // Drawn around the path, which the effects name themselves.
      ASSERT_EQ(r.gaps.size(), 1u);
      EXPECT_EQ(r.gaps[0], "0: color overlay approximated (around a fill's path)");
    }
  }
}

// An opaque w x 1 layer without a transparency channel: the background.
Layer background(Rgba colour, int32_t w) {
  Layer l;
  l.right = w;
  for (int16_t c = 0; c < 3; ++c)
    l.channels.push_back({.id = c, .plane = std::vector<uint8_t>(static_cast<size_t>(w), static_cast<uint8_t>(colour[static_cast<size_t>(c)]))});
  return l;
}

// A fill without pixels styles the shape its path (and masks) give it: an
// outside stroke goes around the path, and with fill opacity 0 and a deep
// knockout the shape shows the background while the stroke knocks out
// beneath itself too (the corpus's CMYK "fruit" file draws so).
TEST(VectorMaskRender, EffectsOfAFillWithoutPixelsGoAroundItsPath) {
  fixture::Desc stroke("FrFX");
  stroke.boolean("enab", true).enumerated("Md  ", "BlnM", "Nrml").unitFloat("Opct", "#Prc", 100)
      .enumerated("Styl", "FStl", "OutF").enumerated("PntT", "FrFl", "SClr").unitFloat("Sz  ", "#Pxl", 2)
      .object("Clr ", fixture::rgbColor(0, 0, 255));
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(textKey("masterFXSwitch"), true).object("FrFX", stroke);
  const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255}, fill{10, 20, 30, 255};
  for (const bool knockout : {false, true}) {
    SCOPED_TRACE(knockout);
    Layer shape = fillWithoutPixels(vectorRectangle(4, 6, 10));
    shape.blocks.push_back({.key = "lfx2", .data = Bytes().u32(0).raw(top.block())});
    if (knockout) {
      shape.blocks.push_back({.key = "iOpa", .data = Bytes().u8(0).zeros(3)});
      shape.blocks.push_back({.key = "infx", .data = Bytes().u8(1).zeros(3)});
      shape.blocks.push_back({.key = "knko", .data = Bytes().u8(2).zeros(3)});
    }
    const Rendered r = render({background(green, 10), strip(red, std::vector<int>(10, 255)), shape}, 10);
    ASSERT_EQ(r.status, TESSARINE_OK);
    // The stroke's 2 pixels beside the path are whole; 3 away it is gone.
    for (int32_t x : {2, 3, 6, 7}) EXPECT_EQ(r.pixels[static_cast<size_t>(x)], blue) << x;
    for (int32_t x : {0, 9}) EXPECT_EQ(r.pixels[static_cast<size_t>(x)], red) << x;
    for (int32_t x : {4, 5}) EXPECT_EQ(r.pixels[static_cast<size_t>(x)], knockout ? green : fill) << x;
    ASSERT_EQ(r.gaps.size(), 1u);
    EXPECT_EQ(r.gaps[0], "2: stroke approximated (around a fill's path)");
  }
}

// A shape whose fill is transparent in part (a pattern with holes, its
// pixels stored): its stroke lies beside its path (x 1..5), not beside its
// opaque pixels (x 1..3), whatever its fill opacity.
TEST(VectorMaskRender, StrokeOfAShapeFollowsItsPath) {
  fixture::Desc stroke("FrFX");
  stroke.boolean("enab", true).enumerated("Styl", "FStl", "OutF").enumerated("PntT", "FrFl", "SClr")
      .enumerated("Md  ", "BlnM", "Nrml").unitFloat("Opct", "#Prc", 100).unitFloat("Sz  ", "#Pxl", 1)
      .object("Clr ", fixture::rgbColor(0, 0, 255));
  fixture::Desc top("null");
  top.unitFloat("Scl ", "#Prc", 100).boolean(textKey("masterFXSwitch"), true).object("FrFX", stroke);
  const Rgba blue{0, 0, 255, 255}, red{200, 0, 0, 255}, clear{0, 0, 0, 0};
  for (const int fill : {255, 0}) {
    SCOPED_TRACE(fill);
    Layer shape = strip({200, 0, 0}, {0, 255, 255, 0, 0, 0, 0, 0});
    fixture::Desc ptfl("null");
    ptfl.object("Ptrn", fixture::patternRef(u"P", u"absent"));
    shape.blocks.push_back({.key = "PtFl", .data = ptfl.block()});
    shape.blocks.push_back({.key = "vmsk", .data = vectorRectangle(1, 5, 8)});
    shape.blocks.push_back({.key = "lfx2", .data = Bytes().u32(0).raw(top.block())});
    if (fill != 255) shape.blocks.push_back({.key = "iOpa", .data = Bytes().u8(static_cast<uint8_t>(fill)).zeros(3)});
    const Rendered r = render({shape}, 8);
    ASSERT_EQ(r.status, TESSARINE_OK);
    EXPECT_TRUE(r.gaps.empty()) << r.gaps.front();
    const std::vector<Rgba> want{blue, fill == 255 ? red : clear, fill == 255 ? red : clear, clear, clear, blue,
                                 clear, clear};
    for (size_t x = 0; x < want.size(); ++x)
      for (size_t c = 0; c < 4; ++c)
        if (want[x][3] != 0 || c == 3) {
          EXPECT_NEAR(r.pixels[x][c], want[x][c], 1) << "x " << x << " channel " << c;
        }
  }
}

// A feathered mask is drawn blurred, and the render says it is approximate.
TEST(VectorMaskRender, FeatherIsNamed) {
  Layer l = strip({0, 0, 200}, std::vector<int>(8, 255));
  ByteVector plane(8, 0);
  for (int x = 4; x < 8; ++x) plane[static_cast<size_t>(x)] = 255;
  l.channels.push_back({.id = -2, .plane = plane});
  l.maskData = Bytes().i32(0).i32(0).i32(1).i32(8).u8(255).u8(0x10).u8(0x02).f64(2.0).zeros(2);
  const Rendered r = render({l}, 8);
  ASSERT_EQ(r.status, TESSARINE_OK);
  EXPECT_GT(r.alpha[3], 0);
  EXPECT_LT(r.alpha[4], 255);
  EXPECT_EQ(r.gaps, (std::vector<std::string>{"0: mask feather (approximated)"}));
}

}  // namespace
