#include "render/ToneAdjustments.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RADADI_TONE_KERNELS 1
#endif

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/AdjustmentSettings.h"
#include "adjustments/Exposure.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "render/BlendModes.h"

namespace radadi {
namespace {

// Steps of a channel's table; a value takes the nearest entry, off by at
// most the map's slope over twice this: a sixth of an 8-bit level at the
// slopes of the corpus's curves, under one for a map 25 times as steep as
// the identity. One load a channel keeps a tone adjustment near the cost of
// drawing a layer.
constexpr int32_t kTableSteps = 4096;

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// One map per colour channel, sampled once; red, green and blue in [0, 1].
class ChannelTables final : public PixelAdjustment {
 public:
  template <typename Map>
  explicit ChannelTables(Map map) : table_(3 * static_cast<size_t>(kTableSteps + 1)) {
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i <= kTableSteps; ++i)
        table_[static_cast<size_t>(c * (kTableSteps + 1) + i)] =
            static_cast<float>(clamp01(map(c, static_cast<double>(i) / kTableSteps)));
  }

  void apply(float* rgba, int32_t pixels) const override {
    const float* tables = table_.data();
    int32_t p = 0;
#ifdef RADADI_TONE_KERNELS
    // The three entries of a pixel found in one vector step (alpha's lane
    // is worked out and not used), each lane the scalar loop's operations.
    const __m128 steps = _mm_set1_ps(static_cast<float>(kTableSteps)), zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i offsets = _mm_set_epi32(0, 2 * (kTableSteps + 1), kTableSteps + 1, 0);
    alignas(16) int32_t at[4];
    for (; p < pixels; ++p, rgba += 4) {
      const __m128 v = _mm_min_ps(steps, _mm_max_ps(zero, _mm_mul_ps(_mm_loadu_ps(rgba), steps)));
      _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_cvttps_epi32(_mm_add_ps(v, half)), offsets));
      rgba[0] = tables[at[0]];
      rgba[1] = tables[at[1]];
      rgba[2] = tables[at[2]];
    }
#endif
    for (; p < pixels; ++p, rgba += 4) {
      for (int c = 0; c < 3; ++c) {
        // min and max without branches; a NaN comes out as 0.
        const float v = std::min(std::max(rgba[c] * kTableSteps, 0.0f), static_cast<float>(kTableSteps));
        rgba[c] = tables[c * (kTableSteps + 1) + static_cast<int32_t>(v + 0.5f)];
      }
    }
  }

 private:
  std::vector<float> table_;
};

class Invert final : public PixelAdjustment {
 public:
  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t p = 0; p < pixels; ++p, rgba += 4)
      for (int c = 0; c < 3; ++c) rgba[c] = 1.0f - rgba[c];
  }
};

// The 8-bit scale cut into `levels` equal bins, each drawn as one of levels
// evenly spaced values, rounded down to an 8-bit level as the editor's are.
class Posterize final : public PixelAdjustment {
 public:
  explicit Posterize(int32_t levels) : bins_(static_cast<float>(levels)), steps_(static_cast<float>(levels - 1)) {}
  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t p = 0; p < pixels; ++p, rgba += 4)
      for (int c = 0; c < 3; ++c) {
        // A hair over so that a level sitting on a bin's edge falls in the bin above.
        const float bin = std::min(std::floor(std::clamp(rgba[c], 0.0f, 1.0f) * (255.0f / 256.0f) * bins_ + 1e-4f), steps_);
        rgba[c] = std::floor(bin * 255.0f / steps_ + 1e-3f) / 255.0f;
      }
  }

 private:
  float bins_, steps_;
};

// White where the pixel's luminance, weighed as the luminosity blend weighs
// it and rounded to a level, reaches the threshold level; black below.
class Threshold final : public PixelAdjustment {
 public:
  explicit Threshold(int32_t level) : level_((static_cast<float>(level) - 0.5f) / 255.0f) {}
  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t p = 0; p < pixels; ++p, rgba += 4)
      rgba[0] = rgba[1] = rgba[2] = luminosity(rgba[0], rgba[1], rgba[2]) >= level_ ? 1.0f : 0.0f;
  }

 private:
  float level_;
};

template <typename Record>
const Record* recordOf(const LayerRecord& r) {
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a)
    if (const auto* found = r.attachments[a].as<Record>()) return found;
  return nullptr;
}

bool hasAttachment(const LayerRecord& r, AttachmentKind kind) {
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a)
    if (r.attachments[a].kind == kind) return true;
  return false;
}

// The editor's gamma above 1 leaves black along a straight line, not along
// the power curve's steep start: a slope of at most this many times the
// identity's (found on a corpus file of gamma 2.12, where the power curve
// alone misses the dark levels by up to five).
constexpr double kLevelsGammaSlope = 3.8;

// One channel's levels on x in [0, 1], the stored values on the 0..255 scale.
double levelsOf(const LevelsRecord& l, double x) {
  const double inLow = l.inputFloor / 255.0, inHigh = l.inputCeiling / 255.0;
  const double outLow = l.outputFloor / 255.0, outHigh = l.outputCeiling / 255.0;
  double v = inHigh > inLow ? clamp01((x - inLow) / (inHigh - inLow)) : (x >= inHigh ? 1.0 : 0.0);
  const double gamma = std::isfinite(l.gamma) ? std::clamp(static_cast<double>(l.gamma), 0.01, 10.0) : 1.0;
  v = gamma > 1.0 ? std::min(std::pow(v, 1.0 / gamma), kLevelsGammaSlope * v) : std::pow(v, 1.0 / gamma);
  return outLow + v * (outHigh - outLow);
}

// A curve through its points as the editor draws it: a natural cubic spline,
// flat beyond the first and last points.
class CurveMap {
 public:
  explicit CurveMap(const Curve* curve) {
    if (curve == nullptr) return;
    const int32_t n = std::min<int32_t>(curve->pointCount, kCurvePoints);
    for (int32_t j = 0; j < n; ++j) {
      const double x = curve->input[j] / 255.0, y = curve->output[j] / 255.0;
      // Points must go left to right; one that does not is dropped.
      if (!x_.empty() && x <= x_.back()) continue;
      x_.push_back(x);
      y_.push_back(y);
    }
    const size_t m = x_.size();
    second_.assign(m, 0.0);
    if (m < 3) return;
    // The tridiagonal system of the second derivatives, zero at both ends.
    std::vector<double> c(m, 0.0), d(m, 0.0);
    for (size_t i = 1; i + 1 < m; ++i) {
      const double h0 = x_[i] - x_[i - 1], h1 = x_[i + 1] - x_[i];
      const double a = h0 / 6.0, b = (h0 + h1) / 3.0, cc = h1 / 6.0;
      const double r = (y_[i + 1] - y_[i]) / h1 - (y_[i] - y_[i - 1]) / h0;
      const double denom = b - a * c[i - 1];
      c[i] = cc / denom;
      d[i] = (r - a * d[i - 1]) / denom;
    }
    for (size_t i = m - 2; i >= 1; --i) {
      second_[i] = d[i] - c[i] * second_[i + 1];
      if (i == 1) break;
    }
  }

  double operator()(double x) const {
    const size_t m = x_.size();
    if (m == 0) return x;
    if (m == 1) return y_[0];
    if (x <= x_[0]) return y_[0];
    if (x >= x_[m - 1]) return y_[m - 1];
    size_t k = 1;
    while (k < m - 1 && x_[k] < x) ++k;
    const double h = x_[k] - x_[k - 1];
    const double a = (x_[k] - x) / h, b = (x - x_[k - 1]) / h;
    return a * y_[k - 1] + b * y_[k] + ((a * a * a - a) * second_[k - 1] + (b * b * b - b) * second_[k]) * h * h / 6.0;
  }

 private:
  std::vector<double> x_, y_, second_;
};

std::unique_ptr<PixelAdjustment> levelsAdjustment(const LevelsAdjustment& levels, bool gray) {
  const LevelsRecord& master = levels.records[0];
  return std::make_unique<ChannelTables>([&](int c, double x) {
    if (gray) return levelsOf(master, x);
    return levelsOf(master, levelsOf(levels.records[c + 1], x));
  });
}

std::unique_ptr<PixelAdjustment> curvesAdjustment(const CurvesAdjustment& curves, bool gray) {
  const Curve* byChannel[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < curves.curveCount && curves.curves != nullptr; ++i)
    if (curves.curves[i].channel < 4) byChannel[curves.curves[i].channel] = &curves.curves[i];
  const CurveMap master(byChannel[0]);
  const CurveMap red(byChannel[1]), green(byChannel[2]), blue(byChannel[3]);
  const CurveMap* own[3] = {&red, &green, &blue};
  return std::make_unique<ChannelTables>([&](int c, double x) {
    if (gray) return master(x);
    return master((*own[c])(x));
  });
}

std::unique_ptr<PixelAdjustment> exposureAdjustment(const ExposureAdjustment& e) {
  const double gain = std::exp2(std::clamp(static_cast<double>(e.exposure), -20.0, 20.0));
  const double offset = std::isfinite(e.offset) ? e.offset : 0.0;
  const double gamma = std::isfinite(e.gamma) && e.gamma > 0.01f ? e.gamma : 1.0;
  return std::make_unique<ChannelTables>([=](int, double x) {
    const double linear = std::pow(x, 2.2) * gain + offset;
    return std::pow(clamp01(linear), 1.0 / (2.2 * gamma));
  });
}

// The legacy form: brightness shifts every level, contrast stretches the
// levels about the middle (to a step at +100, to flat gray at -100). The
// current form is drawn the same way, which it is not: it keeps black and
// white where they are, on curves this renderer does not know.
std::unique_ptr<PixelAdjustment> brightnessContrastAdjustment(double brightness, double contrast) {
  brightness = std::clamp(brightness, -150.0, 150.0);
  contrast = std::clamp(contrast, -100.0, 100.0);
  const double k = contrast >= 0 ? 1.0 / std::max(1.0 - contrast / 100.0, 1e-3) : 1.0 + contrast / 100.0;
  return std::make_unique<ChannelTables>([=](int, double x) { return (x + brightness / 255.0 - 0.5) * k + 0.5; });
}

// Newer editors keep a brightness/contrast's values beside its block, which
// then holds zeros, and say there whether the legacy form is meant.
const AdjustmentSettings* currentBrightnessContrast(const LayerRecord& r) {
  const auto* settings = recordOf<AdjustmentSettings>(r);
  return settings != nullptr && settings->hasBrightnessContrast != 0 && settings->useLegacy == 0 ? settings : nullptr;
}

}  // namespace

std::unique_ptr<PixelAdjustment> prepareToneAdjustment(const LoadedDocument& doc, const LayerRecord& r) {
  const bool gray = doc.colorMode == Grayscale;
  if (!gray && doc.colorMode != RGB) return nullptr;
  try {
    switch (r.type) {
      case LayerType::Invert:
        return hasAttachment(r, AttachmentKind::Invert) ? std::make_unique<Invert>() : nullptr;
      case LayerType::Posterize:
        if (const auto* post = recordOf<PosterizeAdjustment>(r))
          return std::make_unique<Posterize>(std::clamp<int32_t>(post->levels, 2, 255));
        return nullptr;
      case LayerType::Threshold:
        if (const auto* t = recordOf<ThresholdAdjustment>(r))
          return std::make_unique<Threshold>(std::clamp<int32_t>(t->level, 1, 255));
        return nullptr;
      case LayerType::Levels:
        if (const auto* l = recordOf<LevelsAdjustment>(r)) return levelsAdjustment(*l, gray);
        return nullptr;
      case LayerType::Curves:
        if (const auto* c = recordOf<CurvesAdjustment>(r)) return curvesAdjustment(*c, gray);
        return nullptr;
      case LayerType::Exposure:
        if (const auto* e = recordOf<ExposureAdjustment>(r)) return exposureAdjustment(*e);
        return nullptr;
      case LayerType::BrightnessContrast: {
        const auto* b = recordOf<BrightnessContrastAdjustment>(r);
        if (b == nullptr) return nullptr;
        const auto* settings = recordOf<AdjustmentSettings>(r);
        if (settings != nullptr && settings->hasBrightnessContrast != 0)
          return brightnessContrastAdjustment(settings->brightness, settings->contrast);
        return brightnessContrastAdjustment(b->brightness, b->contrast);
      }
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const char* toneApproximation(const LayerRecord& r) {
  if (r.type != LayerType::BrightnessContrast) return nullptr;
  const AdjustmentSettings* current = currentBrightnessContrast(r);
  return current != nullptr && (current->brightness != 0 || current->contrast != 0)
             ? "brightness/contrast approximated (its current form drawn as the legacy one)"
             : nullptr;
}

}  // namespace radadi
