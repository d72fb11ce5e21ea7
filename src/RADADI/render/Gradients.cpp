#include "render/Gradients.h"

#include <algorithm>
#include <cmath>

#include "adjustments/FillLayers.h"

namespace radadi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullLocation = 4096.0;  // a stop's location at the gradient's end

// One stop as the table is built from it: its place in [0, 1], its value
// and how far along its segment (towards the next stop) the half-way value
// lies.
struct Knot {
  double place;
  double value;
  double midpoint;
};

double placeOf(int32_t location) { return std::clamp(location / kFullLocation, 0.0, 1.0); }

// The editor keeps midpoints between 5 % and 95 %; anything outside is a
// hostile value and is held to that.
double midpointOf(int32_t percent) { return std::clamp(percent / 100.0, 0.05, 0.95); }

// The place u in a segment, moved so that the midpoint lands half-way.
double throughMidpoint(double u, double m) {
  return u < m ? 0.5 * u / m : 0.5 + 0.5 * (u - m) / (1.0 - m);
}

// The slope of the smooth curve at each knot.
std::vector<double> slopesOf(const std::vector<Knot>& k) {
  const size_t n = k.size();
  std::vector<double> slope(n, 0.0);
  auto secant = [&](size_t a, size_t b) {
    const double run = k[b].place - k[a].place;
    return run > 0.0 ? (k[b].value - k[a].value) / run : 0.0;
  };
  if (n < 2) return slope;
  for (size_t j = 1; j + 1 < n; ++j) slope[j] = secant(j - 1, j + 1);
  slope[0] = 0.5 * secant(0, 1);
  slope[n - 1] = 0.5 * secant(n - 2, n - 1);
  return slope;
}

// Fills table[c + stride * i] for i in [0, kGradientTableSize] from the knots:
// before the first and after the last the end values, between them the
// smooth curve mixed with the straight line by `smoothness`.
void fillChannel(const std::vector<Knot>& k, double smoothness, bool smooth, int32_t c, size_t stride,
                 std::vector<float>& table) {
  const std::vector<double> slope = slopesOf(k);
  size_t s = 0;
  for (int32_t i = 0; i <= kGradientTableSize; ++i) {
    const double t = static_cast<double>(i) / kGradientTableSize;
    while (s + 1 < k.size() && k[s + 1].place <= t) ++s;
    double v;
    if (t <= k.front().place) {
      v = k.front().value;
    } else if (s + 1 >= k.size()) {
      v = k.back().value;
    } else {
      const Knot& a = k[s];
      const Knot& b = k[s + 1];
      const double run = b.place - a.place;
      const double u = throughMidpoint((t - a.place) / run, a.midpoint);
      const double straight = a.value + (b.value - a.value) * u;
      v = straight;
      if (smooth) {
        const double u2 = u * u, u3 = u2 * u;
        double curve = (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * run * slope[s] +
                       (-2 * u3 + 3 * u2) * b.value + (u3 - u2) * run * slope[s + 1];
        curve = std::clamp(curve, std::min(a.value, b.value), std::max(a.value, b.value));
        v = straight + smoothness * (curve - straight);
      }
    }
    table[static_cast<size_t>(c) + stride * static_cast<size_t>(i)] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

bool prepareGradient(const GradientFillRecord& fill, const GradientBox& box, GradientPaint& paint,
                     const float* stopColors, int32_t channels) {
  const Gradient& g = fill.gradient;
  if (g.colorStops == nullptr || g.colorStopCount <= 0) return false;
  paint.style = fill.style >= GradientLinear && fill.style <= GradientDiamond ? fill.style : GradientLinear;
  paint.reverse = fill.reverse != 0;

  // Stops in order of place; writers store them so, a hostile file need not.
  std::vector<size_t> order(static_cast<size_t>(g.colorStopCount));
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return g.colorStops[a].location < g.colorStops[b].location;
  });
  paint.channels = stopColors != nullptr ? std::clamp(channels, 1, 4) : 3;
  const size_t stride = static_cast<size_t>(paint.channels) + 1;
  paint.table.assign(stride * (static_cast<size_t>(kGradientTableSize) + 1), 1.0f);
  const double smoothness = std::clamp(g.interpolation / kFullLocation, 0.0, 1.0);
  std::vector<Knot> knots(order.size());
  for (int32_t c = 0; c < paint.channels; ++c) {
    const int shift = 16 - 8 * c;
    for (size_t i = 0; i < order.size(); ++i) {
      const ColorStop& stop = g.colorStops[order[i]];
      const double value =
          stopColors != nullptr ? stopColors[4 * order[i] + static_cast<size_t>(c)] : ((stop.color >> shift) & 0xFFu) / 255.0;
      knots[i] = {placeOf(stop.location), value, midpointOf(stop.midpoint)};
    }
    fillChannel(knots, smoothness, smoothness > 0.0, c, stride, paint.table);
  }
  if (g.transparencyStops != nullptr && g.transparencyStopCount > 0) {
    std::vector<Knot> alpha(static_cast<size_t>(g.transparencyStopCount));
    for (size_t i = 0; i < alpha.size(); ++i) {
      const TransparencyStop& stop = g.transparencyStops[i];
      alpha[i] = {placeOf(stop.location), std::clamp(stop.opacity / 100.0, 0.0, 1.0), midpointOf(stop.midpoint)};
    }
    std::stable_sort(alpha.begin(), alpha.end(), [](const Knot& a, const Knot& b) { return a.place < b.place; });
    fillChannel(alpha, 0.0, false, paint.channels, stride, paint.table);
  }

  const double width = box.right - box.left, height = box.bottom - box.top;
  paint.centerX = (box.left + box.right) / 2 + width * std::clamp(fill.offsetX, -10000, 10000) / 100.0;
  paint.centerY = (box.top + box.bottom) / 2 + height * std::clamp(fill.offsetY, -10000, 10000) / 100.0;
  const double angle = std::fmod(finiteOr(fill.angle, 0.0), 360.0) * kPi / 180.0;
  paint.directionX = std::cos(angle);
  paint.directionY = -std::sin(angle);
  paint.startAngle = std::atan2(paint.directionY, paint.directionX);
  // Half the line through the centre, to where it leaves the box.
  const double ax = std::abs(paint.directionX), ay = std::abs(paint.directionY);
  double half = 0.0;
  if (ax > 1e-12 && ay > 1e-12) half = std::min(width / 2 / ax, height / 2 / ay);
  else if (ax > 1e-12) half = width / 2 / ax;
  else half = height / 2 / ay;
  const double length = half * std::clamp(fill.scale, 0, 1000000) / 100.0;
  // A gradient of no length is its last colour everywhere but its centre.
  paint.inverseLength = length > 1e-9 ? 1.0 / length : 1e9;
  return true;
}

void drawGradientRow(const GradientPaint& paint, int32_t y, int32_t width, float* rgba) {
  const double py = y + 0.5 - paint.centerY;
  const float* table = paint.table.data();
  const size_t stride = static_cast<size_t>(paint.channels) + 1;
  for (int32_t x = 0; x < width; ++x) {
    const double px = x + 0.5 - paint.centerX;
    const double along = (px * paint.directionX + py * paint.directionY) * paint.inverseLength;
    double t;
    switch (paint.style) {
      case GradientRadial: t = std::sqrt(px * px + py * py) * paint.inverseLength; break;
      case GradientAngle: {
        // Once around, counter-clockwise on the picture (y up) from the direction.
        double turn = (paint.startAngle - std::atan2(py, px)) / (2 * kPi);
        t = turn - std::floor(turn);
        break;
      }
      case GradientReflected: t = std::abs(along); break;
      case GradientDiamond: {
        const double across = (py * paint.directionX - px * paint.directionY) * paint.inverseLength;
        t = std::abs(along) + std::abs(across);
        break;
      }
      default: t = 0.5 + 0.5 * along; break;
    }
    t = std::clamp(t, 0.0, 1.0);  // NaN cannot arise: every term is finite
    if (paint.reverse) t = 1.0 - t;
    const double f = t * kGradientTableSize;
    const int32_t i = std::min(static_cast<int32_t>(f), kGradientTableSize - 1);
    const float w = static_cast<float>(f - i);
    const float* a = table + stride * static_cast<size_t>(i);
    float* o = rgba + stride * static_cast<size_t>(x);
    for (size_t c = 0; c < stride; ++c) o[c] = a[c] + w * (a[c + stride] - a[c]);
  }
}

const char* gradientApproximation(const GradientFillRecord& fill) {
  const Gradient& g = fill.gradient;
  bool approximate = fill.style != GradientLinear && fill.style != GradientReflected;
  approximate = approximate || g.interpolation != static_cast<int32_t>(kFullLocation);
  for (int32_t i = 0; i < g.colorStopCount && g.colorStops != nullptr; ++i)
    approximate = approximate || g.colorStops[i].midpoint != 50;
  for (int32_t i = 0; i < g.transparencyStopCount && g.transparencyStops != nullptr; ++i)
    approximate = approximate || g.transparencyStops[i].midpoint != 50;
  if (approximate) return "gradient fill approximated (its style, smoothness or midpoints)";
  // Oblique fills do not come out as the editor's from their settings: the
  // corpus's fills at 150 degrees (shapes, their pixels stored) land within
  // two levels on half their pixels only, their centre half a pixel off the
  // shape's, and its one fill drawn from settings (30 degrees on a square
  // canvas, a 16-bit document) is stored at 45 degrees, in its 8-bit twin's
  // layer pixels too. No stored fill says otherwise along an axis.
  const double angle = std::fmod(finiteOr(fill.angle, 0.0), 90.0);
  if (angle != 0.0) return "gradient fill at an oblique angle (the editor's pixels do not follow the stored angle)";
  return nullptr;
}

}  // namespace radadi
