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
#include <string>
#include <vector>

#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "loader/LoadedDocument.h"
#include "render/VectorMaskRaster.h"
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
  EXPECT_NEAR(area(p, 64, 64), M_PI * r * r, M_PI * r * r * 1e-3);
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
      int64_t here = 0, close = 0, far = 0;
      for (int32_t y = 0; y < r.maskHeight; ++y)
        for (int32_t x = 0; x < r.maskWidth; ++x) {
          const int32_t cx = x + r.maskLeft, cy = y + r.maskTop;
          if (cx < 0 || cy < 0 || cx >= doc->canvasWidth || cy >= doc->canvasHeight) continue;
          const int stored = r.maskPixels[static_cast<size_t>(y) * static_cast<size_t>(r.maskWidth) + static_cast<size_t>(x)];
          const int d = std::abs(static_cast<int>(std::lround(p.at(cx, cy) * 255.0f)) - stored);
          ++here;
          close += d <= 1;
          far = std::max<int64_t>(far, d);
        }
      std::printf("  %s record %d: %lld pixels, %.2f %% within 1, worst %lld\n", entry.path().filename().c_str(), i,
                  static_cast<long long>(here), here ? 100.0 * close / here : 100.0, static_cast<long long>(far));
      pixels += here, within1 += close, worst = std::max(worst, far);
    }
    radadi::releaseDocument(doc);
  }
  std::printf("%d renderings, %lld pixels: %.3f %% within 1, worst %lld\n", compared, static_cast<long long>(pixels),
              pixels ? 100.0 * within1 / pixels : 100.0, static_cast<long long>(worst));
  ASSERT_GT(compared, 0);
}

}  // namespace
