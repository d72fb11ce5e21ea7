/*
 * Turns vector paths, strokes and stored 8-bit masks into 16-bit coverage planes, and plans from
 * them how a layer is masked. Paths are flattened to polylines, gathered into shapes of directed
 * edges, and swept line by line into intervals that each shape's operation combines and that are
 * summed into pixels. A stroke takes the same route, as a band of overlapping polygons. planMasks
 * picks between drawing paths and reusing a stored rendering, then feathers, inverts and thins the
 * plane. The predicates it decides by are shared with maskGaps, so what is reported keeps in step
 * with what is drawn.
 */
#include "render/VectorMaskRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"

namespace radadi {
namespace {

// Edges run downwards so that the sweep can sort by y0 and drop an edge at y1; the direction the
// path had lives on only in the winding, which the non-zero rule needs.
struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int32_t winding;        // +1 downwards as drawn, -1 upwards
};

// The sweep state is part of the shape: next and active only move forward. The edges must be
// sorted by y0 before the first call of intervalsOf, the heights asked for must not decrease, and
// a shape swept once cannot be swept again from the top.
struct Shape {
  int16_t operation = PathOperationCombine;
  bool evenOdd = true;
  std::vector<Edge> edges;  // by y0
  size_t next = 0;          // the first edge not yet begun
  // Indices into edges of those begun and not yet ended at the last height swept.
  std::vector<size_t> active;
};

// How far, in pixels, the straight pieces of a curve may stray from it.
constexpr double kFlatness = 0.01;

using Point = std::array<double, 2>;

// The points and edges a path may make: each takes some 100 bytes of
// working memory, counted against the render's budget.
struct PointBudget {
  uint64_t left;
  bool exceeded = false;
  // Once a request fails, every later one fails too, even a small one that would still fit.
  // Callers can therefore go on building and test exceeded once at the end, before they use the
  // shapes.
  bool take(uint64_t n) {
    if (exceeded || n > left) return !(exceeded = true);
    left -= n;
    return true;
  }
};

// 128 bytes a point, and at most 2^24 points however large the budget is. A budget of 1 GiB allows
// 8388608 points; the cap is reached at 2 GiB.
PointBudget pointBudget(uint64_t bytes) { return {std::min<uint64_t>(bytes / 128, uint64_t{1} << 24)}; }

// The points after a of one cubic piece: enough straight pieces that none
// strays more than kFlatness from the curve.
void flattenCurve(std::vector<Point>& points, PointBudget& budget, double ax, double ay, double bx, double by,
                  double cx, double cy, double dx, double dy) {
  // A cubic strays from its n chords by at most 3/4 of its largest second
  // difference over n squared.
  const double bend = std::max(std::hypot(ax - 2 * bx + cx, ay - 2 * by + cy), std::hypot(bx - 2 * cx + dx, by - 2 * cy + dy));
  // With both handles on their own end points the curve is a straight line, yet its second
  // differences are as long as the line itself. Without this test a long straight side would be
  // cut into many needless pieces.
  const bool straight = bx == ax && by == ay && cx == dx && cy == dy;
  const double wanted = std::sqrt(0.75 * bend / kFlatness);
  // A bend of 10 pixels gives sqrt(0.75 * 10 / 0.01), about 27.4, so 28 pieces. The cap of 256 is
  // reached at a bend of about 874 pixels; beyond it the pieces grow longer instead of more
  // numerous.
  const int32_t pieces = straight ? 1 : static_cast<int32_t>(std::clamp(std::ceil(wanted), 1.0, 256.0));
  // Paid for before any point is stored, so a refused curve adds nothing and memory stays within
  // the allowance.
  if (!budget.take(static_cast<uint64_t>(pieces))) return;
  // Starts at 1 because the curve's first point is already the last one in the list: the start
  // knot, or the end of the piece before.
  for (int32_t i = 1; i <= pieces; ++i) {
    const double t = static_cast<double>(i) / pieces, u = 1.0 - t;
    points.push_back({u * u * u * ax + 3 * u * u * t * bx + 3 * u * t * t * cx + t * t * t * dx,
                      u * u * u * ay + 3 * u * u * t * by + 3 * u * t * t * cy + t * t * t * dy});
  }
}

bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

struct Polyline {
  std::vector<Point> points;
  bool closed = true;
  // May still say that it continues the subpath before; shapesOf resolves that.
  int16_t operation = PathOperationCombine;  // as stored
  uint16_t fillRule = 1;
};

// Each subpath as straight pieces; a closed one ends where it began.
std::vector<Polyline> polylinesOf(const VectorPaths& paths, PointBudget& budget) {
  std::vector<Polyline> lines;
  for (int32_t s = 0; s < paths.subpathCount && paths.subpaths != nullptr; ++s) {
    const VectorSubpath& sub = paths.subpaths[s];
    Polyline line;
    line.closed = sub.closed != 0;
    line.operation = sub.operation;
    line.fillRule = sub.fillRule;
    const int64_t first = sub.firstKnot, count = sub.knotCount;
    // A subpath whose knots reach outside the stored array, or that has none, stays an empty
    // polyline. It is still added to the list, because its operation counts: intersecting with an
    // empty shape leaves nothing, and later subpaths may continue it.
    if (first >= 0 && count >= 1 && first + count <= paths.knotCount && paths.knots != nullptr) {
      const VectorKnot& start = paths.knots[first];
      if (finitePoint(start.x, start.y)) line.points.push_back({start.x, start.y});
      // A closed subpath has one piece more, back to its first knot: with 4 knots, k = 3 joins
      // knot 3 to knot 0 through the modulo below. An open one with a single knot has no pieces,
      // just its point.
      const int64_t pieces = line.closed ? count : count - 1;
      for (int64_t k = 0; k < pieces && !line.points.empty(); ++k) {
        const VectorKnot& a = paths.knots[first + k];
        const VectorKnot& b = paths.knots[first + (k + 1) % count];
        // A piece with a coordinate that is not finite is skipped. A NaN let through would end up
        // in the edges, and their sort by y0 needs values that can be ordered.
        if (!finitePoint(a.outX, a.outY) || !finitePoint(b.inX, b.inY) || !finitePoint(b.x, b.y) ||
            !finitePoint(a.x, a.y))
          continue;
        flattenCurve(line.points, budget, a.x, a.y, a.outX, a.outY, b.inX, b.inY, b.x, b.y);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The edges of a polygon (closed whatever it was).
void addPolygon(std::vector<Edge>& edges, const std::vector<Point>& points) {
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    // A level edge is dropped: a sweep line cannot cross it at one place, and intervalsOf would
    // divide by its height of zero. The sides next to it still bound the shape.
    if (a[1] != b[1]) edges.push_back(b[1] > a[1] ? Edge{a[0], a[1], b[0], b[1], 1} : Edge{b[0], b[1], a[0], a[1], -1});
  }
}

// The subpaths as shapes: a subpath that continues the one before adds to
// its shape. Open subpaths are filled as if closed.
std::vector<Shape> shapesOf(const VectorPaths& paths, PointBudget& budget) {
  std::vector<Shape> shapes;
  for (const Polyline& line : polylinesOf(paths, budget)) {
    // A first subpath that claims to continue has nothing to continue, so it opens a shape and is
    // combined. The fill rule is taken from the subpath that opens the shape; those that continue
    // it have theirs ignored.
    if (shapes.empty() || line.operation != PathOperationContinues) {
      shapes.emplace_back();
      shapes.back().operation =
          line.operation == PathOperationContinues ? static_cast<int16_t>(PathOperationCombine) : line.operation;
      shapes.back().evenOdd = line.fillRule != 2;
    }
    if (line.points.size() >= 2) addPolygon(shapes.back().edges, line.points);
  }
  return shapes;
}

// Points a piece of zero length would repeat, and a closing point that is
// the first again, left out.
std::vector<Point> distinctPoints(const Polyline& line) {
  std::vector<Point> pts;
  for (const Point& p : line.points)
    if (pts.empty() || p != pts.back()) pts.push_back(p);
  // In a closed line the last point is a neighbour of the first, so a repeat there would also be a
  // piece of zero length. bandOf divides by the length of each piece and relies on there being
  // none.
  if (line.closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
  return pts;
}

// Adds a polygon with its signed area made positive, so that all parts of a band wind the same
// way. Under the non-zero rule overlapping parts then add up, say to 2; with opposite directions
// they would cancel to 0 and leave a hole where a join lies over a piece.
void addPositive(Shape& shape, PointBudget& budget, std::vector<Point> poly) {
  if (!budget.take(poly.size())) return;
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& a = poly[i];
    const Point& b = poly[(i + 1) % poly.size()];
    area += a[0] * b[1] - b[0] * a[1];
  }
  if (area < 0) std::reverse(poly.begin(), poly.end());
  addPolygon(shape.edges, poly);
}

void addDisc(Shape& shape, PointBudget& budget, const Point& c, double r) {
  // Four sides for each pixel of radius, within 12 to 256: a radius of 5 gives 20 sides, a radius
  // of 1 the least, 12. The corners lie on the circle, so the polygon is never larger than the
  // disc.
  const int32_t sides = static_cast<int32_t>(std::clamp(std::ceil(r * 4.0), 12.0, 256.0));
  std::vector<Point> poly;
  for (int32_t i = 0; i < sides; ++i) {
    const double a = 2.0 * std::numbers::pi * i / sides;
    poly.push_back({c[0] + r * std::cos(a), c[1] + r * std::sin(a)});
  }
  addPositive(shape, budget, std::move(poly));
}

// Everything within half-width h of the lines, joined and capped as the
// stroke says: one quadrilateral a piece, a join at each corner, a cap at
// each end of an open line, all filled by the non-zero rule.
Shape bandOf(const std::vector<Polyline>& lines, double h, const VectorStrokeRecord& stroke, PointBudget& budget) {
  Shape band;
  band.evenOdd = false;
  for (const Polyline& line : lines) {
    const std::vector<Point> pts = distinctPoints(line);
    const size_t n = pts.size();
    // A line that shrinks to one point has no direction and gives no band, not even a cap.
    if (n < 2) continue;
    const size_t pieces = line.closed ? n : n - 1;
    // Unit vector from one point to another. The two must differ, which distinctPoints ensures for
    // neighbours.
    auto direction = [&](size_t from, size_t to) {
      const double dx = pts[to][0] - pts[from][0], dy = pts[to][1] - pts[from][1], len = std::hypot(dx, dy);
      return Point{dx / len, dy / len};
    };
    for (size_t i = 0; i < pieces; ++i) {
      const Point& p = pts[i];
      const Point& q = pts[(i + 1) % n];
      const Point d = direction(i, (i + 1) % n);
      const double nx = -d[1] * h, ny = d[0] * h;
      // The piece as a rectangle, its two ends moved by h to either side along the normal. At
      // corners these rectangles leave a wedge open on the outer side, which the joins below fill.
      addPositive(band, budget, {{p[0] + nx, p[1] + ny}, {q[0] + nx, q[1] + ny}, {q[0] - nx, q[1] - ny}, {p[0] - nx, p[1] - ny}});
    }
    // An open line has joins at its inner points only, 1 to n - 2, and caps at its ends; a closed
    // one has a join at every point.
    for (size_t i = line.closed ? 0 : 1; i < (line.closed ? n : n - 1); ++i) {
      const Point& v = pts[i];
      if (stroke.lineJoin == LineJoinRound) {
        addDisc(band, budget, v, h);
        continue;
      }
      const Point d1 = direction((i + n - 1) % n, i), d2 = direction(i, (i + 1) % n);
      const double cross = d1[0] * d2[1] - d1[1] * d2[0];
      // Two pieces in the same direction leave no wedge. A line that turns straight back also has
      // a cross product of zero, but its dot product is negative, so it goes on to the bevel.
      if (std::fabs(cross) < 1e-12 && d1[0] * d2[0] + d1[1] * d2[1] > 0) continue;
      // The outer side of the turn.
      const double side = cross > 0 ? -1.0 : 1.0;
      const Point n1{-d1[1], d1[0]}, n2{-d2[1], d2[0]};
      const Point a{v[0] + side * h * n1[0], v[1] + side * h * n1[1]};
      const Point b{v[0] + side * h * n2[0], v[1] + side * h * n2[1]};
      const Point m{n1[0] + n2[0], n1[1] + n2[1]};
      // The summed normals have length 2 cos(t / 2) for a turn of t, so 2 over that length is the
      // miter ratio. A right angle gives mm = 2, a ratio of about 1.41 and a tip 1.41 h from the
      // corner. A full reversal gives a sum of zero; its infinite ratio exceeds a finite limit and
      // leads to the bevel without a division by zero.
      const double mm = m[0] * m[0] + m[1] * m[1];
      // The miter's length over the stroke's width.
      const double ratio = mm > 1e-12 ? 2.0 / std::sqrt(mm) : INFINITY;
      if (stroke.lineJoin == LineJoinMiter && ratio <= stroke.miterLimit) {
        const Point tip{v[0] + side * h * m[0] * 2.0 / mm, v[1] + side * h * m[1] * 2.0 / mm};
        addPositive(band, budget, {v, a, tip, b});
      } else {
        // The bevel: the triangle between the corner and the two outer ends of the pieces. It
        // serves for the bevel join and for a miter beyond its limit.
        addPositive(band, budget, {v, a, b});
      }
    }
    if (!line.closed) {
      // Each end is paired with its neighbour, so that the direction from inner to end points out
      // of the line. A butt cap needs nothing added, since the rectangles already stop at the end
      // point.
      for (const auto& [end, inner] : {std::pair<size_t, size_t>{0, 1}, {n - 1, n - 2}}) {
        const Point& e = pts[end];
        if (stroke.lineCap == LineCapRound) {
          addDisc(band, budget, e, h);
        } else if (stroke.lineCap == LineCapSquare) {
          const Point d = direction(inner, end);
          const double nx = -d[1] * h, ny = d[0] * h, fx = e[0] + d[0] * h, fy = e[1] + d[1] * h;
          addPositive(band, budget, {{e[0] + nx, e[1] + ny}, {fx + nx, fy + ny}, {fx - nx, fy - ny}, {e[0] - nx, e[1] - ny}});
        }
      }
    }
  }
  return band;
}

// The rule for one place: whether it was inside so far, whether it is inside this shape, and so
// whether it is inside now. The same rule serves the intervals of a line and the area beyond all
// shapes, so the two agree. An operation not named here combines.
bool applyOperation(int16_t operation, bool before, bool inShape) {
  switch (operation) {
    case PathOperationSubtract: return before && !inShape;
    case PathOperationIntersect: return before && inShape;
    case PathOperationExclude: return before != inShape;
    default: return before || inShape;
  }
}

using Intervals = std::vector<std::pair<double, double>>;

// The shape's inside along the line at height y.
void intervalsOf(Shape& shape, double y, std::vector<std::pair<double, int32_t>>& crossings, Intervals& out) {
  while (shape.next < shape.edges.size() && shape.edges[shape.next].y0 <= y) shape.active.push_back(shape.next++);
  crossings.clear();
  // The active list is packed in place while it is read: kept never overtakes i, and finished
  // edges fall out.
  size_t kept = 0;
  for (size_t i = 0; i < shape.active.size(); ++i) {
    const Edge& e = shape.edges[shape.active[i]];
    // An edge counts from y0 up to but not including y1. At a corner where one edge ends and the
    // next begins, just one of them is crossed, so the winding stays right.
    if (e.y1 <= y) continue;
    shape.active[kept++] = shape.active[i];
    crossings.emplace_back(e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.winding);
  }
  shape.active.resize(kept);
  std::sort(crossings.begin(), crossings.end());
  out.clear();
  int32_t winding = 0;
  for (size_t i = 0; i < crossings.size(); ++i) {
    // Crossings at x = 1, 2, 3 and 4 with windings +1, +1, -1, -1 give one interval, 1 to 4, by
    // the non-zero rule, but two, 1 to 2 and 3 to 4, by the even-odd rule.
    const bool wasIn = shape.evenOdd ? (winding & 1) != 0 : winding != 0;
    winding += crossings[i].second;
    const bool isIn = shape.evenOdd ? (winding & 1) != 0 : winding != 0;
    if (!wasIn && isIn) out.emplace_back(crossings[i].first, crossings[i].first);
    else if (wasIn && !isIn && !out.empty()) out.back().second = crossings[i].first;
  }
}

// a op b over sorted, disjoint intervals; cuts is room for the work.
void combine(int16_t operation, const Intervals& a, const Intervals& b, std::vector<double>& cuts, Intervals& out) {
  out.clear();
  // The common case of the first shape on an empty line: the answer is b itself. Subtracting from
  // nothing or intersecting with it takes the general way and stays empty.
  if (a.empty() && (operation == PathOperationCombine || operation == PathOperationExclude)) {
    out = b;
    return;
  }
  // All ends of both lists cut the line into pieces, and within a piece neither input changes.
  // Testing the middle of each is then enough. Subtracting 4 to 6 from 0 to 10 cuts at 0, 4, 6, 10
  // and keeps 0 to 4 and 6 to 10.
  cuts.clear();
  for (const auto& i : a) cuts.push_back(i.first), cuts.push_back(i.second);
  for (const auto& i : b) cuts.push_back(i.first), cuts.push_back(i.second);
  std::sort(cuts.begin(), cuts.end());
  size_t ia = 0, ib = 0;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const double x0 = cuts[c], x1 = cuts[c + 1];
    if (x1 <= x0) continue;
    const double mid = 0.5 * (x0 + x1);
    while (ia < a.size() && a[ia].second <= mid) ++ia;
    while (ib < b.size() && b[ib].second <= mid) ++ib;
    const bool inA = ia < a.size() && a[ia].first <= mid;
    const bool inB = ib < b.size() && b[ib].first <= mid;
    if (!applyOperation(operation, inA, inB)) continue;
    // Kept pieces that touch are joined again, so that the result stays a short list of disjoint
    // intervals. The exact comparison works because both values are the same entry of cuts.
    if (!out.empty() && out.back().second == x0) out.back().second = x1;
    else out.emplace_back(x0, x1);
  }
}

// Adds weight times the share of [a, b) in each pixel of the row; `steps`
// holds the whole pixels as differences.
void addSpan(float* partial, float* steps, int32_t width, double a, double b, float weight) {
  // The ends are measured from the plane's left edge and clipped to it, which also brings the span
  // of a full start, a pixel too wide on either side, back to the row.
  a = std::max(a, 0.0);
  b = std::min(b, static_cast<double>(width));
  if (a >= b) return;
  const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
  if (ia == ib) {
    partial[ia] += static_cast<float>(b - a) * weight;
    return;
  }
  // With weight 1, the span 1.25 to 3.5 adds 0.75 to pixel 1 and 0.5 to pixel 3, while steps gets
  // +1 at 2 and -1 at 3, so the running sum covers pixel 2 whole: 2.25 in all. Long spans thus
  // cost no more than short ones. steps needs width + 1 entries, as ib may equal width.
  partial[ia] += static_cast<float>(ia + 1 - a) * weight;
  steps[ia + 1] += weight;
  steps[ib] -= weight;
  if (ib < width) partial[ib] += static_cast<float>(b - ib) * weight;
}

// Replaces each value by the mean of the 2r + 1 around it; places beyond the ends count as
// outside. A stride of 1 walks a row, a stride of the plane's width a column. With r = 1 and zero
// outside, 0 0 1 0 0 becomes 0, 1/3, 1/3, 1/3, 0.
void boxBlurLine(float* line, int32_t n, int32_t stride, int32_t r, float outside, std::vector<float>& tmp) {
  if (r <= 0 || n <= 0) return;
  tmp.resize(static_cast<size_t>(n));
  // A copy is needed because the running sum must still subtract old values that the loop below
  // has already overwritten.
  for (int32_t i = 0; i < n; ++i) tmp[static_cast<size_t>(i)] = line[static_cast<size_t>(i) * static_cast<size_t>(stride)];
  auto value = [&](int64_t i) { return i < 0 || i >= n ? outside : tmp[static_cast<size_t>(i)]; };
  double sum = 0;
  for (int64_t i = -r; i <= r; ++i) sum += value(i);
  const double inv = 1.0 / (2 * r + 1);
  for (int32_t i = 0; i < n; ++i) {
    line[static_cast<size_t>(i) * static_cast<size_t>(stride)] = static_cast<float>(sum * inv);
    sum += value(int64_t{i} + r + 1) - value(int64_t{i} - r);
  }
}

// The clamp takes up the small excess that summed float weights may leave above 1 or below 0,
// which would otherwise wrap in the 16-bit value.
uint16_t toCoverage(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

// Bounds the margin that a feather adds to a plane: at 250 it is 376 pixels on each side.
constexpr double kMaxFeather = 250.0;
constexpr double kMaxStrokeWidth = 1000.0;

// The radius to work with, at most kMaxFeather; zero, meaning no feather, for a negative, infinite
// or NaN radius.
double usableFeather(double radius) { return std::isfinite(radius) && radius > 0 ? std::min(radius, kMaxFeather) : 0.0; }

bool hasChannel(const LayerRecord& r, int16_t id) {
  for (int32_t c = 0; c < r.channelCount && r.channels != nullptr; ++c)
    if (r.channels[c].id == id) return true;
  return false;
}

// The layer's first attachment of that record type, or null.
template <typename Record>
const Record* firstOf(const LayerRecord& r) {
  for (const Attachment& a : attachmentsOf(r))
    if (const auto* record = a.as<Record>()) return record;
  return nullptr;
}

const VectorMaskRecord* vectorMaskOf(const LayerRecord& r) { return firstOf<VectorMaskRecord>(r); }

bool hasStoredPixels(const LayerRecord& r) { return r.pixels != nullptr && r.width > 0 && r.height > 0; }

// The mask* fields hold the vector mask's rendering, not a pixel mask: one
// mask channel, marked as rendered from other data, beside a vector mask.
bool maskIsVectorRendering(const LayerRecord& r) {
  // Keeps one stored mask from being applied twice: when this holds, storedRendering may use the
  // mask fields for the vector mask, and planMasks does not take them for a pixel mask.
  return !hasChannel(r, -3) && vectorMaskOf(r) != nullptr && (r.maskFlags & 8) != 0;
}

// Finds a stored rendering of the vector mask, first in the fields of its own, then in the mask
// fields when they hold one. The outputs may be set even when the answer is false, for a rendering
// of no size, so the result must be tested before they are used.
bool storedRendering(const LayerRecord& r, const uint8_t*& pixels, int32_t& left, int32_t& top, int32_t& width,
                     int32_t& height, float& fill) {
  if (r.vectorMaskPresent != 0 && r.vectorMaskPixels != nullptr) {
    pixels = r.vectorMaskPixels;
    left = r.vectorMaskLeft, top = r.vectorMaskTop, width = r.vectorMaskWidth, height = r.vectorMaskHeight;
    fill = r.vectorMaskDefaultColor / 255.0f;
    return width > 0 && height > 0;
  }
  if (maskIsVectorRendering(r) && r.maskPixels != nullptr) {
    pixels = r.maskPixels;
    left = r.maskLeft, top = r.maskTop, width = r.maskWidth, height = r.maskHeight;
    fill = r.maskDefaultColor / 255.0f;
    return width > 0 && height > 0;
  }
  return false;
}

bool pathsDrawable(const VectorMaskRecord& vm) { return vm.version == 3 && vm.paths.cut == 0; }

}  // namespace

namespace {

// Past about a billion crossings of edges and lines a render would take
// minutes.
bool tooManyCrossings(const std::vector<Shape>& shapes, int32_t canvasHeight) {
  // Only the part of an edge between the canvas's top and bottom is counted, times the sample
  // lines in a pixel row, as the sweep visits no others. A double cannot overflow here as an
  // integer count might.
  double crossings = 0;
  for (const Shape& shape : shapes)
    for (const Edge& e : shape.edges)
      crossings += std::max(0.0, std::min(e.y1, static_cast<double>(canvasHeight)) - std::max(e.y0, 0.0)) * kCoverageRows;
  return crossings > 1e9;
}

// Draws the shapes in order, each applied to the result of those before. It sorts their edges and
// uses up their sweep state, so the caller's shapes serve for one drawing only.
RasterResult rasterizeShapes(std::vector<Shape>& shapes, bool startFull, int32_t canvasWidth, int32_t canvasHeight,
                             uint64_t budget, CoveragePlane& out) {
  out = CoveragePlane{};
  for (Shape& shape : shapes)
    std::sort(shape.edges.begin(), shape.edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  bool outside = startFull;
  // A place in none of the shapes still goes through their operations: starting full, a
  // subtraction leaves it full, while an intersection empties it. The plane stores just the
  // rectangle of the shapes, so this value must stand for the rest.
  for (const Shape& shape : shapes) outside = applyOperation(shape.operation, outside, false);
  out.outside = outside ? 1.0f : 0.0f;
  // The shapes' bounds, on the canvas.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Shape& shape : shapes)
    for (const Edge& e : shape.edges) {
      x0 = std::min({x0, e.x0, e.x1});
      x1 = std::max({x1, e.x0, e.x1});
      y0 = std::min(y0, e.y0);
      y1 = std::max(y1, e.y1);
    }
  // No edges, or no area: a finished result with no pixels, described by outside alone. The
  // negated test also catches the infinities left when there were no edges.
  if (!(x0 < x1 && y0 < y1)) return RasterResult::Done;
  if (tooManyCrossings(shapes, canvasHeight)) return RasterResult::TooComplex;
  // Clamped to the canvas while still a double, since converting a value beyond the range of
  // int32_t is undefined.
  const int32_t left = static_cast<int32_t>(std::clamp(std::floor(x0), 0.0, static_cast<double>(canvasWidth)));
  const int32_t top = static_cast<int32_t>(std::clamp(std::floor(y0), 0.0, static_cast<double>(canvasHeight)));
  const int32_t right = static_cast<int32_t>(std::clamp(std::ceil(x1), 0.0, static_cast<double>(canvasWidth)));
  const int32_t bottom = static_cast<int32_t>(std::clamp(std::ceil(y1), 0.0, static_cast<double>(canvasHeight)));
  if (left >= right || top >= bottom) return RasterResult::Done;
  const uint64_t w = static_cast<uint64_t>(right - left), h = static_cast<uint64_t>(bottom - top);
  // Counts the plane and the two float rows, and is tested before anything is allocated.
  if (w * h * sizeof(uint16_t) + 2 * (w + 1) * sizeof(float) > budget) return RasterResult::OverBudget;
  out.left = left, out.top = top, out.width = right - left, out.height = bottom - top;
  out.values.assign(w * h, 0);
  std::vector<float> partial(w + 1), steps(w + 1);
  std::vector<std::pair<double, int32_t>> crossingsOfLine;
  Intervals result, mine, merged;
  std::vector<double> cuts;
  const float weight = 1.0f / kCoverageRows;
  for (int32_t row = top; row < bottom; ++row) {
    std::fill(partial.begin(), partial.end(), 0.0f);
    std::fill(steps.begin(), steps.end(), 0.0f);
    for (int32_t k = 0; k < kCoverageRows; ++k) {
      // Sampled at the middle of each sub-row. The heights rise through the whole drawing, as the
      // shapes' active lists require.
      const double y = row + (k + 0.5) / kCoverageRows;
      // Everything, for a fill that starts with every pixel: a span a
      // pixel wider than the plane on either side.
      result.clear();
      if (startFull) result.emplace_back(left - 1.0, right + 1.0);
      for (Shape& shape : shapes) {
        intervalsOf(shape, y, crossingsOfLine, mine);
        combine(shape.operation, result, mine, cuts, merged);
        result.swap(merged);
      }
      for (const auto& i : result) addSpan(partial.data(), steps.data(), out.width, i.first - left, i.second - left, weight);
    }
    uint16_t* line = out.values.data() + static_cast<size_t>(row - top) * w;
    float run = 0.0f;
    for (uint64_t x = 0; x < w; ++x) {
      // run is the weight of the spans that cover this pixel whole, partial the share of those
      // that begin or end in it. A pixel inside on every sample line sums to 1.
      run += steps[x];
      line[x] = toCoverage(run + partial[x]);
    }
  }
  return RasterResult::Done;
}

}  // namespace

// Applies the point and crossing limits of rasterizePaths without drawing, so that maskGaps can
// tell beforehand whether the paths will do. The size of the plane is not tested.
bool pathsWithinLimits(const VectorPaths& paths, int32_t canvasHeight, uint64_t budget) {
  PointBudget points = pointBudget(budget);
  const std::vector<Shape> shapes = shapesOf(paths, points);
  return !points.exceeded && !tooManyCrossings(shapes, canvasHeight);
}

RasterResult rasterizePaths(const VectorPaths& paths, int32_t canvasWidth, int32_t canvasHeight, uint64_t budget,
                            CoveragePlane& out) {
  PointBudget points = pointBudget(budget);
  std::vector<Shape> shapes = shapesOf(paths, points);
  // Points cut off by the budget would make a wrong shape, so nothing is drawn. The answer is
  // TooComplex rather than OverBudget because planMasks then turns to the stored rendering.
  if (points.exceeded) return RasterResult::TooComplex;
  return rasterizeShapes(shapes, paths.hasInitialFillRule != 0 && paths.initialFillRule == 1, canvasWidth,
                         canvasHeight, budget, out);
}

RasterResult rasterizeStroke(const VectorPaths& paths, const VectorStrokeRecord& stroke, int32_t canvasWidth,
                             int32_t canvasHeight, uint64_t budget, CoveragePlane& out) {
  PointBudget points = pointBudget(budget);
  const std::vector<Polyline> lines = polylinesOf(paths, points);
  // A centred stroke of width 4 reaches 2 to either side of the path. For the other alignments
  // bandOf gets the full 4, and the half on the wrong side is cut away below.
  const double width = std::isfinite(stroke.width) ? std::clamp(stroke.width, 0.0, kMaxStrokeWidth) : 0.0;
  std::vector<Shape> shapes;
  if (stroke.alignment == StrokeAlignCenter) {
    shapes.push_back(bandOf(lines, width / 2, stroke, points));
  } else {
    // A band twice as wide, kept inside the fill or outside it.
    shapes = shapesOf(paths, points);
    Shape band = bandOf(lines, width, stroke, points);
    if (stroke.alignment == StrokeAlignOutside) {
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (const Edge& e : band.edges) {
        x0 = std::min({x0, e.x0, e.x1}), x1 = std::max({x1, e.x0, e.x1});
        y0 = std::min(y0, e.y0), y1 = std::max(y1, e.y1);
      }
      if (x0 < x1) {
        Shape everything;
        // Excluding a rectangle turns the fill into its opposite within it. It reaches a pixel
        // beyond the band on all sides, so the whole band is tested against that opposite, and
        // what remains of the fill further out goes with the intersection.
        everything.operation = PathOperationExclude;
        addPolygon(everything.edges, {{x0 - 1, y0 - 1}, {x1 + 1, y0 - 1}, {x1 + 1, y1 + 1}, {x0 - 1, y1 + 1}});
        shapes.push_back(std::move(everything));
      }
    }
    // Must come last: it cuts whatever the shapes before left down to the band, and makes the area
    // beyond all shapes empty.
    band.operation = PathOperationIntersect;
    shapes.push_back(std::move(band));
  }
  if (points.exceeded) return RasterResult::TooComplex;
  return rasterizeShapes(shapes, false, canvasWidth, canvasHeight, budget, out);
}

// What rasterizeStroke and one flat colour can show: a width in pixels, no dashes, normal
// blending, a solid colour. The alignment is tested as a range, which needs inside and outside to
// be its lowest and highest values.
bool strokeDrawable(const VectorStrokeRecord& stroke) {
  constexpr uint32_t kPixels = 0x2350786Cu;  // "#Pxl"
  return std::isfinite(stroke.width) && stroke.width > 0 && stroke.width <= kMaxStrokeWidth &&
         (stroke.widthUnit == 0 || stroke.widthUnit == kPixels) && stroke.dashCount == 0 &&
         stroke.blendMode == Normal && stroke.content.kind == VectorFillSolid && std::isfinite(stroke.opacity) &&
         stroke.alignment >= StrokeAlignInside && stroke.alignment <= StrokeAlignOutside;
}

// Widens an 8-bit mask to a coverage plane with a border of margin pixels of the fill value. False
// means only that the budget is too small; a missing or empty mask succeeds, with outside set and
// no pixels.
bool planeOfMask(const uint8_t* pixels, int32_t left, int32_t top, int32_t width, int32_t height, float fill,
                 int32_t margin, uint64_t budget, CoveragePlane& out) {
  out = CoveragePlane{};
  out.outside = fill;
  // Sums are made in 64 bits, since stored positions and sizes near the ends of int32_t would
  // overflow with the margin added.
  const int64_t w = int64_t{width} + 2 * int64_t{margin}, h = int64_t{height} + 2 * int64_t{margin};
  if (pixels == nullptr || width <= 0 || height <= 0 || w > INT32_MAX || h > INT32_MAX) return true;
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * sizeof(uint16_t) > budget) return false;
  out.left = static_cast<int32_t>(std::clamp<int64_t>(int64_t{left} - margin, INT32_MIN, INT32_MAX));
  out.top = static_cast<int32_t>(std::clamp<int64_t>(int64_t{top} - margin, INT32_MIN, INT32_MAX));
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  out.values.assign(static_cast<size_t>(w) * static_cast<size_t>(h), toCoverage(fill));
  for (int32_t y = 0; y < height; ++y) {
    uint16_t* line = out.values.data() + static_cast<size_t>(y + margin) * static_cast<size_t>(w) + static_cast<size_t>(margin);
    const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    // 257 maps 0 to 255 exactly onto 0 to 65535: 255 gives 65535, 128 gives 32896.
    for (int32_t x = 0; x < width; ++x) line[x] = static_cast<uint16_t>(src[x] * 257u);
  }
  return true;
}

// A radius of 10 gives 15 + 1 = 16 pixels. featherPlane then uses boxes of half-width 5, whose
// three passes reach 15 pixels, so the blur fades out within the margin.
int32_t featherMargin(double radius) { return static_cast<int32_t>(std::ceil(1.5 * usableFeather(radius))) + 1; }

// Blurs in place and does not enlarge the plane; the caller must have added featherMargin around
// the shape, or the soft edge is cut off at the plane's border.
void featherPlane(CoveragePlane& plane, double radius) {
  radius = usableFeather(radius);
  if (radius <= 0 || plane.width <= 0 || plane.height <= 0) return;
  // Three box blurs of these half-widths make a Gaussian of that deviation.
  const double sigma = radius / 2.0;
  // Three boxes of half-width b have a variance of ((2b + 1)^2 - 1) / 4; setting that to sigma
  // squared gives this formula. A radius of 10 has a sigma of 5 and b = 4.52, rounded to 5. At
  // least 1, so that a tiny radius still softens.
  const int32_t box = std::max(1, static_cast<int32_t>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
  const size_t w = static_cast<size_t>(plane.width), h = static_cast<size_t>(plane.height);
  std::vector<float> values(w * h);
  for (size_t i = 0; i < values.size(); ++i) values[i] = plane.values[i] * (1.0f / 65535.0f);
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t y = 0; y < h; ++y) boxBlurLine(values.data() + y * w, plane.width, 1, box, plane.outside, tmp);
    for (size_t x = 0; x < w; ++x)
      boxBlurLine(values.data() + x, plane.height, static_cast<int32_t>(w), box, plane.outside, tmp);
  }
  for (size_t i = 0; i < values.size(); ++i) plane.values[i] = toCoverage(values[i]);
}

// Inverts first, then thins: at density 0 the mask hides nothing, at 1 it acts in full. A value of
// 0.2, inverted, at density 0.5, becomes 0.8 and then 0.9. The outside value takes the same steps,
// or a seam would show at the plane's border.
void shadePlane(CoveragePlane& plane, bool invert, float density) {
  auto shade = [&](float m) { return 1.0f - density * (1.0f - (invert ? 1.0f - m : m)); };
  for (uint16_t& v : plane.values) v = toCoverage(shade(v * (1.0f / 65535.0f)));
  plane.outside = shade(plane.outside);
}

const VectorMaskRecord* activeVectorMask(const LayerRecord& r) {
  const VectorMaskRecord* vm = vectorMaskOf(r);
  return vm != nullptr && vm->disabled == 0 ? vm : nullptr;
}

// Asks for a vector mask record even if it is disabled, and then for a fill layer or a vector
// content record.
bool pixelsHoldShape(const LayerRecord& r) {
  if (vectorMaskOf(r) == nullptr) return false;
  if (r.type == LayerType::SolidColorFill || r.type == LayerType::GradientFill || r.type == LayerType::PatternFill)
    return true;
  return firstOf<VectorContentRecord>(r) != nullptr;
}

namespace {

const VectorStrokeRecord* strokeOf(const LayerRecord& r) { return firstOf<VectorStrokeRecord>(r); }
const VectorContentRecord* shapeContentOf(const LayerRecord& r) { return firstOf<VectorContentRecord>(r); }

// Whether a shape without pixels is drawn whole from its path: its fill a
// solid colour (of the fill layer, or "vscg"), or hidden; its stroke, when
// enabled, drawable; its vector mask neither feathered, nor thinned, nor
// inverted (the stroke is not masked).
bool shapeDrawable(const LayerRecord& r, const VectorMaskRecord& vm) {
  const VectorStrokeRecord* stroke = strokeOf(r);
  const VectorContentRecord* content = shapeContentOf(r);
  const bool fillShown = stroke == nullptr || stroke->fillEnabled != 0;
  // A content record decides over the layer's type when both are present.
  const bool solid = content != nullptr ? content->fill.kind == VectorFillSolid : r.type == LayerType::SolidColorFill;
  if (fillShown && !solid && r.type == LayerType::Pixel) return false;
  if (stroke == nullptr || stroke->enabled == 0) return true;
  // The bits 0x0C are the vector mask's density (4) and feather (8), as planMasks reads them.
  // Either one would alter the stroke too, as it is merged into the same plane before that plane
  // is shaded.
  return strokeDrawable(*stroke) && (!fillShown || solid) && vm.inverted == 0 && (r.maskParameterFlags & 0x0C) == 0;
}

float channel(RgbColor c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

// A shape without pixels: its fill ("vscg") and its stroke drawn with the
// path's coverage `fill`, which becomes the two together.
void shapeWithoutPixels(const LoadedDocument& doc, const LayerRecord& r, const VectorMaskRecord& vm, uint64_t room,
                        MaskPlan& plan, CoveragePlane& fill) {
  if (!shapeDrawable(r, vm)) return;
  const VectorContentRecord* content = shapeContentOf(r);
  if (r.type == LayerType::Pixel && content != nullptr && content->fill.kind == VectorFillSolid) {
    plan.shapeFill = true;
    // The shifts 16, 8 and 0 take red, green and blue in turn: 0xFF8000 gives 1, about 0.502, and
    // 0.
    for (int c = 0; c < 3; ++c) plan.shapeFillColor[c] = channel(content->fill.solid.color, 16 - 8 * c);
  }
  const VectorStrokeRecord* stroke = strokeOf(r);
  if (stroke == nullptr) return;
  const bool fillShown = stroke->fillEnabled != 0;
  if (stroke->enabled == 0) {
    // Neither fill nor stroke is shown, so the coverage is emptied. With the fill shown it stays
    // as the path drew it.
    if (!fillShown) fill = CoveragePlane{};
    return;
  }
  auto lines = std::make_shared<CoveragePlane>();
  const RasterResult drawn =
      rasterizeStroke(vm.paths, *stroke, doc.canvasWidth, doc.canvasHeight, room > fill.bytes() ? room - fill.bytes() : 0, *lines);
  // A stroke too complex to draw is left out and the fill's coverage stays; only a lack of memory
  // marks the plan as failed.
  if (drawn != RasterResult::Done) {
    plan.overBudget = drawn == RasterResult::OverBudget;
    return;
  }
  const float opacity = static_cast<float>(std::clamp(stroke->opacity, 0.0, 100.0) / 100.0);
  // Fill and stroke over it, on the rectangle of both.
  CoveragePlane both;
  const bool hasFill = fillShown && fill.width > 0, hasLines = lines->width > 0;
  // A plane that is absent gives the extreme value, so it has no say in the minimum or maximum.
  // With both absent left exceeds right, and the merged plane stays empty.
  const int64_t left = std::min(hasFill ? fill.left : INT32_MAX, hasLines ? lines->left : INT32_MAX);
  const int64_t top = std::min(hasFill ? fill.top : INT32_MAX, hasLines ? lines->top : INT32_MAX);
  const int64_t right = std::max(hasFill ? int64_t{fill.left} + fill.width : INT32_MIN,
                                 hasLines ? int64_t{lines->left} + lines->width : INT32_MIN);
  const int64_t bottom = std::max(hasFill ? int64_t{fill.top} + fill.height : INT32_MIN,
                                  hasLines ? int64_t{lines->top} + lines->height : INT32_MIN);
  if (left < right && top < bottom) {
    const uint64_t bytes = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top) * sizeof(uint16_t);
    // The merged plane exists beside the two it is made from, so all three are counted.
    if (bytes + fill.bytes() + lines->bytes() > room) {
      plan.overBudget = true;
      return;
    }
    both.left = static_cast<int32_t>(left), both.top = static_cast<int32_t>(top);
    both.width = static_cast<int32_t>(right - left), both.height = static_cast<int32_t>(bottom - top);
    both.values.resize(static_cast<size_t>(both.width) * static_cast<size_t>(both.height));
    for (int32_t y = 0; y < both.height; ++y)
      for (int32_t x = 0; x < both.width; ++x) {
        const float f = fillShown ? fill.at(both.left + x, both.top + y) : 0.0f;
        const float l = lines->at(both.left + x, both.top + y) * opacity;
        // The stroke lies over the fill: half coverage of each gives 0.5 + 0.5 * 0.5 = 0.75, where
        // a plain sum would overshoot on shared edges.
        both.values[static_cast<size_t>(y) * static_cast<size_t>(both.width) + static_cast<size_t>(x)] =
            toCoverage(l + f * (1.0f - l));
      }
  }
  fill = std::move(both);
  if (r.type == LayerType::Pixel && !plan.shapeFill) {
    // Nothing but the stroke: its colour throughout.
    plan.shapeFill = true;
    for (int c = 0; c < 3; ++c) plan.shapeFillColor[c] = channel(stroke->content.solid.color, 16 - 8 * c);
  }
  // Only the stroke's plane is counted here; planMasks adds the merged one when it finishes.
  plan.bytes += lines->bytes();
  plan.stroke = std::move(lines);
  plan.strokeOpacity = opacity;
  for (int c = 0; c < 3; ++c) plan.strokeColor[c] = channel(stroke->content.solid.color, 16 - 8 * c);
}

}  // namespace

// Decides the pixel mask first, then the vector mask with what is left of the budget. With
// overBudget set the plan is incomplete, having stopped at the plane that did not fit.
MaskPlan planMasks(const LoadedDocument& doc, const LayerRecord& r, uint64_t budget) {
  MaskPlan plan;
  const bool rendering = maskIsVectorRendering(r);
  plan.pixelMask = r.maskDisabled == 0 && !rendering &&
                   (hasChannel(r, -2) || hasChannel(r, -3) || r.maskPixels != nullptr);
  // The bits of maskParameterFlags tell which settings are stored: 1 the pixel mask's density, 2
  // its feather, 4 the vector mask's density, 8 its feather. A value without its bit is ignored.
  if (plan.pixelMask && (r.maskParameterFlags & 1) != 0) plan.pixelDensity = r.maskDensity / 255.0f;
  if (plan.pixelMask && (r.maskParameterFlags & 2) != 0 && usableFeather(r.maskFeather) > 0 && r.maskPixels != nullptr) {
    auto plane = std::make_shared<CoveragePlane>();
    if (!planeOfMask(r.maskPixels, r.maskLeft, r.maskTop, r.maskWidth, r.maskHeight, r.maskDefaultColor / 255.0f,
                     featherMargin(r.maskFeather), budget, *plane)) {
      plan.overBudget = true;
      return plan;
    }
    featherPlane(*plane, r.maskFeather);
    plan.bytes += plane->bytes();
    plan.pixelPlane = std::move(plane);
  }
  const VectorMaskRecord* vm = activeVectorMask(r);
  // The editor's pixels of a shape are the fill inside its path already.
  if (vm == nullptr || (pixelsHoldShape(r) && hasStoredPixels(r))) return plan;
  const double feather = (r.maskParameterFlags & 8) != 0 ? usableFeather(r.vectorMaskFeather) : 0.0;
  const float density = (r.maskParameterFlags & 4) != 0 ? r.vectorMaskDensity / 255.0f : 1.0f;
  auto plane = std::make_shared<CoveragePlane>();
  const uint64_t room = budget > plan.bytes ? budget - plan.bytes : 0;
  // The editor's own rendering where it stored one: the paths' coverage
  // differs from it by a level or two along edges (its anti-aliasing is
  // not quite an area rule). Inverted masks are drawn from their paths,
  // whose inversion is known.
  const uint8_t* pixels = nullptr;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float fill = 1.0f;
  const bool stored = storedRendering(r, pixels, left, top, width, height, fill);
  // Begins as a failure, so that not trying the paths and trying them in vain both lead to the
  // stored rendering below.
  RasterResult drawn = RasterResult::TooComplex;
  bool invert = vm->inverted != 0;
  // A shape without pixels is drawn from its path, its stroke too.
  const bool usePaths = pathsDrawable(*vm) && (!stored || invert || !hasStoredPixels(r));
  if (usePaths) drawn = rasterizePaths(vm->paths, doc.canvasWidth, doc.canvasHeight, room, *plane);
  if (drawn == RasterResult::TooComplex) {
    if (!stored) {
      // Nothing rather than the fill over the whole canvas (named).
      *plane = CoveragePlane{};
      plan.vector = std::move(plane);
      return plan;
    }
    drawn = planeOfMask(pixels, left, top, width, height, fill, 0, room, *plane) ? RasterResult::Done
                                                                                 : RasterResult::OverBudget;
    // The stored rendering is used as it stands, so the inversion is not applied to it.
    invert = false;
  }
  if (drawn == RasterResult::OverBudget) {
    plan.overBudget = true;
    return plan;
  }
  if (feather > 0) {
    // Room for the blur beyond the edges.
    const int32_t margin = featherMargin(feather);
    CoveragePlane grown;
    // Called without pixels, this just resets the plane and sets its outside value, so a mask with
    // no rectangle passes through the feather step unchanged.
    if (!planeOfMask(nullptr, 0, 0, 0, 0, plane->outside, 0, room, grown)) return plan;
    const int64_t w = int64_t{plane->width} + 2 * margin, h = int64_t{plane->height} + 2 * margin;
    if (plane->width > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * sizeof(uint16_t) > room) {
      plan.overBudget = true;
      return plan;
    }
    if (plane->width > 0) {
      grown.left = plane->left - margin, grown.top = plane->top - margin;
      grown.width = static_cast<int32_t>(w), grown.height = static_cast<int32_t>(h);
      // The border starts at the outside value, so the blur runs evenly from the shape into its
      // surroundings.
      grown.values.assign(static_cast<size_t>(w) * static_cast<size_t>(h), toCoverage(plane->outside));
      for (int32_t y = 0; y < plane->height; ++y)
        std::memcpy(grown.values.data() + static_cast<size_t>(y + margin) * static_cast<size_t>(w) + static_cast<size_t>(margin),
                    plane->values.data() + static_cast<size_t>(y) * static_cast<size_t>(plane->width),
                    static_cast<size_t>(plane->width) * sizeof(uint16_t));
      featherPlane(grown, feather);
      *plane = std::move(grown);
    }
  }
  const bool fromPaths = usePaths && drawn == RasterResult::Done;
  if (fromPaths && !hasStoredPixels(r) && pixelsHoldShape(r)) {
    shapeWithoutPixels(doc, r, *vm, room, plan, *plane);
    if (plan.overBudget) return plan;
  }
  // A stroke was merged only for a mask neither inverted nor thinned, so for such a shape this
  // step changes nothing.
  shadePlane(*plane, invert, density);
  plan.bytes += plane->bytes();
  plan.vector = std::move(plane);
  return plan;
}

namespace {

// A gradient without transparency stops counts as opaque; one stop below 100 percent is enough to
// make it not so.
bool opaqueGradient(const Gradient& g) {
  for (int32_t i = 0; i < g.transparencyStopCount && g.transparencyStops != nullptr; ++i)
    if (g.transparencyStops[i].opacity < 100) return false;
  return true;
}

// A shape whose stored pixels are opaque wherever its path covers them
// whole: a solid colour, or a gradient without transparency.
bool opaqueShape(const LayerRecord& r) {
  if (const VectorContentRecord* content = shapeContentOf(r)) {
    if (content->fill.kind == VectorFillSolid) return true;
    return content->fill.kind == VectorFillGradient && opaqueGradient(content->fill.gradient.gradient);
  }
  if (r.type == LayerType::SolidColorFill) return true;
  const GradientFillRecord* gradient = firstOf<GradientFillRecord>(r);
  return r.type == LayerType::GradientFill && gradient != nullptr && opaqueGradient(gradient->gradient);
}

}  // namespace

// True for an active shape whose pixels are missing or may be partly transparent inside the path,
// so that their alpha alone does not give the shape's coverage.
bool pixelsDifferFromShape(const LayerRecord& r) {
  return activeVectorMask(r) != nullptr && pixelsHoldShape(r) && (!hasStoredPixels(r) || !opaqueShape(r));
}

// Gives the path's own coverage for a shape that has such pixels. It answers only for a plain
// mask: not inverted, feathered or thinned, and empty beyond its rectangle. On false the plane is
// handed back empty, even if drawing had begun.
bool shapePathCoverage(const LoadedDocument& doc, const LayerRecord& r, uint64_t budget, CoveragePlane& out) {
  out = CoveragePlane{};
  const VectorMaskRecord* vm = activeVectorMask(r);
  if (vm == nullptr || !hasStoredPixels(r) || !pixelsDifferFromShape(r) || vm->inverted != 0 ||
      (r.maskParameterFlags & 0x0C) != 0 || !pathsDrawable(*vm))
    return false;
  if (rasterizePaths(vm->paths, doc.canvasWidth, doc.canvasHeight, budget, out) != RasterResult::Done ||
      out.outside != 0.0f || out.values.empty()) {
    out = CoveragePlane{};
    return false;
  }
  return true;
}

// Names what a render of this layer approximates or leaves out. Its conditions follow planMasks
// and shapeWithoutPixels, so a change to what those can draw must be made here too. The pointers
// added are string literals, which the caller need not copy or free.
void maskGaps(const LoadedDocument& doc, const LayerRecord& r, std::vector<const char*>& gaps) {
  const bool pixels = hasStoredPixels(r);
  if (r.maskDisabled == 0 && !maskIsVectorRendering(r) && (r.maskParameterFlags & 2) != 0 &&
      usableFeather(r.maskFeather) > 0 && r.maskPixels != nullptr)
    gaps.push_back("mask feather (approximated)");
  const VectorMaskRecord* vm = activeVectorMask(r);
  if (vm != nullptr && !(pixelsHoldShape(r) && pixels)) {
    const uint8_t* stored = nullptr;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float fill = 0;
    const uint64_t room = doc.limits.memoryBudget > doc.bytesAllocated ? doc.limits.memoryBudget - doc.bytesAllocated : 0;
    const bool paths = pathsDrawable(*vm) && pathsWithinLimits(vm->paths, doc.canvasHeight, room);
    // Reported only when both ways fail: the paths cannot be drawn within the limits and there is
    // no stored rendering to use instead.
    if (!paths && !storedRendering(r, stored, left, top, width, height, fill)) gaps.push_back("vector mask");
    if ((r.maskParameterFlags & 8) != 0 && usableFeather(r.vectorMaskFeather) > 0)
      gaps.push_back("vector mask feather (approximated)");
  }
  // A shape's fill and stroke are in its stored pixels; without them they
  // are drawn from the path when shapeDrawable says so.
  if (!pixels && vm != nullptr && pixelsHoldShape(r) && !shapeDrawable(r, *vm)) {
    const VectorStrokeRecord* stroke = strokeOf(r);
    const VectorContentRecord* content = shapeContentOf(r);
    // Stroke and fill are named separately, so one shape may add both; a fill that the stroke
    // record hides is not missed and is not named.
    if (stroke != nullptr && stroke->enabled != 0) gaps.push_back("vector stroke");
    if (r.type == LayerType::Pixel && content != nullptr && content->fill.kind != VectorFillSolid &&
        (stroke == nullptr || stroke->fillEnabled != 0))
      gaps.push_back("shape fill without pixels");
  }
}

}  // namespace radadi
