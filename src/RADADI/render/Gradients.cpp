#include "render/Gradients.h"

#include <algorithm>
#include <cmath>

#include "adjustments/FillLayers.h"
#include "composite/PixelConversion.h"
#include "reader/CheckedMath.h"

namespace radadi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullLocation = 4096.0;  // a stop's location at the gradient's end
constexpr const char* kGeometryShortfall = "its style, smoothness or midpoints";
constexpr const char* kInterpolationShortfall = "its interpolation";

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
void fillChannel(const std::vector<Knot>& k, double smoothness, bool smooth, bool unitRange, int32_t c,
                 size_t stride, std::vector<float>& table) {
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
    if (unitRange) v = std::clamp(v, 0.0, 1.0);
    table[static_cast<size_t>(c) + stride * static_cast<size_t>(i)] = static_cast<float>(v);
  }
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The colours the stops are mixed in. Perceptual gradients mix in Oklab and
// linear ones in linear light, each with the same curve as classic ones;
// classic and every other method mix the stored sRGB values.
enum class MixSpace { Stored, Oklab, Light };

MixSpace mixSpaceOf(uint32_t method) {
  if (method == fourCC("Perc")) return MixSpace::Oklab;
  if (method == fourCC("Lnr ")) return MixSpace::Light;
  return MixSpace::Stored;
}

// Oklab from sRGB and back, by its published matrices.
void oklabFromSrgb(const double rgb[3], double lab[3]) {
  const double r = linearFromSrgb(rgb[0]), g = linearFromSrgb(rgb[1]), b = linearFromSrgb(rgb[2]);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  lab[0] = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  lab[1] = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  lab[2] = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
}

void srgbFromOklab(const double lab[3], double rgb[3]) {
  const double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
  const double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
  const double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  rgb[0] = srgbFromLinear(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3);
  rgb[1] = srgbFromLinear(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3);
  rgb[2] = srgbFromLinear(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3);
}

void toMixSpace(MixSpace space, const double rgb[3], double out[3]) {
  if (space == MixSpace::Oklab) return oklabFromSrgb(rgb, out);
  for (int c = 0; c < 3; ++c) out[c] = space == MixSpace::Light ? linearFromSrgb(rgb[c]) : rgb[c];
}

void fromMixSpace(MixSpace space, const double mixed[3], double rgb[3]) {
  if (space == MixSpace::Oklab) return srgbFromOklab(mixed, rgb);
  for (int c = 0; c < 3; ++c) rgb[c] = space == MixSpace::Light ? srgbFromLinear(mixed[c]) : mixed[c];
}

// The editor places a gradient's ends on pixel centres: the centre of the
// pixel each falls in. The stored pixels of the corpus's gradients agree
// exactly (an overlay at 87 degrees, a fill at 150, a 4 x 4 fill at 30 whose
// end moves so far that it is drawn at 45), where unplaced ends miss by a
// level or more. An end on a pixel's edge (along an axis, where cos and
// sin leave a trace of 1e-16) is taken as in the pixel after it.
double onPixelCentre(double v) { return std::floor(v + 1e-9) + 0.5; }

void placeGeometry(const GradientFillRecord& fill, const GradientBox& box, GradientPaint& paint) {
  const double width = box.right - box.left, height = box.bottom - box.top;
  const double cx = (box.left + box.right) / 2 + width * std::clamp(fill.offsetX, -10000, 10000) / 100.0;
  const double cy = (box.top + box.bottom) / 2 + height * std::clamp(fill.offsetY, -10000, 10000) / 100.0;
  const double angle = std::fmod(finiteOr(fill.angle, 0.0), 360.0) * kPi / 180.0;
  const double dx = std::cos(angle), dy = -std::sin(angle);
  paint.startAngle = std::atan2(dy, dx);
  // Half the line through the centre, to where it leaves the box.
  const double ax = std::abs(dx), ay = std::abs(dy);
  double half = 0.0;
  if (ax > 1e-12 && ay > 1e-12) half = std::min(width / 2 / ax, height / 2 / ay);
  else if (ax > 1e-12) half = width / 2 / ax;
  else half = height / 2 / ay;
  double length = half * std::clamp(fill.scale, 0, 1000000) / 100.0;
  double fromX = onPixelCentre(cx), fromY = onPixelCentre(cy);
  double toX = onPixelCentre(cx + dx * length), toY = onPixelCentre(cy + dy * length);
  if (paint.style == GradientLinear) {
    // Linear runs between its two placed ends; its centre is half-way.
    const double startX = onPixelCentre(cx - dx * length), startY = onPixelCentre(cy - dy * length);
    fromX = (startX + toX) / 2;
    fromY = (startY + toY) / 2;
  }
  paint.centerX = fromX;
  paint.centerY = fromY;
  paint.directionX = dx;
  paint.directionY = dy;
  if (paint.style == GradientLinear || paint.style == GradientReflected) {
    const double runX = toX - fromX, runY = toY - fromY;
    const double run = std::sqrt(runX * runX + runY * runY);
    if (run > 1e-9) {
      paint.directionX = runX / run;
      paint.directionY = runY / run;
    }
    length = run;
  } else if (paint.style == GradientRadial && length >= 1.0) {
    // A radial gradient's radius is whole pixels (the corpus's one at 112 %
    // of 9.5 pixels has a radius of 10).
    length = std::floor(length);
  }
  // A gradient of no length is its last colour everywhere but its centre.
  paint.inverseLength = length > 1e-9 ? 1.0 / length : 1e9;
}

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
  // The document's own colours are mixed as they are; RGB ones in the
  // method's space.
  const MixSpace space = stopColors != nullptr ? MixSpace::Stored : mixSpaceOf(g.method);
  std::vector<double> mixed(3 * order.size());
  for (size_t i = 0; stopColors == nullptr && i < order.size(); ++i) {
    const RgbColor color = g.colorStops[order[i]].color;
    const double rgb[3] = {((color >> 16) & 0xFFu) / 255.0, ((color >> 8) & 0xFFu) / 255.0, (color & 0xFFu) / 255.0};
    toMixSpace(space, rgb, &mixed[3 * i]);
  }
  std::vector<Knot> knots(order.size());
  for (int32_t c = 0; c < paint.channels; ++c) {
    for (size_t i = 0; i < order.size(); ++i) {
      const ColorStop& stop = g.colorStops[order[i]];
      const double value = stopColors != nullptr ? stopColors[4 * order[i] + static_cast<size_t>(c)]
                                                 : mixed[3 * i + static_cast<size_t>(c)];
      knots[i] = {placeOf(stop.location), value, midpointOf(stop.midpoint)};
    }
    fillChannel(knots, smoothness, smoothness > 0.0, space == MixSpace::Stored, c, stride, paint.table);
  }
  if (space != MixSpace::Stored) {
    for (size_t i = 0; i <= static_cast<size_t>(kGradientTableSize); ++i) {
      float* entry = paint.table.data() + stride * i;
      const double mix[3] = {entry[0], entry[1], entry[2]};
      double rgb[3];
      fromMixSpace(space, mix, rgb);
      for (int c = 0; c < 3; ++c) entry[c] = static_cast<float>(rgb[c]);
    }
  }
  if (g.transparencyStops != nullptr && g.transparencyStopCount > 0) {
    std::vector<Knot> alpha(static_cast<size_t>(g.transparencyStopCount));
    for (size_t i = 0; i < alpha.size(); ++i) {
      const TransparencyStop& stop = g.transparencyStops[i];
      alpha[i] = {placeOf(stop.location), std::clamp(stop.opacity / 100.0, 0.0, 1.0), midpointOf(stop.midpoint)};
    }
    std::stable_sort(alpha.begin(), alpha.end(), [](const Knot& a, const Knot& b) { return a.place < b.place; });
    fillChannel(alpha, 0.0, false, true, paint.channels, stride, paint.table);
  }
  placeGeometry(fill, box, paint);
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

bool interpolationDrawnExactly(const Gradient& g) {
  // Classic and perceptual are held to the corpus; linear, smooth and
  // stripes are not in it. Perceptual mixes RGB: stops of another space are
  // mixed as the document's own colours.
  if (g.method == fourCC("Perc")) {
    for (int32_t i = 0; i < g.colorStopCount && g.colorStops != nullptr; ++i) {
      const uint32_t space = g.colorStops[i].stored.space;
      if (space != 0 && space != fourCC("RGBC")) return false;
    }
    return true;
  }
  return g.method == 0 || g.method == fourCC("Gcls");
}

const char* gradientShortfall(const Gradient& g, int32_t style) {
  bool geometry = style != GradientLinear && style != GradientReflected;
  geometry = geometry || g.interpolation != static_cast<int32_t>(kFullLocation);
  for (int32_t i = 0; i < g.colorStopCount && g.colorStops != nullptr; ++i)
    geometry = geometry || g.colorStops[i].midpoint != 50;
  for (int32_t i = 0; i < g.transparencyStopCount && g.transparencyStops != nullptr; ++i)
    geometry = geometry || g.transparencyStops[i].midpoint != 50;
  if (geometry) return kGeometryShortfall;
  return interpolationDrawnExactly(g) ? nullptr : kInterpolationShortfall;
}

const char* gradientApproximation(const GradientFillRecord& fill) {
  const char* why = gradientShortfall(fill.gradient, fill.style);
  if (why == nullptr) return nullptr;
  return why == kGeometryShortfall ? "gradient fill approximated (its style, smoothness or midpoints)"
                                   : "gradient fill approximated (its interpolation)";
}

}  // namespace radadi
