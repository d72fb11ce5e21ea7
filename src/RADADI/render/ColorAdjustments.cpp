#include "render/ColorAdjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RADADI_COLOR_KERNELS 1
#endif

#include "adjustments/AdjustmentLayers.h"
#include "adjustments/BlackAndWhite.h"
#include "adjustments/ColorLookup.h"
#include "adjustments/FillLayers.h"
#include "adjustments/Vibrance.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/CheckedMath.h"
#include "render/BlendModes.h"
#include "render/Gradients.h"

namespace radadi {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Held to [0, 1] by minimum and maximum, which compile to no branch
// (std::clamp on floats does branch).
float unit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

float largest(const float c[3]) { return std::max(std::max(c[0], c[1]), c[2]); }
float smallest(const float c[3]) { return std::min(std::min(c[0], c[1]), c[2]); }

#ifdef RADADI_COLOR_KERNELS
// Four pixels as planes of four lanes each, so that what one pixel's
// channels do in turn four pixels do in one step. Each helper is the scalar
// function above in the same operations, so a lane's result is the
// pixel's alone: std::max(a, b) is (a < b ? b : a), _mm_max_ps(b, a).
struct Quad {
  __m128 c[3], a;
};

inline Quad loadQuad(const float* rgba) {
  Quad q;
  __m128 p0 = _mm_loadu_ps(rgba), p1 = _mm_loadu_ps(rgba + 4), p2 = _mm_loadu_ps(rgba + 8), p3 = _mm_loadu_ps(rgba + 12);
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  q.c[0] = p0, q.c[1] = p1, q.c[2] = p2, q.a = p3;
  return q;
}

inline void storeQuad(const Quad& q, float* rgba) {
  __m128 p0 = q.c[0], p1 = q.c[1], p2 = q.c[2], p3 = q.a;
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  _mm_storeu_ps(rgba, p0), _mm_storeu_ps(rgba + 4, p1), _mm_storeu_ps(rgba + 8, p2), _mm_storeu_ps(rgba + 12, p3);
}

inline __m128 unit4(__m128 v) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v)); }
inline __m128 largest4(const __m128 c[3]) { return _mm_max_ps(c[2], _mm_max_ps(c[1], c[0])); }
inline __m128 smallest4(const __m128 c[3]) { return _mm_min_ps(c[2], _mm_min_ps(c[1], c[0])); }
inline __m128 abs4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
#endif

void unpack(RgbColor c, float out[3]) {
  out[0] = ((c >> 16) & 0xFF) * kInv255;
  out[1] = ((c >> 8) & 0xFF) * kInv255;
  out[2] = (c & 0xFF) * kInv255;
}

// The record of the layer's own kind: a layer with several adjustment blocks
// is the kind of the last, and draws that one.
template <typename Record>
const Record* recordOf(const LayerRecord& r) {
  const Record* found = nullptr;
  for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a)
    if (const auto* record = r.attachments[a].as<Record>()) found = record;
  return found;
}

// Which sixth of the hue circle a colour is in, from three comparisons made
// into a number: (red >= green) | (green >= blue) << 1 | (blue >= red) << 2.
// 7 is a grey; 0 cannot happen. The colours of a picture come in no order a
// branch predictor could learn, so what depends on the order of a colour's
// components is looked up by this number instead of branched on.
int sixthOf(const float c[3]) {
  return static_cast<int>(c[0] >= c[1]) | static_cast<int>(c[1] >= c[2]) << 1 | static_cast<int>(c[2] >= c[0]) << 2;
}

// Hue in degrees [0, 360) of a colour with chroma, from its largest and
// smallest components: the sixth's start, moved by the difference of two
// components.
float hueOf(const float c[3], float hi, float lo) {
  struct Sixth {
    float start;
    uint8_t plus, minus;
  };
  static constexpr Sixth kSixths[8] = {{0, 0, 0}, {6, 1, 2}, {2, 2, 0}, {0, 1, 2},
                                       {4, 0, 1}, {4, 0, 1}, {2, 2, 0}, {0, 0, 0}};
  const Sixth& sixth = kSixths[sixthOf(c)];
  const float d = hi - lo;
  const float inv = d > 0.0f ? 1.0f / d : 0.0f;
  return 60.0f * (sixth.start + (c[sixth.plus] - c[sixth.minus]) * inv);
}

// The colour of a hue (degrees, any finite value), HSL saturation and
// lightness. In each sixth of the circle one channel is at the top, one at
// the bottom and one rises or falls between them; a table says which.
void fromHsl(float hue, float s, float l, float out[3]) {
  // Into [0, 6) by whole turns; std::floor is a library call on the
  // baseline instruction set, truncation and a compare are not.
  float h = hue * (1.0f / 60.0f);
  const float turns = h * (1.0f / 6.0f);
  int32_t whole = static_cast<int32_t>(turns);
  whole -= turns < static_cast<float>(whole) ? 1 : 0;
  h -= 6.0f * static_cast<float>(whole);
  const int32_t sector = std::clamp(static_cast<int32_t>(h), 0, 5);
  const float f = unit(h - static_cast<float>(sector));
  const float chroma = (1.0f - std::abs(2.0f * l - 1.0f)) * s;
  const float bottom = l - chroma / 2.0f;
  // top, bottom, rising, falling
  const float value[4] = {bottom + chroma, bottom, bottom + chroma * f, bottom + chroma * (1.0f - f)};
  static constexpr uint8_t kRole[6][3] = {{0, 2, 1}, {3, 0, 1}, {1, 0, 2}, {1, 3, 0}, {2, 1, 0}, {0, 1, 3}};
  for (int k = 0; k < 3; ++k) out[k] = unit(value[kRole[sector][k]]);
}

// HSL saturation of a colour from its largest and smallest components.
float hslSaturation(float hi, float lo) {
  // Over hi + lo below half the scale, over 2 - hi - lo above: the smaller.
  const float scale = std::min(hi + lo, 2.0f - hi - lo);
  return scale > 0.0f ? (hi - lo) / scale : 0.0f;
}

// The channels of a colour from largest to smallest (distinct even when
// components are equal).
struct ChannelOrder {
  int hi, mid, lo;
};

ChannelOrder orderOf(const float c[3]) {
  static constexpr ChannelOrder kOrders[8] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2},
                                              {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 1, 2}};
  return kOrders[sixthOf(c)];
}

// ---- Hue/saturation ----------------------------------------------------

// One of the six hue ranges: full strength from beginSustain to endSustain,
// falling off to nothing at beginRamp and endRamp, all in degrees around the
// circle (a range may wrap through 0).
struct HueRange {
  float start = 0, rise = 0, full = 0, end = 0;  // from beginRamp, forward
  float hue = 0, factor = 1, lightness = 0;

  // h in [0, 360); start too.
  float weight(float h) const {
    float t = h - start;
    if (t < 0.0f) t += 360.0f;
    if (t < rise) return t / rise;
    if (t <= full) return 1.0f;
    if (t < end) return (end - t) / (end - full);
    return 0.0f;
  }
};

// Steps a degree of the table of what the ranges add up to by hue.
inline constexpr int32_t kHueSteps = 5;

// Degrees by which the ranges' ramps trail the colour's hue: two of
// the table's steps, so that the ramps still bend on steps.
inline constexpr float kRangeLag = 0.4f;

float forward(int32_t from, int32_t to) {
  const int32_t d = ((to - from) % 360 + 360) % 360;
  return static_cast<float>(d);
}

// What a saturation setting s in [-1, 1] multiplies the HSL saturation by:
// the colour fades towards grey below 0 and is pushed out by about
// 1 / (1 - s) above, which the editor keeps finite: 128 at +100 % (a grey
// one level off takes half the scale of chroma there, not all of it) and
// 13.5 at +93 % (14.3 misses an eighth of a column of the corpus's
// hue/saturation file). Where ranges overlap, what their factors add to 1
// adds up (by each range's weight), and the master's factor multiplies
// that.
float saturationFactor(float s) {
  return s <= 0.0f ? 1.0f + s : std::min(256.0f / (256.0f - 255.0f * s), 128.0f);
}

// Lightness in [-1, 1]: towards white above 0, towards black below.
void lighten(float c[3], float l) {
  if (l > 0.0f)
    for (int i = 0; i < 3; ++i) c[i] += (1.0f - c[i]) * l;
  else if (l < 0.0f)
    for (int i = 0; i < 3; ++i) c[i] *= 1.0f + l;
}

// The nearest whole 8-bit level, held to the scale (a NaN comes out as 0:
// std::max returns its first argument unless it is less than the second);
// by truncation, which unlike std::round is no library call on the baseline
// instruction set.
float toLevel(float v) {
  const float scaled = std::min(std::max(0.0f, v * 255.0f), 255.0f);
  return static_cast<float>(static_cast<int32_t>(scaled + 0.5f)) * kInv255;
}

// The editor keeps the master's lightness as whole 8-bit levels, cut
// towards zero: -37 % is 94 levels, a step of 161 / 255 (a factor of 0.63
// misses the corpus's greyish colours under raised saturation), and +10 %
// is 25 (25.5 loses four per cent of a column of the same file).
float masterLightness(int16_t percent) {
  const float clamped = std::clamp(static_cast<float>(percent), -100.0f, 100.0f);
  return std::trunc(clamped * 255.0f / 100.0f) / 255.0f;
}

class HueSaturation final : public PixelAdjustment {
 public:
  HueSaturation(const HueSaturationAdjustment& r, bool eightBit) {
    colorize_ = r.colorize != 0;
    colorHue_ = static_cast<float>(r.colorizeHue);
    colorSaturation_ = std::clamp(r.colorizeSaturation / 100.0f, 0.0f, 1.0f);
    colorLightness_ = std::clamp(r.colorizeLightness / 100.0f, -1.0f, 1.0f);
    hue_ = static_cast<float>(std::clamp<int16_t>(r.masterHue, -180, 180));
    saturationFactor_ = saturationFactor(std::clamp(r.masterSaturation / 100.0f, -1.0f, 1.0f));
    const float lightness = masterLightness(r.masterLightness);
    // Towards white above 0, towards black below: v * gain + offset.
    lightGain_ = lightness > 0.0f ? 1.0f - lightness : 1.0f + lightness;
    lightOffset_ = lightness > 0.0f ? lightness : 0.0f;
    bool anyRange = false;
    for (int k = 0; k < 6; ++k) {
      HueRange& range = ranges_[k];
      const int16_t* v = r.ranges[k];
      range.start = forward(0, v[0]);
      range.rise = forward(v[0], v[1]);
      range.full = range.rise + forward(v[1], v[2]);
      range.end = range.full + forward(v[2], v[3]);
      range.hue = static_cast<float>(std::clamp<int16_t>(r.settings[k][0], -180, 180));
      range.factor = saturationFactor(std::clamp(r.settings[k][1] / 100.0f, -1.0f, 1.0f));
      range.lightness = std::clamp(r.settings[k][2] / 100.0f, -1.0f, 1.0f);
      anyRange = anyRange || r.settings[k][0] != 0 || r.settings[k][1] != 0 || r.settings[k][2] != 0;
    }
    // In an 8-bit document the editor lightens first and rounds the colour
    // to whole levels before it turns hue and saturation and before the
    // ranges weigh it; the rounding decides the hue of a greyish colour
    // that raised saturation then makes vivid (the corpus's hue/saturation
    // file: its master-only column 67 % within two levels without it, 99 %
    // with; its two columns with ranges gain too).
    roundLevels_ = eightBit;
    if (!anyRange) return;
    // What the ranges add up to at each hue, once: the ramps bend only at
    // whole degrees (less the lag), so between the table's steps the sums
    // are straight.
    byHue_.resize(3 * (360 * static_cast<size_t>(kHueSteps) + 1));
    for (int32_t i = 0; i <= 360 * kHueSteps; ++i) {
      const float h = static_cast<float>(i % (360 * kHueSteps)) / kHueSteps;
      // The editor weighs a colour as if its hue were a little lower than
      // it is: the ranges' rising ramps lag and their falling ones lead by
      // the same fraction of a degree (measured on the corpus's
      // hue/saturation file, where it brings its three columns with ranges
      // from 95.8, 99.9 and 99.0 % within two levels to 99.3, 99.7 and
      // 99.8 %).
      const float weighed = h < kRangeLag ? h - kRangeLag + 360.0f : h - kRangeLag;
      float shift = 0.0f, factor = 1.0f, light = 0.0f;
      for (const HueRange& range : ranges_) {
        const float w = range.weight(weighed);
        if (w <= 0.0f) continue;
        shift += w * range.hue;
        factor += w * (range.factor - 1.0f);
        light += w * range.lightness;
      }
      factor = std::max(factor, 0.0f);
      float* e = byHue_.data() + 3 * static_cast<size_t>(i);
      e[0] = shift;
      e[1] = factor;
      e[2] = std::clamp(light, -1.0f, 1.0f);
    }
  }

  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      float hi = largest(c), lo = smallest(c);
      if (colorize_) {
        float lit[3] = {(hi + lo) / 2.0f, 0, 0};
        lighten(lit, colorLightness_);
        fromHsl(colorHue_, colorSaturation_, lit[0], c);
        continue;
      }
      float gain = lightGain_, offset = lightOffset_;
      if (roundLevels_) {
        // What lies beneath in levels first, as the editor's 8-bit picture is.
        if (gain != 1.0f || offset != 0.0f)
          for (int k = 0; k < 3; ++k) c[k] = toLevel(toLevel(c[k]) * gain + offset);
        else
          for (int k = 0; k < 3; ++k) c[k] = toLevel(c[k]);
        hi = largest(c);
        lo = smallest(c);
        gain = 1.0f;
        offset = 0.0f;
      }
      float hueShift = hue_, factor = saturationFactor_, rangeLight = 0.0f;
      const float h = hueOf(c, hi, lo);
      if (!byHue_.empty() && hi > lo) {
        const float f = h * kHueSteps;
        const int32_t at = std::clamp(static_cast<int32_t>(f), 0, 360 * kHueSteps - 1);
        const float t = f - static_cast<float>(at);
        const float* a = byHue_.data() + 3 * static_cast<size_t>(at);
        hueShift += a[0] + t * (a[3] - a[0]);
        factor *= a[1] + t * (a[4] - a[1]);
        rangeLight = a[2] + t * (a[5] - a[2]);
      }
      // A range's lightness acts on the colour above the colour's grey floor
      // (its smallest component): darkening shrinks it towards that floor,
      // lightening raises it towards the largest component, so a grey keeps
      // its lightness whatever hue its rounding gives it. The master's
      // lightness (unless already applied and rounded) follows, before hue
      // and saturation, which are the lightened colour's. None of these
      // turns the hue, so only the largest and smallest components need
      // following.
      if (hi <= lo) {
        for (int k = 0; k < 3; ++k) c[k] = c[k] * gain + offset;
        continue;
      }
      // The darkening and the lightening part of the range's lightness, as
      // arithmetic: the sign varies from pixel to pixel.
      const float span = hi - lo, size = std::abs(rangeLight);
      hi = (hi + 0.5f * (rangeLight - size) * span) * gain + offset;
      lo = (lo + 0.5f * (rangeLight + size) * span) * gain + offset;
      // In whole levels again: the saturation multiplies what that rounding
      // leaves (the corpus's ranges that lighten and saturate at once give
      // chromas in steps of the factor).
      if (roundLevels_) {
        hi = toLevel(hi);
        lo = toLevel(lo);
      }
      fromHsl(h + hueShift, std::min(1.0f, hslSaturation(hi, lo) * factor), (hi + lo) / 2.0f, c);
    }
  }

 private:
  bool colorize_ = false;
  float colorHue_ = 0, colorSaturation_ = 0, colorLightness_ = 0;
  float hue_ = 0, saturationFactor_ = 1, lightGain_ = 1, lightOffset_ = 0;
  bool roundLevels_ = false;
  std::array<HueRange, 6> ranges_{};
  // Hue shift, saturation factor and range lightness by hue, kHueSteps a
  // degree; empty when no range changes anything.
  std::vector<float> byHue_;
};

// ---- Colour balance ----------------------------------------------------

// Each slider pair moves one channel within its tonal range: shadows weigh
// the dark colours, highlights the light ones, midtones those between, by
// the colour's HSL lightness; at 100 a range's own colours move by a third
// of the scale. With luminosity kept, the colour's lightness is given back.
class ColorBalance final : public PixelAdjustment {
 public:
  explicit ColorBalance(const ColorBalanceAdjustment& r) {
    const int16_t* pairs[3] = {r.cyanRed, r.magentaGreen, r.yellowBlue};
    for (int c = 0; c < 3; ++c)
      for (int t = 0; t < 3; ++t) shift_[t][c] = std::clamp(pairs[c][t] / 100.0f, -1.0f, 1.0f) / 3.0f;
    preserve_ = r.preserveLuminosity != 0;
  }

  void apply(float* rgba, int32_t pixels) const override {
    int32_t i = 0;
#ifdef RADADI_COLOR_KERNELS
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    for (; i + 4 <= pixels; i += 4, rgba += 16) {
      Quad q = loadQuad(rgba);
      const __m128 l = _mm_div_ps(_mm_add_ps(largest4(q.c), smallest4(q.c)), two);
      const __m128 twice = _mm_mul_ps(two, l);
      const __m128 w[3] = {unit4(_mm_sub_ps(one, twice)), _mm_sub_ps(one, abs4(_mm_sub_ps(twice, one))),
                           unit4(_mm_sub_ps(twice, one))};
      for (int k = 0; k < 3; ++k) {
        __m128 v = q.c[k];
        for (int t = 0; t < 3; ++t) v = _mm_add_ps(v, _mm_mul_ps(w[t], _mm_set1_ps(shift_[t][k])));
        q.c[k] = unit4(v);
      }
      if (preserve_) {
        const __m128 d = _mm_sub_ps(l, _mm_div_ps(_mm_add_ps(largest4(q.c), smallest4(q.c)), two));
        for (__m128& v : q.c) v = unit4(_mm_add_ps(v, d));
      }
      storeQuad(q, rgba);
    }
#endif
    for (; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      const float l = (largest(c) + smallest(c)) / 2.0f;
      const float w[3] = {unit(1.0f - 2.0f * l), 1.0f - std::abs(2.0f * l - 1.0f), unit(2.0f * l - 1.0f)};
      for (int k = 0; k < 3; ++k) c[k] = unit(c[k] + w[0] * shift_[0][k] + w[1] * shift_[1][k] + w[2] * shift_[2][k]);
      if (!preserve_) continue;
      const float d = l - (largest(c) + smallest(c)) / 2.0f;
      for (int k = 0; k < 3; ++k) c[k] = unit(c[k] + d);
    }
  }

 private:
  float shift_[3][3] = {};  // [shadows, midtones, highlights][channel]
  bool preserve_ = false;
};

// ---- Black & white -----------------------------------------------------

// The grey of a colour is its smallest component, plus the part between the
// middle one and the largest weighed by the largest's primary (red, green,
// blue), plus the part between the smallest and the middle one weighed by
// the secondary the two largest make (yellow, cyan, magenta): white stays
// white, a pure primary or secondary becomes its weight. A tint colours the
// grey with the tint's hue and saturation at the grey's lightness.
class BlackAndWhite final : public PixelAdjustment {
 public:
  explicit BlackAndWhite(const BlackAndWhiteAdjustment& r) {
    primary_[0] = r.red / 100.0f;
    primary_[1] = r.green / 100.0f;
    primary_[2] = r.blue / 100.0f;
    // By the channel the two largest leave out: blue (yellow), red (cyan), green (magenta).
    secondary_[2] = r.yellow / 100.0f;
    secondary_[0] = r.cyan / 100.0f;
    secondary_[1] = r.magenta / 100.0f;
    tint_ = r.useTint != 0 && r.tintColor != kUnconvertedColor;
    if (tint_) {
      float t[3];
      unpack(r.tintColor, t);
      const float hi = largest(t), lo = smallest(t);
      tintHue_ = hueOf(t, hi, lo);
      tintSaturation_ = hslSaturation(hi, lo);
    }
  }

  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      const auto [hi, mid, lo] = orderOf(c);
      const float gray = unit(c[lo] + (c[hi] - c[mid]) * primary_[hi] + (c[mid] - c[lo]) * secondary_[lo]);
      if (tint_) fromHsl(tintHue_, tintSaturation_, gray, c);
      else c[0] = c[1] = c[2] = gray;
    }
  }

 private:
  float primary_[3] = {};
  float secondary_[3] = {};  // by the channel left out
  bool tint_ = false;
  float tintHue_ = 0, tintSaturation_ = 0;
};

// ---- Photo filter ------------------------------------------------------

// The colour seen through the filter (the product of the two) mixed in by
// the density; with luminosity kept, the colour's lightness is given back.
class PhotoFilter final : public PixelAdjustment {
 public:
  PhotoFilter(RgbColor color, int32_t density, bool preserve)
      : density_(std::clamp(density / 100.0f, 0.0f, 1.0f)), preserve_(preserve) {
    unpack(color, filter_);
  }

  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      const float before = luminosity(c[0], c[1], c[2]);
      for (int k = 0; k < 3; ++k) c[k] += density_ * (c[k] * filter_[k] - c[k]);
      if (!preserve_) continue;
      const float d = before - luminosity(c[0], c[1], c[2]);
      for (int k = 0; k < 3; ++k) c[k] = unit(c[k] + d);
    }
  }

 private:
  float filter_[3] = {};
  float density_;
  bool preserve_;
};

// ---- Channel mixer -----------------------------------------------------

// Each output channel is the sum of the sources by their weights (percent)
// plus its constant (percent of the scale); monochrome makes all three the
// grey the first output's row gives.
class ChannelMixer final : public PixelAdjustment {
 public:
  explicit ChannelMixer(const ChannelMixerAdjustment& r) {
    for (int k = 0; k < 3; ++k) {
      const int out = r.monochrome != 0 ? 0 : k;
      for (int src = 0; src < 3; ++src) weight_[k][src] = r.weights[src][out] / 100.0f;
      constant_[k] = r.constants[out] / 100.0f;
    }
  }

  void apply(float* rgba, int32_t pixels) const override {
    int32_t i = 0;
#ifdef RADADI_COLOR_KERNELS
    for (; i + 4 <= pixels; i += 4, rgba += 16) {
      Quad q = loadQuad(rgba);
      const __m128 in[3] = {q.c[0], q.c[1], q.c[2]};
      for (int k = 0; k < 3; ++k) {
        __m128 v = _mm_mul_ps(_mm_set1_ps(weight_[k][0]), in[0]);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(weight_[k][1]), in[1]));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(weight_[k][2]), in[2]));
        q.c[k] = unit4(_mm_add_ps(v, _mm_set1_ps(constant_[k])));
      }
      storeQuad(q, rgba);
    }
#endif
    for (; i < pixels; ++i, rgba += 4) {
      const float in[3] = {rgba[0], rgba[1], rgba[2]};
      for (int k = 0; k < 3; ++k)
        rgba[k] = unit(weight_[k][0] * in[0] + weight_[k][1] * in[1] + weight_[k][2] * in[2] + constant_[k]);
    }
  }

 private:
  float weight_[3][3] = {};
  float constant_[3] = {};
};

// ---- Gradient map ------------------------------------------------------

// The colour of the gradient at the pixel's luminosity, from the same table
// a gradient fill draws from (reversed when asked); dither is not drawn.
class GradientMap final : public PixelAdjustment {
 public:
  GradientMap(std::vector<float> table, bool reverse) : table_(std::move(table)), reverse_(reverse) {}

  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      float t = unit(luminosity(rgba[0], rgba[1], rgba[2]));
      if (reverse_) t = 1.0f - t;
      const float f = t * kGradientTableSize;
      const int32_t at = std::min(static_cast<int32_t>(f), kGradientTableSize - 1);
      const float w = f - static_cast<float>(at);
      const float* a = table_.data() + 3 * static_cast<size_t>(at);
      for (int k = 0; k < 3; ++k) rgba[k] = a[k] + w * (a[k + 3] - a[k]);
    }
  }

 private:
  std::vector<float> table_;  // (kGradientTableSize + 1) x R, G, B
  bool reverse_;
};

// The stops as a gradient fill holds them; the map's smoothness is its
// classic interpolation's, full when the block states none. Linear and
// perceptual maps are drawn with straight lines between the stops in the
// stops' own colours, smooth ones with the full curve.
GradientFillRecord fillOf(const GradientMapAdjustment& r) {
  GradientFillRecord fill{};
  fill.style = GradientLinear;
  fill.scale = 100;
  fill.gradient.colorStopCount = r.colorStopCount;
  fill.gradient.colorStops = r.colorStops;
  fill.gradient.interpolation = r.expansionCount > 0 ? r.interpolation : 4096;
  if (r.method == fourCC("Lnr ") || r.method == fourCC("Perc")) fill.gradient.interpolation = 0;
  if (r.method == fourCC("Smoo")) fill.gradient.interpolation = 4096;
  return fill;
}

std::unique_ptr<PixelAdjustment> prepareGradientMap(const GradientMapAdjustment& r) {
  if (r.colorStops == nullptr || r.colorStopCount <= 0) return nullptr;
  const GradientFillRecord fill = fillOf(r);
  GradientPaint paint;
  if (!prepareGradient(fill, GradientBox{0, 0, 1, 1}, paint)) return nullptr;
  // Its colours alone: the map leaves alpha to the layers beneath.
  std::vector<float> colors(3 * (static_cast<size_t>(kGradientTableSize) + 1));
  for (size_t i = 0; i <= static_cast<size_t>(kGradientTableSize); ++i)
    std::copy_n(paint.table.begin() + static_cast<ptrdiff_t>(4 * i), 3, colors.begin() + static_cast<ptrdiff_t>(3 * i));
  return std::make_unique<GradientMap>(std::move(colors), r.reverse != 0);
}

// ---- Selective colour --------------------------------------------------

// Nine colour ranges (the file's first entry is unused): reds, yellows,
// greens, cyans, blues, magentas, whites, neutrals, blacks. A colour belongs
// to the primary of its largest component by the gap between largest and
// middle, to the secondary of its two largest by the gap between middle and
// smallest, to whites above half grey, blacks below it and neutrals around
// it. Each range moves the inks of the three channels (cyan of red, magenta
// of green, yellow of blue) and black; relative corrections scale with the
// ink already there, absolute ones do not.
class SelectiveColor final : public PixelAdjustment {
 public:
  explicit SelectiveColor(const SelectiveColorAdjustment& r) {
    relative_ = r.method == 0;
    for (int k = 0; k < 9; ++k) {
      const int at = k + 1;
      const int16_t stored[3] = {r.cyan[at], r.magenta[at], r.yellow[at]};
      float ink[3];
      for (int ch = 0; ch < 3; ++ch) ink[ch] = std::clamp(stored[ch] / 100.0f, -1.0f, 1.0f);
      const float black = std::clamp(r.black[at] / 100.0f, -1.0f, 1.0f);
      // More ink is less of the channel; black adds to the ink of all three,
      // in proportion to what the range's own correction leaves of it.
      for (int ch = 0; ch < 3; ++ch) shift_[k][ch] = (-1.0f - ink[ch]) * black - ink[ch];
    }
  }

  void apply(float* rgba, int32_t pixels) const override {
    int32_t i = 0;
#ifdef RADADI_COLOR_KERNELS
    // The scalar loop's sum over all nine ranges, in their order; a range a
    // colour is not in weighs +0 there as here (a tie of two components
    // gives its range a weight of +0 whichever of the two counts).
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    for (; i + 4 <= pixels; i += 4, rgba += 16) {
      Quad q = loadQuad(rgba);
      const __m128 hi = largest4(q.c), lo = smallest4(q.c);
      // The middle component: max(min(r, g), min(max(r, g), b)), one of the three.
      const __m128 mid = _mm_max_ps(_mm_min_ps(q.c[0], q.c[1]), _mm_min_ps(_mm_max_ps(q.c[0], q.c[1]), q.c[2]));
      const __m128 top = _mm_sub_ps(hi, mid), bottom = _mm_sub_ps(mid, lo);
      auto where = [](__m128 channel, __m128 extreme, __m128 gap) {
        return _mm_and_ps(_mm_cmpeq_ps(channel, extreme), gap);
      };
      const __m128 w[9] = {where(q.c[0], hi, top),
                           where(q.c[2], lo, bottom),
                           where(q.c[1], hi, top),
                           where(q.c[0], lo, bottom),
                           where(q.c[2], hi, top),
                           where(q.c[1], lo, bottom),
                           _mm_max_ps(_mm_sub_ps(_mm_mul_ps(two, lo), one), zero),
                           _mm_max_ps(_mm_sub_ps(one, _mm_add_ps(abs4(_mm_sub_ps(hi, half)), abs4(_mm_sub_ps(lo, half)))),
                                      zero),
                           _mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(two, hi)), zero)};
      for (int ch = 0; ch < 3; ++ch) {
        __m128 delta = zero;
        for (int k = 0; k < 9; ++k) delta = _mm_add_ps(delta, _mm_mul_ps(w[k], _mm_set1_ps(shift_[k][ch])));
        const __m128 scale = relative_ ? _mm_sub_ps(one, q.c[ch]) : one;
        q.c[ch] = unit4(_mm_add_ps(q.c[ch], _mm_mul_ps(scale, delta)));
      }
      storeQuad(q, rgba);
    }
#endif
    for (; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      const auto [hi, mid, lo] = orderOf(c);
      float w[9] = {};
      // Primaries red 0, green 2, blue 4; secondaries by the channel left
      // out: blue leaves yellow 1, red cyan 3, green magenta 5.
      static constexpr int kPrimary[3] = {0, 2, 4};
      static constexpr int kSecondary[3] = {3, 5, 1};
      w[kPrimary[hi]] = c[hi] - c[mid];
      w[kSecondary[lo]] = c[mid] - c[lo];
      w[6] = std::max(0.0f, 2.0f * c[lo] - 1.0f);
      w[7] = std::max(0.0f, 1.0f - (std::abs(c[hi] - 0.5f) + std::abs(c[lo] - 0.5f)));
      w[8] = std::max(0.0f, 1.0f - 2.0f * c[hi]);
      for (int ch = 0; ch < 3; ++ch) {
        float delta = 0.0f;
        for (int k = 0; k < 9; ++k) delta += w[k] * shift_[k][ch];
        const float scale = relative_ ? 1.0f - c[ch] : 1.0f;
        c[ch] = unit(c[ch] + scale * delta);
      }
    }
  }

 private:
  bool relative_ = false;
  float shift_[9][3] = {};  // what full membership of a range moves each channel by
};

// ---- Vibrance ----------------------------------------------------------

// Saturation as hue/saturation's master saturation; vibrance saturates the
// dull colours more than the vivid ones (by how far the colour is from full
// saturation), and takes away alike.
class Vibrance final : public PixelAdjustment {
 public:
  explicit Vibrance(const VibranceAdjustment& r)
      : vibrance_(std::clamp(r.vibrance / 100.0f, -1.0f, 1.0f)),
        saturationFactor_(saturationFactor(std::clamp(r.saturation / 100.0f, -1.0f, 1.0f))) {}

  void apply(float* rgba, int32_t pixels) const override {
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      float* c = rgba;
      const float hi = largest(c), lo = smallest(c);
      if (hi <= lo) continue;
      const float target = std::min(1.0f, hslSaturation(hi, lo) * saturationFactor_);
      const float v = unit(target + vibrance_ * target * (1.0f - target));
      fromHsl(hueOf(c, hi, lo), v, (hi + lo) / 2.0f, c);
    }
  }

 private:
  float vibrance_;
  float saturationFactor_;
};

// ---- Colour lookup -----------------------------------------------------

// A 3D table read from a ".cube" file's text: "LUT_3D_SIZE n", optional
// "DOMAIN_MIN"/"DOMAIN_MAX", then n^3 lines of R G B with red changing
// fastest; drawn by trilinear interpolation.
class ColorLookup final : public PixelAdjustment {
 public:
  ColorLookup(int32_t size, std::vector<float> table, const float (&low)[3], const float (&high)[3])
      : size_(size), table_(std::move(table)) {
    for (int k = 0; k < 3; ++k) {
      low_[k] = low[k];
      scale_[k] = high[k] > low[k] ? (size - 1) / (high[k] - low[k]) : 0.0f;
    }
  }

  void apply(float* rgba, int32_t pixels) const override {
    const size_t n = static_cast<size_t>(size_);
    for (int32_t i = 0; i < pixels; ++i, rgba += 4) {
      size_t at[3];
      float frac[3];
      for (int k = 0; k < 3; ++k) {
        const float f = std::min(std::max((rgba[k] - low_[k]) * scale_[k], 0.0f), static_cast<float>(size_ - 1));
        at[k] = std::min(static_cast<size_t>(f), n - 2);
        frac[k] = f - static_cast<float>(at[k]);
      }
      float out[3] = {0, 0, 0};
      for (int corner = 0; corner < 8; ++corner) {
        const size_t r = at[0] + (corner & 1), g = at[1] + ((corner >> 1) & 1), b = at[2] + ((corner >> 2) & 1);
        const float w = ((corner & 1) ? frac[0] : 1.0f - frac[0]) * ((corner & 2) ? frac[1] : 1.0f - frac[1]) *
                        ((corner & 4) ? frac[2] : 1.0f - frac[2]);
        const float* e = table_.data() + 3 * (r + n * (g + n * b));
        for (int k = 0; k < 3; ++k) out[k] += w * e[k];
      }
      for (int k = 0; k < 3; ++k) rgba[k] = unit(out[k]);
    }
  }

 private:
  int32_t size_;
  std::vector<float> table_;  // size^3 x R, G, B
  float low_[3] = {}, scale_[3] = {};
};

// The editor's tables reach 256 entries a side.
constexpr int32_t kMaxLookupSize = 256;

// A bounded reader over the table's text, one line at a time.
struct TextLines {
  const char* at;
  const char* end;

  bool next(const char*& line, size_t& length) {
    while (at < end) {
      const char* start = at;
      while (at < end && *at != '\n' && *at != '\r') ++at;
      line = start;
      length = static_cast<size_t>(at - start);
      while (at < end && (*at == '\n' || *at == '\r')) ++at;
      while (length > 0 && (*line == ' ' || *line == '\t')) ++line, --length;
      if (length > 0 && *line != '#') return true;
    }
    return false;
  }
};

// Up to `count` numbers from a line; how many were read.
int parseNumbers(const char* line, size_t length, float* out, int count) {
  char buffer[128];
  const size_t n = std::min(length, sizeof buffer - 1);
  std::memcpy(buffer, line, n);
  buffer[n] = '\0';
  int got = 0;
  char* p = buffer;
  while (got < count) {
    char* next = nullptr;
    const float v = std::strtof(p, &next);
    if (next == p || !std::isfinite(v)) break;
    out[got++] = v;
    p = next;
  }
  return got;
}

bool startsWith(const char* line, size_t length, const char* word) {
  const size_t n = std::strlen(word);
  return length >= n && std::memcmp(line, word, n) == 0;
}

std::unique_ptr<PixelAdjustment> prepareColorLookup(const LoadedDocument& doc, const ColorLookupAdjustment& r) {
  if (std::strcmp(r.lookupType, "3DLUT") != 0 || std::strcmp(r.format, "LUTFormatCUBE") != 0 ||
      r.tableData == nullptr || r.tableSize <= 0)
    return nullptr;
  TextLines lines{reinterpret_cast<const char*>(r.tableData), reinterpret_cast<const char*>(r.tableData) + r.tableSize};
  int32_t size = 0;
  float low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
  std::vector<float> table;
  size_t filled = 0;
  const char* line = nullptr;
  size_t length = 0;
  while (lines.next(line, length)) {
    if (startsWith(line, length, "LUT_1D_SIZE")) return nullptr;
    if (startsWith(line, length, "LUT_3D_SIZE")) {
      float v = 0;
      if (size != 0 || parseNumbers(line + 11, length - 11, &v, 1) != 1 || v < 2 || v > kMaxLookupSize) return nullptr;
      size = static_cast<int32_t>(v);
      const size_t entries = static_cast<size_t>(size) * static_cast<size_t>(size) * static_cast<size_t>(size);
      // Every entry takes a line of at least six bytes: a table the text
      // cannot hold is refused before its memory is had, and so is one the
      // document's memory budget has no room for.
      if (entries > static_cast<uint64_t>(r.tableSize) / 6) return nullptr;
      const uint64_t bytes = 3 * sizeof(float) * static_cast<uint64_t>(entries);
      if (doc.bytesAllocated > doc.limits.memoryBudget || bytes > doc.limits.memoryBudget - doc.bytesAllocated)
        return nullptr;
      table.resize(3 * entries);
      continue;
    }
    if (startsWith(line, length, "DOMAIN_MIN")) {
      if (parseNumbers(line + 10, length - 10, low, 3) != 3) return nullptr;
      continue;
    }
    if (startsWith(line, length, "DOMAIN_MAX")) {
      if (parseNumbers(line + 10, length - 10, high, 3) != 3) return nullptr;
      continue;
    }
    float rgb[3];
    if (parseNumbers(line, length, rgb, 3) != 3) continue;  // a title or a keyword not read here
    if (size == 0 || filled >= table.size()) return nullptr;
    std::memcpy(table.data() + filled, rgb, sizeof rgb);
    filled += 3;
  }
  if (size == 0 || filled != table.size()) return nullptr;
  return std::make_unique<ColorLookup>(size, std::move(table), low, high);
}

}  // namespace

std::unique_ptr<PixelAdjustment> prepareColorAdjustment(const LoadedDocument& doc, const LayerRecord& record) {
  if (doc.colorMode != RGB) return nullptr;
  switch (record.type) {
    case LayerType::HueSaturation:
      if (const auto* r = recordOf<HueSaturationAdjustment>(record)) return std::make_unique<HueSaturation>(*r, doc.depth == 8);
      return nullptr;
    case LayerType::ColorBalance:
      if (const auto* r = recordOf<ColorBalanceAdjustment>(record)) return std::make_unique<ColorBalance>(*r);
      return nullptr;
    case LayerType::BlackAndWhite:
      if (const auto* r = recordOf<BlackAndWhiteAdjustment>(record)) return std::make_unique<BlackAndWhite>(*r);
      return nullptr;
    case LayerType::PhotoFilter:
      // Version 3 states its colour as XYZ numbers whose scale the corpus
      // does not show; only the stated colour of version 2 is drawn.
      if (const auto* r = recordOf<PhotoFilterAdjustment>(record); r != nullptr && r->version == 2 &&
                                                                    r->color != kUnconvertedColor)
        return std::make_unique<PhotoFilter>(r->color, r->density, r->preserveLuminosity != 0);
      return nullptr;
    case LayerType::ChannelMixer:
      if (const auto* r = recordOf<ChannelMixerAdjustment>(record)) return std::make_unique<ChannelMixer>(*r);
      return nullptr;
    case LayerType::GradientMap:
      if (const auto* r = recordOf<GradientMapAdjustment>(record)) return prepareGradientMap(*r);
      return nullptr;
    case LayerType::SelectiveColor:
      if (const auto* r = recordOf<SelectiveColorAdjustment>(record)) return std::make_unique<SelectiveColor>(*r);
      return nullptr;
    case LayerType::Vibrance:
      if (const auto* r = recordOf<VibranceAdjustment>(record)) return std::make_unique<Vibrance>(*r);
      return nullptr;
    case LayerType::ColorLookup:
      if (const auto* r = recordOf<ColorLookupAdjustment>(record)) return prepareColorLookup(doc, *r);
      return nullptr;
    default:
      return nullptr;
  }
}

const char* colorAdjustmentApproximation(const LayerRecord& record) {
  switch (record.type) {
    case LayerType::HueSaturation:
      // The master and the ranges match the editor (the corpus's
      // hue/saturation file); colorize is drawn by its published rule, which
      // no file confirms.
      if (const auto* r = recordOf<HueSaturationAdjustment>(record); r != nullptr && r->colorize != 0)
        return "hue/saturation approximated (colorize)";
      return nullptr;
    case LayerType::BlackAndWhite:
      if (const auto* r = recordOf<BlackAndWhiteAdjustment>(record); r != nullptr && r->useTint != 0)
        return "black and white tint approximated";
      return nullptr;
    case LayerType::SelectiveColor:
      // The six hue ranges in absolute mode match the editor; whites,
      // neutrals, blacks and relative corrections are drawn by the same
      // rule unconfirmed.
      if (const auto* r = recordOf<SelectiveColorAdjustment>(record)) {
        bool grays = false;
        for (int at = 7; at < 10; ++at)
          grays = grays || r->cyan[at] != 0 || r->magenta[at] != 0 || r->yellow[at] != 0 || r->black[at] != 0;
        if (r->method == 0 || grays) return "selective color approximated (relative, whites, neutrals or blacks)";
      }
      return nullptr;
    case LayerType::GradientMap:
      if (const auto* r = recordOf<GradientMapAdjustment>(record)) {
        if (r->method != fourCC("Gcls") || gradientApproximation(fillOf(*r)) != nullptr)
          return "gradient map approximated (its interpolation, smoothness or midpoints)";
      }
      return nullptr;
    case LayerType::ChannelMixer:
      return nullptr;
    case LayerType::ColorBalance: return "color balance approximated";
    case LayerType::PhotoFilter: return "photo filter approximated";
    case LayerType::Vibrance: return "vibrance approximated";
    case LayerType::ColorLookup: return "color lookup approximated (interpolated from its table)";
    default:
      return nullptr;
  }
}

}  // namespace radadi
