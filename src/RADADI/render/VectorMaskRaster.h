// Masks the renderer cannot read row by row from the file: a vector mask's
// paths made into coverage, and masks feathered (blurred), prepared as
// planes before the rows are drawn.
//
// Coverage: each pixel row is cut by kCoverageRows horizontal lines; on
// each line the shapes are exact intervals, combined as the paths say
// (combine, subtract, intersect, exclude, each shape by its fill rule), and
// a pixel covers the share of every interval that lies inside it. The
// editor's own renderings of vector masks (stored beside them) agree with
// that within a level or two (more in VectorMaskRaster.cpp).
#ifndef RADADI_RENDER_VECTORMASKRASTER_H
#define RADADI_RENDER_VECTORMASKRASTER_H

#include <cstdint>
#include <memory>
#include <vector>

namespace radadi {

struct LoadedDocument;
struct LayerRecord;
struct VectorPaths;
struct VectorStrokeRecord;

inline constexpr int32_t kCoverageRows = 16;

// Coverage on a rectangle of the canvas, 0..65535; `outside` beyond it.
struct CoveragePlane {
  int32_t left = 0, top = 0, width = 0, height = 0;
  float outside = 0.0f;
  std::vector<uint16_t> values;

  float at(int32_t x, int32_t y) const {
    const int64_t px = int64_t{x} - left, py = int64_t{y} - top;
    if (px < 0 || py < 0 || px >= width || py >= height) return outside;
    return values[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] *
           (1.0f / 65535.0f);
  }
  uint64_t bytes() const { return values.size() * sizeof(uint16_t); }
};

enum class RasterResult { Done, TooComplex, OverBudget };

// The inside of `paths` as coverage over the canvas width x height. The
// plane spans the shapes' bounds on the canvas; `outside` is what the
// operations leave beyond them. Refuses paths whose crossings would take
// too long to walk (TooComplex) and planes beyond `budget` bytes.
// Throws std::bad_alloc.
RasterResult rasterizePaths(const VectorPaths& paths, int32_t canvasWidth, int32_t canvasHeight, uint64_t budget,
                            CoveragePlane& out);

// The outline of `paths` stroked as `stroke` says: its width in pixels on
// the outline's centre, inside or outside it, joined and capped, as
// coverage (each subpath as its own line, closed or open).
RasterResult rasterizeStroke(const VectorPaths& paths, const VectorStrokeRecord& stroke, int32_t canvasWidth,
                             int32_t canvasHeight, uint64_t budget, CoveragePlane& out);

// A stroke rasterizeStroke draws as the editor does: solid colour, Normal,
// in pixels, without dashes.
bool strokeDrawable(const VectorStrokeRecord& stroke);

// Whether rasterizePaths would draw the paths rather than refuse them as
// too complex (working memory beyond `budget` bytes, or too many crossings).
bool pathsWithinLimits(const VectorPaths& paths, int32_t canvasHeight, uint64_t budget);

// A stored 8-bit mask (width x height at left, top; `fill` beyond it) as a
// plane grown by `margin` pixels on every side (room for a feather).
// Throws std::bad_alloc.
bool planeOfMask(const uint8_t* pixels, int32_t left, int32_t top, int32_t width, int32_t height, float fill,
                 int32_t margin, uint64_t budget, CoveragePlane& out);

// The pixels a feather of `radius` pixels reaches beyond a mask's edge.
int32_t featherMargin(double radius);

// Blurs the plane as the editor feathers a mask of that radius (an
// approximation: three box blurs standing in for a Gaussian of standard
// deviation radius / 2); beyond the plane the mask is `outside`.
void featherPlane(CoveragePlane& plane, double radius);

// m -> 1 - density (1 - m) and, first, m -> 1 - m when inverted, on every
// value and on `outside`.
void shadePlane(CoveragePlane& plane, bool invert, float density);

// How the renderer masks one record: what each of its masks is, and the
// planes prepared for them.
struct MaskPlan {
  // The record's mask* fields hold a pixel mask (not the vector mask's
  // rendering), drawn as stored.
  bool pixelMask = false;
  float pixelDensity = 1.0f;
  // The pixel mask feathered, in place of the stored one.
  std::shared_ptr<const CoveragePlane> pixelPlane;
  // The vector mask, inversion and density applied. For a shape drawn
  // from its path with a stroke: the fill and the stroke over it together.
  std::shared_ptr<const CoveragePlane> vector;
  // That stroke's own coverage, its opacity and colour: where it covers s
  // of `vector`'s v, s / v of the colour is the stroke's.
  std::shared_ptr<const CoveragePlane> stroke;
  float strokeOpacity = 1.0f;
  float strokeColor[3] = {0, 0, 0};
  // A shape without pixels whose solid fill ("vscg") is drawn in its path.
  bool shapeFill = false;
  float shapeFillColor[3] = {0, 0, 0};
  uint64_t bytes = 0;
  bool overBudget = false;
};

// The masks of record `r` as the renderer applies them. A layer whose
// stored pixels are its shape's rendering (a fill shaped by a vector mask)
// is not masked by the vector mask again. Throws std::bad_alloc.
MaskPlan planMasks(const LoadedDocument& doc, const LayerRecord& r, uint64_t budget);

// The vector mask of `r` that applies ("vmsk" or "vsms", not disabled),
// or null.
const struct VectorMaskRecord* activeVectorMask(const LayerRecord& r);

// A layer whose stored pixels already hold its vector shape: a fill layer
// or one with a shape fill ("vscg"), shaped by a vector mask.
bool pixelsHoldShape(const LayerRecord& r);

// A shape whose stored pixels are not its path's shape: none, or a fill
// with transparency (a gradient or pattern); what is drawn around its
// pixels (its effects) is then not what the editor draws around its path.
bool pixelsDifferFromShape(const LayerRecord& r);

// The coverage of the path of a shape whose stored pixels are not its
// path's shape (pixelsDifferFromShape, with pixels), around which the editor
// draws its effects. False, and `out` empty, when the path is not drawn so:
// inverted, feathered or thinned, beyond the rasteriser's limits or
// `budget` bytes, or covering everything beyond its bounds. Throws
// std::bad_alloc.
bool shapePathCoverage(const LoadedDocument& doc, const LayerRecord& r, uint64_t budget, CoveragePlane& out);

// What planMasks draws approximately or not at all of record `r`, in the
// renderer's gap words (none when the masks are drawn as the editor does).
void maskGaps(const LoadedDocument& doc, const LayerRecord& r, std::vector<const char*>& gaps);

}  // namespace radadi

#endif
