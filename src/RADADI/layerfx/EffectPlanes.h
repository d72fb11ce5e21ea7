// What layer effects are made of: coverage planes over a rectangle of the
// canvas, the layer's alpha as such a plane, and the neighbourhood work the
// effects share (the editor's blur, growing and shrinking a shape by a
// distance, the contour curves), with the light the shadows and bevels take
// their direction from.
//
// Planes are made before the row loop, once per layer, and read per row;
// every plane counts against the document's memory budget (planeBytes).
#ifndef RADADI_LAYERFX_EFFECTPLANES_H
#define RADADI_LAYERFX_EFFECTPLANES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace radadi {

struct LayerRecord;
struct LoadedDocument;

// Canvas pixels [left, right) x [top, bottom).
struct PlaneRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t width() const { return int64_t{right} - left; }
  int64_t height() const { return int64_t{bottom} - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

// Coverage in [0, 1] (or any float an effect keeps there) over a rectangle;
// nothing outside it.
struct Plane {
  PlaneRect rect;
  std::vector<float> values;  // width x height, rows from the top

  int32_t width() const { return static_cast<int32_t>(rect.width()); }
  int32_t height() const { return static_cast<int32_t>(rect.height()); }
  // Row y of the canvas, or null when the plane does not reach it.
  const float* rowAt(int32_t y) const {
    if (y < rect.top || y >= rect.bottom || values.empty()) return nullptr;
    return values.data() + static_cast<size_t>(y - rect.top) * static_cast<size_t>(rect.width());
  }
  float* rowAt(int32_t y) { return const_cast<float*>(static_cast<const Plane*>(this)->rowAt(y)); }
  float at(int32_t x, int32_t y) const {
    const float* r = rowAt(y);
    return r != nullptr && x >= rect.left && x < rect.right ? r[x - rect.left] : 0.0f;
  }
};

// The bytes a plane over the rectangle takes; false when they do not fit 64 bits.
bool planeBytes(const PlaneRect& rect, uint64_t& bytes);

// A plane of zeros over the rectangle (throws std::bad_alloc).
void resetPlane(Plane& plane, const PlaneRect& rect);

// The rectangle grown by `by` pixels on every side, in 32 bits.
PlaneRect grownRect(const PlaneRect& rect, int32_t by);
PlaneRect intersectRect(const PlaneRect& a, const PlaneRect& b);

// The layer's own rectangle (empty without pixels).
PlaneRect layerRect(const LayerRecord& layer);

// The layer's alpha over the plane's rectangle (0 where the layer has no
// pixel), its 16-bit samples when it keeps them.
void fillLayerAlpha(const LayerRecord& layer, Plane& plane);
// One row of the layer's alpha over canvas columns [x0, x1) into out[0..).
void layerAlphaRow(const LayerRecord& layer, int32_t y, int32_t x0, int32_t x1, float* out);

// The editor's blur of a layer effect's "size": two box blurs in a row,
// each `size` pixels wide (a radius of (size - 1) / 2, its outermost taps
// weighed by what is left of it), so a triangle that reaches size - 1
// pixels: a pixel's weight falls off linearly with distance. Calibrated on
// the corpus's isolated drop shadows: at size 5 its stored pixels are matched
// to 0.02 levels on average (a Gaussian of sigma 2 misses by 0.06, boxes of
// half a pixel more by 0.16); at size 41 to 0.13, every one within 2, where
// a Gaussian of sigma size / 2.2 misses by 0.25 and three boxes of a third of
// the size by 0.33. Mass is kept: a plane grown by the size on each side
// loses nothing at its border.
void blurPlane(Plane& plane, double size);
// The working memory blurPlane takes beside the plane.
uint64_t blurWorkBytes(const PlaneRect& rect, double size);

// The whole pixels blurPlane(size) reaches beyond the shape.
int32_t blurReach(double size);

// The Euclidean distance in pixels from each pixel's centre to the edge of
// the shape (every pixel it covers at all), in a plane over the same
// rectangle: 0 on the shape. The edge is placed from the nearest shape pixel
// and its alpha: half a pixel beyond a full one, at the centre of one half
// covered, half a pixel short of one barely covered. So a stroke wraps even
// the faint fringe of a soft raster, as the corpus's strokes on soft layers
// show, while anti-aliased edges keep their place. With inside set, the
// distance from each pixel to the edge seen from within (0 where the shape
// covers it less than fully); the rectangle's outside counts as off the
// shape. Works in kDistanceWorkPlanes planes' worth of memory, the result's
// included.
// Given a reach (pixels, at least 0), distances beyond it are only known to
// be larger: they read reach + 1, and the work is linear in the reach up to
// kShortReach (the exact transform beyond).
void distancePlane(const Plane& alpha, Plane& distance, bool inside, int32_t reach = -1);
inline constexpr int32_t kShortReach = 24;
inline constexpr uint64_t kDistanceWorkPlanes = 5;

// The shape grown outwards (radius > 0) or shrunk inwards (radius < 0) by a
// distance, with an anti-aliased edge one pixel wide; works in
// kDistanceWorkPlanes planes of memory.
void spreadPlane(Plane& alpha, double radius);

// Coverage of a pixel by the band within `width` pixels of the shape's
// edge, outside it (the shape included) or inside it (what lies off the
// shape included), from its distancePlane value.
// Inline: the stroke takes one a pixel of its plane.
inline float outsideBand(float distanceOut, double width) {
  return static_cast<float>(std::clamp(width + 0.5 - distanceOut, 0.0, 1.0));
}
inline float insideBand(float distanceIn, double width) {
  return static_cast<float>(std::clamp(width + 0.5 - distanceIn, 0.0, 1.0));
}

// A contour: the output level of each input level, 0..255; values between
// two entries are mixed from both.
float contourAt(const uint8_t (&table)[256], float v);
bool isIdentityContour(const uint8_t (&table)[256]);
void applyContour(Plane& plane, const uint8_t (&table)[256]);

// The light of an effect: its own angle, or the document's global angle
// (resource 1037) and altitude (1049) when it uses them.
int32_t effectAngle(const LoadedDocument& doc, int32_t angle, bool useGlobal);
int32_t effectAltitude(const LoadedDocument& doc, int32_t altitude, bool useGlobal);

// The offset of a shadow `distance` pixels away from a light at `angle`
// degrees (counter-clockwise from the x axis, y up): the shadow falls on
// the side away from the light, rounded to whole pixels as the editor
// draws it.
void shadowOffset(int32_t angle, int32_t distance, int32_t& dx, int32_t& dy);

// The factor the effects' sizes and distances are drawn at: the object
// record's "Scl " is read and dropped, so effects draw as stored (100 %).
inline constexpr double kEffectScale = 1.0;

// Sizes and distances a hostile file may give are held to what the editor
// offers (250 pixels of size, 30000 of distance) so that planes stay bounded.
inline constexpr int32_t kMaxEffectSize = 250;
inline constexpr int32_t kMaxEffectDistance = 30000;
int32_t clampSize(int32_t size);
int32_t clampDistance(int32_t distance);

}  // namespace radadi

#endif
