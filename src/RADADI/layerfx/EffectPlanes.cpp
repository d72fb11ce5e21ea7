#include "layerfx/EffectPlanes.h"

#include <algorithm>
#include <cmath>

#include "layerfx/Blur.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/CheckedMath.h"

namespace radadi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv65535 = 1.0f / 65535.0f;
constexpr float kFar = 1e20f;  // squared distance of "no shape pixel yet"

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The squared distance transform of one line of f (0 on the shape, kFar
// off it), in place: the lower envelope of parabolas rooted at each sample.
// nearest[q] (same stride) receives the index of the sample whose parabola
// gives q its value.
void distanceLine(float* f, int32_t* nearest, int32_t n, size_t stride, std::vector<float>& d,
                  std::vector<int32_t>& v, std::vector<float>& z) {
  int32_t k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  auto at = [&](int32_t i) { return f[static_cast<size_t>(i) * stride]; };
  for (int32_t q = 1; q < n; ++q) {
    if (at(q) >= kFar) continue;
    if (at(v[static_cast<size_t>(k)]) >= kFar) {
      v[static_cast<size_t>(k)] = q;
      continue;
    }
    float s = 0.0f;
    for (;;) {
      const int32_t p = v[static_cast<size_t>(k)];
      s = ((at(q) + static_cast<float>(q) * q) - (at(p) + static_cast<float>(p) * p)) / (2.0f * static_cast<float>(q - p));
      if (k > 0 && s <= z[static_cast<size_t>(k)]) {
        --k;
        continue;
      }
      break;
    }
    ++k;
    v[static_cast<size_t>(k)] = q;
    z[static_cast<size_t>(k)] = s;
    z[static_cast<size_t>(k) + 1] = kFar;
  }
  if (at(v[0]) >= kFar) return;  // no shape on this line: all stay far
  k = 0;
  for (int32_t q = 0; q < n; ++q) {
    while (z[static_cast<size_t>(k) + 1] < static_cast<float>(q)) ++k;
    const int32_t p = v[static_cast<size_t>(k)];
    const float dq = static_cast<float>(q - p);
    d[static_cast<size_t>(q)] = dq * dq + at(p);
    nearest[static_cast<size_t>(q) * stride] = p;
  }
  for (int32_t q = 0; q < n; ++q) f[static_cast<size_t>(q) * stride] = d[static_cast<size_t>(q)];
}

}  // namespace

bool planeBytes(const PlaneRect& rect, uint64_t& bytes) {
  if (rect.empty()) {
    bytes = 0;
    return true;
  }
  return checkedMul3(static_cast<uint64_t>(rect.width()), static_cast<uint64_t>(rect.height()), sizeof(float), bytes);
}

void resetPlane(Plane& plane, const PlaneRect& rect) {
  plane.rect = rect.empty() ? PlaneRect{} : rect;
  plane.values.assign(static_cast<size_t>(plane.rect.width()) * static_cast<size_t>(plane.rect.height()), 0.0f);
}

PlaneRect grownRect(const PlaneRect& rect, int32_t by) {
  return {clamp32(int64_t{rect.left} - by), clamp32(int64_t{rect.top} - by), clamp32(int64_t{rect.right} + by),
          clamp32(int64_t{rect.bottom} + by)};
}

PlaneRect intersectRect(const PlaneRect& a, const PlaneRect& b) {
  PlaneRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return r.empty() ? PlaneRect{} : r;
}

PlaneRect layerRect(const LayerRecord& layer) {
  if (layer.pixels == nullptr || layer.width <= 0 || layer.height <= 0) return {};
  return {layer.left, layer.top, clamp32(int64_t{layer.left} + layer.width), clamp32(int64_t{layer.top} + layer.height)};
}

void layerAlphaRow(const LayerRecord& layer, int32_t y, int32_t x0, int32_t x1, float* out) {
  const PlaneRect own = layerRect(layer);
  const int32_t from = std::max(x0, own.left), to = std::min(x1, own.right);
  if (y < own.top || y >= own.bottom || from >= to) {
    std::fill(out, out + std::max(x1 - x0, 0), 0.0f);
    return;
  }
  // Zeros beside the layer only: its own columns are written below.
  std::fill(out, out + (from - x0), 0.0f);
  std::fill(out + (to - x0), out + (x1 - x0), 0.0f);
  const size_t start = static_cast<size_t>(y - own.top) * static_cast<size_t>(layer.width);
  const size_t first = start + static_cast<size_t>(from - own.left);
  float* o = out + (from - x0);
  const int32_t n = to - from;
  if (layer.widePixels != nullptr) {
    const uint16_t* a = layer.widePixels + 4 * first + 3;
    for (int32_t i = 0; i < n; ++i) o[i] = a[4 * static_cast<size_t>(i)] * kInv65535;
  } else {
    const uint8_t* a = layer.pixels + 4 * first + 3;
    for (int32_t i = 0; i < n; ++i) o[i] = a[4 * static_cast<size_t>(i)] * kInv255;
  }
}

void fillLayerAlpha(const LayerRecord& layer, Plane& plane) {
  for (int32_t y = plane.rect.top; y < plane.rect.bottom; ++y)
    layerAlphaRow(layer, y, plane.rect.left, plane.rect.right, plane.rowAt(y));
}

uint64_t blurWorkBytes(const PlaneRect& rect, double size) {
  if (rect.empty() || !(size > 1.0)) return 0;
  return boxBlurWorkBytes(rect.width(), (size - 1.0) / 2.0);
}

void blurPlane(Plane& plane, double size) {
  if (!(size > 1.0) || plane.values.empty()) return;
  const double r = (size - 1.0) / 2.0;
  // The kernel is separable: both boxes across, then both down.
  BlurScratch scratch;
  boxBlurAcross(plane.values.data(), plane.width(), plane.height(), r, 2, scratch);
  boxBlurDown(plane.values.data(), plane.width(), plane.height(), r, 2, scratch);
}

int32_t blurReach(double size) {
  if (!(size > 1.0)) return 0;
  // Two boxes of radius (size - 1) / 2, their fractional taps rounded up.
  return 2 * static_cast<int32_t>(std::ceil((std::min(size, 2.0 * kMaxEffectSize) - 1.0) / 2.0));
}

namespace {

// distancePlane for a short reach: the nearest seed of each column above
// and below each pixel (two sweeps down the plane), then the nearest of
// those within the reach along the row. Linear in the reach, where the
// envelope of the exact transform costs the same whatever the reach.
void nearDistances(const Plane& alpha, Plane& distance, bool inside, int32_t reach) {
  const int32_t w = alpha.width(), h = alpha.height();
  const int32_t cap = reach + 1;
  const int16_t none = INT16_MAX;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  auto seed = [&](float v) { return inside ? v < 1.0f : v > 0.0f; };
  // Rows from each pixel to its column's nearest seed (signed), or none
  // within the cap. Inside, the rows just off the plane are seeds.
  std::vector<int16_t> rows(count, none);
  std::vector<int32_t> last(static_cast<size_t>(w));
  std::fill(last.begin(), last.end(), inside ? -1 : -(cap + 2));
  for (int32_t y = 0; y < h; ++y) {
    const float* in = alpha.values.data() + static_cast<size_t>(y) * w;
    int16_t* out = rows.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      if (seed(in[x])) last[static_cast<size_t>(x)] = y;
      const int32_t up = y - last[static_cast<size_t>(x)];
      if (up <= cap) out[x] = static_cast<int16_t>(-up);
    }
  }
  std::fill(last.begin(), last.end(), inside ? h : h + cap + 2);
  for (int32_t y = h - 1; y >= 0; --y) {
    const float* in = alpha.values.data() + static_cast<size_t>(y) * w;
    int16_t* out = rows.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      if (seed(in[x])) last[static_cast<size_t>(x)] = y;
      const int32_t down = last[static_cast<size_t>(x)] - y;
      if (down <= cap && (out[x] == none || down < -out[x])) out[x] = static_cast<int16_t>(down);
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const int16_t* g = rows.data() + static_cast<size_t>(y) * w;
    float* out = distance.values.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      // On a seed itself (most of a shape's own pixels) nothing nearer.
      if (g[x] == 0) {
        out[x] = 0.0f;
        continue;
      }
      // The seed whose edge lies nearest (a faint seed puts its edge beyond
      // its centre), outwards from the pixel's own column until the columns
      // are farther than that edge can be.
      float edge = static_cast<float>(cap);
      bool found = false;
      if (inside) {
        // The columns just off the plane are seeds too, clear ones.
        const int32_t side = std::min(x + 1, w - x);
        if (side <= cap) edge = static_cast<float>(side) - 0.5f, found = true;
      }
      for (int32_t dx = 0; dx <= cap && static_cast<float>(dx) - 0.5f < edge; ++dx) {
        for (const int32_t xx : {x - dx, x + dx}) {
          if (xx < 0 || xx >= w) continue;
          const int16_t dy = g[xx];
          if (dy == none) continue;
          const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
          if (d2 > int64_t{cap} * cap) continue;
          if (d2 == 0) {
            edge = 0.0f, found = true;
            break;
          }
          // Inside, the rows just off the plane are clear seeds.
          const int32_t sy = y + dy;
          const float sa = sy < 0 || sy >= h ? 0.0f : alpha.values[static_cast<size_t>(sy) * w + static_cast<size_t>(xx)];
          const float offset = std::clamp(inside ? 0.5f - sa : sa - 0.5f, -0.5f, 0.5f);
          const float e = std::max(std::sqrt(static_cast<float>(d2)) - offset, 0.0f);
          if (e < edge) edge = e, found = true;
        }
        if (found && edge <= 0.0f) break;
      }
      out[x] = found ? edge : static_cast<float>(cap);
    }
  }
}

}  // namespace

void distancePlane(const Plane& alpha, Plane& distance, bool inside, int32_t reach) {
  resetPlane(distance, alpha.rect);
  const int32_t w = alpha.width(), h = alpha.height();
  if (w <= 0 || h <= 0) return;
  if (reach >= 0 && reach <= kShortReach) return nearDistances(alpha, distance, inside, reach);
  // Inside, the rectangle's border counts as off the shape: a frame of one
  // clear pixel around it.
  const int32_t pad = inside ? 1 : 0;
  const int32_t pw = w + 2 * pad, ph = h + 2 * pad;
  const size_t count = static_cast<size_t>(pw) * static_cast<size_t>(ph);
  std::vector<float> f(count, inside ? 0.0f : kFar);
  std::vector<float> a(count, 0.0f);  // alpha, the frame clear
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const float v = alpha.values[static_cast<size_t>(y) * w + x];
      const size_t i = static_cast<size_t>(y + pad) * pw + x + pad;
      a[i] = v;
      f[i] = (inside ? v < 1.0f : v > 0.0f) ? 0.0f : kFar;
    }
  // The nearest seed of each pixel: its row from the column pass, then its
  // column from the row pass.
  std::vector<int32_t> rowOf(count, 0), columnOf(count, 0);
  const size_t n = static_cast<size_t>(std::max(pw, ph));
  std::vector<float> d(n);
  std::vector<int32_t> v(n);
  std::vector<float> z(n + 1);
  // Down the columns in blocks of adjacent ones gathered into lines of their
  // own: the plane is read a cache line at a time, not a sample.
  constexpr int32_t kBlock = 16;
  std::vector<float> lines(static_cast<size_t>(kBlock) * static_cast<size_t>(ph));
  std::vector<int32_t> nearest(lines.size());
  for (int32_t x0 = 0; x0 < pw; x0 += kBlock) {
    const int32_t nb = std::min(kBlock, pw - x0);
    for (int32_t y = 0; y < ph; ++y) {
      const float* in = f.data() + static_cast<size_t>(y) * pw + x0;
      for (int32_t c = 0; c < nb; ++c) lines[static_cast<size_t>(c) * ph + y] = in[c];
    }
    for (int32_t c = 0; c < nb; ++c)
      distanceLine(lines.data() + static_cast<size_t>(c) * ph, nearest.data() + static_cast<size_t>(c) * ph, ph, 1, d, v, z);
    for (int32_t y = 0; y < ph; ++y) {
      float* out = f.data() + static_cast<size_t>(y) * pw + x0;
      int32_t* rows = rowOf.data() + static_cast<size_t>(y) * pw + x0;
      for (int32_t c = 0; c < nb; ++c) {
        out[c] = lines[static_cast<size_t>(c) * ph + y];
        rows[c] = nearest[static_cast<size_t>(c) * ph + y];
      }
    }
  }
  for (int32_t y = 0; y < ph; ++y)
    distanceLine(f.data() + static_cast<size_t>(y) * pw, columnOf.data() + static_cast<size_t>(y) * pw, pw, 1, d, v, z);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y + pad) * pw + x + pad;
      const float squared = f[i];
      float edge = kFar;
      if (squared < kFar) {
        // The edge lies where the seed's alpha puts it about its centre.
        const int32_t sx = columnOf[i];
        const int32_t sy = rowOf[static_cast<size_t>(sx) + static_cast<size_t>(y + pad) * pw];
        const float sa = a[static_cast<size_t>(sy) * pw + sx];
        const float offset = inside ? 0.5f - sa : sa - 0.5f;
        edge = squared <= 0.0f ? 0.0f : std::max(std::sqrt(squared) - std::clamp(offset, -0.5f, 0.5f), 0.0f);
      }
      distance.values[static_cast<size_t>(y) * w + x] = edge;
    }
}

void spreadPlane(Plane& alpha, double radius) {
  if (radius == 0.0 || alpha.values.empty()) return;
  Plane distance;
  distancePlane(alpha, distance, radius < 0.0, static_cast<int32_t>(std::ceil(std::abs(radius))) + 1);
  const size_t n = alpha.values.size();
  if (radius > 0.0) {
    for (size_t i = 0; i < n; ++i) alpha.values[i] = std::max(alpha.values[i], outsideBand(distance.values[i], radius));
  } else {
    for (size_t i = 0; i < n; ++i) {
      const float d = distance.values[i];
      alpha.values[i] = std::min(alpha.values[i], static_cast<float>(std::clamp(d + 0.5 + radius, 0.0, 1.0)));
    }
  }
}

float contourAt(const uint8_t (&table)[256], float v) {
  const float f = std::clamp(v, 0.0f, 1.0f) * 255.0f;
  const int32_t i = std::min(static_cast<int32_t>(f), 254);
  const float t = f - static_cast<float>(i);
  return (table[i] + t * (table[i + 1] - table[i])) * kInv255;
}

bool isIdentityContour(const uint8_t (&table)[256]) {
  for (int32_t i = 0; i < 256; ++i)
    if (table[i] != i) return false;
  return true;
}

void applyContour(Plane& plane, const uint8_t (&table)[256]) {
  if (isIdentityContour(table)) return;
  for (float& v : plane.values) v = contourAt(table, v);
}

int32_t effectAngle(const LoadedDocument& doc, int32_t angle, bool useGlobal) { return useGlobal ? doc.globalAngle : angle; }

int32_t effectAltitude(const LoadedDocument& doc, int32_t altitude, bool useGlobal) {
  return useGlobal ? doc.globalAltitude : altitude;
}

void shadowOffset(int32_t angle, int32_t distance, int32_t& dx, int32_t& dy) {
  const double a = (angle % 360) * kPi / 180.0;
  const double d = clampDistance(distance) * kEffectScale;
  dx = static_cast<int32_t>(std::lround(-std::cos(a) * d));
  dy = static_cast<int32_t>(std::lround(std::sin(a) * d));
}

int32_t clampSize(int32_t size) { return std::clamp(size, 0, kMaxEffectSize); }
int32_t clampDistance(int32_t distance) { return std::clamp(distance, 0, kMaxEffectDistance); }

}  // namespace radadi
